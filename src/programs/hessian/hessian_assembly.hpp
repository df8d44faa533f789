#pragma once

#include <array>
#include <vector>

#include "numerics/matrix_view.hpp"
#include "programs/hessian/derivative_rules.hpp"
#include "programs/hessian/second_derivative_set.hpp"
#include "state/job_state.hpp"

namespace torvex {

/// The blocks that the Hessian assembly walks, 0-based: per atom its first basis function, its
/// basis blocks (type, first function of the whole basis), the blocks of the second-derivative set
/// and of the first-derivative set (type, first function within the atom's set, parent basis block).
struct AssemblyBasis {
  struct BasisBlock {
    int type = 0;
    int first = 0;
  };
  struct DerivedBlock {
    int type = 0;
    int first = 0;
    int parent = 0;
  };
  struct Atom {
    int offset = 0;
    std::vector<BasisBlock> basis;
    std::vector<DerivedBlock> second;
    std::vector<DerivedBlock> first_derivative;
  };
  std::vector<Atom> atoms;
  int nbf = 0;
};

/// The tables of the job (basis and first-derivative set, after DERIV1) and the second-derivative set.
AssemblyBasis assembly_basis(const JobState& job, const SecondDerivativeSet& set);

// The kernels. H is the Hessian term (leading dimension 600); atoms are 0-based.

/// The six sums of one kernel call, element (u, v) at u + 3v (u <= v; the others stay 0).
using BlockSums = std::array<double, 9>;
/// Adds sign x sums to the upper elements of block (A, B).
void add_block_sums(MatrixView h, int A, int B, const BlockSums& sums, double sign = 1.0);
BlockSums second_derivative_sums(const SecondDerivativeKernel& kernel, int n, ConstMatrixView xb,
                                 ConstMatrixView db);
BlockSums mixed_derivative_sums(const FirstDerivativeSide& side_a, const FirstDerivativeSide& side_b,
                                ConstMatrixView xb, ConstMatrixView db);

/// A second-derivative kernel over n columns: H(3A+u, 3B+v) += sum_m sum_terms factor
/// DB(parent, m) XB(block, m) for the six (u, v). The member that writes block (A, A) is the
/// same call with B = A.
void add_second_derivative(const SecondDerivativeKernel& kernel, int A, int B, int n, MatrixView h,
                           ConstMatrixView xb, ConstMatrixView db);

/// A mixed kernel of one derivative-block pair: H(3A+u, 3B+v) += sum fA fB DB(kA, kB) XB(kA', kB')
/// over the terms of side A in direction u and of side B in direction v, u <= v. The kernel of
/// two sides is named by their block letters, FROM, their parent letters and 1 (DPFROMPS1).
void add_mixed_derivative(const FirstDerivativeSide& side_a, const FirstDerivativeSide& side_b, int A, int B,
                          MatrixView h, ConstMatrixView xb, ConstMatrixView db);

// Gatherers and sp splitters (0-based offsets; blocks column-major with their own row count).
void MAPDEN(int nd, int np, int nb, int od, int op, int fb, int ob, ConstMatrixView x, ConstMatrixView d,
            MatrixView xb, MatrixView db);
void MAPDENALL(int nd, int np, int nb, int od, int op, int fb, ConstMatrixView x, ConstMatrixView d,
               MatrixView xb, MatrixView db);
void MAPH0(int nd, int np, int n, int od, int op, ConstMatrixView x, ConstMatrixView d, MatrixView xw,
           MatrixView dw);
void MAPDENA(int nr, int nc, int oi, int oj, ConstMatrixView d, MatrixView db);
void MAPDENH0(int nax, int na, int nbx, int nb, int oax, int obx, int oa, int fb, ConstMatrixView x,
              ConstMatrixView d, MatrixView xb, MatrixView db);
/// PROJBAS (= PROJBASA): rows of a 4 x n sp block into its s row S (n) and p rows P (3 x n).
void PROJBAS(int n, ConstMatrixView db, std::span<double> s, MatrixView p);
void PROJBASA(int n, ConstMatrixView db, std::span<double> s, MatrixView p);
/// PROJBASB: columns of an n x 4 block into its s column S (n) and p columns P (n x 3).
void PROJBASB(int n, ConstMatrixView db, std::span<double> s, MatrixView p);
/// PROJBASAB1: the p rows of a 4 x 4 sp-sp block: PP (3 x 3), PS (3), PA (3 x 4).
void PROJBASAB1(ConstMatrixView db, MatrixView pp, std::span<double> ps, MatrixView pa);
/// PROJBASAB2: its s row: SP (3) and SA (4); returns SS.
double PROJBASAB2(ConstMatrixView db, std::span<double> sp, std::span<double> sa);

/// GASSEM2ND: block (A, B), A != B, from X (A's second-derivative functions x nbf, ld M2) and the
/// density pair block D (A's x B's basis functions, ld Mb). Fatal for a parent other than s, p, sp, d.
void GASSEM2ND(const AssemblyBasis& basis, int A, int B, ConstMatrixView x, ConstMatrixView d, MatrixView h);
/// GASSEMAT: block (A, A) from the columns of B's basis functions of X and of the density rows D of A
/// (A's basis functions x nbf).
void GASSEMAT(const AssemblyBasis& basis, int A, int B, ConstMatrixView x, ConstMatrixView d, MatrixView h);
/// GASSADAT: one gathered block pair into block (A, A).
void GASSADAT(int A, int dtype, int ptype, int n, ConstMatrixView xb, ConstMatrixView db, MatrixView h);
/// GASSEMATA: block (A, A) from all nbf columns at once: X as for GASSEMAT, D the density rows of
/// A; xw (15 x nbf) and dw (6 x nbf) are the caller's gather space.
void GASSEMATA(const AssemblyBasis& basis, int A, ConstMatrixView x, ConstMatrixView d, MatrixView dw,
               MatrixView xw, MatrixView h);
/// GASSEMAB: block (A, B) from X (A's x B's first-derivative functions, ld Md) and the density rows
/// D of A; A = B gives the upper elements of the diagonal block.
void GASSEMAB(const AssemblyBasis& basis, int A, int B, ConstMatrixView x, ConstMatrixView d, MatrixView h);
/// GASSNAI: one gathered derivative-block pair (types dt, parents pt) into block (A, B).
void GASSNAI(int A, int B, int dta, int dtb, int pta, int ptb, ConstMatrixView xb, ConstMatrixView db,
             MatrixView h);

}  // namespace torvex
