/*
 * Builds the exponent-dependent factors of shell pairs and applies them to Hermite densities.
 * PREPM prepares the power columns for a whole term list, COEFSM multiplies the ones a term needs,
 * and QSCALE and USCALE loop over the terms, replacing the product by a plain +1 or -1 where a
 * term has no powers. The derivative helpers decode signed pair types and shift the exponents of
 * the term list before handing it to QSCALE. UAASCAO uses the same powers but scatters them into
 * the output columns of a one-centre pair.
 */
#include "two_electron/new_aabc/bc_scale_factors.hpp"

#include <algorithm>

#include "runtime/fatal.hpp"
#include "two_electron/three_centre/aabc_derivatives.hpp"

namespace torvex {

// The work space is sized from the first exponent column alone, so the second must have the same
// length. `work` must stay alive and unresized for as long as the returned powers are in use.
FactorPowers PREPM(const TermPowerLimits& limits, PrimitiveExponents exponents, std::vector<double>& work) {
  work.resize(prep_work_size(exponents.first.size(), limits));
  return PREP(limits, exponents.first, exponents.second, work);
}

// The factors 2 of all powers are collected in one constant. Powers (1, 0, 2) with sign -1 give
// -8; for alpha = 0.5 and p = 1.5 the result is -8 * 0.5 * 2.25 = -9, equal to -(2 alpha)(2p)^2.
// The callers in this file send only terms with at least one power, so there is a factor to
// multiply even when `fourth` is empty.
void COEFSM(const TermTuple& term, double sign, const FactorPowers& powers, std::span<double> coefficient,
            std::span<const double> fourth) {
  std::array<const double*, 4> factors{};
  std::size_t count = append_term_factors(term, powers, factors, 0);
  if (!fourth.empty()) factors[count++] = fourth.data();
  // A power of two: the product is the same whichever factor it meets first. One to four factors
  // go to ONEFACM .. IVFACM.
  const double constant = sign * static_cast<double>(1 << (term.nb + term.na + term.k));
  scaled_factor_product(constant, factors, count, coefficient);
}

void SCALEME(std::span<const double> coefficient, ConstMatrixView density, std::size_t first,
             std::size_t blocks, MatrixView scaled_density) {
  const std::size_t count = density.rows();
  // The degree is not passed but follows from the lengths: 40 coefficients for 10 entries mean 4
  // primitive pairs. The test avoids a division by zero for an empty category.
  const std::size_t degree = count == 0 ? 0 : coefficient.size() / count;
  // The restrict qualifiers promise that the three arrays do not overlap, so the scaled density
  // must not share storage with the coefficients or with gamma.
  const double* __restrict q = coefficient.data();
  for (std::size_t c = first; c < first + blocks; ++c) {
    const double* __restrict gamma = density.column(c).data();
    double* __restrict u = scaled_density.column(c).data();
    for (std::size_t k = 0; k < degree; ++k)
      for (std::size_t j = 0; j < count; ++j) u[j + count * k] = q[j + count * k] * gamma[j];
  }
}

// Repeats the signed gamma column for each primitive pair. On entry only the length of
// `coefficient` matters, as it fixes the degree; its values are overwritten at the end.
void SCALEMEONE(ConstMatrixView density, std::size_t first, std::size_t blocks, MatrixView scaled_density,
                std::span<double> coefficient, bool positive) {
  const std::size_t count = density.rows();
  const std::size_t degree = count == 0 ? 0 : coefficient.size() / count;
  const double sign = positive ? 1.0 : -1.0;
  for (std::size_t c = first; c < first + blocks; ++c) {
    const std::span<const double> gamma = density.column(c);
    const std::span<double> u = scaled_density.column(c);
    for (std::size_t k = 0; k < degree; ++k)
      for (std::size_t j = 0; j < count; ++j) u[j + count * k] = sign * gamma[j];
  }
  SCALEQONE(coefficient, positive);
}

void SCALEQONE(std::span<double> coefficient, bool positive) {
  std::ranges::fill(coefficient, positive ? 1.0 : -1.0);
}

void QSCALE(std::span<const TermTuple> terms, PrimitiveExponents exponents, MatrixView coefficients) {
  std::vector<double> work;
  // The powers are prepared once, up to the highest that any term of the list needs, and shared by
  // all its terms.
  const FactorPowers powers = PREPM(term_power_limits(terms), exponents, work);
  for (std::size_t n = 0; n < terms.size(); ++n) {
    const TermTuple& term = terms[n];
    // The sign is (-1)^t: orders 0 and 2 give +1, orders 1 and 3 give -1.
    const bool even = term.t % 2 == 0;
    if (term.nb + term.na + term.k == 0)
      SCALEQONE(coefficients.column(n), even);
    else
      COEFSM(term, even ? 1.0 : -1.0, powers, coefficients.column(n));
  }
}

void USCALE(std::span<const TermTuple> terms, PrimitiveExponents exponents, ConstMatrixView density,
            MatrixView scaled_density, MatrixView coefficients) {
  std::size_t total = 0;
  for (const TermTuple& term : terms) total += static_cast<std::size_t>(hermite_component_count(term.t));
  // Checked before any block is written: a short density would be overrun.
  if (total != density.columns()) {
    out().list("NQ SUM WRONG IN UCON IQP NQ", static_cast<std::int64_t>(total),
               static_cast<std::int64_t>(density.columns()));
    SPLAT();
  }
  std::vector<double> work;
  const FactorPowers powers = PREPM(term_power_limits(terms), exponents, work);
  // Runs through the density columns in term order: terms of 1 and 3 blocks start at columns 0 and
  // 1 and leave `first` at 4. The order of the term list must therefore match the block order of
  // gamma.
  std::size_t first = 0;
  for (std::size_t n = 0; n < terms.size(); ++n) {
    const TermTuple& term = terms[n];
    const auto blocks = static_cast<std::size_t>(hermite_component_count(term.t));
    const bool even = term.t % 2 == 0;
    if (term.nb + term.na + term.k == 0) {
      SCALEMEONE(density, first, blocks, scaled_density, coefficients.column(n), even);
    } else {
      // Fills coefficient column n first, because SCALEME reads it for each block of the term.
      COEFSM(term, even ? 1.0 : -1.0, powers, coefficients.column(n));
      SCALEME(coefficients.column(n), density, first, blocks, scaled_density);
    }
    first += blocks;
  }
}

// -3 becomes type 3 reversed and 3 becomes type 3 as it stands. Type 0 has no negative form, so it
// never comes out reversed.
OrientedPairType OTTERLLB(int signed_type) {
  return signed_type < 0 ? OrientedPairType{-signed_type, true} : OrientedPairType{signed_type, false};
}

// The object remembers the state of one vector array, so it must be used with that same array
// throughout. From a fresh object the types 1, -3, -4, 2 negate the vectors at the second and
// fourth call only.
OrientedPairType PairVectorOrientation::OTTERLL(int signed_type, MatrixView vectors) {
  const OrientedPairType oriented = OTTERLLB(signed_type);
  if (oriented.reversed != reversed_) {
    for (std::size_t d = 0; d < vectors.columns(); ++d)
      for (double& v : vectors.column(d)) v = -v;
    reversed_ = oriented.reversed;
  }
  return oriented;
}

std::vector<ShiftedKetPair> shifted_ket_pairs(int pair_type) {
  if (pair_type < 0 || pair_type > 5) fatal("invalid type ", pair_type, " in dassem.");
  const DerivativePairTypes& t = derivative_pair_types[static_cast<std::size_t>(pair_type)];
  std::vector<ShiftedKetPair> out;
  const auto add = [&](int centre, bool raised, int signed_type) {
    // The marker is tested before decoding, since OTTERLLB would take it for an ordinary signed
    // type.
    if (signed_type == DerivativePairTypes::none) return;
    const OrientedPairType type = OTTERLLB(signed_type);
    // The raised shell's exponent: b's is first unless the pair is swapped, c's second unless so.
    const bool shifted_first = (centre == 0) != type.reversed;
    // First and second refer to the stored order. A raised c shell in a swapped pair is stored
    // first and takes {1, 0, 0}; a raised b shell in a swapped pair takes {0, 1, 0}. Lowering
    // changes only the power of the sum, so there the orientation does not matter.
    const TermOffsets shift = !raised         ? TermOffsets{0, 0, 2}
                              : shifted_first ? TermOffsets{1, 0, 0}
                                              : TermOffsets{0, 1, 0};
    out.push_back({centre, raised, type, shift});
  };
  add(0, true, t.raise_first);
  add(0, false, t.lower_first);
  add(1, true, t.raise_second);
  add(1, false, t.lower_second);
  return out;
}

void shifted_term_coefficients(const ShiftedKetPair& pair, PrimitiveExponents exponents,
                               MatrixView coefficients) {
  const ShiftedTerms terms = SETPNB(two_centre_terms(pair.type.pair_type), pair.shift);
  // Matches the exponents to the stored shell order that the shift assumes. The struct is passed
  // by value, so only the local spans trade places and the caller's order is kept.
  if (pair.type.reversed) std::swap(exponents.first, exponents.second);
  QSCALE(terms.terms(), exponents, coefficients);
}

namespace {
/// The scatter entries of component q: (output column, coefficient).
template <typename Visit>
void scatter_entries(std::size_t q, const OneCentreScatter& s, Visit&& visit) {
  for (int e = 0; e < s.counts[q]; ++e) {
    // Entries of one component lie `components` apart: with 4 components, entry 2 of component 1
    // is at 9. A component with count 0 visits nothing.
    const std::size_t at = q + s.components * static_cast<std::size_t>(e);
    visit(static_cast<std::size_t>(s.columns[at]), s.weights[at]);
  }
}
// Flattens the (n, m, columns) output: with m = 4, component 1 of output column 2 is matrix column
// 9.
std::span<double> scatter_column(MatrixView scaled, const OneCentreScatter& s, std::size_t q, std::size_t t) {
  return scaled.column(q + s.components * t);
}
}  // namespace

// Overwrites the columns its entries name and leaves the others untouched, so the caller must
// clear them beforehand. If two entries of a component named the same column, the later one would
// win.
void UPSCALE(std::size_t q, const OneCentreScatter& scatter, std::span<const double> coefficient,
             MatrixView scaled) {
  scatter_entries(q, scatter, [&](std::size_t t, double g) {
    const std::span<double> u = scatter_column(scaled, scatter, q, t);
    for (std::size_t i = 0; i < coefficient.size(); ++i) u[i] = g * coefficient[i];
  });
}

void UPSCALEONE(std::size_t q, const OneCentreScatter& scatter, MatrixView scaled) {
  scatter_entries(q, scatter, [&](std::size_t t, double g) {
    std::ranges::fill(scatter_column(scaled, scatter, q, t), g);
  });
}

// The caller chooses the output column t, so the scatter's column list is not consulted, and
// weights[q] is the weight of the component's entry 0.
void UPSCALED(std::size_t q, std::size_t t, const OneCentreScatter& scatter,
              std::span<const double> coefficient, MatrixView scaled) {
  const std::span<double> u = scatter_column(scaled, scatter, q, t);
  for (std::size_t i = 0; i < coefficient.size(); ++i) u[i] = scatter.weights[q] * coefficient[i];
}

void UPSCALEONED(std::size_t q, std::size_t t, const OneCentreScatter& scatter, MatrixView scaled) {
  std::ranges::fill(scatter_column(scaled, scatter, q, t), scatter.weights[q]);
}

void UAASCAO(int pair_type, std::span<const double> exponents, const OneCentreScatter& scatter,
             MatrixView scaled, std::span<double> coefficient) {
  // Needed because the scatter writes only the columns that have entries; the rest would keep old
  // values.
  zero(scaled);
  const std::span<const TermTuple> terms = one_centre_terms(pair_type);
  std::vector<double> work;
  // With the same exponents passed for both shells, the sum p is twice the product's exponent.
  const FactorPowers powers = PREPM(term_power_limits(terms), {exponents, exponents}, work);
  // Counts components across all terms and is not reset per term, since the scatter lists number
  // them that way; the terms' components together must not exceed scatter.components.
  std::size_t q = 0;
  for (const TermTuple& term : terms) {
    const auto components = static_cast<std::size_t>(hermite_component_count(term.t));
    const bool plain = term.nb + term.na + term.k == 0;
    // Computed once per term and reused by all its components, which differ only in their scatter
    // weights and columns.
    if (!plain) COEFSM(term, 1.0, powers, coefficient);
    for (std::size_t c = 0; c < components; ++c, ++q) {
      if (plain)
        UPSCALEONE(q, scatter, scaled);
      else
        UPSCALE(q, scatter, coefficient, scaled);
    }
  }
}

}  // namespace torvex
