// The overlaps between two shell lists against the overlap matrix of both lists together.

#include <gtest/gtest.h>

#include "small_basis.hpp"
#include "standin/gaussian_integrals.hpp"

namespace torvex::standin {
namespace {

// The shells first .. last - 1 of `basis`, numbered from 0.
GaussianBasis shells_of(const GaussianBasis& basis, std::size_t first, std::size_t last) {
  GaussianBasis part;
  for (std::size_t s = first; s < last; ++s) {
    part.shells.push_back(basis.shells[s]);
    part.shells.back().first_function = part.nbf;
    part.nbf += (basis.shells[s].l + 1) * (basis.shells[s].l + 2) / 2;
  }
  return part;
}

// s, p and d shells on three centres off the axes, split in two lists: the rectangle is the block
// of the whole overlap matrix, bit for bit with the earlier list as rows, to rounding the other way.
TEST(OverlapBetween, IsTheBlockOfTheOverlapMatrixOfBothLists) {
  const GaussianBasis basis = small_test_basis(small_basis_centres, true);
  const std::vector<double> S = overlap_matrix(basis);
  const auto n = to_size(basis.nbf);
  const GaussianBasis early = shells_of(basis, 0, 3), late = shells_of(basis, 3, basis.shells.size());
  const auto ne = to_size(early.nbf), nl = to_size(late.nbf);
  ASSERT_EQ(ne + nl, n);
  const std::vector<double> early_late = overlap_between(early, late),
                            late_early = overlap_between(late, early);
  ASSERT_EQ(early_late.size(), ne * nl);
  double largest = 0;
  for (std::size_t c = 0; c < nl; ++c)
    for (std::size_t r = 0; r < ne; ++r) {
      const double whole = S[r + n * (ne + c)];
      EXPECT_EQ(early_late[r + ne * c], whole) << r << " " << c;
      EXPECT_NEAR(late_early[c + nl * r], whole, 1e-15) << r << " " << c;
      largest = std::max(largest, std::abs(whole));
    }
  EXPECT_GT(largest, 0.1);
}

}  // namespace
}  // namespace torvex::standin
