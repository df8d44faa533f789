/*
 * Checks the overlap of a set of dealiasing functions with a molecule's basis functions against a
 * plain reference sum. One builder fills two descriptions of the same functions side by side, the
 * packed per-atom arrays that DAFOLAP reads and the shell list that the reference code reads, so
 * row r means the same function in both. The tests then compare the matrix column by column, once
 * for the whole basis and once for the functions of a single atom. A last test gives one atom too
 * many blocks and looks for the stop message.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "integrals/overlap_kinetic/overlap_only.hpp"
#include "support/derivative_basis_fixture.hpp"
#include "support/output_capture.hpp"
#include "support/overlap_kinetic_reference.hpp"

namespace torvex {
namespace {

using fixture::AtomInput;

// The first atom carries 1 + 4 = 5 functions; the one-atom part of the overlap test counts on this
// when it starts atom 2 at function 5.
std::vector<AtomInput> molecule() {
  return {{{0.1, 0.2, -0.1}, {{1, {5.0, 0.9}, {0.3, 0.8}, {}}, {4, {2.0, 0.4}, {-0.2, 1.0}, {0.5, 0.6}}}},
          {{1.3, -0.4, 0.9}, {{3, {1.4, 0.3}, {0.6, 0.5}, {}}, {10, {0.9}, {1.0}, {}}}},
          {{-0.9, 1.1, 0.4}, {{6, {0.8}, {1.0}, {}}}}};
}

// Per atom a d block of two primitives (the second continues the first: daf_first 0) and an s
// block of one, rows numbered through the atoms.
struct Dealiasing {
  DealiasingFunctions daf;
  std::vector<reference::Shell> shells;
  int rows = 0;

  explicit Dealiasing(const std::vector<AtomInput>& atoms) {
    for (std::size_t a = 0; a < atoms.size(); ++a) {
      DealiasingAtom d;
      d.flag = 1;
      // Scales the d exponents per atom, 1.5 becoming 1.8 and 2.1, so that a mix-up of atoms shows
      // in the numbers; the s exponent stays at 0.7.
      const double scale = 1.0 + 0.2 * static_cast<double>(a);
      struct Part {
        int l;
        double exponent, coefficient;
        bool opens;
      };
      const std::vector<Part> parts{
          {2, 1.5 * scale, 0.7, true}, {2, 0.4 * scale, 0.5, false}, {0, 0.7, 1.0, true}};
      for (const Part& p : parts) {
        const int g = d.primitives++;
        d.exponents[g] = p.exponent;
        // The same normalised product goes into the reference shell below, so both sides contract
        // identical numbers.
        d.coefficients[g] = p.coefficient * reference::primitive_norm(p.l, p.exponent);
        d.first[g] = p.opens ? 1 : 0;
        d.class_index[g] = p.l + 1;
        // Primitives of one block share their row offset, because rows moves on only when a block
        // closes: on the first atom the offsets are 0, 0 and 6.
        d.offset[g] = rows;
        if (p.opens) {
          reference::Shell shell;
          shell.centre = atoms[a].position;
          shell.components = fixture::components(p.l);
          shells.push_back(shell);
        }
        shells.back().exponents.push_back(p.exponent);
        shells.back().coefficients.push_back(d.coefficients[g]);
        // The test for the last part comes first and short-circuits, so the look at the next part
        // never reads past the end of the list.
        const bool closes = &p == &parts.back() || (&p + 1)->opens;
        if (closes) rows += static_cast<int>(shells.back().components.size());
      }
      daf.atoms.push_back(d);
    }
    daf.fcode.assign(static_cast<std::size_t>(rows), 0);  // every row copied as it stands
  }
};

class DealiasingOverlap : public torvex::testing::OutputTest {
 protected:
  void SetUp() override {
    close_all_units();
    OutputTest::SetUp();
  }
};

// The overlap of the dealiasing functions with every basis function (a set beyond the atoms),
// through the overlap-only path and through the plain sum; and with the functions of one atom's
// set, numbered within the set.
TEST_F(DealiasingOverlap, EqualsTheOverlapOfTheTwoSets) {
  const auto atoms = molecule();
  auto job = fixture::make_basis_job(atoms);
  const Dealiasing d(atoms);
  const int nbf = job->sizes.nbf;
  std::vector<reference::Shell> all = d.shells;
  for (const auto& s : fixture::reference_shells(atoms)) all.push_back(s);
  const reference::Matrices want = reference::contracted_matrices(all);
  // The reference matrix is stored by columns with the dealiasing shells first, so basis function
  // f is column d.rows + f.
  auto expected = [&](int row, int function) {
    return want.overlap[static_cast<std::size_t>(row + want.n * (d.rows + function))];
  };

  // Every function belongs to set 4, whose entry in atom_of_set is 0, meaning no atom; the index
  // within the set counts from 1.
  std::vector<int> every_set(static_cast<std::size_t>(nbf), 4), index(static_cast<std::size_t>(nbf));
  for (int f = 0; f < nbf; ++f) index[static_cast<std::size_t>(f)] = f + 1;
  const std::vector<int> atom_of_set{1, 2, 3, 0};
  for (int option : {0, 1}) {
    job->int_options[IntOption::overlap_test_path] = option;
    // The non-zero fill shows up any element that the call fails to set.
    std::vector<double> a(static_cast<std::size_t>(d.rows * nbf), 3.0);
    DAFOLAP(*job, d.daf, {4, every_set, atom_of_set, index}, MatrixView(a.data(), d.rows, nbf));
    for (int f = 0; f < nbf; ++f)
      for (int r = 0; r < d.rows; ++r)
        ASSERT_NEAR(a[static_cast<std::size_t>(r + d.rows * f)], expected(r, f), 1e-12)
            << option << ": " << r << ", " << f;
  }

  // Set 2 is the functions of atom 2, which follow the 5 functions of atom 1.
  job->int_options[IntOption::overlap_test_path] = 0;
  // Functions outside atom 2 stay in set 1 with index 0, and the result has columns for set 2
  // alone.
  std::vector<int> set_of(static_cast<std::size_t>(nbf), 1), within(static_cast<std::size_t>(nbf), 0);
  const int first = 5, count = job->basis_indices.naf(2);
  for (int k = 0; k < count; ++k) {
    set_of[static_cast<std::size_t>(first + k)] = 2;
    within[static_cast<std::size_t>(first + k)] = k + 1;
  }
  std::vector<double> a(static_cast<std::size_t>(d.rows * count), 3.0);
  DAFOLAP(*job, d.daf, {2, set_of, atom_of_set, within}, MatrixView(a.data(), d.rows, count));
  for (int k = 0; k < count; ++k)
    for (int r = 0; r < d.rows; ++r)
      ASSERT_NEAR(a[static_cast<std::size_t>(r + d.rows * k)], expected(r, first + k), 1e-12)
          << r << ", " << k;

  // With integrals off the matrix is only zeroed.
  job->zero_integrals_mode = 1;
  // The array still holds the overlaps of the previous call, so the zeros must come from this one.
  DAFOLAP(*job, d.daf, {2, set_of, atom_of_set, within}, MatrixView(a.data(), d.rows, count));
  for (double x : a) EXPECT_EQ(x, 0.0);
}

// More than 136 dealiasing blocks on one atom stop the run.
TEST_F(DealiasingOverlap, TooManyBlocksStop) {
  const auto atoms = molecule();
  auto job = fixture::make_basis_job(atoms);
  DealiasingFunctions daf;
  daf.atoms.resize(3);
  daf.atoms[1].flag = 1;
  daf.atoms[1].primitives = 137;
  for (int g = 0; g < 137; ++g) {
    daf.atoms[1].exponents[g] = 1.0;
    // Each primitive opens a block of its own, which makes 137 blocks, one above the limit.
    daf.atoms[1].first[g] = 1;
    daf.atoms[1].class_index[g] = 1;
  }
  const std::vector<int> none(static_cast<std::size_t>(job->sizes.nbf), 1), atom_of_set{1};
  OverlapShellList list;
  const std::string text = fatal_output([&] { GETOLBS2(*job, daf, {1, none, atom_of_set, none}, list); });
  EXPECT_NE(text.find(" too many blocks in basis+daf set"), std::string::npos) << text;
  EXPECT_NE(text.find(" atom: "), std::string::npos);
}

}  // namespace
}  // namespace torvex
