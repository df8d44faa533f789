#include "pseudospectral/pair_potentials.hpp"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "pseudospectral/grid_test_molecule.hpp"
#include "runtime/timer.hpp"
#include "support/expect_fatal.hpp"

namespace torvex {
namespace {

/// Each block pair the potentials hand out, with a copy of its integrals.
struct CopyingReader final : BlockPairReader {
  struct Read {
    int bi, bj;
    std::vector<double> a;  // rows x columns, by columns
  };
  std::vector<Read> reads;
  void read(int bi, int bj, ConstMatrixView a) override {
    Read r{bi, bj, {}};
    for (std::size_t c = 0; c < a.columns(); ++c)
      for (std::size_t g = 0; g < a.rows(); ++g) r.a.push_back(a(g, c));
    reads.push_back(std::move(r));
  }
};

// Read as they are formed, or (when the integrals are timed) formed whole and then read, every
// atom pair hands out the block pairs that `wanted` flags, in the order of the pair loop, with
// the integrals that `block_pair` gives after a kept computation, bit for bit. After a reading
// nothing is kept, and asking for a block pair is an error, not a view of columns that the next
// block pair has taken again.
TEST(PairPotentials, AReaderTakesTheKeptIntegralsInTheOrderFormed) {
  const test::GridTestSetup setup;
  PointSetPairPotentials potentials{setup.shells, setup.rig.settings};
  const std::vector<GridBlockRecord> blocks = test::random_grid_blocks(7, true);
  // Every block pair, or every other one.
  std::vector<char> every_other(to_size(max_blocks_per_atom * max_blocks_per_atom));
  for (std::size_t f = 0; f < every_other.size(); ++f) every_other[f] = static_cast<char>(f % 2);
  for (const bool timed : {false, true})
    for (const bool all : {true, false}) {
      SCOPED_TRACE(std::string(timed ? "timed" : "untimed") + (all ? ", every pair" : ", every other pair"));
      const std::span<const char> wanted = all ? std::span<const char>{} : std::span<const char>(every_other);
      if (timed) {
        potentials.time_integrals();
        clock_settings().timing_print_level = 3;
      }
      potentials.set_points(blocks[0]);
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j <= i; ++j) {
          SCOPED_TRACE(std::to_string(i) + "," + std::to_string(j));
          potentials.compute(i, j, wanted);
          std::vector<CopyingReader::Read> kept;
          for (int bi = 0; bi < setup.shells[to_size(i)].block_count(); ++bi)
            for (int bj = 0; bj < (i == j ? bi + 1 : setup.shells[to_size(j)].block_count()); ++bj) {
              const ConstMatrixView a = potentials.block_pair(bi, bj);
              if (a.columns() == 0) continue;
              CopyingReader copy;
              copy.read(bi, bj, a);
              kept.push_back(copy.reads[0]);
            }
          ASSERT_FALSE(kept.empty());
          CopyingReader reader;
          potentials.compute(i, j, wanted, reader);
          ASSERT_EQ(reader.reads.size(), kept.size());
          for (std::size_t p = 0; p < kept.size(); ++p) {
            EXPECT_EQ(reader.reads[p].bi, kept[p].bi);
            EXPECT_EQ(reader.reads[p].bj, kept[p].bj);
            EXPECT_EQ(reader.reads[p].a, kept[p].a) << "block pair " << kept[p].bi << "," << kept[p].bj;
          }
          if (!timed) EXPECT_FATAL(potentials.block_pair(kept[0].bi, kept[0].bj));
        }
      clock_settings().timing_print_level = 0;
    }
  EXPECT_GT(potentials.cpu().user_sys, 0.0);
}

}  // namespace
}  // namespace torvex
