/*
 * Averages a packed symmetric matrix of atom-pair blocks over the folding operations, and carries
 * a rectangular right-hand side from each atom to its image under one operation. FOLDRWR visits
 * the representative atom pairs: each block is gathered from its images, rotated back, averaged
 * and stored, and the rest of the class is then regenerated from that average. P is changed in
 * place, so the average must be finished before any block of its class is overwritten. SYMRHS
 * takes the other path, copying an atom's rows, rotating them with ROTRHS and comparing them with
 * the rows at the image atom. Both paths take shell rotations from rwr_rotations and atom offsets
 * from RwrAtomTables.
 */
#include "symmetry/rwr_folding.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "numerics/blas.hpp"
#include "runtime/fatal.hpp"
#include "runtime/output.hpp"
#include "state/fixed_table.hpp"
#include "symmetry/block_traces.hpp"

namespace torvex {

namespace {

/// Position of element (r, c) of a packed lower triangle, 0-based storage of 1-based indices.
std::size_t packed(int r, int c) {
  // Rows lie one after another, so row r starts at r(r-1)/2: packed(3, 1) is 3 and packed(3, 2) is
  // 4.
  return to_size(packed_pair(r, c) - 1);
}

/// The shell rotations of one atom's RwR shells.
std::vector<ShellBlockRotation> atom_shells(const RwrRotations& rotations, const RwrAtomTables& tables,
                                            int atom) {
  // The entries point into the tables of rotations, which must outlive the returned vector.
  std::vector<ShellBlockRotation> shells;
  shells.reserve(to_size(tables.ncrwr[to_size(atom)]));
  // iasrwr counts the shells that precede the atom, while ll is indexed from 1, hence the + 1.
  const int first = tables.iasrwr[to_size(atom)] + 1;
  for (int s = first; s < first + tables.ncrwr[to_size(atom)]; ++s)
    shells.push_back(rotations.shell(tables.ll[to_size(s)]));
  return shells;
}

// The number of functions the shell codes add up to. Callers compare it with nafrwr before they
// trust the block dimensions.
int shell_rows(const RwrRotations& rotations, const RwrAtomTables& tables, int atom) {
  int total = 0;
  for (const ShellBlockRotation& shell : atom_shells(rotations, tables, atom)) total += shell.n;
  return total;
}

}  // namespace

// Returns matrix, size and leading dimension for one shell code; a null matrix means that the
// shell is copied. The code must have been among those given to rwr_rotations, because other
// tables are empty.
ShellBlockRotation RwrRotations::shell(int ll) const {
  const int t = std::abs(ll);
  // Positive codes have the Cartesian size, the others 2|ll| - 1: -3 gives 5 and -4 gives 7. Code
  // 0 gives -1, which is clamped to an empty shell below. The min keeps the index inside the
  // array, as codes above 9 are sorted out only afterwards.
  const int m = ll >= 1 ? cartesian[to_size(std::min(t, 9))] : -2 * ll - 1;
  // s shells, and the codes no shell list admits, are copied.
  if (ll == 1 || ll == 0 || ll == -1 || ll == -2 || t > 9) return {nullptr, std::max(m, 0), std::max(m, 0)};
  const auto& table = ll > 0 ? ao[to_size(t)] : sh[to_size(t)];
  // A solid-harmonic matrix fills only part of its table: for ll = -3, n is 5 but the leading
  // dimension remains cartesian[3], the size the table was allocated with.
  return {table.data(), m, cartesian[to_size(t)]};
}

// Fetches the rotations of operation iop just for the shell codes that occur; the sizes in
// cartesian are set for all of 1 to 9.
RwrRotations rwr_rotations(const JobState& job, int iop, std::span<const int> codes) {
  RwrRotations rotations;
  for (int t = 1; t <= 9; ++t)
    rotations.cartesian[to_size(t)] = job.shell_size_tables.component_count(to_size(t));
  for (int ll : codes) {
    const int t = std::abs(ll);
    // These are the codes for which shell() returns a null matrix, apart from code 1, which t < 2
    // covers too. The two conditions must stay in step, or shell() would hand out an empty table.
    if (t < 2 || t > 9 || (ll < 0 && t < 3)) continue;
    auto& table = ll > 0 ? rotations.ao[to_size(t)] : rotations.sh[to_size(t)];
    // A code that occurs in several shells is fetched once.
    if (!table.empty()) continue;
    const int c = rotations.cartesian[to_size(t)];
    table.assign(to_size(c * c), 0.0);
    GETROT(job, ll > 0 ? "ao" : "sh", MatrixView(table.data(), to_size(c), to_size(c)), iop, t, 1);
  }
  return rotations;
}

// Moves block (la, lb) between P and B: a negative dir reads P into B, any other dir writes B into
// P. nastrw is the number of functions before the atom, so oa + i is a 1-based matrix index.
void EXCHRWR(std::span<double> P, const RwrAtomTables& tables, MatrixView B, int dir, int la, int lb) {
  const int na = tables.nafrwr[to_size(la)], nb = tables.nafrwr[to_size(lb)];
  const int oa = tables.nastrw[to_size(la)], ob = tables.nastrw[to_size(lb)];
  for (int i = 1; i <= na; ++i) {
    // A diagonal block has just its lower triangle in P. With na = 3, six elements are visited;
    // reading mirrors them into the full square, which the rotation needs, and writing ignores the
    // upper half of B.
    const int last = la == lb ? i : nb;
    for (int k = 1; k <= last; ++k) {
      // Below the diagonal the block is stored as it is, above it as its mirror.
      double& stored = P[packed(oa + i, ob + k)];
      if (dir < 0) {
        B(to_size(i - 1), to_size(k - 1)) = stored;
        if (la == lb) B(to_size(k - 1), to_size(i - 1)) = stored;
      } else {
        stored = B(to_size(i - 1), to_size(k - 1));
      }
    }
  }
}

void ROTRWR(const RwrRotations& rotations, const RwrAtomTables& tables, int ia, int ib, ConstMatrixView F,
            MatrixView Fout, MatrixView W) {
  // The shell sizes must add up to the block dimension, since the rotation walks the block shell
  // by shell and would otherwise leave the na by nb views.
  if (const int rows = shell_rows(rotations, tables, ia); rows != tables.nafrwr[to_size(ia)]) {
    GIVEUP();
    out().list(" A:fatal error in rotrwr  ");
    out().list("  ifn  <>  nafrwr(ia) ", rows, tables.nafrwr[to_size(ia)], ia);
    SPLAT();
  }
  if (const int columns = shell_rows(rotations, tables, ib); columns != tables.nafrwr[to_size(ib)]) {
    GIVEUP();
    out().list(" B:fatal error in rotrwr  ");
    out().list("  ifn  <>  nafrwr(ib) ", columns, tables.nafrwr[to_size(ib)], ib);
    SPLAT();
  }
  const auto na = to_size(tables.nafrwr[to_size(ia)]), nb = to_size(tables.nafrwr[to_size(ib)]);
  rotate_shell_blocks(atom_shells(rotations, tables, ia), atom_shells(rotations, tables, ib),
                      F.block(0, 0, na, nb), Fout.block(0, 0, na, nb), W.block(0, 0, na, nb), false);
}

namespace {

/// What one fold works with: the job's pair and operation tables, every operation's rotations, the
/// four dense block buffers and the counters of the closing print.
class RwrFold {
 public:
  // Keeps references to job, scf and tables and a view of P, so all of them must outlive the
  // object.
  RwrFold(const JobState& job, const ScfSymmetry& scf, const RwrAtomTables& tables, std::span<double> P)
      : job_(job), scf_(scf), tables_(tables), P_(P), print_(job.print_levels[PrintLevel::rwr_folding]) {
    // Slot 0 of ll is unused, as is slot 0 of rotations_, which is indexed by the 1-based
    // operation.
    const std::vector<int> codes(tables.ll.begin() + 1, tables.ll.end());
    rotations_.resize(to_size(job.basis_label_tables.nsymop + 1));
    for (int op = 1; op <= job.basis_label_tables.nsymop; ++op)
      rotations_[to_size(op)] = rwr_rotations(job, op, codes);
    // At least 1, so the buffers exist even when no atom has functions. They are square so that a
    // transposed block fits as well.
    ld_ = to_size(std::max(tables.mxnafd, 1));
    for (auto& b : buffers_) b.assign(ld_ * ld_, 0.0);
  }

