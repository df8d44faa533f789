/*
 * Runs the convergence test of the shared header over the costlier molecules. Closed shells and
 * high-spin radicals take the analytic route, and a set of closed shells takes the job's default
 * grid, each compared with an energy from the independent solvers.
 */
#include "scf_convergence_cases.hpp"

namespace torvex::standin {
namespace {

// The trailing fields are positional: multiplicity, iteration bound, tolerance, other starts. The
// grid cases therefore spell out 1 and 30 to reach their looser 2e-5, and dioxygen and
// cyanonitrene repeat 5e-6 to ask for 12 turned starts, of 0.3 to 3.6 radian. Name and basis alone
// key the remembered exact energy, so entries sharing both must have the same geometry.
INSTANTIATE_TEST_SUITE_P(
    Heavy, ScfConvergence,
    ::testing::Values(ConvergenceCase{"ozone", ozone, "cc-pvdz", "analytic"},
                      ConvergenceCase{"acetonitrile", acetonitrile, "6-31g*", "analytic"},
                      ConvergenceCase{"glycine", glycine, "6-31g*", "analytic"},
                      ConvergenceCase{"nitrogen dioxide", nitrogen_dioxide, "6-31g*", "analytic", 2, 60},
                      ConvergenceCase{"hydroperoxyl", hydroperoxyl, "6-31g*", "analytic", 2, 60},
                      ConvergenceCase{"vinyl", vinyl, "6-31g*", "analytic", 2, 60},
                      ConvergenceCase{"hydroxymethyl", hydroxymethyl, "6-31g*", "analytic", 2, 60},
                      ConvergenceCase{"twisted ethylene", twisted_ethylene, "6-31g*", "analytic", 3, 60},
                      ConvergenceCase{"triplet formaldehyde", triplet_formaldehyde, "6-31g*", "analytic", 3,
                                      60},
                      ConvergenceCase{"dioxygen", dioxygen, "6-31g", "analytic", 3, 60, 5e-6, 12},
                      ConvergenceCase{"cyanonitrene", cyanonitrene, "6-31g", "analytic", 3, 60, 5e-6, 12},
                      ConvergenceCase{"methoxy", methoxy, "6-31g*", "analytic", 2, 60},
                      ConvergenceCase{"allyl", allyl, "6-31g*", "analytic", 2, 60},
                      ConvergenceCase{"ozone", ozone, "6-31g**", "job", 1, 30, 2e-5},
                      ConvergenceCase{"ozone", ozone, "cc-pvdz", "job", 1, 30, 2e-5},
                      ConvergenceCase{"bent HCN", bent_hcn, "6-31g**", "job", 1, 30, 2e-5},
                      ConvergenceCase{"acetonitrile", acetonitrile, "6-31g*", "job", 1, 30, 2e-5},
                      ConvergenceCase{"hydrogen peroxide", hydrogen_peroxide, "6-31g**", "job", 1, 30, 2e-5},
                      ConvergenceCase{"glycine", glycine, "6-31g*", "job", 1, 30, 2e-5}),
    case_name);

}  // namespace
}  // namespace torvex::standin
