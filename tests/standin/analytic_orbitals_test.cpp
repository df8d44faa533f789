/*
 * Runs the exact-integral energy check on water and methane without symmetry.
 */
#include "analytic_orbitals_cases.hpp"

namespace torvex::standin {
namespace {

INSTANTIATE_TEST_SUITE_P(Light, AnalyticOrbitals, ::testing::Values("water", "methane"));

}  // namespace
}  // namespace torvex::standin
