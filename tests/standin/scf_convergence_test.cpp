#include "scf_convergence_cases.hpp"

namespace torvex::standin {
namespace {

// The small cases; the larger ones and the default grid's are heavy.
INSTANTIATE_TEST_SUITE_P(
    Light, ScfConvergence,
    ::testing::Values(ConvergenceCase{"ozone", ozone, "6-31g**", "analytic"},
                      ConvergenceCase{"bent HCN", bent_hcn, "6-31g**", "analytic"},
                      ConvergenceCase{"hydrogen peroxide", hydrogen_peroxide, "6-31g**", "analytic"},
                      ConvergenceCase{"nitrogen dioxide", nitrogen_dioxide, "6-31g*", "analytic", 2, 60},
                      ConvergenceCase{"twisted ethylene", twisted_ethylene, "6-31g*", "analytic", 3, 60}),
    case_name);

}  // namespace
}  // namespace torvex::standin
