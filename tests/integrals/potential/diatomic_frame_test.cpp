#include "integrals/potential/diatomic_frame.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "diatomic_fixture.hpp"
#include "runtime/capture.hpp"
#include "support/expect_fatal.hpp"

namespace torvex::test {
namespace {

using Points = std::vector<std::array<double, 3>>;

const double cart_norm_d = std::sqrt(3.0);

const OwnedBlock s3 = make_block(0, {5.2, 1.3, 0.31}, {0.15, 0.55, 0.45});
const OwnedBlock p2 = make_block(1, {2.4, 0.45}, {0.4, 0.7});
const OwnedBlock sp3 = make_block(0, {3.1, 0.8, 0.22}, {-0.1, 0.6, 0.5}, {0.3, 0.5, 0.35});
// An sp block with a primitive that has neither an s nor a p part.
const OwnedBlock sp_empty = make_block(0, {2.0, 0.6, 0.2}, {0.3, 0.0, 0.6}, {0.5, 0.0, 0.4});
const OwnedBlock d2 = make_block(2, {1.7, 0.5}, {0.6, 0.5});
const OwnedBlock d1 = make_block(2, {0.8}, {1.0});
const OwnedBlock f1 = make_block(3, {0.9}, {1.0});
const OwnedBlock f2 = make_block(3, {1.4, 0.5}, {0.5, 0.6});

const char* type_name(const OwnedBlock& b) {
  static const char* names[] = {"s", "p", "d", "f"};
  return b.sp ? "sp" : names[b.l];
}

/// The blocks of two atoms; the bond frame serves every pair of them except two f blocks, and an
/// f block only with one primitive pair against a d block.
struct AtomPairCase {
  const char* name;
  std::vector<OwnedBlock> first, second;
};

void PrintTo(const AtomPairCase& c, std::ostream* os) {
  *os << c.name;
}

const std::vector<AtomPairCase> atom_pair_cases = {
    {"contracted s, p, sp, d", {s3, p2, sp3, d2}, {s3, p2, sp_empty, d2}},
    {"uncontracted f with d", {s3, p2, sp3, d1, f1}, {s3, p2, sp3, d1}},
    {"contracted f", {f2}, {s3, p2, sp3}},
};

const std::array<double, 3> centre_a{0.1, -0.2, 0.3}, centre_b{1.1, 0.7, -0.9};

double distance2(const std::array<double, 3>& a, const std::array<double, 3>& b) {
  return std::pow(a[0] - b[0], 2) + std::pow(a[1] - b[1], 2) + std::pow(a[2] - b[2], 2);
}

/// Scattered points with points on both nuclei, at the middle of the bond and on the bond axis
/// beyond the second atom.
Points test_points(int n, double spread, unsigned seed) {
  Points p = scattered_points(n, spread, seed);
  p[0] = centre_a;
  p[1] = centre_b;
  for (int d = 0; d < 3; ++d) {
    p[2][d] = 0.5 * (centre_a[d] + centre_b[d]);
    p[3][d] = centre_b[d] + 0.6 * (centre_b[d] - centre_a[d]);
  }
  return p;
}

/// The largest deviations of the bond-frame blocks, taken back to the molecular frame, from the
/// molecular-frame blocks and from the textbook integrals with the exact Boys function.
struct Deviation {
  double from_molecular = 0.0;
  double from_exact = 0.0;
  int block_pairs = 0;
};

Deviation compare(const PotentialRig& bond, const PotentialRig* molecular, const PairRotation& rotation,
                  const PointBatch& batch, const Points& points, const TestAtom& i, const TestAtom& j) {
  Deviation dev;
  const auto exact = [](int m, double T) { return reference::boys_exact(m, T); };
  for (int bi = 0; bi < static_cast<int>(i.blocks.size()); ++bi) {
    for (int bj = 0; bj < static_cast<int>(j.blocks.size()); ++bj) {
      const int col = bond.scratch->columns(bi, bj);
      const int ni = i.blocks[bi].type, nj = j.blocks[bj].type;
      const std::string label = std::string(type_name(i.owned[bi])) + "|" + type_name(j.owned[bj]);
      EXPECT_NE(col, BlockPairColumns::not_computed) << label;
      if (col == BlockPairColumns::not_computed) continue;
      ++dev.block_pairs;
      const int mcol = molecular != nullptr ? molecular->scratch->columns(bi, bj) : 0;
      EXPECT_NE(mcol, BlockPairColumns::not_computed) << label;
      if (mcol == BlockPairColumns::not_computed) continue;
      std::vector<double> block(static_cast<std::size_t>(ni) * nj);
      for (int p = 0; p < batch.count; ++p) {
        for (int c = 0; c < ni * nj; ++c) block[c] = bond.ints[batch_points * (col + c) + p];
        DF2MFBL(ni, nj, block, rotation);
        for (int cj = 0; cj < nj; ++cj) {
          for (int ci = 0; ci < ni; ++ci) {
            const double value = block[ci + ni * cj];
            if (molecular != nullptr) {
              const double m = molecular->ints[batch_points * (mcol + ci + ni * cj) + p];
              const double e = std::abs(value - m) / (1.0 + std::abs(m));
              dev.from_molecular = std::max(dev.from_molecular, e);
              if (e > 1e-12)
                ADD_FAILURE() << label << " " << ci << "," << cj << " point " << p << ": " << value << " vs "
                              << m;
            }
            const double x = reference_integral(i.owned[bi], ci, i.centre, j.owned[bj], cj, j.centre,
                                                points[p], bond.sizes->tables.components, exact);
            dev.from_exact = std::max(dev.from_exact, std::abs(value - x));
          }
        }
      }
    }
  }
  return dev;
}

class BondFrameIntegrals : public ::testing::TestWithParam<AtomPairCase> {
 protected:
  std::unique_ptr<bond_frame::BondFrame> frame = std::make_unique<bond_frame::BondFrame>();
};

// Every pair of s, p, sp, d and f blocks in both orders on a skew bond: the bond-frame integrals,
// rotated back, equal the molecular-frame ones and the textbook integrals; mode 1 over points
// on both nuclei and on the bond axis.
TEST_P(BondFrameIntegrals, EqualTheMolecularFrame) {
  const AtomPairCase& c = GetParam();
  const TestAtom x = make_atom(0, centre_a, c.first);
  const TestAtom y = make_atom(1, centre_b, c.second);
  const Points points = test_points(44, 3.0, 7);
  const PointBatch batch = make_batch(points, 8);
  for (auto [i, j] : {std::pair{&x, &y}, std::pair{&y, &x}}) {
    PotentialRig bond({&x, &y}), molecular({&x, &y});
    bond.distances = molecular.distances = batch_distances(batch, std::vector<Point>{x.centre, y.centre});
    NAIMF(i->shells(), j->shells(), distance2(i->centre, j->centre), molecular.call(batch, 1));
    const PairRotation rotation = bond_rotation(i->centre, j->centre, bond.sizes->tables.components);
    NAIDF(i->shells(), j->shells(), bond.call(batch, 1), rotation, cart_norm_d, *frame);
    const Deviation dev = compare(bond, &molecular, rotation, batch, points, *i, *j);
    EXPECT_EQ(dev.block_pairs, static_cast<int>(i->blocks.size()) * static_cast<int>(j->blocks.size()));
    EXPECT_LT(dev.from_molecular, 1e-12);
    EXPECT_LT(dev.from_exact, 1e-7);
  }
}

// Mode 2 over a full batch spread far and near, with a group at the middle of the bond: the
// point runs take all three Boys forms by DIST3's lower bounds, and the result keeps the
// accuracy of the table against the exact Boys function.
TEST_P(BondFrameIntegrals, FarAndScaledRunsKeepTheAccuracy) {
  const AtomPairCase& c = GetParam();
  const TestAtom x = make_atom(0, centre_a, c.first);
  const TestAtom y = make_atom(1, centre_b, c.second);
  Points points = test_points(128, 14.0, 11);
  for (int k = 4; k < 10; ++k)
    for (int d = 0; d < 3; ++d) points[k][d] = 0.5 * (centre_a[d] + centre_b[d]) + 0.02 * (k - d);
  const PointBatch batch = make_batch(points, 5);
  PotentialRig bond({&x, &y});
  bond.distances = batch_distances(batch, std::vector<Point>{x.centre, y.centre});
  const PairRotation rotation = bond_rotation(x.centre, y.centre, bond.sizes->tables.components);
  NAIDF(x.shells(), y.shells(), bond.call(batch, 2), rotation, cart_norm_d, *frame);
  std::array<int, 3> kinds{};
  for (int k = 0; k < bond.scratch->pairs.count; ++k)
    for (int r = 0; r < bond.scratch->runs.count[k]; ++r)
      ++kinds[static_cast<int>(bond.scratch->runs.kinds[k][r])];
  EXPECT_GT(kinds[0], 0);
  EXPECT_GT(kinds[1], 0);
  EXPECT_GT(kinds[2], 0);
  EXPECT_LT(compare(bond, nullptr, rotation, batch, points, x, y).from_exact, 1e-7);
}

INSTANTIATE_TEST_SUITE_P(AllTypePairs, BondFrameIntegrals, ::testing::ValuesIn(atom_pair_cases),
                         [](const auto& param_info) {
                           std::string name = param_info.param.name;
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

// The point-set driver in the bond frame, with the rotations read from the rotation file, gives
// the molecular-frame matrix over three atoms.
TEST(BondFramePointSets, DriverMatchesTheMolecularFrame) {
  testing::TemporaryFolder folder;
  // Moved in, not copied: a test atom's block views point into its own storage.
  std::vector<TestAtom> atoms;
  atoms.push_back(make_atom(0, centre_a, {s3, p2, sp3, d1, f1}));
  atoms.push_back(make_atom(1, centre_b, {s3, sp3, d1}, 24));
  atoms.push_back(make_atom(2, {-0.6, 1.2, 0.8}, {p2, d1}, 35));
  constexpr int nbf = 44;
  PotentialRig rig({&atoms[0], &atoms[1], &atoms[2]});
  OpenOptions options;
  options.form = FileForm::unformatted;
  options.access = FileAccess::direct;
  options.record_length = pair_rotation_record_length;
  open_unit(61, options);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      if (i == j) continue;
      const PairRotation r = bond_rotation(atoms[i].centre, atoms[j].centre, rig.sizes->tables.components);
      std::vector<double> record(3, 0.0);
      record.insert(record.end(), r.p.begin(), r.p.end());
      record.insert(record.end(), r.d.begin(), r.d.end());
      record.insert(record.end(), r.f.begin(), r.f.end());
      record.insert(record.end(), r.g.begin(), r.g.end());
      unit(61).write_direct(j + 1 + 3 * i, std::as_bytes(std::span<const double>(record)));
    }
  }
  std::vector<AtomShells> shells;
  shells.reserve(atoms.size());
  for (const auto& a : atoms) shells.push_back(a.shells());
  const std::vector<int> flags{1, 1, 1};
  const std::vector<double> weights{1.0, 1.0, 1.0};
  std::vector<int> pair_skip(200 * 200, 0);
  std::vector<double> pair_r2(200 * 200, 0.0);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) pair_r2[i + 200 * j] = distance2(atoms[i].centre, atoms[j].centre);
  const PointSetBasis basis{shells, flags, weights, pair_skip, pair_r2};
  const Points points = test_points(150, 4.0, 3);
  std::vector<double> xyz(3 * points.size()), q(points.size());
  for (std::size_t k = 0; k < points.size(); ++k) {
    for (int d = 0; d < 3; ++d) xyz[k + d * points.size()] = points[k][d];
    q[k] = 0.2 + 0.05 * static_cast<double>(k % 7);
  }
  const PointSet set{static_cast<int>(points.size()), static_cast<int>(points.size()), xyz.data(), q.data()};
  DiatomicFrame diatomic(rotation_file(3), cart_norm_d);
  auto run = [&](PotentialFrame frame) {
    PointSetRequest request{basis, frame, rig.settings, 8, false, {}, &diatomic, ShellSet::basis, nullptr};
    std::vector<double> h(nbf * nbf, 0.0);
    NAI(request, set, MatrixView(h.data(), nbf, nbf), rig.ints, rig.work);
    return h;
  };
  const std::vector<double> molecular = run(PotentialFrame::molecular);
  const std::vector<double> bond = run(PotentialFrame::diatomic);
  double largest = 0.0;
  for (double v : molecular) largest = std::max(largest, std::abs(v));
  for (int e = 0; e < nbf * nbf; ++e) EXPECT_NEAR(bond[e], molecular[e], 1e-12 * largest) << e;
  close_unit(61);
}

/// Two atoms of the given blocks on the skew bond, with the rig and a batch.
struct SmallPair {
  TestAtom i, j;
  PotentialRig rig;
  Points points;
  PointBatch batch;
  PairRotation rotation;
  std::unique_ptr<bond_frame::BondFrame> frame = std::make_unique<bond_frame::BondFrame>();

