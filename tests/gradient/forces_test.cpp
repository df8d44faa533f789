/*
 * Checks the printed force table, the gradient arithmetic and the symmetrisers for gradients,
 * Hessians and dipole derivatives. The table is compared as exact text, which is captured by
 * pointing the standard output unit at a temporary file. The symmetry tests share one two-atom
 * group whose rotation only flips the signs of x and y, so an expected value follows from counting
 * flips.
 */
#include "gradient/forces.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "records/units.hpp"
#include "runtime/output.hpp"

namespace torvex {
namespace {

std::string printed(const JobState& job, std::string_view title, const Gradient& g) {
  // The process id keeps test processes running at the same time from sharing a file.
  const auto path =
      std::filesystem::temp_directory_path() / ("torvex-forces-" + std::to_string(::getpid()) + ".txt");
  OpenOptions options;
  options.file = path.string();
  options.status = FileStatus::replace;
  const int saved = standard_units().output;
  open_unit(27, options);
  standard_units().output = 27;
  DEROUT(job, title, g);
  // The saved unit goes back before unit 27 closes, so standard output never names a closed unit;
  // closing before the read makes the whole table visible to the stream.
  standard_units().output = saved;
  close_unit(27);
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  std::filesystem::remove(path);
  return text.str();
}

TEST(Forces, TablePrintsTheNegatedGradientAndItsTotal) {
  auto job = make_job_state();
  job->sizes.natoms = 2;
  job->atom_labels.symbol[0].assign("O1");
  job->atom_labels.symbol[1].assign("H2");
  Gradient g;
  g(0, 0) = 0.5;
  g(0, 1) = -1.25e-3;
  g(1, 2) = 2.0;
  g(2, 0) = 99;  // beyond natoms: not printed, not summed
  // Zero components must print without a minus sign although the table negates. The x total is
  // -0.5 because the 99 in the third row stays out.
  EXPECT_EQ(printed(*job, "d(overlap) with a long title", g),
            " \n"
            "  forces (hartrees/bohr) : d(overlap) with a long title\n"
            " \n"
            " atom  label          x              y              z\n"
            " ----  -----   -------------  -------------  -------------\n"
            "   1    O1     -5.000000E-01   1.250000E-03   0.000000E+00\n"
            "   2    H2      0.000000E+00   0.000000E+00  -2.000000E+00\n"
            " -----------   -------------  -------------  -------------\n"
            "    total      -5.000000E-01   1.250000E-03  -2.000000E+00\n"
            " \n");
  job->sizes.natoms = 0;
  EXPECT_NE(printed(*job, "", g).find("    total       0.000000E+00   0.000000E+00   0.000000E+00\n"),
            std::string::npos);
}

TEST(Forces, UtilitiesTouchOnlyTheAtomsOfTheMolecule) {
  Gradient a, b;
  for (double& v : a.values) v = 1;
  for (double& v : b.values) v = 2;
  // The first three atoms become (1 + 2) * 0.5 = 1.5, while the fourth keeps its 1.
  ADDGRAD(3, a, b);
  SCALGRAD(3, a, 0.5);
  EXPECT_EQ(a(2, 2), 1.5);
  EXPECT_EQ(a(3, 0), 1.0);
  GRAD0(3, b);
  EXPECT_EQ(b(2, 1), 0.0);
  EXPECT_EQ(b(3, 1), 2.0);
}

// Two atoms exchanged by a C2 rotation about z; the first is the unique one.
PointGroupAction c2_pair() {
  PointGroupAction group;
  group.natoms = 2;
  group.operations = {0, 1};
  group.rotation = {{1, 0, 0, 0, 1, 0, 0, 0, 1}, {-1, 0, 0, 0, -1, 0, 0, 0, 1}};
  group.image = {{0, 1}, {1, 0}};
  group.inverse = {0, 1};
  group.weight = {2, 0};
  // Pairs are stored as i + 2 * j; a negative class marks a pair represented by the one with the
  // positive class.
  group.pair_class = {1, 2, -2, -1};  // (0,0) represents (1,1); (1,0) represents (0,1)
  group.pair_operation = {1, 2, -2, 2};
  return group;
}

TEST(Forces, GradientSymmetrisers) {
  const PointGroupAction group = c2_pair();
  Gradient g;
  g(0, 0) = 1;
  g(0, 1) = 2;
  g(0, 2) = 3;
  Gradient copied = g;
  // SYMGRAD averages over the group: atom 0 halves to (0.5, 1, 1.5) and atom 1 receives its
  // rotated image (-0.5, -1, 1.5). It works in place, hence the copy taken beforehand for
  // SYMGRAD2, which keeps atom 0 and only rotates it onto atom 1.
  SYMGRAD(group, g);
  EXPECT_DOUBLE_EQ(g(0, 0), 0.5);
  EXPECT_DOUBLE_EQ(g(1, 0), -0.5);
  EXPECT_DOUBLE_EQ(g(1, 1), -1.0);
  EXPECT_DOUBLE_EQ(g(1, 2), 1.5);
  SYMGRAD2(group, copied);
  EXPECT_DOUBLE_EQ(copied(1, 0), -1.0);
  EXPECT_DOUBLE_EQ(copied(1, 2), 3.0);
  EXPECT_DOUBLE_EQ(copied(0, 0), 1.0);

  PointGroupAction trivial = group;
  trivial.operations = {0};
  Gradient h = copied;
  SYMGRAD(trivial, h);
  EXPECT_EQ(h.values, copied.values);
}

TEST(Forces, HessianAndDipoleSymmetrisers) {
  const PointGroupAction group = c2_pair();
  std::vector<double> h(36, 0.0);
  MatrixView hv(h.data(), 6, 6);
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 6; ++i) hv(i, j) = 1 + i + 10 * j;  // the columns of the unique atom
  SYMHESS2(group, hv);
  // Block (image 1, image 0 -> 1) = R block(0, 0) R^T; R flips x and y.
  EXPECT_DOUBLE_EQ(hv(3, 3), hv(0, 0));
  // One index is x and the other z, so the sign flips once: hv(0, 2) = 21 gives -21. In the zz
  // element nothing flips and 23 carries over.
  EXPECT_DOUBLE_EQ(hv(3, 5), -hv(0, 2));
  EXPECT_DOUBLE_EQ(hv(5, 5), hv(2, 2));
  EXPECT_DOUBLE_EQ(hv(0, 3), hv(3, 0));

  std::vector<double> s(36, 0.0);
  MatrixView sv(s.data(), 6, 6);
  for (int j = 0; j < 6; ++j)
    for (int i = 0; i < 6; ++i) sv(i, j) = sv(j, i) = 1 + i + j;
  // The diagonal entries of the two atoms start as 1 and 7 and must end equal, with the matrix
  // still symmetric.
  SYMHESS(group, sv);
  for (int j = 0; j < 6; ++j)
    for (int i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(sv(i, j), sv(j, i));
  EXPECT_DOUBLE_EQ(sv(3, 3), sv(0, 0));

  Gradient dx, dy, dz;
  dx(0, 2) = 1;  // d mu_x / d z of the unique atom
  SYMDIPD2(group, dx, dy, dz);
  // The rotation reverses mu_x but not z, so the derivative changes sign on the image atom.
  EXPECT_DOUBLE_EQ(dx(1, 2), -1.0);

  double p[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9}, out[9], w[9];
  ROT3X3(group, p, out, w, 1);
  EXPECT_DOUBLE_EQ(out[2], -3.0);  // (z, x): one sign flip
  EXPECT_DOUBLE_EQ(out[4], 5.0);
}

}  // namespace
}  // namespace torvex
