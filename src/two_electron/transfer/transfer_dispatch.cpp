/*
 * Turns Hermite-indexed batches of a shell pair into its normalised Cartesian products, choosing
 * the route by pair type and by whether the shells share a centre. On one centre a kernel picked
 * by the total degree la + lb writes monomials into B, and a cached plan then spreads them in
 * place over the products. On two centres types 1 to 8 go to kernels that deliver finished
 * products, while types 9 to 14 run a step table over A and B and take their factors afterwards.
 * The plans are shared by all batches and never change once built.
 */
#include "two_electron/transfer/transfer_dispatch.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "runtime/fatal.hpp"
#include "state/fixed_table.hpp"
#include "two_electron/transfer/cartesian_expansion.hpp"
#include "two_electron/transfer/step_tables.hpp"
#include "two_electron/transfer/two_centre_transfer.hpp"

namespace torvex {

namespace {

// The product (ia, ib) of a one-centre pair reads the monomial of the summed powers, which never
// lies after its own block: so the backward visit of the in-place spreading is safe.
constexpr bool spreading_reads_backwards() {
  for (int type = 2; type < pair_type_count; ++type) {
    const auto [la, lb] = pair_angular[type];
    for (int ia = 0; ia < hermite_component_count(la); ++ia)
      for (int ib = 0; ib < hermite_component_count(lb); ++ib) {
        const CartesianPowers a = standard_component(la, ia), b = standard_component(lb, ib);
        // A source beyond its target would already have been overwritten by the backward visit.
        // Equality is allowed, as the column is then only scaled in place.
        if (standard_position({a.x + b.x, a.y + b.y, a.z + b.z}) > ia * hermite_component_count(lb) + ib)
          return false;
      }
  }
  return true;
}
static_assert(spreading_reads_backwards());

// The enumerator values 0 and 1 are the lowest part of the index into the cached plans, so a
// further form needs a larger stride there.
enum class FactorForm { reduced, table };

// One copy of the in-place spreading: column target = factor column source.
struct SpreadStep {
  int source = 0, target = 0;
  double factor = 1;
};

// The spreading of (la, lb) in its visiting order, backwards over the products, without the copies
// that leave a column as it is. The factors of types 2..8 are the reduced products (two mixed d
// components give exactly 3), those of 9..14 plain products of the table.
std::vector<SpreadStep> spreading_plan(int la, int lb, FactorForm form) {
  std::vector<SpreadStep> plan;
  const int na = hermite_component_count(la), nb = hermite_component_count(lb);
  for (int ia = na - 1; ia >= 0; --ia)
    for (int ib = nb - 1; ib >= 0; --ib) {
      const CartesianPowers a = standard_component(la, ia), b = standard_component(lb, ib);
      const int source = standard_position({a.x + b.x, a.y + b.y, a.z + b.z});
      const int target = ia * nb + ib;
      const double factor = form == FactorForm::reduced ? output_factor(la, ia, lb, ib)
                                                        : integral_tables.cart_norm_ratio(ia, la) *
                                                              integral_tables.cart_norm_ratio(ib, lb);
      // A column that stays in place with a factor other than 1 still needs its step, because it
      // has to be scaled.
      if (source == target && factor == 1.0) continue;
      plan.push_back({source, target, factor});
    }
  return plan;
}

// Every plan, made once: the factors' square roots are exact-rounding loops, too slow to repeat
// for every batch.
constexpr int largest_shell = pair_angular.back().la;
// With largest_shell = 4 there are 2 * 5 * 5 = 50 plans; (la, lb) = (2, 1) in table form is number
// 2 * (2 * 5 + 1) + 1 = 23. The reference stays valid until the program ends.
const std::vector<SpreadStep>& spreading_steps(int la, int lb, FactorForm form) {
  using Plans = std::array<std::vector<SpreadStep>, 2 * (largest_shell + 1) * (largest_shell + 1)>;
  static const Plans plans = [] {
    Plans made;
    for (int first = 0; first <= largest_shell; ++first)
      for (int second = 0; second <= largest_shell; ++second)
        for (const FactorForm f : {FactorForm::reduced, FactorForm::table})
          made[static_cast<std::size_t>(2 * (first * (largest_shell + 1) + second) + static_cast<int>(f))] =
              spreading_plan(first, second, f);
    return made;
  }();
  // Without this check lb = 5 would silently pick the plan of (la + 1, 0), since both give the
  // same index.
  if (la > largest_shell || lb > largest_shell) fatal("no monomial spreading for shells ", la, " and ", lb);
  return plans[static_cast<std::size_t>(2 * (la * (largest_shell + 1) + lb) + static_cast<int>(form))];
}

// Spreads the monomials over the products in place.
void spread_monomials(MatrixView x, int la, int lb, FactorForm form) {
  const std::size_t n = x.rows();
  if (n == 0) return;
  // The steps must run in plan order: a later step may read a column that an earlier one would
  // have spoiled in any other order.
  for (const SpreadStep& step : spreading_steps(la, lb, form)) {
    const double* from = x.column(static_cast<std::size_t>(step.source)).data();
    double* to = x.column(static_cast<std::size_t>(step.target)).data();
    for (std::size_t i = 0; i < n; ++i) to[i] = from[i] * step.factor;
  }
}

// Only the total degree matters here: dd, fp and gs all have L = 4 and share one kernel, and the
// spreading afterwards tells them apart.
void one_centre_kernel(int L, ConstMatrixView a, MatrixView b) {
  switch (L) {
    case 2:
      DS1C(a, b);
      break;
    case 3:
      FS1C(a, b);
      break;
    case 4:
      GS1C(a, b);
      break;
    case 5:
      HS1C(a, b);
      break;
    case 6:
      IS1C(a, b);
      break;
    case 7:
      JS1C(a, b);
      break;
    case 8:
      KS1C(a, b);
      break;
    default:
      break;
  }
}

}  // namespace

// Each block is read and written at the same index, so no step disturbs the input of another when
// P and Q coincide.
void NORM2C(ConstMatrixView p, MatrixView q, int la, int lb) {
  const std::size_t n = q.rows();
  if (n == 0) return;
  const int na = hermite_component_count(la), nb = hermite_component_count(lb);
  for (int ia = 0; ia < na; ++ia)
    for (int ib = 0; ib < nb; ++ib) {
      const double factor = integral_tables.cart_norm_ratio(ia, la) * integral_tables.cart_norm_ratio(ib, lb);
      const std::size_t block = to_size(ia * nb + ib);
      const double* from = p.column(block).data();
      double* to = q.column(block).data();
      for (std::size_t i = 0; i < n; ++i) to[i] = from[i] * factor;
    }
}

// Uses the plain ratio products for every pair, whereas TRNSFM spreads types 2 to 8 with the
// reduced factors.
void REBLOCK(MatrixView x, int la, int lb) {
  spread_monomials(x, la, lb, FactorForm::table);
}

TransferRoom transfer_room(int pair_type, PairCentres centres) {
  if (centres == PairCentres::one) return {pair_hermite_1c_count[pair_type], pair_cart_count[pair_type]};
  if (pair_type < 9) return {pair_hermite_2c_count[pair_type], pair_cart_count[pair_type]};
  const StepTable table = transfer_step_table(pair_type);
  // B must hold all products even if the steps finish in A, because NORM2C writes its result
  // there; for gg that is 15 * 15 = 225 blocks.
  return {table.first_buffer_blocks, std::max(table.second_buffer_blocks, pair_cart_count[pair_type])};
}

void TRNSFM(MatrixView a, MatrixView b, int pair_type, PairCentres centres, ConstMatrixView v) {
  if (pair_type < 1 || pair_type > 14) fatal("invalid type ", pair_type, " in trnsfm.");
  const auto [la, lb] = pair_angular[pair_type];
  if (centres == PairCentres::one) {
    if (pair_type == 1) fatal("what are you calling me for?");
    one_centre_kernel(la + lb, a, b);
    spread_monomials(b, la, lb, pair_type <= 8 ? FactorForm::reduced : FactorForm::table);
    return;
  }
  // These kernels apply the output factors themselves, so each case returns before NORM2C, which
  // would scale the products a second time.
  switch (pair_type) {
    case 1:
      PS2C(a, b, v);
      return;
    case 2:
      PP2C(a, b, v);
      return;
    case 3:
      DS2C(a, b, v);
      return;
    case 4:
      DP2C(a, b, v);
      return;
    case 5:
      DD2C(a, b, v);
      return;
    case 6:
      FS2C(a, b, v);
      return;
    case 7:
      FP2C(a, b, v);
      return;
    case 8:
      FD2C(a, b, v);
      return;
    default:
      break;
  }
  // Only types 9 to 14 get here, giving table indices 0 to 5.
  RUNSTEPS(a, b, v, pair_type - 9);
  const bool in_first = transfer_step_table(pair_type).ends_in_first();
  // After an even number of swaps this both scales and copies from A to B; otherwise it scales B
  // in place.
  NORM2C(in_first ? ConstMatrixView(a) : ConstMatrixView(b), b, la, lb);
}

}  // namespace torvex
