#include "analytic_orbitals_cases.hpp"

namespace torvex::standin {
namespace {

// cc-pVDZ and cc-pVTZ (f shells on sulfur, d on hydrogen).
INSTANTIATE_TEST_SUITE_P(Heavy, AnalyticOrbitals, ::testing::Values("formaldehyde", "hydrogen_sulfide"));

}  // namespace
}  // namespace torvex::standin
