/*
 * Makes an AO matrix symmetric under the point group, one class of atom pairs at a time. FOLDMAT
 * averages a representative block over its images and then rewrites the class from that average,
 * while SYMMAT takes the representative block as it stands and measures how far the other members
 * move. Both go through a FoldContext, which holds the function layout and the rotations of each
 * operation, and both edit the caller's matrix in place through block views. Only after the last
 * class are the lower blocks mirrored into the upper ones and the matrix stored, if it came from a
 * strip.
 */
#include "symmetry/folding.hpp"

#include <cmath>
#include <vector>

#include "print/matrix_print.hpp"
#include "runtime/output.hpp"
#include "runtime/timer.hpp"
#include "state/fixed_table.hpp"
#include "storage/strip_store.hpp"
#include "symmetry/block_traces.hpp"

namespace torvex {
namespace {

/// What both routines need: the layout of the atoms' functions and each operation's rotations.
struct FoldContext {
  AtomShellLayout layout;
  std::vector<OperationRotations> rotations;  // [op - 1]
  int natoms = 0;
  int nbf = 0;
  // Tallies for the closing trace line; no result depends on them. A pair with 5 and 9 functions
  // adds 45 to the element count per rotation.
  long rotation_count = 0;
  long rotated_elements = 0;

  // Rotations are prepared once per operation, so the pair loops only look them up. The loop needs
  // `layout`, which the initialiser list has already filled.
  explicit FoldContext(const JobState& job)
      : layout(atom_shell_layout(job)), natoms(job.sizes.natoms), nbf(job.sizes.nbf) {
    for (int op = 1; op <= job.basis_label_tables.nsymop; ++op)
      rotations.push_back(operation_rotations(job, op, layout));
  }
  int count(int atom) const { return layout.counts[to_size(atom - 1)]; }
  // Atoms count from 1. The result is a window into `a`, not a copy, so writing to it changes the
  // matrix; `a` must be the full nbf x nbf array.
  MatrixView block(std::span<double> a, int ia, int ib) const {
    return MatrixView(a.data(), to_size(nbf), to_size(nbf))
        .block(to_size(layout.offsets[to_size(ia - 1)]), to_size(layout.offsets[to_size(ib - 1)]),
               to_size(count(ia)), to_size(count(ib)));
  }
  /// out = R(op) F R(op)^T (or the ROTTAM form) for the block shape of pair (ia, ib).
  void rotate(int ia, int ib, ConstMatrixView F, MatrixView out, MatrixView work, int op, bool transposed) {
    // The shell types come from (ia, ib) even when F was read at an image pair, which works
    // because equivalent atoms carry the same functions in the same order.
    ROTMAT(rotations[to_size(op - 1)], layout.types[to_size(ia - 1)], layout.types[to_size(ib - 1)], F, out,
           work, transposed);
    ++rotation_count;
    rotated_elements += static_cast<long>(count(ia)) * count(ib);
  }
};

/// A scratch block of the largest pair.
struct Scratch {
  std::vector<double> storage;
  int ld;
  // At least one element is kept, so the leading dimension is never zero, even for a basis without
  // functions.
  explicit Scratch(int largest)
      : storage(to_size(std::max(largest, 1) * std::max(largest, 1))), ld(std::max(largest, 1)) {}
  // Views of one Scratch share its storage and its leading dimension: with a largest atom of 9
  // functions, the columns of a 3 x 5 view lie 9 apart. Blocks that must live together need
  // separate Scratch objects.
  MatrixView view(int rows, int columns) {
    return MatrixView(storage.data(), to_size(rows), to_size(columns), to_size(ld));
  }
};

// The shape comes from `to`; for a transposed copy `from` must have the swapped shape. The two
// must not overlap, since a block transposed onto itself would read elements already replaced.
void copy_block(ConstMatrixView from, MatrixView to, bool transposed) {
  for (std::size_t j = 0; j < to.columns(); ++j) {
    for (std::size_t i = 0; i < to.rows(); ++i) to(i, j) = transposed ? from(j, i) : from(i, j);
  }
}

/// The upper triangle of blocks becomes the transpose of the lower one.
void mirror_lower_blocks(FoldContext& context, std::span<double> a) {
  // Diagonal blocks are left out (ib < ia), so each one keeps what the class pass gave it. Off the
  // diagonal the lower block wins, whichever of the two was the representative.
  for (int ia = 1; ia <= context.natoms; ++ia) {
    for (int ib = 1; ib < ia; ++ib) copy_block(context.block(a, ia, ib), context.block(a, ib, ia), true);
  }
}

/// One FOLDMAT pass over the matrix: the scratch blocks of the largest atom and the trace level.
class MatrixFold {
 public:
  // `largest()` reads context_, so context_ must stay declared ahead of the four scratch members:
  // members are initialised in order of declaration.
  MatrixFold(const JobState& job, const ScfSymmetry& scf, std::span<double> a, int print)
      : job_(job),
        scf_(scf),
        a_(a),
        print_(print),
        context_(job),
        sum_(largest()),
        image_(largest()),
        rotated_(largest()),
        work_(largest()) {}

