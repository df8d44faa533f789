// The resident R and Q of a superblock: each grid block keeps its own columns, as the per-image
// routines would give them for that block alone.

#include "pseudospectral/scf_side/superblock_space.hpp"

#include <gtest/gtest.h>

#include <array>
#include <sstream>
#include <string>
#include <vector>

#include "pseudospectral/grid_values/grid_values_job.hpp"
#include "pseudospectral/grid_values/q_matrices.hpp"
#include "pseudospectral/scf_side/fitted_density.hpp"
#include "records/record_packing.hpp"
#include "records/units.hpp"
#include "support/output_capture.hpp"

namespace torvex {
namespace {

class SuperblockSpaceTest : public testing::OutputTest {};

TEST_F(SuperblockSpaceTest, EveryGridBlockKeepsItsOwnValuesAndMaxima) {
  const std::vector<fixture::AtomInput> atoms = {
      {{4.0, 4.0, 4.0}, {{1, {0.8}, {1.0}, {}}, {6, {40.0}, {1.0}, {}}}},
      {{1.1, -0.4, 0.6}, {{4, {1.2}, {1.0}, {0.7}}}}};
  auto job = fixture::grid_job(atoms);
  const GridBasisSet basis = grid_basis_set(*job, ShellSet::basis);
  const fixture::PointColumns first = fixture::random_points(37, 3), second = fixture::random_points(128, 4);
  SuperblockSpace space = SuperblockSpace::GETJQRSPACE(2, basis.blocks_per_atom());
  ASSERT_EQ(space.size(), 2);
  // Grid block 2 through the caller's monomial table, of the room the basis set needs.
  int level = 0;
  while (monomials_to_level(level) < basis.monomial_room()) ++level;
  MonomialTable table(level);
  space.SETRMATB(basis, second.points(), 1e-3, table, basis.monomial_room(), 2);
  space.ZSETRMATB(basis, first.points(), 1e-3, 1);
  space.RMAXIB(37, 1);
  space.RMAXIB(128, 2);
  for (const auto& [i, points, npts] : {std::tuple{1, &first, 37}, std::tuple{2, &second, 128}}) {
    SCOPED_TRACE(i);
    GridBlockColumns alone(basis.blocks_per_atom());
    ZSETRMAT(basis, points->points(), 1e-3, alone);
    RMAXI(alone, npts);
    const SuperblockSpace::BlockImage image = space.IGENSET(i);
    EXPECT_FALSE(image.r.has(0, 1));  // the tight d block has no slot
    int held = 0;
    for (int a = 0; a < alone.atoms(); ++a)
      for (int b = 0; b < alone.blocks(a); ++b) {
        ASSERT_EQ(image.r.has(a, b), alone.has(a, b)) << a << " " << b;
        EXPECT_EQ(image.r.maximum(a, b), alone.maximum(a, b));
        if (!alone.has(a, b)) continue;
        ++held;
        const ConstMatrixView want = alone.get(a, b), got = image.r.get(a, b);
        for (std::size_t m = 0; m < want.columns(); ++m)
          for (std::size_t g = 0; g < to_size(npts); ++g) EXPECT_EQ(got(g, m), want(g, m));
      }
    EXPECT_GT(held, 0);
  }
  space.FREEQRSPACE();
  EXPECT_EQ(space.size(), 0);
}

// Q of one grid block from the grid Q file leaves the other's alone; a file that ends before the
// group's header names the routine.
TEST_F(SuperblockSpaceTest, QFromTheFileGoesToItsGridBlockAndAFailedReadNamesInqmatb) {
  constexpr int q_unit = q_file_unit_base + 1;
  const auto header = [](int atom, int block, int mi) {
    RecordWriter w;
    for (int v : {atom, block, mi, 0}) w.put(static_cast<std::int32_t>(v));
    unit(q_unit).write_record(w.bytes());
  };
  header(2, 1, 6);
  RecordWriter data;
  for (int k = 0; k < 6 * 128; ++k) data.put(0.25 * k);
  data.put(3.5);
  unit(q_unit).write_record(data.bytes());
  header(0, 0, 6);
  close_unit(q_unit);
  const std::vector<std::vector<int>> types{{1, 4}, {6}};
  SuperblockSpace space = SuperblockSpace::GETJQRSPACE(2, {2, 1});
  space.INQMATB(q_unit, types, 2);
  EXPECT_TRUE(space.IGENSET(2).q.has(1, 0));
  EXPECT_EQ(space.IGENSET(2).q.maximum(1, 0), 3.5);
  EXPECT_EQ(space.IGENSET(2).q.get(1, 0)(5, 2), 0.25 * (5 + 128 * 2));
  EXPECT_FALSE(space.IGENSET(1).q.has(1, 0));
  const std::string printed = fatal_output([&] { space.INQMATB(q_unit, types, 1); });
  EXPECT_NE(printed.find(" in subr inqmatb"), std::string::npos) << printed;
}

// The pair pass prints the five fitted-density levels of every density of its grid block: a level
// made on another block, or not made, counts 0. The density pass prints nothing.
TEST_F(SuperblockSpaceTest, ThePairPassPrintsTheFittedLevelsOfItsBlock) {
  SuperblockSpace space = SuperblockSpace::GETJQRSPACE(2, {1});
  SuperblockVectors vectors(2, 2);
  constexpr int npts = 3;
  SuperblockFittedColumns on_two(vectors, 2, npts), on_one(vectors, 1, npts);
  const std::span<double> whole = on_two.accumulate(2, 51), fifth = on_two.accumulate(1, 54);
  for (int g = 0; g < npts; ++g) {
    whole[to_size(g)] = -1.5 * (g + 1);
    fifth[to_size(g)] = 0.25;
  }
  on_two.create(1, 52)[0] = 7.0;
  on_one.accumulate(1, 53)[0] = 9.0;
  (void)space.IGENSETHF(1, 2, npts, vectors, 2);
  EXPECT_EQ(printed(), "");
  (void)space.IGENSETHF(0, 2, 1, vectors, 1);
  EXPECT_EQ(printed(), "");
  (void)space.IGENSETHF(0, 2, npts, vectors, 2);
  std::istringstream lines(printed());
  std::vector<std::array<double, 3>> read;
  for (std::string line; std::getline(lines, line);) {
    const std::size_t at = line.find(" sum qdrx(ig,i,ih) ");
    ASSERT_NE(at, std::string::npos) << line;
    std::istringstream values(line.substr(at + 19));
    std::array<double, 3> v{};
    values >> v[0] >> v[1] >> v[2];
    read.push_back(v);
  }
  ASSERT_EQ(read.size(), 10u);
  for (std::size_t t = 0; t < read.size(); ++t) {
    const int level = static_cast<int>(t % 5) + 1, ih = static_cast<int>(t / 5) + 1;
    EXPECT_EQ(read[t][0], level);
    EXPECT_EQ(read[t][1], ih);
    const double want = ih == 2 && level == 1   ? 9.0
                        : ih == 1 && level == 4 ? 0.75
                        : ih == 1 && level == 2 ? 7.0
                                                : 0.0;
    EXPECT_DOUBLE_EQ(read[t][2], want) << level << " " << ih;
  }
}

}  // namespace
}  // namespace torvex
