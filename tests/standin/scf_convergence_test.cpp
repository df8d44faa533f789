#include "scf_convergence_cases.hpp"

namespace torvex::standin {
namespace {

// The small closed shells; the larger ones, the radicals (whose reference is slow) and the
// default grid's are heavy.
INSTANTIATE_TEST_SUITE_P(Light, ScfConvergence,
                         ::testing::Values(ConvergenceCase{"ozone", ozone, "6-31g**", "analytic"},
                                           ConvergenceCase{"bent HCN", bent_hcn, "6-31g**", "analytic"},
                                           ConvergenceCase{"hydrogen peroxide", hydrogen_peroxide, "6-31g**",
                                                           "analytic"}),
                         case_name);

}  // namespace
}  // namespace torvex::standin
