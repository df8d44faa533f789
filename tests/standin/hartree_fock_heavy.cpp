// The reference case with f shells: a few seconds in the release build, too slow under the
// sanitizers, so it runs in its own executable labelled heavy.

#include "standin_cases.hpp"

namespace torvex::standin {

INSTANTIATE_TEST_SUITE_P(Heavy, StandinCases, ::testing::Values("hydrogen_sulfide"));

}  // namespace torvex::standin
