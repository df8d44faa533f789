/*
 * Computes integrals of an effective core potential on a centre C between primitive shells on
 * atoms A and B, adding them into a matrix view. ABCSUPER splits combined s and p blocks and hands
 * each part to ABCSHL, which runs FRSTSHL for the geometry and angular tables of the atom pair and
 * then ECPSHL for the loops over primitives and components. Which atoms sit on C sets one of four
 * patterns, and each pattern has its own angular tables and radial route. Radial values are kept
 * per pair of exponents in radials_ and reused until FRSTSHL sees another atom pair. ECPSHL and
 * ECPNL therefore rely on a preceding FRSTSHL for the same atoms.
 */
#include "integrals/ecp/shell_pair.hpp"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "runtime/fatal.hpp"

namespace torvex {

namespace {

// Number of Cartesian components of all degrees up to l: 1, 4, 10, 20.
constexpr int cumulative_components(int l) {
  return components_below(l + 1);
}
int degree(const Powers& p) {
  return p[0] + p[1] + p[2];
}

// The orders lambda_k of the five radial terms r^k i_lambda_k (k = 0..4) of projector l.
constexpr int target_order[4][5] = {{0, 1, 0, 1, 0}, {1, 0, 1, 0, 1}, {2, 1, 0, 1, 0}, {3, 2, 1, 0, 1}};

// Position (in V, then E2 from 18, E3 from 26) of the product of term i of A and term j of B of
// projector l: pair_position[l][j][i].
constexpr int pair_position[4][5][5] = {
    {{0, 2, 4, 6, 8}, {3, 5, 7, 9, 11}, {4, 6, 8, 10, 12}, {7, 9, 11, 13, 15}, {8, 10, 12, 14, 16}},
    {{1, 3, 5, 7, 9}, {2, 4, 6, 8, 10}, {5, 7, 9, 11, 13}, {6, 8, 10, 12, 14}, {9, 11, 13, 15, 17}},
    {{0, 19, 21, 23, 25}, {18, 5, 7, 9, 11}, {20, 6, 8, 10, 12}, {22, 9, 11, 13, 15}, {24, 10, 12, 14, 16}},
    {{0, 26, 28, 30, 32},
     {27, 34, 36, 38, 40},
     {29, 35, 9, 11, 13},
     {31, 37, 10, 12, 14},
     {33, 39, 13, 15, 17}}};

// The unit vector points from b to a. Coinciding points give a zero vector instead of a division
// by zero.
double distance(const std::array<double, 3>& a, const std::array<double, 3>& b, std::array<double, 3>& unit) {
  const std::array<double, 3> d{a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  const double r = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  for (int k = 0; k < 3; ++k) unit[k] = r > 0 ? d[k] / r : 0.0;
  return r;
}

// Below this |PC| the local part of pattern 4 keeps only lambda = 0. With every one-Bessel entry
// from the series near the centre, the general form holds down to here; a larger bound (1e-6)
// dropped terms of relative size (alpha + beta)|PC| and made the values jump there.
constexpr double near_centre = 1e-12;

// Angular factors (unit-sphere integrals, harmonic moments) below this magnitude count as zero.
constexpr double angular_zero = 1e-10;

// Most entries of the local coupling list of one atom pair ("JJL").
constexpr std::size_t local_entry_limit = 16000;

// Offsets in DCODRM's products of the terms that meet FJD's (projector d) and FJF's (projector f)
// values rather than the two-Bessel vector.
constexpr int fjd_offset = 18;
// FJD's terms fill 18 to 25 and FJF's 26 to 40, which together with 0 to 17 for the two-Bessel
// vector makes the 41 entries of DCODRM's result.
constexpr int fjf_offset = 26;

std::array<double, 3> offset(const std::array<double, 3>& a, const std::array<double, 3>& b) {
  return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

// Start of the 40 coefficients (5 degrees of 8 orders) of one component number, projector l and m
// slot. Number 1, l = 2, slot 3 starts at ((1 * 4 + 2) * 7 + 3) * 40 = 1800.
std::size_t dcn_index(int number, int l, int slot) {
  return ((static_cast<std::size_t>(number) * 4 + l) * 7 + slot) * 40;
}

}  // namespace

// Flattens the terms of one atom into a single list, block after block, with block_start marking
// the ends. Counts of 2 and 3 give block_start[1] = 2 and block_start[2] = 5. A local_l of -1
// still reads one block but leaves lmax at 0, so no projector is evaluated.
EcpCentreTerms SETVEFF(const EcpAtomPotential& atom, int atom_number) {
  EcpCentreTerms t;
  const int blocks = std::max(atom.local_l, 0) + 1;
  if (atom.local_l > 4)
    fatal(" setveff: atom ", atom_number, " has ", atom.local_l, " ecp projectors; at most 4 are allowed");
  t.lmax = std::max(atom.local_l, 0);
  std::size_t term = 0;
  for (int j = 0; j < blocks; ++j) {
    // A block without a stored count is taken as empty, so its end equals the end of the block
    // before it.
    const int count = j < static_cast<int>(atom.block_terms.size()) ? atom.block_terms[j] : 0;
    for (int k = 0; k < count; ++k, ++term) {
      const int power = atom.powers[term];
      if (power < 0 || power > 2)
        fatal(" setveff: atom ", atom_number, " has an ecp term with power ", power,
              "; allowed are 0, 1 and 2");
      t.power.push_back(power);
      t.exponent.push_back(atom.exponents[term]);
      t.coefficient.push_back(atom.coefficients[term]);
      t.min_exponent = std::min(t.min_exponent, atom.exponents[term]);
      t.max_exponent = std::max(t.max_exponent, atom.exponents[term]);
    }
    t.block_start[j + 1] = static_cast<int>(t.power.size());
  }
  // With local_l = -1 the loop has set just block_start[1]. Giving block_start[2] the same value
  // makes the second block an empty range.
  if (atom.local_l == -1) t.block_start[2] = static_cast<int>(t.power.size());
  return t;
}

GatheredShells gather_shells(const Block& block, bool p_part) {
  if (block.is_sp())
    return {p_part ? block.p_part_exponents() : block.exponents,
            p_part ? block.p_coefficients : block.coefficients, p_part ? 1 : 0};
  return {block.exponents, block.coefficients, block.l};
}

// An sp block counts as 1 whatever its l holds, and an atom without blocks gives 0.
int atom_max_l(std::span<const Block> blocks) {
  int l = 0;
  for (const Block& b : blocks) l = std::max(l, b.is_sp() ? 1 : b.l);
  return l;
}

EcpShellPairs::EcpShellPairs(const EcpTables& tables, const EcpCentreTerms& terms, EcpPart part,
                             std::span<const double, 20> component_norm)
    : tables_(tables), terms_(terms), part_(part) {
  std::copy(component_norm.begin(), component_norm.end(), norm_.begin());
  one_off_.assign(std::size_t{20} * 20 * one_off_per_pair, 0.0);
  dcn_a_.assign(dcn_index(20, 0, 0), 0.0);  // 20 numbers
  dcn_b_.assign(dcn_index(20, 0, 0), 0.0);
}

// ---- block pairs ----

void EcpShellPairs::ABCSUPER(int ic, const EcpAtom& c, int ia, const EcpAtom& a, int ja, int ib,
                             const EcpAtom& b, int jb, MatrixView V) {
  // Type 4 is the combined sp block: its s function takes row or column 0 and its p functions 1 to
  // 3. The first ABCSHL call handles the s part, or the whole block for other types, and the later
  // calls fill the sub-blocks shifted by one.
  const int ta = a.blocks[ja].type, tb = b.blocks[jb].type;
  if (ta > ecp_max_block || tb > ecp_max_block) fatal(" Illegal call to abcsuper mi = ", tb, ta);
  ABCSHL(ic, c, ia, a, ja, false, ib, b, jb, false, V);
  // For a block paired with itself the s-p part is the transpose of the p-s part, so it is left
  // out below and V holds its lower triangle. With distinct lists equal indices do not mean equal
  // blocks, so everything is computed.
  const bool same_block = !distinct_lists_ && ia == ib && ja == jb;
  if (ta == 4 && tb == 4) {
    ABCSHL(ic, c, ia, a, ja, true, ib, b, jb, false, V.block(1, 0, 3, 1));
    if (!same_block) ABCSHL(ic, c, ia, a, ja, false, ib, b, jb, true, V.block(0, 1, 1, 3));
    ABCSHL(ic, c, ia, a, ja, true, ib, b, jb, true, V.block(1, 1, 3, 3));
  } else if (tb == 4) {
    ABCSHL(ic, c, ia, a, ja, false, ib, b, jb, true, V.block(0, 1, V.rows(), 3));
  } else if (ta == 4) {
    ABCSHL(ic, c, ia, a, ja, true, ib, b, jb, false, V.block(1, 0, 3, V.columns()));
  }
}

void EcpShellPairs::ABCSHL(int ic, const EcpAtom& c, int ia, const EcpAtom& a, int ja, bool p_part_a, int ib,
                           const EcpAtom& b, int jb, bool p_part_b, MatrixView V) {
  // The set-up uses the highest angular momentum of each atom rather than that of the block, so
  // one set of tables serves all block pairs of the two atoms.
  FRSTSHL(ic, c, ia, a, a.max_l, ib, b, b.max_l);
  same_atom_ = ia == ib;
  ECPSHL(gather_shells(a.blocks[ja], p_part_a), gather_shells(b.blocks[jb], p_part_b),
         !distinct_lists_ && ia == ib && ja == jb, V);
}

void EcpShellPairs::FRSTSHL(int ic, const EcpAtom& c, int ia, const EcpAtom& a, int la, int ib,
                            const EcpAtom& b, int lb) {
  const PairKey key{ic, ia, ib, la, lb, part_, c.position, a.position, b.position};
  // The positions are part of the key, so a moved atom forces a new set-up even under the same
  // index. Returning here also keeps the radial values gathered so far.
  if (set_up_ && key == set_up_for_) return;
  set_up_for_ = key;
  set_up_ = true;
  C_ = c.position;
  A_ = a.position;
  B_ = b.position;
  same_atom_ = ia == ib;
  // 1 has both atoms on the centre, 2 has A on it, 3 has B on it and 4 neither. The choice goes by
  // atom index, not by distance.
  pattern_ = (ia == ic && ib == ic) ? 1 : (ia == ic ? 2 : (ib == ic ? 3 : 4));
  ab2_ = 0;
  for (int k = 0; k < 3; ++k) ab2_ += (B_[k] - A_[k]) * (B_[k] - A_[k]);
  la_ = std::min(la, 3);
  lb_ = std::min(lb, 3);
  // The stored radial values depend on the distances to the centre, so they must not survive a
  // change of atoms. A lookup by exponents alone would otherwise return values of the old
  // geometry.
  radials_.clear();
  switch (pattern_) {
    case 4:
      set_up_both_off();
      break;
    case 3:
      set_up_a_off();
      break;
    case 2:
      set_up_b_off();
      break;
    default:
      ca_ = cb_ = 0;
      break;
  }
}

// The harmonics of B's direction go to slot 0 and those of A's to slot 1. DCNLP reads them
// together with the offset powers, so both must be filled first. Slot 2, to which DCINL1(3)
// refers, depends on the exponents and is filled later by start_primitive_pair.
void EcpShellPairs::set_up_both_off() {
  const int lmax = terms_.lmax;
  ca_ = distance(A_, C_, uca_);
  cb_ = distance(B_, C_, ucb_);
  POWERS(offset(A_, C_), la_, powers_a_);
  POWERS(offset(B_, C_), lb_, powers_b_);
  tables_.ZFNP(ucb_, harmonics_[0], lmax + lb_);
  tables_.ZFNP(uca_, harmonics_[1], lmax + la_);
  if (part_ != EcpPart::local) {
    DCNLP(la_, 1, powers_a_, dcn_a_);
    DCNLP(lb_, 0, powers_b_, dcn_b_);
  }
  DCINL1(3);
}

// B lies on the centre, so its offset is zero and the single direction needed is A's. The
// harmonics go up to the larger of two needs: the orders of the product of both components, and
// those of a projector coupled with a component of A.
void EcpShellPairs::set_up_a_off() {
  ca_ = distance(A_, C_, uca_);
  cb_ = 0;
  ucb_ = {};
  POWERS(offset(A_, C_), la_, powers_a_);
  POWERS({}, lb_, powers_b_);
  tables_.ZFNP(uca_, harmonics_[1], std::max(la_ + lb_ + 1, terms_.lmax + la_));
  if (part_ != EcpPart::local) DCINL(2);
  DCINL1(2);
}

void EcpShellPairs::set_up_b_off() {
  ca_ = 0;
  uca_ = {};
  cb_ = distance(B_, C_, ucb_);
  POWERS({}, la_, powers_a_);
  POWERS(offset(B_, C_), lb_, powers_b_);
  tables_.ZFNP(ucb_, harmonics_[0], std::max(la_ + lb_ + 1, terms_.lmax + lb_));
  if (part_ != EcpPart::local) DCINL(1);
  DCINL1(1);
}

// ---- angular tables ----

double EcpShellPairs::power_factor(const PowerRows& rows, const Powers& full, const Powers& part) const {
  return rows[0][full[0] - part[0]] * rows[1][full[1] - part[1]] * rows[2][full[2] - part[2]];
}

// Builds the angular coupling list of the local part for every component pair; p is 1 with A on
// the centre, 2 with B on it and 3 with neither. The entries hold offsets but no exponents, so
// they serve all primitives. Each names a harmonics slot instead of storing its value, since slot
// 2 changes with every primitive pair.
void EcpShellPairs::DCINL1(int p) {
  const auto& order = EcpComponentOrder::powers();
  local_entries_.clear();
  const int slot = p - 1;
  for (int na = 0; na < cumulative_components(la_); ++na)
    for (int nb = 0; nb < cumulative_components(lb_); ++nb) {
      const Powers& pa = order[na];
      const Powers& pb = order[nb];
      // The code tables hold each pair once, with the larger number first. For na = 2 and nb = 5
      // the index is 5 * 6 / 2 + 2 = 17, and the parts of a and b change places.
      const bool swapped = na < nb;
      const int hi = std::max(na, nb), lo = std::min(na, nb);
      const int pair = hi * (hi + 1) / 2 + lo;
      local_first_[na][nb] = static_cast<int>(local_entries_.size());
      for (int r = tables_.local_first[pair]; r < tables_.local_last[pair]; ++r) {
        const LocalCodeRecord& record = tables_.local_records[r];
        const Powers& part_a = swapped ? record.part_b : record.part_a;
        const Powers& part_b = swapped ? record.part_a : record.part_b;
        // An atom on the centre has no offset, so just the terms that keep its full degree in r
        // survive. That is also why its power factor is left out below.
        if (p == 1 && degree(part_a) != degree(pa)) continue;
        if (p == 2 && degree(part_b) != degree(pb)) continue;
        double factor = 1;
        if (p != 1) factor *= power_factor(powers_a_, pa, part_a);
        if (p != 2) factor *= power_factor(powers_b_, pb, part_b);
        const int target = radial_position(record.power, record.lambda);
        const int lambda_minus_mu = 2 * record.lambda - record.lambda_mu;
        // Successive records that differ only in how the powers are split between the atoms are
        // summed into one entry. The size test keeps the first record of a pair from being merged
        // into the last entry of the pair before.
        if (p == 3 && static_cast<int>(local_entries_.size()) > local_first_[na][nb]) {
          LocalEntry& last = local_entries_.back();
          if (last.target == target && last.lambda == record.lambda &&
              last.lambda_minus_mu == lambda_minus_mu) {
            last.coefficient += record.coefficient * factor;
            continue;
          }
        }
        local_entries_.push_back({slot, record.lambda, lambda_minus_mu, target, record.coefficient * factor});
      }
      local_end_[na][nb] = static_cast<int>(local_entries_.size());
    }
  if (local_entries_.size() > local_entry_limit) {
    GIVEUP();
    out().format("(' JJL IS TOO LARGE ',I5)", static_cast<int>(local_entries_.size()));
    SPLAT();
  }
}

std::vector<double> EcpShellPairs::DCN(int na, int nb, int n) const {
  const auto& order = EcpComponentOrder::powers();
  std::vector<double> d(n, 0.0);
  const bool swapped = na < nb;
  const int hi = std::max(na, nb), lo = std::min(na, nb);
  const int pair = hi * (hi + 1) / 2 + lo;
  for (int r = tables_.local_first[pair]; r < tables_.local_last[pair]; ++r) {
    const LocalCodeRecord& record = tables_.local_records[r];
    // The break relies on the records of a pair having lambda = 0 first.
    if (record.lambda > 0) break;
    const Powers& part_a = swapped ? record.part_b : record.part_a;
    const Powers& part_b = swapped ? record.part_a : record.part_b;
    d[record.power] += record.coefficient * power_factor(powers_a_, order[na], part_a) *
                       power_factor(powers_b_, order[nb], part_b);
  }
  return d;
}

// Patterns 2 and 3: the atom on the centre projects on Y(l, m) through its harmonic moment; the
// other atom's component is expanded about the centre.
void EcpShellPairs::DCINL(int slot) {
  const auto& order = EcpComponentOrder::powers();
  // Slot 1 means A is on the centre, and harmonics_[0] then holds the direction of B; slot 2 is
  // the mirror case.
  const bool a_centred = slot == 1;
  const PowerRows& rows = a_centred ? powers_b_ : powers_a_;
  const HarmonicValues& y = harmonics_[slot - 1];
  for (int na = 0; na < cumulative_components(la_); ++na)
    for (int nb = 0; nb < cumulative_components(lb_); ++nb) {
      double* t = &one_off_[static_cast<std::size_t>(na * 20 + nb) * one_off_per_pair];
      std::fill(t, t + one_off_per_pair, 0.0);
      const int centred = a_centred ? na : nb, expanded = a_centred ? nb : na;
      const int l_c = degree(order[centred]);
      for (int l = 0; l < terms_.lmax; ++l)
        for (int m = l; m >= -l; --m) {
          const double h = tables_.harmonic_moments[centred][harmonic_index(l, m)];
          // A component without a moment on Y(l, m) contributes nothing through it, so the whole
          // record loop is skipped.
          if (h > -angular_zero && h < angular_zero) continue;
          const int q = harmonic_index(l, m) * 20 + expanded;
          for (int r = tables_.semilocal_first[q]; r < tables_.semilocal_last[q]; ++r) {
            const SemilocalCodeRecord& record = tables_.semilocal_records[r];
            const int mu = record.lambda_mu - record.lambda;
            // The radial power is the degree of the centred component plus the powers of r left in
            // the expanded one: a centred p function and a record of degree 2 give power 3.
            t[one_off_per_projector * l + radial_position(l_c + record.degree, record.lambda)] +=
                h * record.coefficient * power_factor(rows, order[expanded], record.part) *
                y(record.lambda, mu);
          }
        }
    }
}

// Pattern 4: per component and projector (l, m), the coefficients c(lambda, d) of
// P(l, m; r) = sum c(lambda, d) r^d i_lambda(2 alpha |CA| r), the projection of the component with
// the plane wave of its Gaussian expanded about the centre.
void EcpShellPairs::DCNLP(int l_atom, int slot, const PowerRows& powers, std::vector<double>& W) {
  const auto& order = EcpComponentOrder::powers();
  const HarmonicValues& y = harmonics_[slot];
  for (int number = 0; number < cumulative_components(l_atom); ++number)
    for (int l = 0; l < terms_.lmax; ++l)
      for (int s = 0; s < 2 * l + 1; ++s) {
        // Slot 0 holds m = l and slot 2l holds m = -l. Both atoms use this order, which lets
        // DCODRM multiply them slot by slot.
        const int m = l - s;
        double* w = &W[dcn_index(number, l, s)];
        std::fill(w, w + dcn_slot, 0.0);
        const int q = harmonic_index(l, m) * 20 + number;
        for (int r = tables_.semilocal_first[q]; r < tables_.semilocal_last[q]; ++r) {
          const SemilocalCodeRecord& record = tables_.semilocal_records[r];
          const int mu = record.lambda_mu - record.lambda;
          w[record.degree * 8 + record.lambda] +=
              record.coefficient * y(record.lambda, mu) * power_factor(powers, order[number], record.part);
        }
      }
}

namespace {

// Rewrites every r^d i_lambda whose order is not the target of its power with
// i_lambda(z) = i_(lambda-2)(z) - ((2 lambda - 1)/z) i_(lambda-1)(z), z = r/w, from the highest
// power and order down; the odd factors 3, 5, .., 11 times w lower the power by one.
void reduce_slot(SlotValues& u, int l, int shell_l, double w) {
  // The order of both loops matters: a step moves weight to a lower order at the same power and to
  // the next lower power, and both must still be ahead. For l = 0, u[2][2] = v becomes u[2][0] +=
  // v and u[1][1] -= 3 w v, which are target orders already.
  for (int d = shell_l; d >= 0; --d)
    for (int lambda = 7; lambda > target_order[l][d]; --lambda) {
      const double v = u[d][lambda];
      // Orders reached at a given power share the parity of its target. At lambda = 1 with target
      // 0 the entry is therefore zero, and this test keeps lambda - 2 from becoming index -1.
      if (v == 0) continue;
      u[d][lambda - 2] += v;
      if (d > 0) u[d - 1][lambda - 1] -= (2 * lambda - 1) * w * v;
      u[d][lambda] = 0;
    }
}

}  // namespace

void DCODRS(SlotValues& u, int shell_l, double w) {
  reduce_slot(u, 0, shell_l, w);
}
void DCODRP(SlotValues& u, int shell_l, double w) {
  reduce_slot(u, 1, shell_l, w);
}
void DCODRD(SlotValues& u, int shell_l, double w) {
  reduce_slot(u, 2, shell_l, w);
}
void DCODRF(SlotValues& u, int shell_l, double w) {
  reduce_slot(u, 3, shell_l, w);
}

// Reduces the coefficients of one component and projector to five numbers per m, one for each
// power of r. Here w is 1 / (2 * exponent * distance), so the result belongs to one primitive
// while dcn serves them all; hence the work on a copy. Powers above the shell's degree are written
// as zero.
void EcpShellPairs::DCODRV(int shell_l, double w, int l, const double* dcn, double* out) const {
  static constexpr void (*reduction[4])(SlotValues&, int, double) = {DCODRS, DCODRP, DCODRD, DCODRF};
  const int top_degree = shell_l;
  for (int s = 0; s < 2 * l + 1; ++s) {
    SlotValues u{};
    for (int d = 0; d <= top_degree; ++d)
      for (int lambda = 0; lambda < 8; ++lambda) u[d][lambda] = dcn[s * dcn_slot + d * 8 + lambda];
    reduction[l](u, shell_l, w);
    for (int k = 0; k < 5; ++k) out[s * 5 + k] = k <= top_degree ? u[k][target_order[l][k]] : 0.0;
  }
}

// Multiplies the reduced coefficients of A and B, summed over m, and files each product where its
// radial integral stands. For l = 2, i = 0 and j = 1 the position is 18, the first of FJD's
// values.
std::array<double, 41> EcpShellPairs::DCODRM(int l, const double* A, const double* B) const {
  std::array<double, 41> g{};
  for (int i = 0; i <= shell_la_; ++i)
    for (int j = 0; j <= shell_lb_; ++j) {
      double sum = 0;
      for (int s = 0; s < 2 * l + 1; ++s) sum += A[5 * s + i] * B[5 * s + j];
      g[pair_position[l][j][i]] += sum;
    }
  return g;
}

// ---- primitive and component loops ----

void EcpShellPairs::ECPSHL(const GatheredShells& a, const GatheredShells& b, bool same, MatrixView V) {
  shell_la_ = a.l;
  shell_lb_ = b.l;
  const int ca = cartesian_count(a.l), cb = cartesian_count(b.l);
  const int offset_a = components_below(a.l), offset_b = components_below(b.l);
  n_ = a.l + b.l + 1;
  // Counts the pairs of power m < n_ and order lambda <= m of equal parity, rounded down by
  // integer division. Two p shells have n_ = 3 and 16 / 4 = 4 pairs: (0,0), (1,1), (2,0), (2,2).
  // Two f shells give 16, the length of the radial arrays.
  count_ = (n_ + 1) * (n_ + 1) / 4;
  const bool two_bessel = pattern_ == 4 && part_ != EcpPart::local;
  if (two_bessel) reduce_angular(a, b);
  for (std::size_t ip = 0; ip < a.exponents.size(); ++ip)
    for (std::size_t jp = 0; jp < b.exponents.size(); ++jp) {
      start_primitive_pair(a.exponents[ip], b.exponents[jp]);
      const double cc = a.coefficients[ip] * b.coefficients[jp];
      for (int i = 0; i < ca; ++i) {
        pow_i_ = tables_.component_powers[offset_a + i];
        number_i_ = tables_.number_of(pow_i_);
        // The lower triangle is enough for a shell with itself. The p-s part of an sp block also
        // arrives with `same` set, but it is not square and needs all its columns, hence the size
        // test.
        const int jmax = (same && ca == cb) ? i + 1 : cb;
        for (int j = 0; j < jmax; ++j) {
          pow_j_ = tables_.component_powers[offset_b + j];
          number_j_ = tables_.number_of(pow_j_);
          if (two_bessel) {
            angular_i_ = &angular_a_[ip * angular_per_primitive + number_i_ * angular_per_number];
            angular_j_ = &angular_b_[jp * angular_per_primitive + number_j_ * angular_per_number];
          }
          V(i, j) += cc * component_pair() * norm_[offset_a + i] * norm_[offset_b + j];
        }
      }
    }
}

// The reduced angular coefficients depend on one primitive each: made once per primitive.
void EcpShellPairs::reduce_angular(const GatheredShells& a, const GatheredShells& b) {
  // Here k runs over component numbers, whereas ECPSHL runs over basis positions and translates
  // them with number_of. This relies on the numbers of one degree filling the same range as its
  // components.
  const int offset_a = components_below(a.l), offset_b = components_below(b.l);
  const std::size_t na = a.exponents.size(), nb = b.exponents.size();
  angular_a_.resize(na * angular_per_primitive);
  angular_b_.resize(nb * angular_per_primitive);
  for (int l = 0; l < terms_.lmax; ++l) {
    for (std::size_t ip = 0; ip < na; ++ip)
      for (int k = offset_a; k < offset_a + cartesian_count(a.l); ++k)
        DCODRV(a.l, 1 / (2 * a.exponents[ip] * ca_), l, &dcn_a_[dcn_index(k, l, 0)],
               &angular_a_[ip * angular_per_primitive + l * angular_per_projector + k * angular_per_number]);
    for (std::size_t jp = 0; jp < nb; ++jp)
      for (int k = offset_b; k < offset_b + cartesian_count(b.l); ++k)
        DCODRV(b.l, 1 / (2 * b.exponents[jp] * cb_), l, &dcn_b_[dcn_index(k, l, 0)],
               &angular_b_[jp * angular_per_primitive + l * angular_per_projector + k * angular_per_number]);
  }
}

// Prepares what depends on the two exponents and finds their radial entry, or appends an empty
// one. Exponents are matched exactly, so shells with the same exponents share radial values.
void EcpShellPairs::start_primitive_pair(double alpha, double beta) {
  alpha_ = alpha;
  beta_ = beta;
  const double p = alpha_ + beta_;
  std::array<double, 3> P{};
  for (int k = 0; k < 3; ++k) P[k] = (alpha_ * A_[k] + beta_ * B_[k]) / p;
  // Weight of the product Gaussian: with both exponents 1 and a squared distance of 2 it is
  // exp(-1).
  prefactor_ = same_atom_ ? 1.0 : std::exp(-alpha_ * beta_ * ab2_ / p);
  radial_ = 0;
  while (radial_ < radials_.size() && (radials_[radial_].alpha != alpha || radials_[radial_].beta != beta))
    ++radial_;
  if (radial_ == radials_.size()) {
    radials_.emplace_back();
    radials_.back().alpha = alpha;
    radials_.back().beta = beta;
  }
  if (pattern_ != 4) return;
  std::array<double, 3> upc{};
  pc_ = distance(P, C_, upc);
  // Closer than this the direction is meaningless and slot 2 keeps old values. local_part applies
  // the same bound and then takes the route that reads neither the harmonics nor kappa.
  if (pc_ > near_centre) {
    tables_.ZFNP(upc, harmonics_[2], n_);
    kappa4_ = p * pc_;
    kappa_pc_ = kappa4_ * pc_;
  }
}

double EcpShellPairs::component_pair() {
  // A chosen projector takes precedence over part_. One at or above lmax yields 0, because CABNL
  // leaves its entry untouched.
  if (only_projector_ >= 0) return CABNL()[only_projector_];
  if (part_ == EcpPart::local) return CABL();
  if (part_ == EcpPart::both) return CAB();
  const auto values = CABNL();
  double r = 0;
  for (int l = 0; l < terms_.lmax; ++l) r += values[l];
  return r;
}

// Limits ECPSHL to projector l for one call and then restores the earlier choice. The semilocal
// tables must exist, so the object cannot be one made for the local part alone.
void EcpShellPairs::ECPNL(const GatheredShells& a, const GatheredShells& b, bool same, MatrixView V, int l) {
  const int kept = only_projector_;
  only_projector_ = l;
  ECPSHL(a, b, same, V);
  only_projector_ = kept;
}

// ---- integrals of one component pair ----

void EcpShellPairs::one_bessel_terms(int first, int end, double kappa, double dist_term,
                                     std::array<double, 16>& r) const {
  // Sums the radial integrals over the potential's terms [first, end); an empty range gives zeros.
  // kappa must not be zero, since 1 / (2 kappa) is formed.
  r.fill(0.0);
  const double a = alpha_ + beta_;
  for (int k = first; k < end; ++k) {
    const double ap = a + terms_.exponent[k], s = 1 / std::sqrt(ap), x = kappa * s;
    // The exponents are subtracted before exp is taken, because exp(x * x) alone could overflow.
    // With a total exponent of 2, a term exponent of 2 and distance 1, x is 1 and dist_term 2,
    // giving exp(-1).
    const OneBesselArguments args{x, s, std::exp(-dist_term), std::exp(x * x - dist_term), count_};
    const auto v =
        FINLP(static_cast<int>(std::lround(terms_.power[k])), terms_.coefficient[k], 1 / (2 * kappa), args);
    for (int m = 0; m < count_; ++m) r[m] += v[m];
  }
}

double EcpShellPairs::gaussian_moments(int first, int end, int power) const {
  const double a = alpha_ + beta_;
  double sum = 0;
  for (int k = first; k < end; ++k)
    sum += terms_.coefficient[k] *
           GETFA(static_cast<int>(std::lround(terms_.power[k])) + power, a + terms_.exponent[k]);
  return sum;
}

// For patterns 2 and 3: the Gaussian on the centre has no shift, so kappa and the damping come
// from the other atom alone.
std::pair<double, double> EcpShellPairs::one_off_argument() const {
  if (pattern_ == 2) return {beta_ * cb_, beta_ * cb_ * cb_};
  return {alpha_ * ca_, alpha_ * ca_ * ca_};
}

double EcpShellPairs::local_part() {
  if (pattern_ == 1) return local_on_centre();
  if (pattern_ == 4 && pc_ <= near_centre) return local_at_product_centre();
  // With one atom on the centre the whole damping sits in dist_term, so the prefactor stays 1. In
  // pattern 4 dist_term covers the distance from product centre to potential, and prefactor_ the
  // distance between the atoms.
  double kappa = 0, dist_term = 0, prefactor = 1;
  if (pattern_ == 4) {
    prefactor = prefactor_;
    kappa = kappa4_;
    dist_term = kappa_pc_;
  } else {
    std::tie(kappa, dist_term) = one_off_argument();
  }
  std::array<double, 16> w{};
  for (int e = local_first_[number_i_][number_j_]; e < local_end_[number_i_][number_j_]; ++e) {
    const LocalEntry& entry = local_entries_[e];
    w[entry.target] += entry.coefficient * harmonics_[entry.slot].y[entry.lambda][entry.lambda_minus_mu];
  }
  PrimitiveRadials& r = radials_[radial_];
  // Values for a larger shell pair contain those for a smaller one as their first entries, so they
  // are recomputed only when more are needed.
  if (r.local_count < count_) {
    one_bessel_terms(terms_.local_first(), terms_.local_end(), kappa, dist_term, r.local);
    r.local_count = count_;
  }
  double sum = 0;
  for (int m = 0; m < count_; ++m) sum += r.local[m] * w[m];
  return sum * prefactor * tables_.four_pi;
}

// Both atoms on the centre: the unit-sphere integral of the product times the radial moments.
double EcpShellPairs::local_on_centre() const {
  const Powers s{pow_i_[0] + pow_j_[0], pow_i_[1] + pow_j_[1], pow_i_[2] + pow_j_[2]};
  const double t = tables_.sphere_integrals[s[0]][s[1]][s[2]];
  // The integral over the sphere vanishes when a power is odd, as for s with p_x, and the radial
  // sum can be skipped.
  if (std::fabs(t) < angular_zero) return 0;
  return t * gaussian_moments(terms_.local_first(), terms_.local_end(), degree(s));
}

// The product centre on the potential's centre: only lambda = 0 remains.
double EcpShellPairs::local_at_product_centre() const {
  // The product of the components has powers 0 to n_ - 1 of r, so n_ entries hold every term.
  const std::vector<double> d = DCN(number_i_, number_j_, n_);
  double sum = 0;
  for (int m = 0; m < n_; ++m) sum += gaussian_moments(terms_.local_first(), terms_.local_end(), m) * d[m];
  return sum * prefactor_ * tables_.sqrt_four_pi;
}

double EcpShellPairs::semilocal_part(int l) {
  if (pattern_ == 1) return semilocal_on_centre(l);
  if (pattern_ == 2 || pattern_ == 3) return semilocal_one_off(l);
  PrimitiveRadials& r = radials_[radial_];
  if (r.np[l] < n_) two_bessel_radial(l, r);
  const auto g = DCODRM(l, angular_i_ + l * angular_per_projector, angular_j_ + l * angular_per_projector);
  double sum = 0;
  // Each total power i + j owns two places, 2(i + j) and 2(i + j) + 1, so 2 n_ entries cover all
  // products that meet the two-Bessel vector.
  for (int m = 0; m < 2 * n_; ++m) sum += g[m] * r.q[l][m];
  if (l == 2)
    for (int m = 0; m < 8; ++m) sum += g[fjd_offset + m] * r.e2[m];
  if (l == 3)
    for (int m = 0; m < 15; ++m) sum += g[fjf_offset + m] * r.e3[m];
  return sum * tables_.four_pi_sq;
}

// Both atoms on the centre: the harmonic moments of the two components times the radial moments.
double EcpShellPairs::semilocal_on_centre(int l) const {
  double t = 0;
  // The harmonics of projector l lie at l * l to l * l + 2l, for l = 2 at 4 to 8.
  for (int h = l * l; h <= l * l + 2 * l; ++h)
    t += tables_.harmonic_moments[number_i_][h] * tables_.harmonic_moments[number_j_][h];
  if (t > -angular_zero && t < angular_zero) return 0;
  return t * gaussian_moments(terms_.projector_first(l), terms_.projector_end(l),
                              degree(pow_i_) + degree(pow_j_));
}

// One atom on the centre: one Bessel function, coefficients from DCINL.
double EcpShellPairs::semilocal_one_off(int l) {
  PrimitiveRadials& r = radials_[radial_];
  if (r.one_off_count[l] < count_) {
    const auto [kappa, dist_term] = one_off_argument();
    one_bessel_terms(terms_.projector_first(l), terms_.projector_end(l), kappa, dist_term, r.one_off[l]);
    r.one_off_count[l] = count_;
  }
  const double* t = &one_off_[static_cast<std::size_t>(number_i_ * 20 + number_j_) * one_off_per_pair +
                              one_off_per_projector * l];
  double sum = 0;
  for (int m = 0; m < count_; ++m) sum += r.one_off[l][m] * t[m];
  return tables_.four_pi * sum;
}

// Both atoms off the centre: the two-Bessel vector of projector l summed over its terms (and FJD's
// or FJF's values from it), for the current primitive pair.
void EcpShellPairs::two_bessel_radial(int l, PrimitiveRadials& r) const {
  const double a = alpha_ + beta_;
  const double A = alpha_ * ca_, B = beta_ * cb_, ua = 1 / (2 * A), ub = 1 / (2 * B);
  // Sized for the highest shells of both atoms, so later shell pairs with the same exponents find
  // their values ready.
  const int np = std::max(n_, la_ + lb_ + 1);
  auto& q = r.q[l];
  q.fill(0.0);
  double scalar = 0;
  const double s0 = alpha_ * ca_ * ca_ + beta_ * cb_ * cb_;
  for (int k = terms_.projector_first(l); k < terms_.projector_end(l); ++k) {
    if (terms_.coefficient[k] == 0) continue;
    TwoBesselArguments p;
    p.a = a + terms_.exponent[k];
    p.s = 1 / std::sqrt(p.a);
    p.ka = A * p.s;
    p.kb = B * p.s;
    // X1 and X2 hold different quantities in the two branches, so they can be read only together
    // with this test on ka * kb. In both, s0 is subtracted inside the exponent to keep large
    // arguments from overflowing.
    if (p.ka * p.kb > two_bessel_switch) {
      p.X1 = std::exp((p.ka + p.kb) * (p.ka + p.kb) - s0);
      p.X2 = std::exp((p.ka - p.kb) * (p.ka - p.kb) - s0);
    } else {
      p.X1 = std::exp(p.ka * p.ka - s0);
      p.X2 = std::exp(p.kb * p.kb - s0);
    }
    p.exp_s0 = std::exp(-s0);
    p.s0 = s0;
    p.A = A;
    p.B = B;
    p.np = np;
    const TwoBesselVector v =
        FJNLLP(static_cast<int>(std::lround(terms_.power[k])), terms_.coefficient[k], l, p);
    for (int m = 0; m < 2 * np; ++m) q[m] += v.v[m];
    scalar += v.scalar;
  }
  // These values are derived from the vector summed over all terms, so they can be formed only
  // after the loop; `scalar` is used for the f projector alone.
  if (l == 2) r.e2 = FJD(q, ua, ub);
  if (l == 3) r.e3 = FJF(scalar, q, ua, ub);
  r.np[l] = np;
}

double EcpShellPairs::CABL() {
  return local_part();
}

// Projectors left out by only_projector_ keep the value 0, so the array can be indexed or summed
// either way.
std::array<double, 4> EcpShellPairs::CABNL() {
  std::array<double, 4> r{};
  for (int l = 0; l < terms_.lmax; ++l)
    if (only_projector_ < 0 || only_projector_ == l) r[l] = semilocal_part(l);
  return r;
}

double EcpShellPairs::CAB() {
  double r = local_part();
  for (int l = 0; l < terms_.lmax; ++l) r += semilocal_part(l);
  return r;
}

}  // namespace torvex
