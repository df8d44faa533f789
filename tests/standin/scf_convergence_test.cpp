#include "scf_convergence_cases.hpp"

namespace torvex::standin {
namespace {

// The small closed shells and the smallest radical, on which the plain rotation steps diverge; the
// larger ones, the other radicals (whose reference is slow) and the default grid's are heavy.
INSTANTIATE_TEST_SUITE_P(
    Light, ScfConvergence,
    ::testing::Values(ConvergenceCase{"ozone", ozone, "6-31g**", "analytic"},
                      ConvergenceCase{"bent HCN", bent_hcn, "6-31g**", "analytic"},
                      ConvergenceCase{"hydrogen peroxide", hydrogen_peroxide, "6-31g**", "analytic"},
                      ConvergenceCase{"formyl", formyl, "6-31g", "analytic", 2, 60},
                      ConvergenceCase{"dioxygen", dioxygen, "6-31g", "analytic", 3, 60, 5e-6, true}),
    case_name);

}  // namespace
}  // namespace torvex::standin
