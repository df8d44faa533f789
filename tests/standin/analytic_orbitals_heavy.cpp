#include <algorithm>

#include "analytic_orbitals_cases.hpp"

namespace torvex::standin {
namespace {

// cc-pVDZ and cc-pVTZ (f shells on sulfur, d on hydrogen).
// Methane in Td: the skeletons folded over the 24 operations at every build.
INSTANTIATE_TEST_SUITE_P(Heavy, AnalyticOrbitals,
                         ::testing::Values("formaldehyde", "hydrogen_sulfide", "methane:Td"),
                         [](const auto& p) {
                           std::string name = p.param;
                           std::replace(name.begin(), name.end(), ':', '_');
                           return name;
                         });

}  // namespace
}  // namespace torvex::standin
