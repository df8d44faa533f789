/*
 * Computes the bounds that screen pairs of shell blocks, from overlap estimates and from the
 * largest density elements, and cuts the grid blocks into superblocks that fit a word budget.
 * SUDOLAP feeds pair_overlap_estimate, whose values go either to the screening file, which PSDOLAP
 * writes and RDSUDO reads back atom by atom, or to the table of PSDOLAPMEM. Density maxima are
 * formed on basis blocks first and reach the derivative blocks by copying. The files are
 * sequential, so reads must follow the order of the writes.
 */
#include "two_electron/setup/overlap_screening.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "basis/basis_view.hpp"
#include "records/units.hpp"
#include "runtime/fatal.hpp"
#include "runtime/output.hpp"
#include "storage/vector_records.hpp"

namespace torvex {

namespace {

// The float literal is widened, so comparisons use the single-precision neighbour of 1e-6; a plain
// double literal would move borderline pairs.
constexpr double kept_estimate = static_cast<double>(1.0e-6F);
constexpr double heavy_partner_floor = static_cast<double>(1.0e-4F);
constexpr double forced_estimate = 10.0;
constexpr double exponent_limit = 70.0;
constexpr int heavy_atom_z = 10;
constexpr double density_override = static_cast<double>(1.0e25F);
constexpr int partner_slots = 200;

/// The primitives of one basis block of the shell tables: exponent, coefficient, l, and the p
/// coefficient of an sp block.
struct Primitive {
  double exponent, coefficient, p_coefficient;
  int l;
};

// For an sp block the p coefficients lie `skip` slots after the s ones: with skip 3, slot 4 takes
// its p coefficient from slot 7. The stored l is one too high, hence the - 1. An empty slot range
// gives no primitives, and SUDOLAP then returns 0.
std::vector<Primitive> primitives(const JobState& job, int atom, int block) {
  const ShellTable& t = job.shell_table;
  const int first = shell_entry(t.icstr2, atom, block), last = shell_entry(t.icend2, atom, block);
  const bool sp = shell_entry(t.nblkf, atom, block) == 4;
  const int skip = shell_entry(t.iskip2, atom, block);
  std::vector<Primitive> out;
  for (int p = first; p <= last; ++p) {
    const auto at = [&](int slot) { return std::pair{to_size(slot), to_size(atom)}; };
    const auto [s, a] = at(p);
    out.push_back({job.contraction_tables.z(s, a), job.basis_shell_data.rcoef(s, a),
                   sp ? job.basis_shell_data.rcoef(to_size(p + skip), a) : 0.0,
                   job.contraction_tables.l(s, a) - 1});
  }
  return out;
}

bool heavy(const JobState& job, int atom) {
  return job.atom_geometry.atomic_number(to_size(atom)) > heavy_atom_z;
}

}  // namespace

double SUDOLAP(const JobState& job, int i, int b, int j, int c) {
  const std::vector<Primitive> left = primitives(job, i, b), right = primitives(job, j, c);
  const bool sp_left = shell_entry(job.shell_table.nblkf, i, b) == 4;
  const bool sp_right = shell_entry(job.shell_table.nblkf, j, c) == 4;
  const double K = job.math_constants.norm_const;
  const double r2 = job.atom_pair_table.atom_pair_r2(to_size(i), to_size(j));
  // At l = 0 the divisor is 1 whatever the exponent; at l = 1 and a = 1 it is 4, which halves the
  // root.
  auto norm = [&](int l, double a) {
    return std::sqrt(job.math_constants.norm_l_table(to_size(l + 1)) / std::pow(4.0 * a, l));
  };
  double ss = 0, ps = 0, sp = 0, pp = 0;
  for (const Primitive& p : left) {
    for (const Primitive& q : right) {
      const double a = p.exponent, e = q.exponent;
      double E = 1.0;
      // On one atom the distance is zero, so the factor stays 1. With a = e = 2 and r2 = 9, x is 2
      // * 2 / 4 * 9 = 9.
      if (i != j) {
        const double x = a * e / (a + e) * r2;
        E = x < exponent_limit ? std::exp(-x) : 0.0;
      }
      // Holds all factors the four sums share; only the coefficients differ between them.
      const double s = std::pow(a + e, -1.5) * E * K * norm(p.l, a) * norm(q.l, e);
      ss += s * p.coefficient * q.coefficient;
      if (sp_left) ps += s * p.p_coefficient * q.coefficient;
      if (sp_right) sp += s * p.coefficient * q.p_coefficient;
      if (sp_left && sp_right) pp += s * p.p_coefficient * q.p_coefficient;
    }
  }
  // Absolute values are taken after summing, so primitives of opposite sign cancel first. Sums
  // that do not apply are still 0 and cannot win.
  return std::max({std::abs(ss), std::abs(ps), std::abs(sp), std::abs(pp)});
}

// The order of the atoms matters: with the option on, a light i and heavy j at 5e-5 keep 5e-5,
// while the swapped pair gets 10. Callers therefore need both (i, j) and (j, i). A forced 10 also
// lies above kept_estimate, so PSDOLAP keeps that partner.
double pair_overlap_estimate(const JobState& job, const BuildBlocks& blocks, int i, int b, int j, int c) {
  double est = SUDOLAP(job, i, blocks.parent(i, b), j, blocks.parent(j, c));
  if (job.int_options[IntOption::heavy_atom_pairs] == 1) {
    // Not symmetric: a heavy row atom forces every pair, a heavy column atom only the larger ones.
    if (heavy(job, i) || (heavy(job, j) && est > heavy_partner_floor)) est = forced_estimate;
  }
  if (job.print_levels[PrintLevel::pair_overlaps] >= 2)
    out().format("(2X,A,6I5,E14.4)", " psol ", i, b, 17, j, c, 17, est);
  return est;
}

// Lays the partners end to end, c running fastest. For an atom of 2 blocks with partners of 3 and
// 1 blocks the starts are 0 and 6, the total is 8, and (2, 1, 3) is element 5.
PairOverlapRow::PairOverlapRow(const BuildBlocks& blocks, int atom) : atom_(atom) {
  int at = 0;
  for (int j = 1; j <= blocks.atoms(); ++j) {
    start_.push_back(at);
    columns_.push_back(blocks.blocks(j));
    at += blocks.blocks(atom) * blocks.blocks(j);
  }
  values_.assign(to_size(at), 0.0);
}

void PSDOLAP(const JobState& job, const BuildBlocks& blocks) {
  Unit& u = unit(pair_screening_unit);
  if (u.is_open()) u.rewind();
  for (int i = 1; i <= blocks.atoms(); ++i) {
    std::array<std::int32_t, partner_slots + 1> head{};  // the positions, then n
    std::vector<double> kept;
    for (int j = 1; j <= blocks.atoms(); ++j) {
      const std::size_t start = kept.size();
      bool any = false;
      for (int b = 1; b <= blocks.blocks(i); ++b)
        for (int c = 1; c <= blocks.blocks(j); ++c) {
          const double est = pair_overlap_estimate(job, blocks, i, b, j, c);
          kept.push_back(est);
          // One estimate above the limit keeps the whole partner, its small estimates included, so
          // a kept partner has a full rectangle of blocks.
          any = any || est > kept_estimate;
        }
      if (any) {
        // Positions count from 1 because 0 marks a dropped partner. With 2 blocks on i and
        // partners of 3, 1 (dropped) and 2 blocks, the positions are 1, 0, 7 and n is 10.
        head[to_size(j - 1)] = static_cast<std::int32_t>(start + 1);
      } else {
        kept.resize(start);
      }
    }
    head[partner_slots] = static_cast<std::int32_t>(kept.size());
    if (!u.try_write_record(std::as_bytes(std::span<const std::int32_t>(head))).ok())
      WRERROR(pair_screening_unit, "psdolap");
    WRVEC(pair_screening_unit, kept);
  }
}

// The records carry no atom number and nothing is rewound here, so the caller must position the
// unit and ask for the atoms in the order PSDOLAP wrote them, with the same block counts.
PairOverlapRow RDSUDO(const BuildBlocks& blocks, int atom) {
  PairOverlapRow row(blocks, atom);
  std::vector<std::byte> record;
  std::array<std::int32_t, partner_slots + 1> head{};
  if (!unit(pair_screening_unit).try_read_record(record).ok() || record.size() < sizeof(head))
    RDERROR(pair_screening_unit, "rdsudo");
  std::memcpy(head.data(), record.data(), sizeof(head));
  const int n = head[partner_slots];
  if (n < 0) RDERROR(pair_screening_unit, "rdsudo");
  std::vector<double> kept(to_size(n));
  RDVEC(pair_screening_unit, kept);
  for (int j = 1; j <= blocks.atoms(); ++j) {
    const int p = head[to_size(j - 1)];
    // The row was built filled with zeros, so a dropped partner needs no work.
    if (p == 0) continue;
    const int size = blocks.blocks(atom) * blocks.blocks(j);
    // The partner's whole rectangle must lie within the n values: position 7 with 4 values ends at
    // 10, which n = 10 just allows.
    if (p < 0 || p - 1 + size > n) RDERROR(pair_screening_unit, "rdsudo");
    std::size_t k = to_size(p - 1);
    for (int b = 1; b <= blocks.blocks(atom); ++b)
      for (int c = 1; c <= blocks.blocks(j); ++c) row(b, j, c) = kept[k++];
  }
  return row;
}

// Atoms with fewer blocks than ICBMAX leave their surplus elements at 0.
PairOverlaps PSDOLAPMEM(const JobState& job, const BuildBlocks& blocks) {
  PairOverlaps x(ICBMAX(blocks), blocks.atoms());
  for (int i = 1; i <= blocks.atoms(); ++i)
    for (int b = 1; b <= blocks.blocks(i); ++b)
      for (int j = 1; j <= blocks.atoms(); ++j)
        for (int c = 1; c <= blocks.blocks(j); ++c)
          x(b, c, i, j) = pair_overlap_estimate(job, blocks, i, b, j, c);
  return x;
}

namespace {

/// The maxima of one stored density, basis blocks only (0 where no block is stored).
BlockDensityMax basis_block_maxima(const BuildBlocks& blocks, const PairDensity& pair) {
  // Sized for the whole pair, so derivative entries exist but stay 0 until
  // copy_to_derivative_blocks runs.
  BlockDensityMax m{pair.rows, std::vector<double>(to_size(pair.rows * pair.columns), 0.0)};
  const int i = pair.first_atom, j = pair.second_atom;
  for (int b = 1; b <= blocks.basis_blocks(i); ++b)
    for (int c = 1; c <= blocks.basis_blocks(j); ++c) {
      double largest = 0.0;
      for (double v : pair.block(b, c, blocks.functions(i, b) * blocks.functions(j, c)))
        largest = std::max(largest, std::abs(v));
      m(b, c) = largest;
    }
  return m;
}

/// Derivative blocks take the maxima of the basis blocks they stand for.
void copy_to_derivative_blocks(const BuildBlocks& blocks, int i, int j, BlockDensityMax& m) {
  // Reads only parent entries, so these must be final before the call; any override or merge comes
  // first.
  for (int b = 1; b <= blocks.blocks(i); ++b)
    for (int c = 1; c <= blocks.blocks(j); ++c)
      if (blocks.is_derivative(i, b) || blocks.is_derivative(j, c))
        m(b, c) = m(blocks.parent(i, b), blocks.parent(j, c));
}

PairDensityMaxima all_pair_maxima(const JobState& job, const BuildBlocks& blocks, int unit_number,
                                  PairDensity (*read)(const BuildBlocks&, int, int)) {
  Unit& u = unit(unit_number);
  if (u.is_open()) u.rewind();
  PairDensityMaxima out(ICBMAX(blocks), blocks.atoms());
  for (int i = 1; i <= blocks.atoms(); ++i) {
    for (int j = 1; j <= i; ++j) {
      // A skipped pair is passed over before the read, since reading for it would shift every
      // later pair. Its maxima stay 0.
      if (job.rcut_table.pair_skip_flags(to_size(i), to_size(j)) == 1) continue;
      const PairDensity pair = read(blocks, i, j);
      if (j == i) continue;  // read to stay in step with the file, kept nowhere
      BlockDensityMax m = basis_block_maxima(blocks, pair);
      copy_to_derivative_blocks(blocks, i, j, m);
      // Triangular pair number from 1: i = 3, j = 2 gives 3 + 2 = 5. Diagonal pairs have numbers
      // too, but their elements stay 0.
      const int p = i * (i - 1) / 2 + j;
      for (int b = 1; b <= blocks.blocks(i); ++b)
        for (int c = 1; c <= blocks.blocks(j); ++c) out(b, c, p) = m(b, c);
    }
  }
  return out;
}

}  // namespace

BlockDensityMax DENMAX(const JobState& job, const BuildBlocks& blocks, const PairDensity& pair) {
  BlockDensityMax m = basis_block_maxima(blocks, pair);
  // The fill covers derivative entries as well, so the stored density no longer affects the
  // result.
  if (holds_own_number(job.int_options, IntOption::density_max_override))
    std::fill(m.values.begin(), m.values.end(), density_override);
  copy_to_derivative_blocks(blocks, pair.first_atom, pair.second_atom, m);
  return m;
}

BlockDensityMax DENMAXO(const BuildBlocks& blocks, const PairDensity& first, const PairDensity& second) {
  BlockDensityMax m = basis_block_maxima(blocks, first);
  const BlockDensityMax other = basis_block_maxima(blocks, second);
  // Merged element by element, so both densities must belong to the same atom pair and have the
  // same shape.
  for (std::size_t k = 0; k < m.values.size(); ++k) m.values[k] = std::max(m.values[k], other.values[k]);
  copy_to_derivative_blocks(blocks, first.first_atom, first.second_atom, m);
  return m;
}

PairDensityMaxima DENMAXMEM(const JobState& job, const BuildBlocks& blocks) {
  return all_pair_maxima(job, blocks, density_pair_unit, RDDENV);
}

PairDensityMaxima DENMAXMEMO(const JobState& job, const BuildBlocks& blocks) {
  return all_pair_maxima(job, blocks, second_density_pair_unit, RDDENVO);
}

// The cost is the words one grid block needs. With nbf = 100, nham = 1 and no pairs it is 128 *
// 813 = 104064, so 3,750,000 words hold 36 blocks; 100 grid blocks then give two full superblocks
// and a last one of 28, count 3.
Superblocks SUPERBLOK(const JobState& job, int grid_blocks) {
  const long long budget =
      holds_own_number(job.int_options, IntOption::superblock_budget) ? 7'500'000 : 3'750'000;
  const long long nbf = job.sizes.nbf, nham = job.sizes.density_count;
  const long long cost = job.gvb_counts.npairs != 0 ? 128 * (2 * nbf + 21 * (nham - 1))
                                                    : 128 * (13 * nham + 2 * nbf + 6 * nham * nbf);
  Superblocks s;
  // The minimum is taken in long long before narrowing. A cost of zero or less puts the whole grid
  // in one superblock.
  s.size = static_cast<int>(std::min<long long>(grid_blocks, cost > 0 ? budget / cost : grid_blocks));
  // A block dearer than the budget still gets a superblock of its own, and the division below
  // never meets zero.
  if (s.size <= 0) s.size = 1;
  s.count = grid_blocks / s.size;
  s.last = grid_blocks - s.count * s.size;
  if (s.last != 0) ++s.count;
  if (holds_own_number(job.print_levels, PrintLevel::superblocks))
    out().list("Nbloks Nsblok Ntimes last", grid_blocks, s.size, s.count, s.last);
  return s;
}

}  // namespace torvex