  /// Block (ia, ib) of a representative pair := the average over the folding operations g of
  /// R(g^-1) P(g ia, g ib) R(g^-1)^T; left in S.
  void average_images(int ia, int ib) {
    const int na = count(ia), nb = count(ib);
    MatrixView G = view(gathered), Fout = view(rotated), S = view(sum);
    std::fill(buffers_[sum].begin(), buffers_[sum].end(), 0.0);
    const auto nfoldop = static_cast<double>(scf_.ifoldop.size());
    for (int op : scf_.ifoldop) {
      // The operation takes (ia, ib) to (la, lb), so its inverse brings the image block back. The
      // rotation uses the shells of ia and ib, which relies on image atoms having the same shell
      // list.
      const int back = job_.symmetry_group_tables.inverse_operation(to_size(op));
      const int la = job_.symmetry_tables.iopmap(to_size(ia), to_size(op)),
                lb = job_.symmetry_tables.iopmap(to_size(ib), to_size(op));
      if (print_ > 5) out().list(" nop,la,lb", op, la, lb);
      EXCHRWR(P_, tables_, G, -1, la, lb);
      rotate(ia, ib, G, back);
      if (print_ > 5) {
        out().list(" Fold for atom pair la,lb,iop", la, lb, back);
        print_block(G.block(0, 0, to_size(na), to_size(nb)));
        out().list(" Frot for atom pair la,lb,iop", la, lb, back);
        print_block(Fout.block(0, 0, to_size(na), to_size(nb)));
      }
      // Each image enters with weight 1/nfoldop, a quarter for four operations. With an empty
      // ifoldop the sum stays zero and zeros would be stored, so the list needs at least one
      // operation.
      for (int k = 0; k < nb; ++k)
        for (int i = 0; i < na; ++i) S(to_size(i), to_size(k)) += Fout(to_size(i), to_size(k)) / nfoldop;
    }
    // Stored only after the loop, so every image is read before this call changes P, also when an
    // operation maps the pair onto itself.
    EXCHRWR(P_, tables_, S, 1, ia, ib);
    if (print_ > 5) {
      out().list(" Fnew for atom pair ia,ib", ia, ib);
      print_block(S.block(0, 0, to_size(na), to_size(nb)));
    }
    if (print_ > 1)
      out().list(" foldrwr Total sum F(a,b)", ia, ib,
                 sum_of_squares(S.block(0, 0, to_size(na), to_size(nb))));
  }