  SmallPair(std::vector<OwnedBlock> first, std::vector<OwnedBlock> second, int npoints = 5)
      : i(make_atom(0, centre_a, std::move(first))),
        j(make_atom(1, centre_b, std::move(second))),
        rig({&i, &j}),
        points(test_points(npoints, 2.0, 13)),
        batch(make_batch(points, 5)),
        rotation(bond_rotation(i.centre, j.centre, rig.sizes->tables.components)) {
    rig.distances = batch_distances(batch, std::vector<Point>{i.centre, j.centre});
  }
  void run(int mode = 1) {
    NAIDF(i.shells(), j.shells(), rig.call(batch, mode), rotation, cart_norm_d, *frame);
  }
};

bool has_line(const std::vector<std::string>& lines, const std::string& line) {
  for (const auto& l : lines)
    if (l == line) return true;
  return false;
}

// Limits kept from the package: no two f blocks and no contracted (f|d) pair in the bond frame,
// and only the types s, p, sp, d and f. Each stops with its message.
TEST(BondFrameLimits, RefusedBlockPairsStop) {
  {
    SmallPair pair({f1}, {f1});
    testing::CapturedOutput captured;
    EXPECT_FATAL(pair.run());
    EXPECT_TRUE(has_line(captured.output(), "  naidf: bad block pair: mi,mj:           10          10"));
  }
  for (bool f_first : {true, false}) {
    SmallPair pair(f_first ? std::vector{f1} : std::vector{d2}, f_first ? std::vector{d2} : std::vector{f1});
    testing::CapturedOutput captured;
    EXPECT_FATAL(pair.run());
    const auto lines = captured.output();
    EXPECT_TRUE(has_line(lines, "  Hmm. Contracted diatomic frame f|d nuclear"));
    EXPECT_TRUE(has_line(lines, "  attraction integrals: No can do."));
    EXPECT_TRUE(has_line(lines, "  Try molecular frame or fix naidf code."));
  }
  {
    SmallPair pair({s3}, {make_block(4, {0.7}, {1.0})});
    testing::CapturedOutput captured;
    EXPECT_FATAL(pair.run());
    EXPECT_TRUE(has_line(captured.output(), "  naidf: bad block pair: mi,mj:            1          15"));
  }
}

// 169 primitive pairs fit the list; the 170th stops the run with the line of the list, now
// with status 1 (it used to end the process as if it had succeeded).
TEST(BondFrameLimits, PrimitivePairListHoldsAtMost169) {
  auto block = [](int n) {
    std::vector<double> e, c;
    for (int k = 0; k < n; ++k) {
      e.push_back(8.0 * std::pow(0.7, k));
      c.push_back(0.1);
    }
    return make_block(0, e, c);
  };
  const OwnedBlock b13 = block(13), b10 = block(10), b17 = block(17);
  const TestAtom a = make_atom(0, {0, 0, 0}, {b13, b10});
  const TestAtom b = make_atom(1, {0, 0, 0.5}, {b13, b17});
  PotentialRig rig({&a, &b});
  bond_frame::BondFrame frame;
  frame.zi = 0.0;
  frame.zj = 0.5;
  PrimitivePairs pairs;
  EXPECT_EQ(GETNCON(a.blocks[0], b.blocks[0], frame, 0.25, 1.0, rig.settings, pairs), 169);
  testing::CapturedOutput captured;
  EXPECT_FATAL(GETNCON(a.blocks[1], b.blocks[1], frame, 0.25, 1.0, rig.settings, pairs));
  EXPECT_TRUE(has_line(captured.output(), " ncon.gt.npcn in ngetncon"));
}

// A block pair whose first primitive pair tried falls under the cut-off gets no columns, and the
// next block pair takes its place in the buffer.
TEST(BondFrameLimits, ScreenedBlockPairsTakeNoColumns) {
  SmallPair pair({s3, make_block(0, {0.05, 40.0}, {0.5, 0.5}), p2}, {make_block(0, {30.0}, {1.0})});
  pair.rig.settings.pair_cutoff = 1e-6;
  pair.run();
  const auto& columns = pair.rig.scratch->columns;
  EXPECT_EQ(columns(0, 0), 0);
  EXPECT_EQ(columns(1, 0), BlockPairColumns::not_computed);
  EXPECT_EQ(columns(2, 0), 1);
}

// An sp primitive with an s part and no p part cannot be carried by the s/p ratio of the pair
// weights: a clear stop rather than a NaN.
TEST(BondFrameLimits, SpPrimitiveWithoutAPPartStops) {
  SmallPair pair({make_block(0, {2.0, 0.6}, {0.3, 0.6}, {0.5, 0.0})}, {p2});
  EXPECT_FATAL(pair.run());
}

// The grid build (mode 0) leaves out derivative-set blocks of another class than the current one
// unless IntOption::derivative_blocks asks for them; unlike the molecular frame, a pair of a basis block and
// a derivative-set block of the current class is kept without exchange. Modes 1 and 2 take every
// block; two derivative-set blocks never. Rows beyond the point count are not written.
TEST(BondFrameSelection, GridClassesChooseTheDerivativeBlocks) {
  SmallPair pair({s3, p2}, {s3, d1}, 6);
  const std::vector<int> classes_i{1, 2}, classes_j{1, 3};
  AtomShells i = pair.i.shells(), j = pair.j.shells();
  i.basis_blocks = j.basis_blocks = 1;
  i.block_class = classes_i;
  j.block_class = classes_j;
  pair.rig.grid.current_class = 2;
  auto computed = [&](int mode) {
    std::fill(pair.rig.ints.begin(), pair.rig.ints.end(), 7.0);
    NAIDF(i, j, pair.rig.call(pair.batch, mode), pair.rotation, cart_norm_d, *pair.frame);
    std::array<bool, 4> c{};
    for (int bi = 0; bi < 2; ++bi)
      for (int bj = 0; bj < 2; ++bj)
        c[bi + 2 * bj] = pair.rig.scratch->columns(bi, bj) != BlockPairColumns::not_computed;
    return c;
  };
  EXPECT_EQ(computed(0), (std::array<bool, 4>{true, true, false, false}));
  for (std::size_t e = 0; e < pair.rig.ints.size(); ++e) {
    if (e % batch_points >= 6) {
      ASSERT_EQ(pair.rig.ints[e], 7.0) << e;
    }
  }
  pair.rig.grid.derivative_block_option = 1;
  EXPECT_EQ(computed(0), (std::array<bool, 4>{true, true, true, false}));
  pair.rig.grid.derivative_block_option = 0;
  EXPECT_EQ(computed(1), (std::array<bool, 4>{true, true, true, false}));
  EXPECT_EQ(computed(2), (std::array<bool, 4>{true, true, true, false}));
}

// Level 0 of one primitive pair: w F_m(T) with T = p |P - C|^2 from the molecular geometry, and
// cp_z the bond-axis component of C - P, for 2 to 6 orders; any other count writes nothing.
TEST(BondFrameRecursions, LevelZeroReadsTheBoysTable) {
  constexpr int np = 9;
  SmallPair pair({make_block(0, {1.3}, {1.0})}, {make_block(0, {0.7}, {1.0})}, np);
  pair.run();
  const PairLoopScratch& s = *pair.rig.scratch;
  ASSERT_EQ(s.pairs.count, 1);
  const bond_frame::BondPairInputs in{s.pairs,
                                      s.runs,
                                      pair.rig.settings.boys,
                                      *pair.frame,
                                      s.pairs.pa[2].data(),
                                      0.0,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      cart_norm_d,
                                      np};
  std::vector<double> aux(7 * batch_points, 5.0), cp(batch_points, 5.0);
  for (int orders : {1, 7}) {
    bond_frame::SSNXT(in, aux.data(), cp.data(), orders);
    for (double v : aux) ASSERT_EQ(v, 5.0);
    for (double v : cp) ASSERT_EQ(v, 5.0);
  }
  std::array<double, 3> P{};
  for (int d = 0; d < 3; ++d) P[d] = (1.3 * pair.i.centre[d] + 0.7 * pair.j.centre[d]) / 2.0;
  for (int orders = 2; orders <= 6; ++orders) {
    bond_frame::SSNXT(in, aux.data(), cp.data(), orders);
    for (int i = 0; i < np; ++i) {
      double r2 = 0.0, along = 0.0;
      for (int d = 0; d < 3; ++d) {
        r2 += std::pow(pair.points[i][d] - P[d], 2);
        along += pair.rotation.p[2 + 3 * d] * (pair.points[i][d] - P[d]);
      }
      EXPECT_NEAR(cp[i], along, 1e-14);
      for (int m = 0; m < orders; ++m) {
        const double expected = s.pairs.weight[0] * pair.rig.table(m, 2.0 * r2);
        EXPECT_NEAR(aux[i + batch_points * m], expected, 1e-13 * std::abs(expected))
            << orders << " " << i << " " << m;
      }
    }
  }
}

std::vector<double> numbers_after(const std::string& line, const std::string& head) {
  std::istringstream in(line.substr(head.size()));
  std::vector<double> v;
  for (double x; in >> x;) v.push_back(x);
  return v;
}

// The check sums: at level 2 only the pair's total, the sum of every computed column over the
// points; level 3 adds a line per block pair, level 4 the component lines before each.
TEST(BondFrameCheckSums, PrintTheTotalsByLevel) {
  SmallPair pair({s3, p2}, {sp3, d1}, 7);
  const std::string total_head = "  DF 3-center int sum ";
  for (int level : {1, 2, 3, 4}) {
    pair.rig.settings.check_print_level = level;
    testing::CapturedOutput captured;
    pair.run();
    const auto lines = captured.output();
    if (level < 2) {
      EXPECT_TRUE(lines.empty());
      continue;
    }
    ASSERT_FALSE(lines.empty());
    // The total passes column 80 and goes on a line of its own.
    ASSERT_GE(lines.size(), 2u);
    const std::string& head = lines[lines.size() - 2];
    ASSERT_EQ(head.rfind(total_head, 0), 0u) << head;
    auto v = numbers_after(head, total_head);
    v.push_back(std::stod(lines.back()));
    ASSERT_EQ(v.size(), 4u);
    EXPECT_EQ(v[0], 1);
    EXPECT_EQ(v[1], 2);
    EXPECT_EQ(v[2], 7);
    double total = 0.0;
    const int columns = (1 + 3) * (4 + 6);
    for (int c = 0; c < columns; ++c)
      for (int p = 0; p < 7; ++p) total += pair.rig.ints[batch_points * c + p];
    EXPECT_NEAR(v[3], total, 1e-14 * std::abs(total) + 1e-15);
    int block_lines = 0, function_lines = 0;
    for (const auto& l : lines) {
      if (l.rfind("  block sum ", 0) == 0) ++block_lines;
      if (l.rfind("  function sum ", 0) == 0) ++function_lines;
    }
    EXPECT_EQ(block_lines, level >= 3 ? 4 : 0);
    EXPECT_EQ(function_lines, level >= 4 ? columns : 0);
    if (level == 4) {
      EXPECT_EQ(lines[0].rfind("  function sum ", 0), 0u);
      EXPECT_EQ(lines[4].rfind("  block sum ", 0), 0u);  // (s|sp): four components, then its block
    }
  }
}

// The skip flags: two derivative-set blocks always, any other block pair when its most diffuse
// primitive pair is at or under the cut-off (equality included); one-centre block pairs off the
// diagonal count twice in the check total.
TEST(BlockPairScreening, SkipFlagsAndOneCentreTotals) {
  const TestAtom a = make_atom(0, {0, 0, 0}, {make_block(0, {1.0}, {1.0}), make_block(0, {2.0}, {1.0})});
  const TestAtom b = make_atom(1, {0, 0, 1.5}, {make_block(0, {3.0}, {1.0}), make_block(0, {0.5}, {1.0})});
  PotentialRig rig({&a, &b});
  AtomShells sa = a.shells(), sb = b.shells();
  sa.basis_blocks = 1;
  sb.basis_blocks = 1;
  const double r2 = 2.25;
  auto value = [&](double x, double y) {
    return rig.settings.prefactor * std::exp(-x * y * r2 / (x + y)) / (x + y);
  };
  rig.settings.pair_cutoff = value(2.0, 3.0);  // block pair (1, 0) sits exactly at the cut-off
  std::array<int, max_blocks_per_atom * max_blocks_per_atom> skip{};
  skip.fill(7);
  PREPREF(sa, sb, r2, rig.settings, skip);
  EXPECT_EQ(skip[0 + max_blocks_per_atom * 0], value(1.0, 3.0) <= rig.settings.pair_cutoff ? 1 : 0);
  EXPECT_EQ(skip[1 + max_blocks_per_atom * 0], 1);
  EXPECT_EQ(skip[0 + max_blocks_per_atom * 1], 0);
  EXPECT_EQ(skip[1 + max_blocks_per_atom * 1], 1);  // two derivative-set blocks
  EXPECT_EQ(skip[2], 7);                            // outside the blocks: untouched

  const double block[3 * batch_points] = {1.0, 2.0, 0.0};
  double total = 0.0;
  SUMXX(0, 1, 0, 0, block, 1, 2, 2, total);
  SUMXX(0, 1, 0, 1, block, 1, 2, 2, total);
  SUMXX(0, 1, 1, 0, block, 1, 2, 2, total);
  EXPECT_EQ(total, 3.0 * 2 + 3.0 + 3.0);
}

}  // namespace
}  // namespace torvex::test
