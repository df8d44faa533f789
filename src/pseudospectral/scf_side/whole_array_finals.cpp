/*
 * Folds the ten Coulomb vector kinds 41..50 into two negated totals, 41 and 44, and multiplies the
 * potentials with Q and R into one J array. SUMCRPMPOL adds the far field and hands over to
 * SUMCRP; SUMCRPBIG runs the same merge chain on the superblock arrays. FINALSBIG then walks the
 * atoms with a running row offset, and its energy and gradient forms share one call table,
 * coulomb_final_calls, differing in the kernel they pass to it. The merges have to come before the
 * products, because the products read the vectors as the chain leaves them.
 */
#include "pseudospectral/scf_side/whole_array_finals.hpp"

#include <array>
#include <utility>

#include "grid_kernels/column_operations.hpp"
#include "runtime/fatal.hpp"
#include "runtime/output.hpp"

namespace torvex {

namespace {

constexpr int first_vector = 41, vector_kinds = 10;
constexpr int far_temporary = 16;  // the temporary kind of an atom's own far potential

// Column (first, second) of a (128, count, any) array, rows 1..npts.
ConstMatrixView column_of(std::span<const double> x, int first, int second, int count, int npts) {
  // Columns keep a stride of 128 rows whatever npts is. With count 3, column (2, 2) starts at 128
  // (1 + 3 * 1) = 512.
  const std::size_t at = to_size(block_rows) * (to_size(first - 1) + to_size(count) * to_size(second - 1));
  // The test asks for a full 128-row column even when npts is smaller. It does not compare first
  // with count, so callers must keep first within count: a larger one addresses a column of the
  // next set.
  if (first < 1 || second < 1 || at + block_rows > x.size())
    fatal(" far-field column", first, second, " beyond its array of", x.size(), " values");
  return {x.data() + at, to_size(npts), 1};
}

// Vector (i, 1, k) += x, an absent vector made as a copy.
void add_into_vector(BlockMemory& memory, int i, int k, int npts, ConstMatrixView x) {
  // A view without columns means that the vector is absent. The copy then gives the same rows as
  // adding to a cleared vector would.
  const MatrixView to = memory.find(i, 1, k, 1, npts);
  if (to.columns() > 0) {
    GXBP(to, x);
  } else {
    GXBC(memory.NEWBLK(i, 1, k, 1, npts, true), x);
  }
}

// CPRC: vector (h, 1, kto) += vector (h, 1, kfrom).
void CPRC(BlockMemory& memory, int h, int kfrom, int kto, int npts) {
  static constexpr std::array<int, 1> one_column{1};
  // The vector is passed as a basis of one block with one column, which lets the general merge
  // serve for it.
  CPRC2(memory, h, one_column, npts, kfrom, kto);
}

// Kinds are printed as 1..10, so kind 41 appears as 1 and kind 50 as 10.
void print_vectors(const BlockMemory& memory, int nh, int npts, const char* heading) {
  for (int h = 1; h <= nh; ++h)
    for (int k = first_vector; k < first_vector + vector_kinds; ++k)
      out().list(heading, k - first_vector + 1, h, SUMAREC(memory, h, 1, k, 1, npts));
}

// The merges of the chain, in order: (from, to).
constexpr std::array<std::array<int, 2>, 8> coulomb_chain = {
    {{43, 42}, {46, 45}, {47, 48}, {49, 50}, {42, 41}, {48, 41}, {45, 44}, {50, 44}}};

}  // namespace

void ADDCAT(BlockMemory& memory, int natoms, int a, int i, int ip, int k, int npts,
            std::span<const double> x) {
  const ConstMatrixView from = column_of(x, a, ip, natoms, npts);
  // Unlike add_into_vector this adds in either case, so a new vector has to start cleared; the
  // view is looked up only once the block exists.
  if (!memory.has(i, 1, k)) memory.NEWBLK(i, 1, k, 1, npts, false);
  GXBP(memory.find(i, 1, k, 1, npts), from);
}

// nc is the second dimension of X and sets the stride between sets; col picks the column within
// set ip.
void CPCMUL(BlockMemory& memory, int npts, int i, int ip, int k, int col, int nc, std::span<const double> x) {
  add_into_vector(memory, i, k, npts, column_of(x, col, ip, nc, npts));
}

void CPMULAT(BlockMemory& memory, int natoms, int npts, int i, int ip, int k, std::span<const double> y) {
  // If the vector is absent, atom 1 creates it by copy and the later atoms add to it. With no
  // atoms nothing is created.
  for (int a = 1; a <= natoms; ++a) add_into_vector(memory, i, k, npts, column_of(y, a, ip, natoms, npts));
}

void SUMCRP(BlockMemory& memory, int nh, int npts, int print) {
  if (print >= 2) print_vectors(memory, nh, npts, " sum crpt(ig,i,ih) ");
  for (int h = 1; h <= nh; ++h) {
    // The order matters: 42 and 48 must have taken in 43 and 47 before they go into 41. With 1, 2,
    // 3, 4, 5 in kinds 41, 42, 43, 47, 48, kind 42 becomes 5, 48 becomes 9 and 41 becomes 15, then
    // -15 after the sign change below. Kinds 42 and 48 keep their partial sums and their sign.
    for (const auto& [from, to] : coulomb_chain) CPRC(memory, h, from, to, npts);
    for (int k : {41, 44})
      if (const MatrixView v = memory.find(h, 1, k, 1, npts); v.columns() > 0) GXBCHS(v);
  }
  if (print >= 2) print_vectors(memory, nh, npts, " sum crpt(ig,i,ih) fin");
}

void SUMCRPMPOL(BlockMemory& memory, const MultipoleSwitch& far, int natoms, int npts, int nc,
                std::span<const double> y, std::span<const double> x, int print) {
  // With the switch on, one density is treated whatever nham says, and its far potentials come
  // from the chosen set instead of set h.
  const int nh = far.on == 1 ? 1 : far.nham;
  if (print >= 2) print_vectors(memory, nh, npts, " sum bef mults crpt(ig,i,ih) ");
  for (int h = 1; h <= nh; ++h) {
    const int ip = far.on == 1 ? far.set : h;
    CPCMUL(memory, npts, h, ip, 41, 1, nc, x);
    // The chain carries kind 43 into 42 and on into 41, so this column reaches both the one-atom
    // and the whole potential.
    if (far.jcor > 1) CPCMUL(memory, npts, h, ip, 43, 2, nc, x);
    CPMULAT(memory, natoms, npts, h, ip, 47, y);
  }
  // The far terms must be in place by now: the chain passes them on to 41 and the sign change
  // there covers them too. A second call would merge the partial sums again.
  SUMCRP(memory, nh, npts, print);
}

void SUMCRPBIG(SuperblockAccumulators& accumulators, int nb, int nham, bool gvb_pairs, int print) {
  const int nh = nham - (gvb_pairs ? 1 : 0);
  // The density count has to match the arrays exactly, since it fixes their column layout, while
  // nb may be smaller than their block count. With nb = 0 the loops below do nothing.
  if (nh != accumulators.densities() || nb < 0 || nb > accumulators.blocks())
    fatal(" sumcrpbig:", nh, " densities of", nb, " blocks in arrays of", accumulators.densities(), " and",
          accumulators.blocks());
  const auto print_sums = [&] {
    for (int b = 1; b <= nb; ++b)
      for (int h = 1; h <= nh; ++h) {
        std::array<double, vector_kinds> sums{};
        for (int k = 1; k <= vector_kinds; ++k) {
          const std::span<const double> v = std::as_const(accumulators).column(k, h, b);
          sums[to_size(k - 1)] = SUMABLK(ConstMatrixView(v.data(), v.size(), 1), 1);
        }
        // With two densities, block 3 and density 1 print as column (3 - 1) 2 + 1 = 5.
        out().list((b - 1) * nh + h, sums[0], sums[1], sums[2], sums[3], sums[4], sums[5], sums[6], sums[7],
                   sums[8], sums[9]);
      }
  };
  if (print >= 2) print_sums();
  // Each chain step runs over the first nb blocks before the next step starts, which keeps the
  // order of SUMCRP within each block. Subtracting 40 turns kinds 41..50 into array numbers 1..10.
  for (int h = 1; h <= nh; ++h)
    for (const auto& [from, to] : coulomb_chain)
      CPRCZZ(nb, h, nham, gvb_pairs, accumulators.kind(from - 40), accumulators.kind(to - 40));
  // Arrays 1 and 4 are kinds 41 and 44. Blocks after nb keep their values and sign.
  for (int b = 1; b <= nb; ++b)
    for (int h = 1; h <= nh; ++h)
      for (int k : {1, 4}) {
        const std::span<double> v = accumulators.column(k, h, b);
        GXBCHS(MatrixView(v.data(), v.size(), 1));
      }
  if (print >= 2) print_sums();
}

namespace {

// The calls of JFINAL's table for atom a and class level e, made through `product` (the energy
// or the gradient form), with `whole` saying whether the whole potential is taken.
template <class Product>
void coulomb_final_calls(const CoulombFinalImage& image, const CoulombFinalSwitches& switches, int a, int e,
                         int npts, bool whole, Product product) {
  const auto sum_of = [&](int kind) { return SUMAREC(image.memory, 1, 1, kind, 1, npts); };
  // Level 1 gives kinds 41, 42, 43, 47, 48 and level 2 gives 44, 45, 46, 49, 50, so the two levels
  // share no vector.
  const int k38 = 3 * e + 38, k39 = 3 * e + 39, k40 = 3 * e + 40, k45 = 2 * e + 45, k46 = 2 * e + 46;
  // The sums of |v| serve as scales for the products, and are taken once per level because the
  // vectors do not change between the calls.
  const double s38 = sum_of(k38), s39 = sum_of(k39), s40 = sum_of(k40), s45 = sum_of(k45), s46 = sum_of(k46);
  const auto choice = [&](int A, int mode, int k1, double s1, int k2, double s2) {
    PotentialChoice c;
    c.mode = mode;
    // The Q-side atom A and its block come first in the estimate, the R-side atom a second; the
    // angular flags below follow the same sides.
    c.estimate = [&image, A, a](int b1, int b2) { return image.estimate(A, b1, a, b2); };
    c.angular_q = image.atoms[to_size(A - 1)].angular;
    c.angular_r = image.atoms[to_size(a - 1)].angular;
    c.first_kind = k1;
    c.first_scale = s1;
    c.second_kind = k2;
    c.second_scale = s2;
    c.first_pair = image.first_pair;
    c.second_pair = image.second_pair;
    return c;
  };
  if (e == 1 && switches.jcor == 1 && switches.multipole == 1) {
    // The atom's own far potential, in a temporary kind of its own for the call.
    BlockMemory& memory = image.memory;
    memory.IGEN0TXX(far_temporary, 1, 1, 1);
    ADDCAT(memory, static_cast<int>(image.atoms.size()), a, 1, switches.multipole_set, far_temporary, npts,
           switches.far_potentials);
    // The scale can be summed only after ADDCAT has filled the temporary vector, and KILLTMP has
    // to wait until the product has read it.
    product(a, true, choice(a, 0, far_temporary, sum_of(far_temporary), 0, 0));
    memory.KILLTMP();
    memory.IGEN0TXX(far_temporary, 1, 1, 1);
  }
  if (switches.jcor >= 2) product(a, true, choice(a, 0, k46, s46, 0, 0));
  if (switches.jcor >= 4) product(a, true, choice(a, -1, k39, s39, k40, s40));
  for (int c = 1; c <= static_cast<int>(image.atoms.size()); ++c) {
    // Atom a is left out because its one-atom pairs were handled above. The whole potential below
    // does include a, but with own false, so it takes the other slot order.
    if (c != a && switches.jcor >= 4) product(c, false, choice(c, 1, k46, s46, k45, s45));
    if (whole) product(c, false, choice(c, 0, k38, s38, 0, 0));
  }
}

// The slot of the pair (block b1 of Q-side atom A, block b2 of R-side atom a) in atom a's row at
// `off`: (b1, b2, a) for the products into the Q side's row (A is a), else (b2, b1, A).
ContractionTarget row_slots(const CoulombFinalImage& image, const WholeJArray& j, int a, std::size_t off,
                            int A, bool into_first) {
  return [&image, &j, a, off, A, into_first](int b1, int b2) {
    const AtomRow& row = j.rows[to_size(a - 1)];
    // The R-side atom a owns the row in both cases. If b1 has 3 functions and b2 has 1, an own
    // product gets a 3 x 1 slot and any other a 1 x 3 slot.
    const int rb = into_first ? b1 : b2, cb = into_first ? b2 : b1, k = into_first ? a : A;
    const auto rows = to_size(image.atoms[to_size(a - 1)].functions[to_size(rb - 1)]);
    const auto columns = to_size(image.atoms[to_size(k - 1)].functions[to_size(cb - 1)]);
    const std::size_t at = off + to_size(row.offset(rb, cb, k));
    // The whole slot is checked before a view is made, so a wrong offset or row layout stops the
    // run instead of writing past the array.
    if (at + rows * columns > j.values.size())
      fatal(" jfinalbig: a slot of atom", a, " beyond the J array of", j.values.size(), " values");
    return MatrixView(j.values.data() + at, rows, columns);
  };
}

}  // namespace

void JFINALBIG(const CoulombFinalImage& image, const CoulombFinalSwitches& switches, int a, int npts,
               std::size_t off, const WholeJArray& j) {
  const AtomProductBlocks& current = image.atoms[to_size(a - 1)];
  // The 1 passed after npts selects Hamiltonian 1, and the whole potential is taken
  // unconditionally here.
  for (int e = 1; e <= image.class_word; ++e)
    coulomb_final_calls(image, switches, a, e, npts, true,
                        [&](int A, bool own, const PotentialChoice& choice) {
                          QJRATBIG(image.memory, image.atoms[to_size(A - 1)].q_side(), current.r_side(), own,
                                   e, npts, 1, choice, image.cutoff, row_slots(image, j, a, off, A, own));
                        });
}

void JFINALGBIG(const CoulombFinalImage& image, const CoulombFinalSwitches& switches, int a, int npts,
                std::size_t off, const WholeJArray& j, Gradient& coulomb, double cart_norm_d) {
  // FINALSBIG comes here only with the derivative flag set, which satisfies the bracket; on that
  // path jcor != -1 alone decides.
  const bool whole = switches.jcor != -1 && (switches.jksep == 1 || switches.derivative ||
                                             switches.kcor == -1 || switches.exchange_layout == 2);
  const AtomProductBlocks& current = image.atoms[to_size(a - 1)];
  for (int e = 1; e <= image.class_word; ++e)
    coulomb_final_calls(
        image, switches, a, e, npts, whole, [&](int A, bool own, const PotentialChoice& choice) {
          QJRATGBIG(image.memory, image.atoms[to_size(A - 1)], current, own, e, npts, 1, choice, image.cutoff,
                    {row_slots(image, j, a, off, A, own), &coulomb, cart_norm_d});
        });
}

void FINALSBIG(const CoulombFinalImage& image, const CoulombFinalSwitches& switches, int npts,
               const WholeJArray& j, Gradient* coulomb, double cart_norm_d) {
  std::size_t off = 0;
  for (int a = 1; a <= static_cast<int>(image.atoms.size()); ++a) {
    if (switches.derivative) {
      // The gradient pointer may stay null in an energy run, where it is not read.
      if (coulomb == nullptr) fatal(" finalsbig: the derivative products need a gradient array");
      JFINALGBIG(image, switches, a, npts, off, j, *coulomb, cart_norm_d);
    } else {
      JFINALBIG(image, switches, a, npts, off, j);
    }
    // The offset advances by the full row length in both forms. With rows of 40 and 60 words, atom
    // 3 starts at 100.
    off += to_size(j.rows[to_size(a - 1)].length());
  }
}

}  // namespace torvex