  /// Every other block (la, lb), la >= lb, of the class of (ia, ib) := the averaged block rotated by
  /// the pair's operation, transposed where the class reaches it through (lb, la).
  void regenerate_class(int ia, int ib) {
    const int na = count(ia), nb = count(ib);
    MatrixView Fout = view(rotated), W = view(work), S = view(sum);
    for_each_class_member(job_, ia, ib, [&](int la, int lb, int iopspr) {
      // The sign of iopspr carries the transposition, so only its magnitude is an operation
      // number.
      const int back = job_.symmetry_group_tables.inverse_operation(to_size(std::abs(iopspr)));
      rotate(ia, ib, S, back);
      const bool transposed = iopspr < 0;
      for (int k = 0; k < nb; ++k)
        for (int i = 0; i < na; ++i)
          (transposed ? W(to_size(k), to_size(i)) : W(to_size(i), to_size(k))) = Fout(to_size(i), to_size(k));
      // The shape follows the member, not the representative: if ia has 3 functions, ib has 5 and
      // iopspr is negative, Fout is 3 by 5 and this block is 5 by 3.
      const MatrixView block = W.block(0, 0, to_size(count(la)), to_size(count(lb)));
      if (print_ > 5) {
        out().list(" Ftrs la,lb,iop,itrs,iopspr ", la, lb, back, transposed ? -1 : 1, iopspr);
        out().list(" nafrwr(ia),nafrwr(ib) ", na, nb);
        print_block(block);
      }
      EXCHRWR(P_, tables_, W, 1, la, lb);
      if (print_ > 1) out().list(" foldrwr Total sum F(a,b)", la, lb, sum_of_squares(block));
    });
  }