  /// Block (ia, ib) of a representative pair := the average over the folding operations g of
  /// R(g^-1) F(g ia, g ib) R(g^-1)^T.
  void average_images(int ia, int ib) {
    const int na = context_.count(ia), nb = context_.count(ib);
    MatrixView S = sum_.view(na, nb), G = image_.view(na, nb), T = rotated_.view(na, nb),
               W = work_.view(na, nb);
    // The scratch still holds the previous pair's sum, so it is cleared before adding.
    for (int j = 0; j < nb; ++j) {
      for (int i = 0; i < na; ++i) S(to_size(i), to_size(j)) = 0;
    }
    const int nfoldop = static_cast<int>(scf_.ifoldop.size());
    // Each image block is turned back by the inverse of the operation that led to it, then added
    // with equal weight, 0.25 each for four operations. The operation list must not be empty, or
    // the block would be replaced by zeros.
    for (int op : scf_.ifoldop) {
      const int g = job_.symmetry_group_tables.inverse_operation(to_size(op));
      const int la = job_.symmetry_tables.iopmap(to_size(ia), to_size(op)),
                lb = job_.symmetry_tables.iopmap(to_size(ib), to_size(op));
      copy_block(context_.block(a_, la, lb), G, false);
      context_.rotate(ia, ib, G, T, W, g, false);
      if (print_ > 5) {
        out().list(" Fold for atom pair la,lb,iop", la, lb, g);
        print_block(G);
        out().list(" Frot for atom pair la,lb,iop", la, lb, g);
        print_block(T);
      }
      for (int j = 0; j < nb; ++j) {
        for (int i = 0; i < na; ++i) S(to_size(i), to_size(j)) += T(to_size(i), to_size(j)) * (1.0 / nfoldop);
      }
    }
    if (print_ > 5) {
      out().list(" Fnew for atom pair ia,ib", ia, ib);
      print_block(S);
    }
    // Stored only after the loop, because an operation that leaves the pair in place reads this
    // same block and must find the input values there.
    copy_block(S, context_.block(a_, ia, ib), false);
    if (print_ > 1) out().list(" foldmat Total sum F(a,b)", ia, ib, sum_of_squares(S));
  }

  /// The other members of the class of (ia, ib) := the averaged block rotated by their operation,
  /// transposed where the class reaches them through the mirror pair.
  void regenerate_class(int ia, int ib) {
    // S is taken as average_images left it, so this must directly follow the call for the same
    // pair.
    const int na = context_.count(ia), nb = context_.count(ib);
    MatrixView S = sum_.view(na, nb), T = rotated_.view(na, nb), W = work_.view(na, nb);
    for_each_class_member(job_, ia, ib, [&](int la, int lb, int iopspr) {
      const int g = job_.symmetry_group_tables.inverse_operation(to_size(std::abs(iopspr)));
      context_.rotate(ia, ib, S, T, W, g, false);
      const bool transposed = iopspr < 0;
      // A negative iopspr, say -3, means operation 3 and a transposed copy: la then carries the
      // functions of ib, and the target is nb x na.
      copy_block(T, context_.block(a_, la, lb), transposed);
      if (print_ > 5) {
        out().list(" Ftrs la,lb,iop,itrs,iopspr ", la, lb, g, transposed ? -1 : 1, iopspr);
        out().list(" naf(ia),naf(ib) ", na, nb);
        print_block(T);
      }
      if (print_ > 1)
        out().list(" foldmat Total sum F(a,b)", la, lb, sum_of_squares(context_.block(a_, la, lb)));
    });
  }

  FoldContext& context() { return context_; }

 private:
  int largest() const { return context_.layout.max_functions; }

