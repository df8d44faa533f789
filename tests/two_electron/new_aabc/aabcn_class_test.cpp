// The new path's class driver: the units of a batch and its overflow, and the pairs of both
// passes expanded into exactly the one-l pairs that the old driver walks.

#include "two_electron/new_aabc/aabcn_class.hpp"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <set>
#include <tuple>

#include "support/expect_fatal.hpp"
#include "two_electron/new_aabc/new_aabc_fixture.hpp"

namespace torvex {
namespace {

TEST(AabcnClass, UnitsOfAPair) {
  struct Case {
    bool second, sp_b, sp_c;
    int units;
  };
  for (const Case c : {Case{false, false, false, 1}, Case{true, false, false, 1}, Case{true, true, false, 2},
                       Case{true, false, true, 2}, Case{true, true, true, 4}})
    EXPECT_EQ(bc_batch_units(c.second, c.sp_b, c.sp_c), c.units);
}

// Seven atoms with a one-primitive s shell and a one-primitive sp shell each: in the second pass
// the (s, s) class holds s x sp pairs (2 units) and sp x s and sp x sp pairs (2 and 4 units), 336
// units of degree 1, which go out in batches of 125 to 128 units but the last. Every one-l pair
// with b's l >= c's (c < b when equal) comes out of the expansion exactly once.
TEST(AabcnClass, BatchesByUnitsAndEveryPairOnce) {
  testing::ClassMolecule m;
  for (int a = 0; a < 7; ++a) {
    m.centres.push_back({0.9 * a, 0.4 * (a % 3), -0.3 * (a % 2)});
    m.kinds.push_back(0);
  }
  for (int a = 0; a < 7; ++a) {
    m.basis.add(a, 0, {1.3}, {1.0});
    m.basis.add(a, 1, {0.7}, {1.0}, {1.0});
  }
  const PairBasis basis = m.basis.basis(m.kinds);
  const AtomPairLists lists = ATPR(basis);
  const PrimitivePairCutoffs cutoffs = SETAPCUT(1e-30, basis);
  const BoysCutoffs tcut = boys_cutoffs(1e-12);
  const BcPairSource source{basis, m.centres, cutoffs, {}, tcut};
  NearPairFlags near(7);
  const std::vector<int> elements(7, 6);
  const AabcClassInput input{basis, lists, m.centres, elements,         cutoffs, near,
                             {},    {},    {4, 0, 0}, AteiMode::energy, 0,       6};
  std::vector<int> first_pass, second_pass;  // units of the (s, s) batches of each pass
  std::multiset<std::tuple<int, int, int, int>> expanded;
  const auto sp_flag = [&](int atom, int block) { return static_cast<int>(source.block(atom, block).sp); };
  collect_bc_batches(input, source, [&](const AabcnBatch& batch) {
    EXPECT_EQ(batch.degree, 1);
    bool second = false;
    for (const KetPair& p : batch.pairs)
      second |= sp_flag(p.b, p.block_b) == 1 || sp_flag(p.c, p.block_c) == 1;
    int units = 0;
    for (const KetPair& p : batch.pairs)
      units += bc_batch_units(second, sp_flag(p.b, p.block_b) == 1, sp_flag(p.c, p.block_c) == 1);
    if (batch.lb == 0 && batch.lc == 0) (second ? second_pass : first_pass).push_back(units);
    for (const BcCategory& category : SORTBC(batch.lb, batch.lc, batch.pairs, sp_flag))
      for (const BcCategoryEntry& e : category.entries) expanded.insert({e.b, e.c, e.block_b, e.block_c});
  });
  // Blocks per atom: 0 s, 1 the sp shell's s part, 2 its p part.
  std::multiset<std::tuple<int, int, int, int>> want;
  const std::array<int, 3> l{0, 0, 1};
  for (int b = 0; b < 7; ++b)
    for (int c = 0; c < 7; ++c)
      for (int jb = 0; jb < 3 && c != b; ++jb)
        for (int jc = 0; jc < 3; ++jc)
          if (l[static_cast<std::size_t>(jb)] > l[static_cast<std::size_t>(jc)] ||
              (l[static_cast<std::size_t>(jb)] == l[static_cast<std::size_t>(jc)] && c < b))
            want.insert({b, c, jb, jc});
  EXPECT_EQ(expanded, want);
  // The first pass: the plain s x s pairs with c < b, one unit each, in one batch.
  EXPECT_EQ(first_pass, std::vector<int>{21});
  // The second pass: 336 units in batches of 125 to 128 and a last one.
  int total = 0;
  for (std::size_t i = 0; i < second_pass.size(); ++i) {
    total += second_pass[i];
    EXPECT_LE(second_pass[i], 128);
    if (i + 1 < second_pass.size()) {
      EXPECT_GE(second_pass[i], 125);
    }
  }
  EXPECT_EQ(total, 336);
  EXPECT_GE(second_pass.size(), 3u);
}

}  // namespace
}  // namespace torvex
