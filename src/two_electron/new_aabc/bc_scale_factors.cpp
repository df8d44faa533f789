#include "two_electron/new_aabc/bc_scale_factors.hpp"

#include "runtime/fatal.hpp"
#include "two_electron/three_centre/aabc_derivatives.hpp"

namespace torvex {

namespace {

// One term's coefficient for every primitive pair.
void term_coefficient(const TermTuple& term, PrimitiveExponents exponents, std::span<double> out) {
  const double sign = term.t % 2 == 1 ? -1.0 : 1.0;
  const std::size_t rows = out.size();
  const double* __restrict a = exponents.first.data();
  const double* __restrict b = exponents.second.data();
  double* __restrict q = out.data();
  for (std::size_t i = 0; i < rows; ++i) q[i] = sign * term_weight(term, a[i], b[i]);
}

}  // namespace

void QSCALE(std::span<const TermTuple> terms, PrimitiveExponents exponents, MatrixView coefficients) {
  for (std::size_t n = 0; n < terms.size(); ++n)
    term_coefficient(terms[n], exponents, coefficients.column(n));
}

void USCALE(std::span<const TermTuple> terms, PrimitiveExponents exponents, ConstMatrixView density,
            MatrixView scaled_density, MatrixView coefficients) {
  QSCALE(terms, exponents, coefficients);
  const std::size_t count = density.rows();
  const std::size_t rows = coefficients.rows();
  const std::size_t degree = count == 0 ? 0 : rows / count;
  std::size_t block = 0;
  for (std::size_t n = 0; n < terms.size(); ++n) {
    const std::span<const double> q = coefficients.column(n);
    const auto width = static_cast<std::size_t>(hermite_component_count(terms[n].t));
    for (std::size_t c = 0; c < width && block + c < density.columns(); ++c) {
      const std::span<const double> gamma = density.column(block + c);
      const std::span<double> u = scaled_density.column(block + c);
      for (std::size_t k = 0; k < degree; ++k)
        for (std::size_t j = 0; j < count; ++j) u[j + count * k] = q[j + count * k] * gamma[j];
    }
    block += width;
  }
  if (block != density.columns())
    fatal(" NQ SUM WRONG IN UCON IQP NQ ", static_cast<std::int64_t>(block),
          static_cast<std::int64_t>(density.columns()));
}

OrientedPairType OTTERLLB(int signed_type) {
  return signed_type < 0 ? OrientedPairType{-signed_type, true} : OrientedPairType{signed_type, false};
}

OrientedPairType PairVectorOrientation::orient(int signed_type, MatrixView vectors) {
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
    if (signed_type == DerivativePairTypes::none) return;
    const OrientedPairType type = OTTERLLB(signed_type);
    // The raised shell's exponent: b's is first unless the pair is swapped, c's second unless so.
    const bool shifted_first = (centre == 0) != type.reversed;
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
  if (pair.type.reversed) std::swap(exponents.first, exponents.second);
  QSCALE(terms.terms(), exponents, coefficients);
}

}  // namespace torvex
