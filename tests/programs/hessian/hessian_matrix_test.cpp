/*
 * Tests the routines that save, complete, add and clear the Hessian matrix. The file tests write
 * through SAVHESS, close the unit and take the raw bytes of fort.89 apart into records; the array
 * tests fill a matrix with values that tell its elements apart and compare them after each
 * routine.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <vector>

#include "programs/hessian/hessian_matrix.hpp"
#include "support/output_capture.hpp"

namespace torvex {
namespace {

using HessianFileTest = testing::OutputTest;

// The file as bytes: records of a 4-byte length, the payload, the length again.
std::vector<std::vector<char>> records_of(const std::string& bytes) {
  // Walks from record to record by the leading length: a 4-byte payload moves the position by 12.
  // Bytes left over at the end, too few for another length, fail the final check on the position.
  std::vector<std::vector<char>> out;
  std::size_t at = 0;
  while (at + 4 <= bytes.size()) {
    std::int32_t length = 0;
    std::memcpy(&length, bytes.data() + at, 4);
    out.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at + 4),
                     bytes.begin() + static_cast<std::ptrdiff_t>(at + 4 + static_cast<std::size_t>(length)));
    std::int32_t tail = 0;
    std::memcpy(&tail, bytes.data() + at + 4 + static_cast<std::size_t>(length), 4);
    EXPECT_EQ(tail, length);
    at += 8 + static_cast<std::size_t>(length);
  }
  EXPECT_EQ(at, bytes.size());
  return out;
}

TEST_F(HessianFileTest, HoldsTheOrderAndTheLeadingPartColumnByColumn) {
  auto h = std::make_unique<Hessian>();
  // The value tells row from column: (1, 2) holds 12.5 and (2, 1) holds 21.5, so a transposed file
  // would fail. All 6 x 6 elements are filled though only order 3 is saved, so values from outside
  // the leading part would show as well.
  for (int j = 0; j < 6; ++j)
    for (int i = 0; i < 6; ++i) (*h)(i, j) = 10 * i + j + 0.5;
  SAVHESS(h->view(), hessian_dimension, 3);
  close_unit(hessian_unit);
  const auto records = records_of(read_file("fort.89"));
  ASSERT_EQ(records.size(), 2u);
  ASSERT_EQ(records[0].size(), 4u);
  std::int32_t n = 0;
  std::memcpy(&n, records[0].data(), 4);
  EXPECT_EQ(n, 3);
  ASSERT_EQ(records[1].size(), 9 * sizeof(double));
  std::vector<double> values(9);
  std::memcpy(values.data(), records[1].data(), records[1].size());
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) EXPECT_EQ(values[static_cast<std::size_t>(i + 3 * j)], 10 * i + j + 0.5);
}

TEST_F(HessianFileTest, NoAtomsGiveTheOrderAloneAndAnOpenUnitIsRewritten) {
  auto h = std::make_unique<Hessian>();
  (*h)(0, 0) = 1.0;
  SAVHESS(h->view(), hessian_dimension, 3);
  SAVHESS(h->view(), hessian_dimension, 0);  // the unit is still open: rewound, rewritten
  close_unit(hessian_unit);
  const auto records = records_of(read_file("fort.89"));
  // A single record shows both that order 0 writes no empty matrix record and that nothing of the
  // first, longer write is left behind it.
  ASSERT_EQ(records.size(), 1u);
  std::int32_t n = -1;
  std::memcpy(&n, records[0].data(), 4);
  EXPECT_EQ(n, 0);
}

TEST(HessianArrays, CompletionMirrorsTheUpperElementsAndSymmetrises) {
  auto h = std::make_unique<Hessian>();
  const int natoms = 2;
  // Only what the kernels write: xx, yy, zz, xy, xz, yz of every block.
  for (int a = 0; a < natoms; ++a)
    for (int b = 0; b < natoms; ++b)
      for (int v = 0; v < 3; ++v)
        for (int u = 0; u <= v; ++u) (*h)(3 * a + u, 3 * b + v) = 1 + u + 3 * v + 10 * a + 100 * b;
  SYMHESS2ND(*h, natoms);
  for (int a = 0; a < natoms; ++a)
    for (int b = 0; b < natoms; ++b)
      for (int v = 0; v < 3; ++v)
        for (int u = 0; u < v; ++u) EXPECT_EQ((*h)(3 * b + v, 3 * a + u), (*h)(3 * a + u, 3 * b + v));
  // Both are 14 here: (3, 1) was filled as 1 + 0 + 3 + 10 + 0 and (1, 3) is its mirror. The xx, yy
  // and zz elements of the off-diagonal blocks were filled unequal, 101 at (0, 3) against 11 at
  // (3, 0), so the symmetry loop below depends on SYMHESSF for them.
  const double xy01 = (*h)(1, 3), yx10 = (*h)(3, 1);  // block (0, 1) element yx came from block (1, 0)
  SYMHESSF(hessian_dimension, 3 * natoms, h->view());
  EXPECT_EQ((*h)(1, 3), 0.5 * (xy01 + yx10));
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j) EXPECT_EQ((*h)(i, j), (*h)(j, i));
}

TEST(HessianArrays, AddingTouchesOnlyTheLeadingPart) {
  auto total = std::make_unique<Hessian>();
  auto term = std::make_unique<Hessian>();
  for (double& x : term->values) x = 2.0;
  (*total)(6, 6) = 7.0;
  // Two atoms make the leading part 6 x 6, so (5, 5) is the last element to change; (6, 6) and (0,
  // 6) lie just outside it.
  ADDGRAD2ND(*total, *term, 2);
  EXPECT_EQ((*total)(5, 5), 2.0);
  EXPECT_EQ((*total)(0, 5), 2.0);
  EXPECT_EQ((*total)(6, 6), 7.0);
  EXPECT_EQ((*total)(0, 6), 0.0);
  GRAD2ND0(*total);
  EXPECT_EQ((*total)(5, 5), 0.0);
  EXPECT_EQ((*total)(599, 599), 0.0);
}

}  // namespace
}  // namespace torvex
