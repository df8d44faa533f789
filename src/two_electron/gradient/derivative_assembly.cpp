#include "two_electron/gradient/derivative_assembly.hpp"

#include <cstdint>

#include "runtime/fatal.hpp"
#include "two_electron/tables/integral_tables.hpp"

namespace torvex {

namespace {

// The assembly rule of every pair type and centre, generated at compile time from the derivative
// formulas: for each output column at most one raised and one lowered entry, each with the ratio of
// the output's component factors to the entry's, and the power that multiplies the lowered term.
//
// A component's factor is cart_norm_d^alpha cart_norm_f1^beta: (0, 0) for s, p and the axis
// components, (1, 0) for xy-type d, (0, 1) for xxy-type f and (1, 1) for xyz. A ratio is then a
// product of powers of the two, and for pairs to dd only five occur.

enum class NormRatio : std::uint8_t { one, inverse_d, inverse_f1, d, d_over_f1 };

struct NormPowers {
  int d = 0;
  int f1 = 0;
};

constexpr NormPowers norm_powers(CartesianPowers c) {
  const int nonzero = (c.x > 0) + (c.y > 0) + (c.z > 0);
  if (c.degree() == 2 && nonzero == 2) return {1, 0};
  if (c.degree() == 3 && nonzero == 2) return {0, 1};
  if (c.degree() == 3 && nonzero == 3) return {1, 1};
  return {};
}

constexpr bool ratio_of(NormPowers output, NormPowers entry, NormRatio& ratio) {
  const int d = output.d - entry.d, f1 = output.f1 - entry.f1;
  if (d == 0 && f1 == 0)
    ratio = NormRatio::one;
  else if (d == -1 && f1 == 0)
    ratio = NormRatio::inverse_d;
  else if (d == 0 && f1 == -1)
    ratio = NormRatio::inverse_f1;
  else if (d == 1 && f1 == 0)
    ratio = NormRatio::d;
  else if (d == 1 && f1 == -1)
    ratio = NormRatio::d_over_f1;
  else
    return false;
  return true;
}

constexpr NormPowers operator+(NormPowers p, NormPowers q) {
  return {p.d + q.d, p.f1 + q.f1};
}

/// The column of component pair (p of the first shell, q of the second) in a pair block whose
/// shells have degrees (first, second): the shell of larger degree is slow, the first on a tie.
constexpr int block_column(int first, CartesianPowers p, int second, CartesianPowers q) {
  if (first >= second) return standard_position(p) * hermite_component_count(second) + standard_position(q);
  return standard_position(q) * hermite_component_count(first) + standard_position(p);
}

struct Entry {
  std::int16_t column = -1;  // -1: no term
  NormRatio ratio = NormRatio::one;
  std::int8_t power = 0;  // the lowering coefficient (lowered entries only)
};

struct OutputRule {
  Entry raised;
  Entry lowered;
};

enum class Centre : std::uint8_t { one_atom, first_atom, second_atom };

struct AssemblyRule {
  bool defined = false;
  int raised_columns = 0;
  int lowered_columns = 0;
  int outputs = 0;
  std::array<OutputRule, 108> columns{};
};

constexpr bool valid(CartesianPowers c) {
  return c.x >= 0 && c.y >= 0 && c.z >= 0;
}

// One atom: an entry of the lowered block over (a - 1, b) whose summed powers are m. Prefer the
// split that lowers a's own component; else move one power of i onto the b side.
constexpr Entry one_atom_lowered(int la, int lb, CartesianPowers i, CartesianPowers j, int k,
                                 NormPowers output) {
  Entry entry;
  entry.power = static_cast<std::int8_t>(i[k] + j[k]);
  if (entry.power == 0) return entry;
  const CartesianPowers m = CartesianPowers{i.x + j.x, i.y + j.y, i.z + j.z}.shifted(k, -1);
  // Every split of m into a component u of degree la - 1 and v of degree lb, the plain one first.
  bool found = false;
  auto consider = [&](CartesianPowers u) {
    const CartesianPowers v{m.x - u.x, m.y - u.y, m.z - u.z};
    if (found || !valid(u) || !valid(v) || v.degree() != lb) return;
    NormRatio ratio{};
    if (!ratio_of(output, norm_powers(u) + norm_powers(v), ratio)) return;
    entry.column = static_cast<std::int16_t>(block_column(la - 1, u, lb, v));
    entry.ratio = ratio;
    found = true;
  };
  if (i[k] > 0) consider(i.shifted(k, -1));
  for (int p = 0; p < hermite_component_count(la - 1); ++p) consider(standard_component(la - 1, p));
  if (!found) throw "no lowered entry with an admissible factor";  // fails the constant evaluation
  return entry;
}

constexpr AssemblyRule make_rule(int pair_type, Centre centre) {
  AssemblyRule rule;
  const int la = pair_angular[static_cast<std::size_t>(pair_type)].la;
  const int lb = pair_angular[static_cast<std::size_t>(pair_type)].lb;
  const bool second = centre == Centre::second_atom;
  if (second && lb == 0) return rule;  // the derivative of an s shell needs no assembly
  const int ra = second ? la : la + 1, rb = second ? lb + 1 : lb;
  const int wa = second ? la : la - 1, wb = second ? lb - 1 : lb;
  rule.defined = true;
  rule.raised_columns = hermite_component_count(ra) * hermite_component_count(rb);
  rule.lowered_columns = hermite_component_count(wa) * hermite_component_count(wb);
  const int na = hermite_component_count(la), nb = hermite_component_count(lb);
  rule.outputs = 3 * na * nb;
  for (int ia = 0; ia < na; ++ia)
    for (int jb = 0; jb < nb; ++jb)
      for (int k = 0; k < 3; ++k) {
        const CartesianPowers i = standard_component(la, ia), j = standard_component(lb, jb);
        const NormPowers output = norm_powers(i) + norm_powers(j);
        const int column = 3 * (ia * nb + jb) + k;
        OutputRule& out = rule.columns[to_size(column)];
        // The raised term: one power more on the differentiated shell (on one atom, on a).
        const CartesianPowers ri = second ? i : i.shifted(k, 1), rj = second ? j.shifted(k, 1) : j;
        out.raised.column = static_cast<std::int16_t>(block_column(ra, ri, rb, rj));
        if (!ratio_of(output, norm_powers(ri) + norm_powers(rj), out.raised.ratio))
          throw "no raised entry with an admissible factor";
        if (centre == Centre::one_atom) {
          out.lowered = one_atom_lowered(la, lb, i, j, k, output);
          out.lowered.column = static_cast<std::int16_t>(out.lowered.column + rule.raised_columns);
          if (out.lowered.power == 0) out.lowered.column = -1;
          continue;
        }
        const int power = second ? j[k] : i[k];
        if (power == 0) continue;
        const CartesianPowers wi = second ? i : i.shifted(k, -1), wj = second ? j.shifted(k, -1) : j;
        out.lowered.column = static_cast<std::int16_t>(rule.raised_columns + block_column(wa, wi, wb, wj));
        out.lowered.power = static_cast<std::int8_t>(power);
        if (!ratio_of(output, norm_powers(wi) + norm_powers(wj), out.lowered.ratio))
          throw "no lowered entry with an admissible factor";
      }
  return rule;
}

constexpr int assembled_types = 6;  // ss (never assembled) and ps..dd

constexpr std::array<std::array<AssemblyRule, 3>, assembled_types> assembly_rules = [] {
  std::array<std::array<AssemblyRule, 3>, assembled_types> rules{};
  for (int t = 1; t < assembled_types; ++t)
    for (int c = 0; c < 3; ++c)
      rules[static_cast<std::size_t>(t)][static_cast<std::size_t>(c)] = make_rule(t, static_cast<Centre>(c));
  return rules;
}();

constexpr bool same_rule(const AssemblyRule& p, const AssemblyRule& q) {
  if (p.raised_columns != q.raised_columns || p.lowered_columns != q.lowered_columns ||
      p.outputs != q.outputs)
    return false;
  for (std::size_t o = 0; o < p.columns.size(); ++o) {
    const OutputRule &a = p.columns[o], &b = q.columns[o];
    if (a.raised.column != b.raised.column || a.raised.ratio != b.raised.ratio ||
        a.lowered.column != b.lowered.column || a.lowered.ratio != b.lowered.ratio ||
        a.lowered.power != b.lowered.power)
      return false;
  }
  return true;
}

constexpr const AssemblyRule& rule_of(int pair_type, Centre centre) {
  return assembly_rules[static_cast<std::size_t>(pair_type)][static_cast<std::size_t>(centre)];
}

// With an s shell as b, one atom and b's atom being the first give one rule: ps and ds have one
// case for both.
static_assert(same_rule(rule_of(1, Centre::one_atom), rule_of(1, Centre::first_atom)));
static_assert(same_rule(rule_of(3, Centre::one_atom), rule_of(3, Centre::first_atom)));

/// One case: for each output column one pass over the rows, raised entry times its factor less
/// the power times the lowered entry times its factor.
template <int PairType, Centre C>
void assemble(ConstMatrixView blocks, MatrixView derivative, const AssemblyFactors& factors) {
  static constexpr const AssemblyRule& rule = rule_of(PairType, C);
  static_assert(rule.defined);
  const std::size_t rows = blocks.rows();
  const std::array<double, 5> ratio = {1.0, factors.inverse_d, factors.inverse_f1, factors.d,
                                       factors.d * factors.inverse_f1};
  for (int o = 0; o < rule.outputs; ++o) {
    const OutputRule& term = rule.columns[static_cast<std::size_t>(o)];
    const double* __restrict raised = blocks.column(static_cast<std::size_t>(term.raised.column)).data();
    const double raised_factor = ratio[static_cast<std::size_t>(term.raised.ratio)];
    double* __restrict out = derivative.column(static_cast<std::size_t>(o)).data();
    if (term.lowered.column < 0) {
      for (std::size_t n = 0; n < rows; ++n) out[n] = raised_factor * raised[n];
      continue;
    }
    const double* __restrict lowered = blocks.column(static_cast<std::size_t>(term.lowered.column)).data();
    const double lowered_factor = term.lowered.power * ratio[static_cast<std::size_t>(term.lowered.ratio)];
    for (std::size_t n = 0; n < rows; ++n) out[n] = raised_factor * raised[n] - lowered_factor * lowered[n];
  }
}

// DASSEM's dispatch: for each centre case the entry of `assembly_cases` by pair type ps .. dd, -1
// where the differentiated shell is s.
constexpr std::array<std::array<int, 5>, 3> case_of = {{
    {0, 1, 5, 2, 3},     // one atom
    {0, 4, 5, 6, 7},     // first atom
    {-1, 8, -1, 9, 10},  // second atom
}};

Centre centre_of(PairDerivative centre) {
  if (centre.centre_count == 1) return Centre::one_atom;
  return centre.centre_flag == 1 ? Centre::first_atom : Centre::second_atom;
}

// The checks of every entry, in the order the package makes them; the pair type is tested before
// any rule is read.
int checked_case(int pair_type, PairDerivative centre) {
  if (centre.centre_count != 1 && centre.centre_count != 2)
    fatal("invalid center count ", centre.centre_count, " in dassem.");
  if (pair_type < 1 || pair_type >= assembled_types) fatal("invalid type ", pair_type, " in dassem.");
  const Centre c = centre_of(centre);
  const int entry = case_of[static_cast<std::size_t>(c)][static_cast<std::size_t>(pair_type - 1)];
  if (entry < 0) fatal(pair_type == 1 ? "hit 210 in dassem." : "hit 220 in dassem.");
  return entry;
}

}  // namespace

const std::array<AssemblyCase, 11> assembly_cases = {{
    {"DASSEM", 1, &assemble<1, Centre::first_atom>},
    {"DASSEM1", 2, &assemble<2, Centre::one_atom>},
    {"DASSEM2", 4, &assemble<4, Centre::one_atom>},
    {"DASSEM3", 5, &assemble<5, Centre::one_atom>},
    {"DASSEM4", 2, &assemble<2, Centre::first_atom>},
    {"DASSEM5", 3, &assemble<3, Centre::first_atom>},
    {"DASSEM6", 4, &assemble<4, Centre::first_atom>},
    {"DASSEM7", 5, &assemble<5, Centre::first_atom>},
    {"DASSEM8", 2, &assemble<2, Centre::second_atom>},
    {"DASSEM9", 4, &assemble<4, Centre::second_atom>},
    {"DASSEM10", 5, &assemble<5, Centre::second_atom>},
}};

const AssemblyCase& assembly_case(int pair_type, PairDerivative centre) {
  return assembly_cases[static_cast<std::size_t>(checked_case(pair_type, centre))];
}

DerivativeBlockColumns derivative_block_columns(int pair_type, PairDerivative centre) {
  checked_case(pair_type, centre);
  const AssemblyRule& rule = rule_of(pair_type, centre_of(centre));
  return {rule.raised_columns, rule.lowered_columns};
}

void DASSEM(ConstMatrixView blocks, MatrixView derivative, int pair_type, PairDerivative centre,
            const ComponentNorms& norms) {
  const AssemblyCase& assembly = assembly_case(pair_type, centre);
  if (blocks.rows() == 0) return;
  assembly.kernel(blocks, derivative, {norms.d, 1.0 / norms.d, 1.0 / norms.f1});
}

}  // namespace torvex