  int count(int atom) const { return tables_.nafrwr[to_size(atom)]; }
  int print_level() const { return print_; }
  int rotated_blocks() const { return rotated_blocks_; }
  int rotated_elements() const { return rotated_elements_; }

 private:
  // Indices into buffers_. rotate() overwrites work and rotated, so neither may hold its input.
  // sum carries the average from average_images to regenerate_class and must survive in between.
  enum Buffer { work, rotated, gathered, sum };

  MatrixView view(Buffer b) { return MatrixView(buffers_[b].data(), ld_, ld_); }
  // Fout = R F R^T for the block shape of (ia, ib) under operation op.
  void rotate(int ia, int ib, ConstMatrixView F, int op) {
    ROTRWR(rotations_[to_size(op)], tables_, ia, ib, F, view(rotated), view(work));
    ++rotated_blocks_;
    rotated_elements_ += count(ia) * count(ib);
  }

  const JobState& job_;
  const ScfSymmetry& scf_;
  const RwrAtomTables& tables_;
  std::span<double> P_;
  int print_ = 0;
  std::vector<RwrRotations> rotations_;  // [op]
  std::size_t ld_ = 1;
  std::array<std::vector<double>, 4> buffers_;
  int rotated_blocks_ = 0;
  int rotated_elements_ = 0;
};

// Sums the n(n+1)/2 stored elements, 6 for n = 3, so an off-diagonal element counts once and the
// result is not the full matrix's sum of squares.
double packed_sum_of_squares(std::span<const double> P, int n) {
  double s = 0;
  for (std::size_t i = 0; i < to_size(n) * to_size(n + 1) / 2; ++i) s += P[i] * P[i];
  return s;
}

// The first 40 rows of the folded matrix and the sum of squares of all.
void print_folded_rows(std::span<const double> P, int n) {
  for (int r = 1; r <= std::min(n, 40); ++r)
    out().format("(' fold rwrsym ',I5,/,(8F10.5))", r, P.subspan(packed(r, 1), to_size(r)));
  out().list(" Total Sum RWRSYM^2 fold ", packed_sum_of_squares(P, n));
}

}  // namespace

void FOLDRWR(const JobState& job, const ScfSymmetry& scf, const RwrAtomTables& tables, std::span<double> P,
             int n) {
  RwrFold fold(job, scf, tables, P);
  if (fold.print_level() > 1) out().list(" foldrwr :", n, static_cast<int>(scf.ifoldop.size()));
  if (job.print_levels[PrintLevel::rwr_sum_of_squares] >= 2)
    out().list(" foldrwr: sum of squares of RwR elements: ", n, packed_sum_of_squares(P, n));
  const int nat = job.sizes.natoms;
  for (int ia = 1; ia <= nat; ++ia) {
    for (int ib = 1; ib <= nat; ++ib) {
      const int cls = job.point_group_tables.isympr(to_size(ia), to_size(ib));
      // A negative isympr marks a pair that is not a representative; its block is written when its
      // class is regenerated. Atoms without functions have no block.
      if (fold.count(ia) == 0 || fold.count(ib) == 0 || cls < 0) continue;
      if (fold.print_level() > 5) out().list(" Atom pair ia,ib", ia, ib, cls, fold.count(ia), fold.count(ib));
      // The order is fixed: regenerate_class reads the average that average_images leaves in the
      // sum buffer.
      fold.average_images(ia, ib);
      fold.regenerate_class(ia, ib);
    }
  }
  // The figure printed after "time" is the number of rotated block elements, not a duration.
  if (fold.print_level() > 1)
    out().list(" foldrwr : call rotrwr", fold.rotated_blocks(), " time ", fold.rotated_elements());
  if (job.print_levels[PrintLevel::rwr_fold_rows] > 1) print_folded_rows(P, n);
}

// Transforms the rows of A by atom ic's shells and the columns by the shells in ltyib. The result
// replaces A, and B holds the intermediate product, so the two must not overlap.
void ROTRHS(const JobState& job, const RwrAtomTables& tables, int ic, std::span<const int> ltyib,
            MatrixView A, MatrixView B, int iop) {
  const int back = job.symmetry_group_tables.inverse_operation(to_size(iop));
  const int na = tables.nafrwr[to_size(ic)];
  const int numj = static_cast<int>(A.columns());
  const int lda = static_cast<int>(A.leading_dimension()), ldb = static_cast<int>(B.leading_dimension());

  // Rows: B = M^T A shell by shell, M the shell's matrix under the inverse operation.
  std::vector<int> codes;
  for (int s = tables.iasrwr[to_size(ic)] + 1; s <= tables.iasrwr[to_size(ic)] + tables.ncrwr[to_size(ic)];
       ++s)
    codes.push_back(tables.ll[to_size(s)]);
  const RwrRotations rows_rotation = rwr_rotations(job, back, codes);
  int r = 0;
  for (int ll : codes) {
    const ShellBlockRotation shell = rows_rotation.shell(ll);
    // Stops before a shell would run past the atom's rows; the check after the loop then reports
    // the mismatch.
    if (r + shell.n > na) break;
    if (shell.matrix == nullptr) {
      for (int i = r; i < r + shell.n; ++i) {
        for (int j = 0; j < numj; ++j) B(to_size(i), to_size(j)) = A(to_size(i), to_size(j));
      }
    } else {
      SGEMM('t', 'n', shell.n, numj, shell.n, 1.0, shell.matrix, shell.ld, &A(to_size(r), 0), lda, 0.0,
            &B(to_size(r), 0), ldb);
    }
    r += shell.n;
  }
  // The recount by shell_rows is needed as well: with na = 4 and shells of 1, 3 and 6 functions
  // the loop stops at r = 4, which equals na, while the shells add up to 10.
  if (r != na || static_cast<int>(codes.size()) != tables.ncrwr[to_size(ic)] ||
      shell_rows(rows_rotation, tables, ic) != na) {
    GIVEUP();
    out().list(" fatal error in rotrhs  ");
    out().list("  ifn  <>  nafrwr(ic) ", shell_rows(rows_rotation, tables, ic), na, ic);
    SPLAT();
  }

  // Columns: A = B M^T over the right-hand side's shells, M the Cartesian matrix under iop.
  const std::vector<int> types(ltyib.begin(), ltyib.end());
  const RwrRotations column_rotation = rwr_rotations(job, iop, types);
  int columns = 0;
  // Columns are Cartesian, and codes outside 1 to 5 count as nothing, so ltyib must hold codes
  // from 1 to 5 whose sizes add up to numj.
  for (int t : types) columns += t >= 1 && t <= 5 ? column_rotation.cartesian[to_size(t)] : 0;
  if (columns != numj) {
    GIVEUP();
    out().list(" C:fatal error in rotrwr  ");
    out().list("  ifn  <>  numj ", columns, numj);
    SPLAT();
  }
  int c = 0;
  for (int t : types) {
    const ShellBlockRotation shell = column_rotation.shell(t);
    if (shell.matrix == nullptr) {
      for (int j = c; j < c + shell.n; ++j) {
        for (int i = 0; i < na; ++i) A(to_size(i), to_size(j)) = B(to_size(i), to_size(j));
      }
    } else {
      SGEMM('n', 't', na, shell.n, shell.n, 1.0, &B(0, to_size(c)), ldb, shell.matrix, shell.ld, 0.0,
            &A(0, to_size(c)), lda);
    }
    c += shell.n;
  }
}

// Returns the summed squared difference between the rotated rows and those A already has at the
// image atoms; it is zero when A is unchanged by the operation. A is only read, and mrwr is only
// printed.
double SYMRHS(JobState& job, int nrwr, int mrwr, int iop, const RwrAtomTables& target,
              const RwrAtomTables& current, std::span<const int> ltyib, ConstMatrixView A, MatrixView B) {
  const int nat = job.sizes.natoms;
  const int numj = static_cast<int>(A.columns()), numx = static_cast<int>(B.columns());
  const int ntnc = static_cast<int>(A.rows()), nt = static_cast<int>(B.rows());
  const int mxnafd = current.mxnafd;
  const int p43 = job.print_levels[PrintLevel::rwr_right_hand_side];
  // Below 8 the differences are still computed, but B is left as it was, and the printed s2 then
  // describes its earlier contents.
  const bool store = job.symmetry_control.isymm >= 8;
  if (p43 > 1)
    out().format("(A,16I5)", " symrhs nrwr,mrwr,iop,numj ", std::vector<int>{nrwr, mrwr, iop, numj});
  const auto ldc = to_size(std::max(mxnafd, 1));
  std::vector<double> c(ldc * to_size(std::max(numj, 1))), d(c.size());
  MatrixView C(c.data(), ldc, to_size(numj)), D(d.data(), ldc, to_size(numj));
  double total = 0;

  for (int ic = 1; ic <= nat; ++ic) {
    const int na = current.nafrwr[to_size(ic)];
    if (na == 0) continue;
    // C and D have mxnafd rows, and B must have a column for each column of A.
    if (numj > numx || na > mxnafd) {
      GIVEUP();
      out().list("SYMRHS: nafrwr(ic),mxnafd ", na, mxnafd);
      out().list("SYMRHS: numj,numx ", numj, numx);
      SPLAT();
    }
    const int first = current.nastrw[to_size(ic)];
    if (first + na > ntnc) fatal("SYMRHS: i1,ntnc ", first + na, ntnc);
    double s1 = 0;
    for (int j = 0; j < numj; ++j) {
      for (int i = 0; i < na; ++i) {
        // Works on a copy because ROTRHS overwrites its argument, while A's original rows are
        // still needed for later comparisons.
        C(to_size(i), to_size(j)) = A(to_size(first + i), to_size(j));
        s1 += C(to_size(i), to_size(j)) * C(to_size(i), to_size(j));
      }
    }
    ROTRHS(job, current, ic, ltyib, C.block(0, 0, to_size(na), to_size(numj)),
           D.block(0, 0, to_size(na), to_size(numj)), iop);

    // Row ranges at the image atom come from target, those at ic from current, as the two may
    // differ in size.
    const int id = job.symmetry_tables.iopmap(to_size(ic), to_size(iop));
    const int nafd = target.nafrwr[to_size(id)], offd = target.nastrw[to_size(id)];
    if (offd + nafd > nt) fatal("SYMRHS: i1,nt ", offd + nafd, nt);
    // The image rows are also read from A, so they must fit there too. The target atom may have
    // fewer functions than ic, in which case only the first nafd rotated rows are used, but not
    // more.
    if (offd + nafd > ntnc || nafd > na) fatal("SYMRHS: i1,ntnc ", offd + nafd, ntnc);
    if (p43 > 1) out().format("(A,3I5,2F20.7)", " symrhs nrwr,ic,id ", nrwr, ic, id, s1, 0.0);
    double diff = 0, s2 = 0;
    for (int j = 0; j < numj; ++j) {
      for (int i = 0; i < nafd; ++i) {
        const double delta = A(to_size(offd + i), to_size(j)) - C(to_size(i), to_size(j));
        diff += delta * delta;
        if (store) B(to_size(offd + i), to_size(j)) = C(to_size(i), to_size(j));
        s2 += B(to_size(offd + i), to_size(j)) * B(to_size(offd + i), to_size(j));
      }
    }
    total += diff;
    if (p43 > 1) out().format("(A,3I5,2F20.7)", " symrhs nrwr,ic,id ", nrwr, ic, id, diff, s2);
    if (p43 > 5) {
      for (int i = 0; i < nafd; ++i) {
        std::vector<double> row(to_size(numj));
        for (int j = 0; j < numj; ++j) row[to_size(j)] = C(to_size(i), to_size(j));
        out().format("(' a ',5E15.7)", row);
      }
    }
  }
  return total;
}

}  // namespace torvex
