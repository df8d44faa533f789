/*
 * Provokes three fatal errors in one capture and compares the printed lines in full, blanks
 * included.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "numerics/block_diagonalisation.hpp"
#include "numerics/sorting.hpp"
#include "numerics/vector_routines.hpp"
#include "runtime/capture.hpp"
#include "support/expect_fatal.hpp"

namespace torvex {
namespace {

// The lines that the fatal paths of the toolbox leave on the output, in their own formats.
TEST(FatalMessages, NameTheFailureAsTheUsersKnowIt) {
  testing::CapturedOutput captured;
  // By columns these are (1, 0, 0) and (2, 0, 0), so nothing remains of the second once the first
  // is projected out.
  std::vector<double> dependent{1, 0, 0, 2, 0, 0};
  EXPECT_FATAL(ORTHD(MatrixView(dependent.data(), 3, 2)));
  std::vector<std::int32_t> v{1, 2, 3};
  // The message counts from one: the bad entry -1 at index 1 is printed as position 2 with value
  // 0.
  EXPECT_FATAL(SORTIVEC(0, std::vector<int>{0, -1, 1}, v));
  std::vector<double> c{0.6, 0.8, 0.6, 0.8}, e{1, 1};
  EXPECT_FATAL(DAYGLO(2, 2, 2, 0, 0, MatrixView(c.data(), 2, 2), e, 1));
  const auto lines = captured.output();
  auto has = [&](const std::string& text) {
    for (const auto& line : lines)
      if (line == text) return true;
    return false;
  };
  EXPECT_TRUE(has("      orthd: vector no.  2 can't be renormalized"));
  EXPECT_TRUE(has("  bad index array in sortivec            2           0"));
  EXPECT_TRUE(has("  DayGlo: identical eigenvectors "));
}

}  // namespace
}  // namespace torvex
