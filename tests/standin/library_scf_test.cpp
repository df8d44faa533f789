/*
 * Picks the light cases; those with core potentials go to the suite that runs onee first.
 */
#include "library_scf_cases.hpp"

namespace torvex::standin {
namespace {

INSTANTIATE_TEST_SUITE_P(Light, LibraryScfCases, ::testing::Values("water", "water_in_charges", "methane"));
INSTANTIATE_TEST_SUITE_P(Light, LibraryScfAfterOnee, ::testing::Values("bromomethane", "silver_chloride"));

}  // namespace
}  // namespace torvex::standin
