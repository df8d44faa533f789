#include "scf_convergence_cases.hpp"

namespace torvex::standin {
namespace {

// The small closed shells and the smallest radicals, with the GVB DIIS and with the plain rotation
// steps (which left the minimum of formyl and of dioxygen while the driver did not hold them); the
// larger ones, the other radicals (whose reference is slow) and the default grid's are heavy.
INSTANTIATE_TEST_SUITE_P(Light, ScfConvergence,
                         ::testing::Values(ConvergenceCase{"ozone", ozone, "6-31g**", "analytic"},
                                           ConvergenceCase{"bent HCN", bent_hcn, "6-31g**", "analytic"},
                                           ConvergenceCase{"hydrogen peroxide", hydrogen_peroxide, "6-31g**",
                                                           "analytic"},
                                           ConvergenceCase{"formyl", formyl, "6-31g", "analytic", 2, 60},
                                           ConvergenceCase{.name = "formyl",
                                                           .atoms = formyl,
                                                           .basis = "6-31g",
                                                           .jk = "analytic",
                                                           .multiplicity = 2,
                                                           .max_iterations = 60,
                                                           .rotations = true},
                                           ConvergenceCase{.name = "dioxygen",
                                                           .atoms = dioxygen,
                                                           .basis = "6-31g",
                                                           .jk = "analytic",
                                                           .multiplicity = 3,
                                                           .max_iterations = 60,
                                                           .rotations = true}),
                         case_name);

}  // namespace
}  // namespace torvex::standin
