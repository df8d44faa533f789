#include "symmetry/folding.hpp"

#include <cmath>
#include <vector>

#include "print/matrix_print.hpp"
#include "runtime/output.hpp"
#include "runtime/timer.hpp"
#include "storage/strip_store.hpp"
#include "symmetry/block_traces.hpp"

namespace torvex {
namespace {

constexpr std::size_t sz(int i) {
  return static_cast<std::size_t>(i);
}

/// What both routines need: the layout of the atoms' functions and each operation's rotations.
struct FoldContext {
  AtomShellLayout layout;
  std::vector<OperationRotations> rotations;  // [op - 1]
  int natoms = 0;
  int nbf = 0;
  long rotation_count = 0;
  long rotated_elements = 0;

  explicit FoldContext(const JobState& job)
      : layout(atom_shell_layout(job)), natoms(job.sizes.natoms), nbf(job.sizes.nbf) {
    for (int op = 1; op <= job.basis_label_tables.nsymop; ++op)
      rotations.push_back(operation_rotations(job, op));
  }
  int count(int atom) const { return layout.counts[sz(atom - 1)]; }
  MatrixView block(std::span<double> a, int ia, int ib) const {
    return MatrixView(a.data(), sz(nbf), sz(nbf))
        .block(sz(layout.offsets[sz(ia - 1)]), sz(layout.offsets[sz(ib - 1)]), sz(count(ia)), sz(count(ib)));
  }
  /// out = R(op) F R(op)^T (or the ROTTAM form) for the block shape of pair (ia, ib).
  void rotate(int ia, int ib, ConstMatrixView F, MatrixView out, MatrixView work, int op, bool transposed) {
    ROTMAT(rotations[sz(op - 1)], layout.types[sz(ia - 1)], layout.types[sz(ib - 1)], F, out, work,
           transposed);
    ++rotation_count;
    rotated_elements += static_cast<long>(count(ia)) * count(ib);
  }
};

/// A scratch block of the largest pair.
struct Scratch {
  std::vector<double> storage;
  int ld;
  explicit Scratch(int largest)
      : storage(sz(std::max(largest, 1) * std::max(largest, 1))), ld(std::max(largest, 1)) {}
  MatrixView view(int rows, int columns) { return MatrixView(storage.data(), sz(rows), sz(columns), sz(ld)); }
};

void copy_block(ConstMatrixView from, MatrixView to, bool transposed) {
  for (std::size_t j = 0; j < to.columns(); ++j) {
    for (std::size_t i = 0; i < to.rows(); ++i) to(i, j) = transposed ? from(j, i) : from(i, j);
  }
}

/// The upper triangle of blocks becomes the transpose of the lower one.
void mirror_lower_blocks(FoldContext& context, std::span<double> a) {
  for (int ia = 1; ia <= context.natoms; ++ia) {
    for (int ib = 1; ib < ia; ++ib) copy_block(context.block(a, ia, ib), context.block(a, ib, ia), true);
  }
}

}  // namespace

void FOLDMAT(JobState& job, const ScfSymmetry& scf, int label, std::span<double> a) {
  TimePair clock = TIME1();
  const int print = job.print_levels[PrintLevel::folding];
  const int nfoldop = static_cast<int>(scf.ifoldop.size());
  if (print > 1) {
    out().list(" foldmat :", label, nfoldop);
    out().list(scf.ifoldop);
  }
  const int nbf = job.sizes.nbf;
  if (label >= 0) RDSTRIP(job, nbf, nbf, label, 0, a);
  FoldContext context(job);
  const int largest = context.layout.max_functions;
  Scratch sum(largest), image(largest), rotated(largest), work(largest);
  const auto& isympr = job.point_group_tables.isympr;
  const auto& iopspr = job.point_group_tables.iopspr;
  const auto& iopmap = job.symmetry_tables.iopmap;
  const auto& inverse = job.symmetry_group_tables.inverse_operation;
  const int nat = context.natoms;

  for (int ia = 1; ia <= nat; ++ia) {
    for (int ib = 1; ib <= nat; ++ib) {
      if (isympr(sz(ia), sz(ib)) < 0) continue;
      const int na = context.count(ia), nb = context.count(ib);
      if (print > 5) out().list(" Atom pair ia,ib", ia, ib, isympr(sz(ia), sz(ib)));
      MatrixView S = sum.view(na, nb), G = image.view(na, nb), T = rotated.view(na, nb),
                 W = work.view(na, nb);
      for (int j = 0; j < nb; ++j) {
        for (int i = 0; i < na; ++i) S(sz(i), sz(j)) = 0;
      }
      for (int op : scf.ifoldop) {
        const int g = inverse(sz(op));
        const int la = iopmap(sz(ia), sz(op)), lb = iopmap(sz(ib), sz(op));
        copy_block(context.block(a, la, lb), G, false);
        context.rotate(ia, ib, G, T, W, g, false);
        if (print > 5) {
          out().list(" Fold for atom pair la,lb,iop", la, lb, g);
          print_block(G);
          out().list(" Frot for atom pair la,lb,iop", la, lb, g);
          print_block(T);
        }
        for (int j = 0; j < nb; ++j) {
          for (int i = 0; i < na; ++i) S(sz(i), sz(j)) += T(sz(i), sz(j)) * (1.0 / nfoldop);
        }
      }
      if (print > 5) {
        out().list(" Fnew for atom pair ia,ib", ia, ib);
        print_block(S);
      }
      copy_block(S, context.block(a, ia, ib), false);
      if (print > 1) out().list(" foldmat Total sum F(a,b)", ia, ib, sum_of_squares(S));
      // Regenerate the other members of the class from the averaged representative.
      for (int la = 1; la <= nat; ++la) {
        for (int lb = 1; lb <= la; ++lb) {
          if (isympr(sz(la), sz(lb)) != -isympr(sz(ia), sz(ib))) continue;
          const int op = std::abs(iopspr(sz(la), sz(lb)));
          const int g = inverse(sz(op));
          context.rotate(ia, ib, S, T, W, g, false);
          const bool transposed = iopspr(sz(la), sz(lb)) < 0;
          copy_block(T, context.block(a, la, lb), transposed);
          if (print > 5) {
            out().list(" Ftrs la,lb,iop,itrs,iopspr ", la, lb, g, transposed ? -1 : 1,
                       iopspr(sz(la), sz(lb)));
            out().list(" naf(ia),naf(ib) ", na, nb);
            print_block(T);
          }
          if (print > 1)
            out().list(" foldmat Total sum F(a,b)", la, lb, sum_of_squares(context.block(a, la, lb)));
        }
      }
    }
  }
  mirror_lower_blocks(context, a);
  if (label >= 0) {
    int rows = nbf, columns = nbf;
    WRSTRIP(job, rows, columns, label, 0, a);
  }
  if (print > 1) {
    OUTPAIR(job, "foldmat   ", ConstMatrixView(a.data(), sz(nbf), sz(nbf)));
    out().list(" foldmat : call rotmat", context.rotation_count, " time ", context.rotated_elements);
    TIME2(clock, "foldmat   ");
  }
}

double SYMMAT(JobState& job, int label, int mode, std::span<double> a) {
  TimePair clock = TIME1();
  const int print = job.print_levels[PrintLevel::symmetry_repair];
  if (print > 1) out().list(" symmat :", label);
  const int nbf = job.sizes.nbf;
  if (label >= 0) RDSTRIP(job, nbf, nbf, label, 0, a);
  FoldContext context(job);
  const int largest = context.layout.max_functions;
  Scratch kept(largest), rotated(largest), work(largest);
  const auto& isympr = job.point_group_tables.isympr;
  const auto& iopspr = job.point_group_tables.iopspr;
  const auto& inverse = job.symmetry_group_tables.inverse_operation;
  const int nat = context.natoms;
  double total = 0;

  for (int ia = 1; ia <= nat; ++ia) {
    for (int ib = 1; ib <= nat; ++ib) {
      if (isympr(sz(ia), sz(ib)) < 0) continue;
      const int na = context.count(ia), nb = context.count(ib);
      if (print > 1) {
        out().list(" Atom pair ia,ib", ia, ib);
        out().list(na, nb, context.layout.offsets[sz(ia - 1)], context.layout.offsets[sz(ib - 1)]);
      }
      MatrixView S = kept.view(na, nb), T = rotated.view(na, nb), W = work.view(na, nb);
      copy_block(context.block(a, ia, ib), S, false);
      if (print > 2) {
        out().list(" F(ia,ib)ia,ib ");
        print_block(S);
      }
      for (int la = 1; la <= nat; ++la) {
        for (int lb = 1; lb <= la; ++lb) {
          if (isympr(sz(la), sz(lb)) != -isympr(sz(ia), sz(ib))) continue;
          const int op = std::abs(iopspr(sz(la), sz(lb)));
          if (mode == 0) {
            context.rotate(ia, ib, S, T, W, inverse(sz(op)), false);
          } else {
            context.rotate(ia, ib, S, T, W, op, true);
          }
          const bool transposed = iopspr(sz(la), sz(lb)) < 0;
          MatrixView target = context.block(a, la, lb);
          double change = 0;
          for (std::size_t j = 0; j < target.columns(); ++j) {
            for (std::size_t i = 0; i < target.rows(); ++i)
              change += std::abs((transposed ? T(j, i) : T(i, j)) - target(i, j));
          }
          copy_block(T, target, transposed);
          total += change;
          if (print > 1) out().list(" symmat Total sum F(a,b)", la, lb, change);
          if (print > 2) {
            out().list(" Ftrs la,lb,iop,itrs,iopspr ", la, lb, op, transposed ? -1 : 1,
                       iopspr(sz(la), sz(lb)));
            out().list(" naf(ia),naf(ib) ", na, nb);
            print_block(T);
          }
        }
      }
    }
  }
  mirror_lower_blocks(context, a);
  if (label >= 0) {
    int rows = nbf, columns = nbf;
    WRSTRIP(job, rows, columns, label, 0, a);
  }
  ConstMatrixView whole(a.data(), sz(nbf), sz(nbf));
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
