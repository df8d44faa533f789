/*
 * Computes overlaps without kinetic energy and uses them for the matrix between dealiasing
 * functions and one function set. DAFOLAP is the entry: it zeroes the matrix, has GETOLBS2 build
 * the shell list, runs either OLONLY or TESTOL over it and packs the rows with MSTAR. OLONLY works
 * class pair by class pair through OLAB and OLAA, while TESTOL sums over primitive pairs with
 * CVLPX. Both read the same OverlapKineticInput, but OLONLY is limited by atom ranges and TESTOL
 * only by what the list contains.
 */
#include "integrals/overlap_kinetic/overlap_only.hpp"

#include <algorithm>
#include <cmath>

#include "basis/basis_view.hpp"
#include "basis/harmonic_transformation.hpp"
#include "integrals/overlap_kinetic/shell_list.hpp"
#include "print/matrix_print.hpp"
#include "runtime/fatal.hpp"
#include "state/fixed_table.hpp"

namespace torvex {

namespace {

// Takes n itself, so 5 gives 5 * 3 = 15. The value 1 at n = -1 is needed for the zeroth moment in
// CVLPX and for slot 0 of the moment table.
double odd_double_factorial(int n) {  // n!! for odd n, 1 for n <= 0
  double value = 1;
  for (int k = n; k > 1; k -= 2) value *= k;
  return value;
}

double binomial(int n, int k) {
  double value = 1;
  // Multiplying before dividing leaves a whole number after each step: for n = 5, k = 2 the value
  // goes 1, 4, 4 * 5 / 2 = 10.
  for (int i = 1; i <= k; ++i) value = value * (n - k + i) / i;
  return value;
}

}  // namespace

// Same scheme as olke_batch with the smaller overlap-only cost. For la = 1, lb = 0 and P = 3 it is
// 3 + 3*2 + 24 = 33 words per pair, so 1,000,000 words give t = 10101 and a length of 30303.
// max_pairs must be positive.
OlkeBatch olonly_batch(int la, int lb, std::int64_t max_pairs, std::int64_t memory_words,
                       const ComponentTables& tables) {
  OlkeBatch batch;
  batch.pairs_per_block_pair = max_pairs;
  batch.tail_per_pair = 5;
  const std::int64_t nci = tables[to_size(la)].count, ncj = tables[to_size(lb)].count;
  batch.cost = nci * ncj + 3 * std::int64_t{la + 1} * (lb + 1) + 8 * max_pairs;
  const std::int64_t t = std::max<std::int64_t>(1, memory_words / (max_pairs * batch.cost));
  batch.length = t * max_pairs;
  return batch;
}

// Passes an empty view in place of the kinetic matrix and turns triangle mode off. The work object
// should be set up as in OLONLY, with the batch of olonly_batch and false as its last argument.
void OLAB(ClassPairWork& work, const OverlapKineticInput& input, const ComponentPairList& list,
          MatrixView overlap, AtomRange a_atoms, AtomRange b_atoms) {
  KEAB(work, input, list, overlap, MatrixView{}, a_atoms, b_atoms, false);
}

void OLAA(ClassPairWork& work, const OverlapKineticInput& input, const ComponentPairList& one_centre_list,
          MatrixView overlap, AtomRange atoms) {
  KEAA(work, input, one_centre_list, overlap, MatrixView{}, atoms, false);
}

void OLONLY(const OverlapKineticInput& input, MatrixView overlap, AtomRange a_atoms, AtomRange b_atoms) {
  const ClassMaxima maxima = GETLMAX(input.list);
  const AtomRange one_centre{std::max(a_atoms.first, b_atoms.first), std::min(a_atoms.last, b_atoms.last)};
  const std::array<double, 17> standard = standard_norm_l_table();
  // The span may point at the local table, which lives until all class pairs are done.
  const std::span<const double> norm_l = input.settings.norm_l.empty() ? standard : input.settings.norm_l;
  for (int la = 0; la <= maxima.lmax_a; ++la) {
    // Rows and columns come from different function lists, so lb runs over all classes of side b
    // instead of stopping at la.
    for (int lb = 0; lb <= maxima.lmax_b; ++lb) {
      const std::int64_t max_pairs =
          std::int64_t{maxima.max_primitives_a[to_size(la)]} * maxima.max_primitives_b[to_size(lb)];
      // Skips classes without blocks on one side and keeps a zero divisor out of olonly_batch.
      if (max_pairs == 0) continue;
      const OlkeBatch batch = olonly_batch(la, lb, max_pairs, input.settings.memory_words, input.components);
      ClassPairWork work(la, lb, batch, input.components, false);
      OLAB(work, input, PROLE(la, lb, input.components), overlap, a_atoms, b_atoms);
      // Odd la + lb: every one-centre overlap vanishes by parity.
      if ((la + lb) % 2 == 0)
        OLAA(work, input, PROLAA(la, lb, input.components, norm_l), overlap, one_centre);
    }
  }
}

std::array<double, 17> standard_norm_l_table() {
  std::array<double, 17> table{};
  // The first slots are 1, 1, 3, 15. PROLAA reads no further than slot 8, since two powers of at
  // most 8 add up to at most 16.
  for (int h = 0; h < 17; ++h) table[to_size(h)] = odd_double_factorial(2 * h - 1);
  return table;
}

// At one centre the two Gaussians share their origin, so the powers simply add in each direction.
// For xx with xx the x sum is 4, giving half_sum 2 and factor 1 * 1 * norm_l[2] = 3 with the
// standard table. For xy with xy the sums are 2 and 2, giving half_sum 2 and factor sqrt(3) *
// sqrt(3) = 3. Unlike in PROLE, the s-s pair is kept, as an even entry.
ComponentPairList PROLAA(int la, int lb, const ComponentTables& tables, std::span<const double> norm_l) {
  const ComponentClass& ca = tables[to_size(la)];
  const ComponentClass& cb = tables[to_size(lb)];
  ComponentPairList list;
  std::vector<ComponentPair> odd;
  for (int jb = 0; jb < cb.count; ++jb) {
    for (int ia = 0; ia < ca.count; ++ia) {
      ComponentPair entry;
      entry.pair = jb * ca.count + ia;
      entry.power_a = ca.powers[to_size(ia)];
      entry.power_b = cb.powers[to_size(jb)];
      bool even = true;
      double factor = ca.norm[to_size(ia)] * cb.norm[to_size(jb)];
      for (int d = 0; d < 3; ++d) {
        const int sum = entry.power_a[to_size(d)] + entry.power_b[to_size(d)];
        if (sum % 2 != 0) {
          even = false;
          // Leaves half_sum and factor of an odd entry only partly built, so they carry no meaning
          // in group 1.
          break;
        }
        entry.half_sum += sum / 2;
        factor *= norm_l[to_size(sum / 2)];
      }
      entry.factor = factor;
      (even ? list.entries : odd).push_back(entry);
    }
  }
  list.group_end.fill(0);
  list.group_end[0] = static_cast<int>(list.entries.size());
  list.entries.insert(list.entries.end(), odd.begin(), odd.end());
  // All later ends equal the total, which makes group 1 the odd pairs and groups 2 to 5 empty.
  for (std::size_t g = 1; g < list.group_end.size(); ++g)
    list.group_end[g] = static_cast<int>(list.entries.size());
  return list;
}

// Expands both powers about the product centre and sums the Gaussian moments. For la = lb = 1 the
// term i = j = 0 gives PA * PB and i = j = 1 gives s / 2, so the result is PA * PB + s / 2. The
// result is relative: the caller supplies the prefactor.
double CVLPX(int la, int lb, double PA, double PB, double s) {
  if (la < 0 || la > 5 || lb < 0 || lb > 3) {
    GIVEUP();
    out().format("(/,/,2I5,3F17.7,' ERROR IN OVLAP')", la, lb, PA, PB, s);
    SPLAT();
  }
  double f = 0;
  for (int i = 0; i <= la; ++i) {
    for (int j = 0; j <= lb; ++j) {
      // Odd moments of a Gaussian about its own centre vanish.
      if ((i + j) % 2 != 0) continue;
      // std::pow(0, 0) is 1, so when PA and PB are zero the terms with i = la and j = lb still
      // count.
      f += binomial(la, i) * binomial(lb, j) * std::pow(PA, la - i) * std::pow(PB, lb - j) *
           odd_double_factorial(i + j - 1) * std::pow(s / 2, (i + j) / 2);
    }
  }
  return f;
}

// Adds into the matrix, so it must be zeroed beforehand. Through CVLPX it accepts powers only up
// to 5 on side a and 3 on side b, less than the class-pair code. Both sides of the list need an
// entry for every atom in the coordinates.
void TESTOL(const OverlapKineticInput& input, MatrixView a) {
  const OverlapSide& sa = input.list.a;
  const OverlapSide& sb = input.list.b;
  const int natoms = static_cast<int>(input.coordinates.size());
  for (int ia = 0; ia < natoms; ++ia) {
    const auto& A = input.coordinates[to_size(ia)];
    for (int ja = 0; ja < natoms; ++ja) {
      const auto& B = input.coordinates[to_size(ja)];
      const double r2 =
          (A[0] - B[0]) * (A[0] - B[0]) + (A[1] - B[1]) * (A[1] - B[1]) + (A[2] - B[2]) * (A[2] - B[2]);
      for (const OverlapBlock& ka : sa.blocks[to_size(ia)]) {
        if (ka.l < 0) continue;  // a derivative block of no class, as in the class-pair code
        const ComponentClass& ci = input.components[to_size(ka.l)];
        for (const OverlapBlock& kb : sb.blocks[to_size(ja)]) {
          if (kb.l < 0) continue;
          const ComponentClass& cj = input.components[to_size(kb.l)];
          for (int pa = ka.first; pa <= ka.last; ++pa) {
            const double x = sa.exponents[to_size(ia)][to_size(pa)],
                         ca = sa.coefficients[to_size(ia)][to_size(pa)];
            for (int pb = kb.first; pb <= kb.last; ++pb) {
              const double y = sb.exponents[to_size(ja)][to_size(pb)],
                           cb = sb.coefficients[to_size(ja)][to_size(pb)];
              const double s = 1 / (x + y);
              // The overlap of the two s functions: norm_const / (x + y)^1.5 times the
              // coefficients and the damping by distance. With x = 1, y = 3 and centres 1 apart, s
              // is 0.25 and the exponent is -0.75.
              const double K =
                  std::pow(s, 1.5) * input.settings.norm_const * ca * cb * std::exp(-x * y * s * r2);
              std::array<double, 3> PA{}, PB{};
              for (int d = 0; d < 3; ++d) {
                // The product centre lies nearer the tighter Gaussian: for x = 1 at 0 and y = 3 at
                // 1 it is 0.75, so PA = 0.75 and PB = -0.25.
                const double P = (x * A[to_size(d)] + y * B[to_size(d)]) * s;
                PA[to_size(d)] = P - A[to_size(d)];
                PB[to_size(d)] = P - B[to_size(d)];
              }
              for (int j = 0; j < cj.count; ++j) {
                for (int i = 0; i < ci.count; ++i) {
                  double f = K * ci.norm[to_size(i)] * cj.norm[to_size(j)];
                  // A Cartesian Gaussian factors into x, y and z parts, so the three
                  // one-dimensional results multiply.
                  for (int d = 0; d < 3; ++d)
                    f *= CVLPX(ci.powers[to_size(i)][to_size(d)], cj.powers[to_size(j)][to_size(d)],
                               PA[to_size(d)], PB[to_size(d)], s);
                  a(to_size(ka.offset + i), to_size(kb.offset + j)) += f;
                }
              }
            }
          }
        }
      }
    }
  }
}

// Works in place, and the length of a rules the loop, so b must be at least as long. An entry of 2
// becomes 0.25.
void OVERZ(std::span<double> a, std::span<double> b) {
  for (std::size_t i = 0; i < a.size(); ++i) {
    a[i] = 0.5 / a[i];
    b[i] = 0.5 / b[i];
  }
}

namespace {

void too_many_blocks(int atom, int count) {
  GIVEUP();
  out().list(" too many blocks in basis+daf set ");
  out().list(" atom: ", atom + 1, "   ", count, overlap_side_blocks);
  SPLAT();
}

// Side a: a primitive with daf_first > 0 opens a block, any other extends the open one; the first
// primitive of an atom always opens one.
void list_dealiasing(const DealiasingAtom& d, int atom, OverlapSide& side) {
  auto& blocks = side.blocks[to_size(atom)];
  // An atom without dealiasing functions keeps the empty block list and zero arrays left by reset.
  if (d.flag == 0) return;
  for (int g = 0; g < d.primitives; ++g) {
    side.exponents[to_size(atom)][to_size(g)] = d.exponents[to_size(g)];
    side.coefficients[to_size(atom)][to_size(g)] = d.coefficients[to_size(g)];
  }
  for (int g = 0; g < d.primitives; ++g) {
    // For four primitives with first = {1, 0, 0, 2} the blocks cover slots 0 to 2 and slot 3. The
    // empty test also keeps back() from being called on an empty list.
    if (d.first[to_size(g)] > 0 || blocks.empty()) {
      if (static_cast<int>(blocks.size()) == overlap_side_blocks)
        too_many_blocks(atom, overlap_side_blocks + 1);
      // Class and offset are read only at the opening primitive. class_index holds l + 1, hence
      // the subtraction.
      blocks.push_back({g, g, d.class_index[to_size(g)] - 1, d.offset[to_size(g)]});
    } else {
      blocks.back().last = g;
    }
  }
}

// Side b: the blocks of the atom, basis and derivative set, whose first function (for a derivative
// block, that of its source block) belongs to the current set; offsets within the set.
void list_function_set(const JobState& job, const FunctionSetSelection& sets, int atom, OverlapSide& side) {
  const ShellTable& t = job.shell_table;
  // The job tables count atoms, slots, blocks and functions from 1, while the shell list counts
  // from 0; the shifts by 1 below convert between them.
  const int a = atom + 1;
  auto& blocks = side.blocks[to_size(atom)];
  if (job.atom_table.table(to_size(a), 1) == 0) return;
  for (int s = 0; s < overlap_primitive_slots; ++s) {
    side.exponents[to_size(atom)][to_size(s)] = job.contraction_tables.z(to_size(s + 1), to_size(a));
    side.coefficients[to_size(atom)][to_size(s)] = job.basis_shell_data.rcoef(to_size(s + 1), to_size(a));
  }
  int count = 0;
  for (int k = 1; k <= t.nsbl1(to_size(a)); ++k) {
    // Blocks past nsbl are derivative blocks, and mama leads to their source block. The source
    // decides membership in the set, but the offset comes from the block's own first function.
    const int source = k > t.nsbl(to_size(a)) ? shell_entry(t.mama, a, k) : k;
    const int first_function = shell_entry(t.ifstrt, a, k);
    if (sets.set_of_function[to_size(shell_entry(t.ifstrt, a, source) - 1)] != sets.current) continue;
    const int type = shell_entry(t.nblkf, a, k);
    const int first = shell_entry(t.icstr2, a, k), last = shell_entry(t.icend2, a, k);
    const int offset = sets.index_in_set[to_size(first_function - 1)] - 1;
    // Type 4 is an sp block and is listed as two blocks, so both are counted before either is
    // appended.
    count += type == 4 ? 2 : 1;
    if (count > overlap_side_blocks) too_many_blocks(atom, count);
    blocks.push_back({first - 1, last - 1, l_of_nblkf(type), offset});
    if (type == 4) {
      const int skip = shell_entry(t.iskip2, a, k);
      // The p part uses its own slots, iskip2 further on, and starts one function after the single
      // s function. With first = 1, last = 3 and skip = 3, s takes slots 0 to 2 and p slots 3 to
      // 5.
      blocks.push_back({first + skip - 1, last + skip - 1, 1, offset + 1});
    }
  }
}

}  // namespace

void GETOLBS2(const JobState& job, const DealiasingFunctions& daf, const FunctionSetSelection& sets,
              OverlapShellList& list) {
  const int natoms = job.sizes.natoms;
  // Both helpers append to the block lists, so old contents must be cleared first.
  list.a.reset(natoms);
  list.b.reset(natoms);
  for (int i = 0; i < natoms; ++i) {
    // Atoms beyond the end of daf.atoms simply get no rows.
    if (to_size(i) < daf.atoms.size()) list_dealiasing(daf.atoms[to_size(i)], i, list.a);
    list_function_set(job, sets, i, list.b);
  }
  if (job.print_levels[PrintLevel::overlap_shell_list] >= 2) DUMPOLBS(job, list);
}

void DAFOLAP(const JobState& job, const DealiasingFunctions& daf, const FunctionSetSelection& sets,
             MatrixView a) {
  const int natoms = job.sizes.natoms;
  AtomRange columns{0, natoms - 1};
  // Set numbers up to natoms stand for a set on one atom, so only that atom can supply columns. A
  // larger number keeps the full atom range.
  if (sets.current <= natoms) {
    const int atom = sets.atom_of_set[to_size(sets.current - 1)] - 1;
    columns = {atom, atom};
  }
  // Needed on every path: OLONLY assigns only the elements of listed block pairs, TESTOL adds, and
  // the early return leaves a zero matrix. Going column by column touches just the rows of the
  // view, whatever its leading dimension.
  for (std::size_t j = 0; j < a.columns(); ++j) std::fill_n(a.column(j).data(), a.rows(), 0.0);
  OverlapShellList list;
  GETOLBS2(job, daf, sets, list);
  if (job.zero_integrals_mode == 1) return;

  const auto coordinates = atom_coordinates(job);
  const ComponentTables components = job_component_tables(job);
  std::array<double, 17> norm_l = standard_norm_l_table();
  // A job whose constants were never filled uses the plain moment factors.
  if (job.math_constants.norm_l_table(1) != 0)
    for (std::size_t m = 1; m <= norm_l.size(); ++m) norm_l[m - 1] = job.math_constants.norm_l_table(m);
  OverlapKineticSettings settings = overlap_kinetic_settings(job);
  // Only a span is stored, so the local array has to outlive the integral call.
  settings.norm_l = norm_l;
  const OverlapKineticInput input{list, coordinates, components, settings};
  // TESTOL needs no column range, because side b holds blocks of the current set only.
  if (job.int_options[IntOption::overlap_test_path] == 0)
    OLONLY(input, a, {0, natoms - 1}, columns);
  else
    TESTOL(input, a);

  const int nrow = static_cast<int>(a.rows()), ncol = static_cast<int>(a.columns());
  const HarmonicTerms terms = harmonic_terms(job);
  int nt = 0;
  // nt is carried from one row to the next, so it starts at zero once and the rows go in ascending
  // order. fcode needs an entry for each row of the matrix.
  for (int i = 0; i < nrow; ++i) MSTAR(a, 0, ncol - 1, i, nt, daf.fcode[to_size(i)], terms);
  if (job.print_levels[PrintLevel::overlap_file] >= 2) {
    out().list(" nt in dafolap ", nt);
    // Prints just the first nt rows, through a view of the same storage with the original leading
    // dimension.
    OUTMAT(job, "daf olap  ", ConstMatrixView(a.data(), to_size(nt), a.columns(), a.leading_dimension()));
  }
}

}  // namespace torvex
