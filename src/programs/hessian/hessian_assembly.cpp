/*
 * Contracts derivative integrals with density matrices and adds the results to the atom-pair
 * blocks of the Hessian. The block tables are first converted to 0-based offsets; the assembly
 * routines then walk them, copy the matching pieces of the integral matrix X and the density D
 * into small dense blocks, and pass these to a kernel chosen by parent and derivative block type.
 * A kernel runs through a list of angular terms and yields nine sums, of which the upper ones are
 * added to H. Second derivatives on one centre and products of first derivatives on two centres
 * take separate paths that meet in add_block_sums.
 */
#include "programs/hessian/hessian_assembly.hpp"

#include <array>

#include "basis/basis_view.hpp"
#include "runtime/fatal.hpp"
#include "state/fixed_table.hpp"

namespace torvex {

namespace {

// Fixed gather space of one block pair: 15 x 15 is a g block against a d block, and every pair of
// first-derivative blocks (f against f) fits too.
struct GatherSpace {
  std::array<double, std::size_t{15} * 15> xb{};
  std::array<double, std::size_t{15} * 15> db{};
  // The view is packed at the front of the buffer with its own row count, so each call hands out
  // the same storage and the next gather overwrites the previous block.
  MatrixView x(int rows, int cols) { return {xb.data(), to_size(rows), to_size(cols)}; }
  MatrixView d(int rows, int cols) { return {db.data(), to_size(rows), to_size(cols)}; }
};

// Only an unknown parent type stops the run here, reported with the atom counted from 1; the
// dereference relies on fatal not returning. An unlisted block type gets the parent's last kernel
// instead.
const SecondDerivativeKernel& select_second(const char* routine, int A, int dtype, int ptype) {
  const SecondDerivativeKernel* k = second_derivative_kernel(ptype, dtype);
  if (k == nullptr) fatal(routine, A + 1, dtype, ptype);
  return *k;
}

const FirstDerivativeSide& select_side(const char* routine, int atom, int dtype, int ptype) {
  const FirstDerivativeSide* s = first_derivative_side(ptype, dtype);
  if (s == nullptr) fatal(routine, atom + 1, dtype, ptype);
  return *s;
}

// The blocks of one kind of one atom from the shell tables: blocks first..last.
std::vector<AssemblyBasis::DerivedBlock> first_derivative_blocks(const JobState& job, int atom) {
  const int a = atom + 1;
  std::vector<AssemblyBasis::DerivedBlock> out;
  const int base = job.basis_indices.nast1(to_size(a));
  // An atom's first-derivative blocks are numbered from just after nsbl up to nsbl1, so equal
  // values give an empty list. The tables count from 1: with base 5, a block starting at function
  // 8 gets offset 2 within the atom's set.
  for (int k = job.shell_table.nsbl(to_size(a)) + 1; k <= job.shell_table.nsbl1(to_size(a)); ++k)
    out.push_back({shell_entry(job.shell_table.nblkf, a, k),
                   shell_entry(job.shell_table.ifstrt, a, k) - 1 - base,
                   shell_entry(job.shell_table.mama, a, k) - 1});
  return out;
}

}  // namespace

AssemblyBasis assembly_basis(const JobState& job, const SecondDerivativeSet& set) {
  AssemblyBasis basis;
  basis.nbf = job.sizes.nbf;
  const BasisView view(job);
  for (int atom = 0; atom < job.sizes.natoms; ++atom) {
    AssemblyBasis::Atom a;
    a.offset = basis_function_offset(job, atom);
    for (const Block& b : view.blocks(atom)) a.basis.push_back({b.type, b.first_function});
    // An atom beyond the end of the second-derivative set keeps an empty list, and the loops over
    // its second-derivative blocks then do nothing.
    if (to_size(atom) < set.atoms.size()) {
      const SecondDerivativeAtom& s = set.atoms[to_size(atom)];
      // Here first_function counts from 1 over the whole set, so both 1 and the atom's offset are
      // taken off, whereas the basis blocks above keep their position in the whole basis.
      for (const SecondDerivativeBlock& b : s.blocks)
        a.second.push_back({b.type, b.first_function - 1 - s.offset, b.parent - 1});
    }
    a.first_derivative = first_derivative_blocks(job, atom);
    basis.atoms.push_back(std::move(a));
  }
  return basis;
}

// For A = 1, B = 2, u = 1, v = 2 this adds sums[7] to H(4, 8). Elements with u > v are left alone
// even when A and B differ, so a term is unfinished until it has been completed by symmetry.
void add_block_sums(MatrixView h, int A, int B, const BlockSums& sums, double sign) {
  for (int v = 0; v < 3; ++v)
    for (int u = 0; u <= v; ++u) h(to_size(3 * A + u), to_size(3 * B + v)) += sign * sums[to_size(u + 3 * v)];
}

// Each term is a dot product of one density row with one integral row over the n shared columns,
// scaled by the term's factor. For an s parent and a d block, the xy term has factor 1/sqrt(3) and
// goes to sums[3], since (u, v) = (0, 1). With n = 0 all sums are zero.
BlockSums second_derivative_sums(const SecondDerivativeKernel& kernel, int n, ConstMatrixView xb,
                                 ConstMatrixView db) {
  BlockSums sums{};
  for (const SecondDerivativeTerm& t : kernel.terms) {
    double s = 0.0;
    for (int m = 0; m < n; ++m) s += db(to_size(t.parent), to_size(m)) * xb(to_size(t.block), to_size(m));
    const auto& uv = direction_pairs[to_size(t.pair)];
    sums[to_size(uv[0] + 3 * uv[1])] += t.factor * s;
  }
  return sums;
}

BlockSums mixed_derivative_sums(const FirstDerivativeSide& side_a, const FirstDerivativeSide& side_b,
                                ConstMatrixView xb, ConstMatrixView db) {
  BlockSums sums{};
  for (const FirstDerivativeTerm& ta : side_a.terms)
    for (const FirstDerivativeTerm& tb : side_b.terms) {
      // Direction z on side A with x on side B would land at (2, 0), which add_block_sums does not
      // read; x on A with z on B goes to sums[6].
      if (ta.direction > tb.direction) continue;
      sums[to_size(ta.direction + 3 * tb.direction)] += ta.factor * tb.factor *
                                                        db(to_size(ta.parent), to_size(tb.parent)) *
                                                        xb(to_size(ta.block), to_size(tb.block));
    }
  return sums;
}

void add_second_derivative(const SecondDerivativeKernel& kernel, int A, int B, int n, MatrixView h,
                           ConstMatrixView xb, ConstMatrixView db) {
  add_block_sums(h, A, B, second_derivative_sums(kernel, n, xb, db));
}

void add_mixed_derivative(const FirstDerivativeSide& side_a, const FirstDerivativeSide& side_b, int A, int B,
                          MatrixView h, ConstMatrixView xb, ConstMatrixView db) {
  add_block_sums(h, A, B, mixed_derivative_sums(side_a, side_b, xb, db));
}

// Column m of both results belongs to the same basis function, which the kernels rely on. The
// column starts fb and ob are separate because X is indexed over the whole basis while D may hold
// only one atom's columns.
void MAPDEN(int nd, int np, int nb, int od, int op, int fb, int ob, ConstMatrixView x, ConstMatrixView d,
            MatrixView xb, MatrixView db) {
  for (int m = 0; m < nb; ++m) {
    for (int i = 0; i < nd; ++i) xb(to_size(i), to_size(m)) = x(to_size(od + i), to_size(fb + m));
    for (int i = 0; i < np; ++i) db(to_size(i), to_size(m)) = d(to_size(op + i), to_size(ob + m));
  }
}

// Serves a density whose columns are numbered like those of X, so one start fits both.
void MAPDENALL(int nd, int np, int nb, int od, int op, int fb, ConstMatrixView x, ConstMatrixView d,
               MatrixView xb, MatrixView db) {
  MAPDEN(nd, np, nb, od, op, fb, fb, x, d, xb, db);
}

// Takes the first n columns of both matrices, starting at column 0.
void MAPH0(int nd, int np, int n, int od, int op, ConstMatrixView x, ConstMatrixView d, MatrixView xw,
           MatrixView dw) {
  MAPDEN(nd, np, n, od, op, 0, 0, x, d, xw, dw);
}

void MAPDENA(int nr, int nc, int oi, int oj, ConstMatrixView d, MatrixView db) {
  for (int m = 0; m < nc; ++m)
    for (int i = 0; i < nr; ++i) db(to_size(i), to_size(m)) = d(to_size(oi + i), to_size(oj + m));
}

// Here both dimensions differ between the two results: X is gathered over derivative functions on
// either side, D over the parent functions, so each has its own sizes and offsets.
void MAPDENH0(int nax, int na, int nbx, int nb, int oax, int obx, int oa, int fb, ConstMatrixView x,
              ConstMatrixView d, MatrixView xb, MatrixView db) {
  for (int m = 0; m < nbx; ++m)
    for (int i = 0; i < nax; ++i) xb(to_size(i), to_size(m)) = x(to_size(oax + i), to_size(obx + m));
  MAPDENA(na, nb, oa, fb, d, db);
}

void PROJBAS(int n, ConstMatrixView db, std::span<double> s, MatrixView p) {
  for (int m = 0; m < n; ++m) {
    s[to_size(m)] = db(0, to_size(m));
    for (int j = 0; j < 3; ++j) p(to_size(j), to_size(m)) = db(to_size(j + 1), to_size(m));
  }
}

void PROJBASA(int n, ConstMatrixView db, std::span<double> s, MatrixView p) {
  PROJBAS(n, db, s, p);
}

// The counterpart of PROJBAS with the sp block on the column side: column 0 is s, columns 1 to 3
// are p.
void PROJBASB(int n, ConstMatrixView db, std::span<double> s, MatrixView p) {
  for (int i = 0; i < n; ++i) {
    s[to_size(i)] = db(to_size(i), 0);
    for (int j = 0; j < 3; ++j) p(to_size(i), to_size(j)) = db(to_size(i), to_size(j + 1));
  }
}

// PA repeats the other two results in one block: its column 0 equals PS and its columns 1 to 3
// equal PP.
void PROJBASAB1(ConstMatrixView db, MatrixView pp, std::span<double> ps, MatrixView pa) {
  for (int i = 0; i < 3; ++i) {
    ps[to_size(i)] = db(to_size(i + 1), 0);
    for (int j = 0; j < 3; ++j) pp(to_size(i), to_size(j)) = db(to_size(i + 1), to_size(j + 1));
    for (int j = 0; j < 4; ++j) pa(to_size(i), to_size(j)) = db(to_size(i + 1), to_size(j));
  }
}

// The returned value is also SA(0), and SA(1) to SA(3) repeat SP.
double PROJBASAB2(ConstMatrixView db, std::span<double> sp, std::span<double> sa) {
  for (int j = 0; j < 3; ++j) sp[to_size(j)] = db(0, to_size(j + 1));
  for (int j = 0; j < 4; ++j) sa[to_size(j)] = db(0, to_size(j));
  return db(0, 0);
}

namespace {

// GASSEM2ND and GASSEMAT: the same loop; the density columns of block b are B's own (pair block)
// or absolute (rows of A), and the result lands in block (A, B) or (A, A).
void second_derivative_pairs(const char* routine, const AssemblyBasis& basis, int A, int B, ConstMatrixView x,
                             ConstMatrixView d, bool rows_of_a, MatrixView h) {
  const AssemblyBasis::Atom& a = basis.atoms[to_size(A)];
  const AssemblyBasis::Atom& b = basis.atoms[to_size(B)];
  GatherSpace g;
  for (const AssemblyBasis::DerivedBlock& k : a.second) {
    const AssemblyBasis::BasisBlock& parent = a.basis[to_size(k.parent)];
    const SecondDerivativeKernel& kernel = select_second(routine, A, k.type, parent.type);
    // Density rows are counted within atom A in both uses, so the parent's place in the whole
    // basis is reduced by the atom's offset.
    const int op = parent.first - a.offset;
    for (const AssemblyBasis::BasisBlock& c : b.basis) {
      const int nb = c.type;
      const MatrixView xb = g.x(k.type, nb), db = g.d(parent.type, nb);
      // X is read at the absolute column in both cases. If B starts at function 10 and the block
      // at 12, the density column is 2 in a pair block but 12 in the rows of A.
      MAPDEN(k.type, parent.type, nb, k.first, op, c.first, rows_of_a ? c.first : c.first - b.offset, x, d,
             xb, db);
      add_second_derivative(kernel, A, rows_of_a ? A : B, nb, h, xb, db);
    }
  }
}

}  // namespace

void GASSEM2ND(const AssemblyBasis& basis, int A, int B, ConstMatrixView x, ConstMatrixView d, MatrixView h) {
  second_derivative_pairs(" bad input to gassem2nd: ", basis, A, B, x, d, false, h);
}

void GASSEMAT(const AssemblyBasis& basis, int A, int B, ConstMatrixView x, ConstMatrixView d, MatrixView h) {
  second_derivative_pairs(" bad input to gassemat: ", basis, A, B, x, d, true, h);
}

// The caller has already gathered the n columns; xb needs dtype rows and db ptype rows, in the
// component order of those block types.
void GASSADAT(int A, int dtype, int ptype, int n, ConstMatrixView xb, ConstMatrixView db, MatrixView h) {
  add_second_derivative(select_second(" bad input to gassadat: ", A, dtype, ptype), A, A, n, h, xb, db);
}

void GASSEMATA(const AssemblyBasis& basis, int A, ConstMatrixView x, ConstMatrixView d, MatrixView dw,
               MatrixView xw, MatrixView h) {
  const AssemblyBasis::Atom& a = basis.atoms[to_size(A)];
  const int nbf = basis.nbf;
  for (const AssemblyBasis::DerivedBlock& k : a.second) {
    const AssemblyBasis::BasisBlock& parent = a.basis[to_size(k.parent)];
    const SecondDerivativeKernel& kernel = select_second(" bad input to gassemata: ", A, k.type, parent.type);
    // Each pass reuses the top rows of the caller's space. MAPH0 fills the whole view, so nothing
    // left by an earlier block is read, but the space must have as many rows as the largest block.
    const MatrixView xk = xw.block(0, 0, to_size(k.type), to_size(nbf)),
                     dk = dw.block(0, 0, to_size(parent.type), to_size(nbf));
    MAPH0(k.type, parent.type, nbf, k.first, parent.first - a.offset, x, d, xk, dk);
    add_second_derivative(kernel, A, A, nbf, h, xk, dk);
  }
}

void GASSEMAB(const AssemblyBasis& basis, int A, int B, ConstMatrixView x, ConstMatrixView d, MatrixView h) {
  const AssemblyBasis::Atom& a = basis.atoms[to_size(A)];
  const AssemblyBasis::Atom& b = basis.atoms[to_size(B)];
  GatherSpace g;
  for (const AssemblyBasis::DerivedBlock& ka : a.first_derivative) {
    const AssemblyBasis::BasisBlock& pa = a.basis[to_size(ka.parent)];
    const FirstDerivativeSide& side_a = select_side(" bad input to gassemab: ", A, ka.type, pa.type);
    for (const AssemblyBasis::DerivedBlock& kb : b.first_derivative) {
      const AssemblyBasis::BasisBlock& pb = b.basis[to_size(kb.parent)];
      const FirstDerivativeSide& side_b = select_side(" bad input to gassemab: ", B, kb.type, pb.type);
      const MatrixView xb = g.x(ka.type, kb.type), db = g.d(pa.type, pb.type);
      // X is addressed within the derivative sets of both atoms, while D has rows relative to A
      // and absolute columns. An sp parent brings all four of its density rows or columns; with an
      // s derivative block the terms use only components 1 to 3.
      MAPDENH0(ka.type, pa.type, kb.type, pb.type, ka.first, kb.first, pa.first - a.offset, pb.first, x, d,
               xb, db);
      add_mixed_derivative(side_a, side_b, A, B, h, xb, db);
    }
  }
}

// Both sides are looked up again on each call, so the types must describe the gathered blocks: xb
// is dta x dtb and db is pta x ptb.
void GASSNAI(int A, int B, int dta, int dtb, int pta, int ptb, ConstMatrixView xb, ConstMatrixView db,
             MatrixView h) {
  const FirstDerivativeSide& side_a = select_side(" bad input to gassnai: ", A, dta, pta);
  const FirstDerivativeSide& side_b = select_side(" bad input to gassnai: ", B, dtb, ptb);
  add_mixed_derivative(side_a, side_b, A, B, h, xb, db);
}

}  // namespace torvex
