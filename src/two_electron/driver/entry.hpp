#pragma once

// The label-based entry of the analytic two-electron integrals. The caller stores the density
// under strip label 5 and names its requests; the entry brings the stored matrices into the
// integrals' component order, runs the correction mode (PARTLY, column strip by column strip of the
// strip store) or the fully analytic mode (FULLY, whole matrices in memory), and leaves every
// request's J or K, in the job's order, under the request's label:
//
//   J(m, n) = sum_ls (mn|ls) D(l, s),     K(m, n) = sum_ls (ml|ns) D(l, s),
//
// no factor 2, no sign. Label 5 comes back bit for bit. With the job's atom-pair symmetry on the
// results are skeletons, which the caller folds (SYMFOCK(1)).

#include <cstdint>
#include <span>
#include <vector>

#include "numerics/matrix_view.hpp"
#include "state/job_state.hpp"
#include "symmetry/shell_rotations.hpp"
#include "two_electron/tables/driver_state.hpp"
#include "two_electron/tables/gradient_parts.hpp"
#include "two_electron/tables/jk_requests.hpp"

namespace torvex {

/// The density label of the entry.
inline constexpr int analytic_density_label = 5;

/// What one call asks for besides the job: the requests (kind, density, label), the correction
/// levels and iupdat of the build, and the job's folding operations (for the skeletons).
struct AnalyticCall {
  const JkRequestList& requests;
  JkLevels levels;
  const ScfSymmetry* symmetry = nullptr;  // none: whole matrices
  GradientParts* gradient = nullptr;      // derivative mode: where the pass adds its class parts
};

/// The entry. iflag 1: the request labels hold input matrices (the derivative callers' densities);
/// any other value: they receive the results. With the derivative flag of the job set, one pass
/// G(R, D) with R under label 5 and D the matrices of the Coulomb and the exchange request is added
/// into the call's gradient parts, and no label changes. In the fully analytic mode (jk_mode.fully_analytic =
/// 1) every class is built; else the classes the levels correct. With zero_integrals_mode = 1 no
/// class runs; the correction mode then leaves label 5 as the strip store read it (zeros).
void ZGHGPINT(JobState& job, const AnalyticCall& call, int iflag);

/// The permutation between the job's component order and the integrals' within each d and f shell:
/// integral position i of the matrices holds the job's function order()[i].
class ComponentPermutation {
 public:
  explicit ComponentPermutation(const JobState& job);
  std::span<const int> order() const { return order_; }
  int functions() const { return static_cast<int>(order_.size()); }

 private:
  std::vector<int> order_;
};

/// A (nbf x nbf) from the job's order to the integrals': rows and columns permuted.
void SWAPMAT(const ComponentPermutation& permutation, MatrixView a);
/// The orbitals C (nbf x norb, one per column) from the job's order to the integrals': rows only.
void SWAPEV(const ComponentPermutation& permutation, MatrixView c);
/// The inverse of SWAPMAT.
void SWAPBAK(const ComponentPermutation& permutation, MatrixView a);

/// The atom-pair vectors dist(a, b, k) = R_k(b) - R_k(a), a fastest, then b, then x, y, z (bohr).
std::vector<double> MKDIST(const JobState& job);

/// A(0:rows, 0:columns) = 0.
void STRIP0(MatrixView a);

/// Where each atom's diagonal block lies: block(i, j, a) = matrix(f0 + i, f0 + j) for the atom's
/// functions, in (m, m, natoms) arrays, m the largest atom's function count.
struct AtomBlocks {
  std::vector<int> first;      // per atom: functions before it
  std::vector<int> functions;  // per atom
  int dimension = 0;           // m
  std::size_t words() const {
    return static_cast<std::size_t>(dimension) * static_cast<std::size_t>(dimension) * first.size();
  }
  std::size_t at(int i, int j, int atom) const {
    const auto m = static_cast<std::size_t>(dimension);
    return static_cast<std::size_t>(i) +
           m * (static_cast<std::size_t>(j) + m * static_cast<std::size_t>(atom));
  }
};
AtomBlocks atom_blocks_of(const JobState& job);

/// Adds the atom blocks into A, then A(i, j) = A(j, i) = A(i, j) + A(j, i) (the diagonal doubled).
void KNEAD(const AtomBlocks& layout, std::span<const double> blocks, MatrixView a);

/// The class statistics: 0 the one-centre total (and at print level 3 its table), any other value
/// the (aa|bc), (aa|bb) and (ab|ab) totals and tables.
void SPEWSUM(const ClassSquareSums& sums, int which, int print_level);

/// The one-centre J (kind coulomb) or K (exchange) of the density A, returned in A: one request
/// under label 10, the levels set to (1, 1) for the call (the caller's job keeps them so).
void JKATAN(JobState& job, MatrixView a, JkKind kind, JkLevels& levels);

/// The request list of the job's orbitals: J and K of the closed shells under 1001 and 1002, then
/// for each open-shell orbital b of shell s its J under 2s + 999 and K under 2s + 1000. More than
/// 300 requests end the run (" error in jklist ").
JkRequestList LISTJK(const JobState& job);

}  // namespace torvex
