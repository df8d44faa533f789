// The reference cases that take a few seconds in the release build, too slow under the
// sanitizers, so they run in their own executable labelled heavy.

#include "library_scf_cases.hpp"
#include "standin_cases.hpp"

namespace torvex::standin {

INSTANTIATE_TEST_SUITE_P(Heavy, StandinCases, ::testing::Values("hydrogen_sulfide"));
INSTANTIATE_TEST_SUITE_P(Heavy, LibraryScfCases, ::testing::Values("formaldehyde", "hydrogen_sulfide"));

}  // namespace torvex::standin
