/*
 * Evaluates blocks of ECP integrals between iat's derivative functions and jat's basis functions
 * and uses each one twice. ecp_derivative_block_pairs hands the blocks to a lambda, which
 * contracts a negated copy with B into the gradient row of centre ic and then adds the block
 * itself to M. Shell-table entries are 1-based while matrix indices and atom arguments count from
 * 0, so the lambda converts between them.
 */
#include "gradient/ecp_gradient.hpp"

#include <algorithm>
#include <vector>

#include "basis/basis_view.hpp"
#include "gradient/first_derivative_terms.hpp"
#include "integrals/ecp/ecp_derivatives.hpp"
#include "integrals/ecp/ecp_job.hpp"
#include "runtime/fatal.hpp"
#include "state/fixed_table.hpp"

namespace torvex {

void ECPK2(const JobState& job, const EcpTables& tables, const EcpCentreTerms& terms, int ic, int iat,
           int jat, MatrixView M, ConstMatrixView B, Gradient& g) {
  const BasisView view(job);
  const ShellTable& t = job.shell_table;
  const int ia = iat + 1;
  const std::vector<Block> basis_i = view.blocks(iat), derivative_i = view.derivative_blocks(iat);
  const std::vector<Block> basis_j = view.blocks(jat);
  auto position = [&job](int atom) {
    std::array<double, 3> p{};
    for (int d = 0; d < 3; ++d) p[d] = job.atom_geometry.xyz(to_size(atom) + 1, to_size(d) + 1);
    return p;
  };
  // For gradients the largest angular momentum of an atom includes its derivative blocks.
  const int max_l_i = std::max(atom_max_l(basis_i), atom_max_l(derivative_i));
  const std::vector<Block> derivative_j = view.derivative_blocks(jat);
  const int max_l_j = std::max(atom_max_l(basis_j), atom_max_l(derivative_j));
  const EcpAtom centre{position(ic), {}, 0};
  const EcpAtom derivative_atom{position(iat), derivative_i, max_l_i};
  const EcpAtom basis_atom{position(jat), basis_j, max_l_j};
  const int derivative_base = job.basis_indices.nast1(static_cast<std::size_t>(ia));
  const int basis_base = basis_function_offset(job, iat);
  const double cart_norm_d = job.math_constants.cart_norm_d;
  const int first_derivative = t.nsbl(static_cast<std::size_t>(ia)) + 1;
  // Scratch for one block packed w by h. The accepted values of w end at 10, so blocks of up to 10
  // columns fit.
  std::vector<double> a(100);
  ecp_derivative_block_pairs(
      tables, terms, ecp_component_norms(job), ic, centre, iat, derivative_atom, jat, basis_atom,
      [&](int k, int m, ConstMatrixView block) {
        const int kb = first_derivative + k;  // 1-based block number in the shell table
        const int w = static_cast<int>(block.rows()), h = static_cast<int>(block.columns());
        const int source = shell_entry(t.mama, ia, kb);
        const int ts = shell_entry(t.nblkf, ia, source);
        DerivativePattern pattern{};
        if (!gassem_pattern(w, ts, pattern)) fatal(" bad block in ork2 ", ia, kb, w, ts, ic + 1);
        const int r0 = derivative_i[k].first_function - derivative_base;
        const int c0 = basis_j[m].first_function;
        // First row of B for the source block, counted within iat. The extra 1 steps over the s
        // row of an sp source. With an entry of 8, a base of 5, ts 4 and w 6, q is 8 - 1 - 5 + 1 =
        // 3.
        const int q =
            shell_entry(t.ifstrt, ia, source) - 1 - basis_base + (ts == 4 && (w == 1 || w == 6) ? 1 : 0);
        // assemble_rows scales d and f rows of its operand in place, so it gets this copy and M
        // still receives unscaled integrals.
        for (int j = 0; j < h; ++j)
          for (int v = 0; v < w; ++v) a[v + w * j] = -block(v, j);
        assemble_rows(pattern, ic, h, g, a.data(), w,
                      &B(static_cast<std::size_t>(q), static_cast<std::size_t>(c0)),
                      static_cast<int>(B.leading_dimension()), cart_norm_d);
        // Rows are local to iat and columns span the whole basis. The addition keeps what M held,
        // so successive calls accumulate.
        for (int j = 0; j < h; ++j)
          for (int v = 0; v < w; ++v) M(to_size(r0) + to_size(v), to_size(c0) + to_size(j)) += block(v, j);
      });
}

}  // namespace torvex
