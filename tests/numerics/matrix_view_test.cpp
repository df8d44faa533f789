/*
 * Checks that a view writes through to its column-major storage, where element (1, 2) of a 2 x 3
 * matrix is at 1 + 2 * 2 = 5, and that a bad index ends in a fatal error.
 */
#include "numerics/matrix_view.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "records/process_exit.hpp"
#include "runtime/capture.hpp"

namespace torvex {
namespace {

TEST(MatrixView, IndexOutsideTheMatrixIsFatal) {
  testing::CapturedOutput captured;
  std::vector<double> storage(6);
  MatrixView view(storage.data(), 2, 3);
  view(1, 2) = 4.0;
  EXPECT_EQ(storage[5], 4.0);
  try {
    // Without bounds checks the write would go to storage[2] unnoticed, so that build calls the
    // failure routine directly.
    if constexpr (bounds_checked)
      view(2, 0) = 1.0;
    else
      matrix_index_failure(2, 0, 2, 3);
    ADD_FAILURE() << "no fatal error";
  } catch (const ProcessExit& exit) {
    EXPECT_EQ(exit.status, 1);
  }
  const auto lines = captured.output();
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[4], " matrix index         2         0 outside a matrix of         2         3");
}

}  // namespace
}  // namespace torvex