  const JobState& job_;
  const ScfSymmetry& scf_;
  std::span<double> a_;
  int print_;
  FoldContext context_;
  Scratch sum_, image_, rotated_, work_;
};

}  // namespace

void FOLDMAT(JobState& job, const ScfSymmetry& scf, int label, std::span<double> a) {
  TimePair clock = TIME1();
  const int print = job.print_levels[PrintLevel::folding];
  if (print > 1) {
    out().list(" foldmat :", label, static_cast<int>(scf.ifoldop.size()));
    out().list(scf.ifoldop);
  }
  const int nbf = job.sizes.nbf;
  if (label >= 0) RDSTRIP(job, nbf, nbf, label, 0, a);
  MatrixFold fold(job, scf, a, print);
  const auto& isympr = job.point_group_tables.isympr;
  for (int ia = 1; ia <= job.sizes.natoms; ++ia) {
    for (int ib = 1; ib <= job.sizes.natoms; ++ib) {
      // A negative entry marks a pair that is rewritten when its representative is handled.
      // Folding it again here would only repeat work on its class.
      if (isympr(to_size(ia), to_size(ib)) < 0) continue;
      if (print > 5) out().list(" Atom pair ia,ib", ia, ib, isympr(to_size(ia), to_size(ib)));
      fold.average_images(ia, ib);
      fold.regenerate_class(ia, ib);
    }
  }
  FoldContext& context = fold.context();
  // Must wait for the last class, since a later one may still rewrite a lower block.
  mirror_lower_blocks(context, a);
  if (label >= 0) {
    int rows = nbf, columns = nbf;
    WRSTRIP(job, rows, columns, label, 0, a);
  }
  if (print > 1) {
    OUTPAIR(job, "foldmat   ", ConstMatrixView(a.data(), to_size(nbf), to_size(nbf)));
    out().list(" foldmat : call rotmat", context.rotation_count, " time ", context.rotated_elements);
    TIME2(clock, "foldmat   ");
  }
}

namespace {

// Replaces the blocks of every image (la, lb) of the atom pair (ia, ib) by the block of (ia, ib)
// turned by the operation that maps one on the other (mode 0: its inverse, turned back), transposed
// where the operation's sign says so. Returns the sum of |changes|.
double symmetrise_pair(const JobState& job, FoldContext& context, std::span<double> a, int ia, int ib,
                       int mode, std::array<Scratch, 3>& scratch) {
  const int print = job.print_levels[PrintLevel::symmetry_repair];
  const auto& inverse = job.symmetry_group_tables.inverse_operation;
  const int na = context.count(ia), nb = context.count(ib);
  if (print > 1) {
    out().list(" Atom pair ia,ib", ia, ib);
    out().list(na, nb, context.layout.offsets[to_size(ia - 1)], context.layout.offsets[to_size(ib - 1)]);
  }
  MatrixView S = scratch[0].view(na, nb), T = scratch[1].view(na, nb), W = scratch[2].view(na, nb);
  // A private copy, so that every member is made from the same values even if one of them
  // coincides with the representative block.
  copy_block(context.block(a, ia, ib), S, false);
  if (print > 2) {
    out().list(" F(ia,ib)ia,ib ");
    print_block(S);
  }
  double total = 0;
  for_each_class_member(job, ia, ib, [&](int la, int lb, int iopspr) {
    const int op = std::abs(iopspr);
    if (mode == 0) {
      context.rotate(ia, ib, S, T, W, inverse(to_size(op)), false);
    } else {
      context.rotate(ia, ib, S, T, W, op, true);
    }
    const bool transposed = iopspr < 0;
    MatrixView target = context.block(a, la, lb);
    // The change is measured against the old target, so this sum has to come before the copy. An
    // element going from 0.30 to 0.28 adds 0.02.
    double change = 0;
    for (std::size_t j = 0; j < target.columns(); ++j) {
      for (std::size_t i = 0; i < target.rows(); ++i)
        change += std::abs((transposed ? T(j, i) : T(i, j)) - target(i, j));
    }
    copy_block(T, target, transposed);
    total += change;
    if (print > 1) out().list(" symmat Total sum F(a,b)", la, lb, change);
    if (print > 2) {
      out().list(" Ftrs la,lb,iop,itrs,iopspr ", la, lb, op, transposed ? -1 : 1, iopspr);
      out().list(" naf(ia),naf(ib) ", na, nb);
      print_block(T);
    }
  });
  return total;
}

}  // namespace

double SYMMAT(JobState& job, int label, int mode, std::span<double> a) {
  TimePair clock = TIME1();
  const int print = job.print_levels[PrintLevel::symmetry_repair];
  if (print > 1) out().list(" symmat :", label);
  const int nbf = job.sizes.nbf;
  if (label >= 0) RDSTRIP(job, nbf, nbf, label, 0, a);
  FoldContext context(job);
  const int largest = context.layout.max_functions;
  std::array<Scratch, 3> scratch{Scratch(largest), Scratch(largest), Scratch(largest)};
  const auto& isympr = job.point_group_tables.isympr;
  double total = 0;
  // No averaging takes place, so an error in a representative block spreads to its whole class.
  // `total` covers the class rewrites only; what the later mirroring alters is not counted.
  for (int ia = 1; ia <= context.natoms; ++ia)
    for (int ib = 1; ib <= context.natoms; ++ib)
      if (isympr(to_size(ia), to_size(ib)) >= 0)
        total += symmetrise_pair(job, context, a, ia, ib, mode, scratch);

  mirror_lower_blocks(context, a);
  if (label >= 0) {
    int rows = nbf, columns = nbf;
    WRSTRIP(job, rows, columns, label, 0, a);
  }
  ConstMatrixView whole(a.data(), to_size(nbf), to_size(nbf));
  if (print > 3) OUTMAT(job, "symmat    ", whole);
  if (print > 1) {
    out().list(" Symmat : Total sum of diff ", total);
    OUTPAIR(job, "symmat    ", whole);
    out().list(" symmat  : call rotmat", context.rotation_count, " time ", context.rotated_elements);
    TIME2(clock, "symmat    ");
  }
  return total;
}

}  // namespace torvex
