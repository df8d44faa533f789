#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "basis/block.hpp"
#include "integrals/ecp/ecp_tables.hpp"
#include "integrals/ecp/shell_pair.hpp"
#include "numerics/matrix_view.hpp"

namespace torvex {

struct EcpSystem;

/// The options of the separable form.
struct SeparableSettings {
  // IntOption::ecp_window_rule: 0 [0, 21], 1 the explicit window, 2 from the centre's exponents.
  int window_rule = 0;
  int inverse_option = 0;                  // IntOption::ecp_inverse: IdoInv when positive, else 1
  double window_low = 0, window_high = 0;  // RealOption::ecp_window_low, ecp_window_high
  int print_level = 0;                     // PrintLevel::ecp
  double norm_const =
      5.568327996831708;       // pi^(3/2), the overlap of two unit s Gaussians at unit total exponent
  std::vector<int> atom_kind;  // per atom, 0-based
  std::vector<int> kind_atom;  // per kind, the representative atom, 0-based
};

/// One set of primitive shells on one atom (the projector functions, or an atom's basis): per
/// shell its angular momentum, the number of the set's functions before it, exponent and coefficient.
struct FunctionSet {
  std::array<double, 3> position{};
  std::vector<int> l;
  std::vector<int> offset;
  std::vector<double> exponent;
  std::vector<double> coefficient;
  int function_count() const;
};

/// The projector basis of an ECP centre: one block per primitive shell.
struct ProjectorBasis {
  FunctionSet shells;
  std::vector<int> block_type;  // nblkfa
  std::vector<Block> blocks;    // views of the shells for the ECP integrals (valid while `shells` lives)
  void make_blocks();
};

/// The 56 candidate exponents, 14 per angular momentum l = 0..3.
std::span<const double, 56> projector_exponents();

/// GENSEPPOT: the window by `window_rule` (fatal " Illegal call to genseppot " otherwise), then GENSEPNX.
ProjectorBasis GENSEPPOT(const SeparableSettings& settings, const EcpCentreTerms& terms,
                         const std::array<double, 3>& position, int l);
/// GENSEPNX: one shell of coefficient 1 for every candidate exponent of angular momentum l inside [lo, hi],
/// then RENORMA.
ProjectorBasis GENSEPNX(const SeparableSettings& settings, const std::array<double, 3>& position, int l,
                        double lo, double hi);
/// RDSEPPOT: the projector shells of angular momentum l from the file `path` (lines "s|p|d|f exponent").
ProjectorBasis RDSEPPOT(const SeparableSettings& settings, const std::array<double, 3>& position, int l,
                        const std::string& path = "basis.seppot");
/// RENORMA: normalises every projector block; type 4 and types that are no shell stop the run.
void RENORMA(const SeparableSettings& settings, ProjectorBasis& basis, int atom);

/// SINTAB: S(i, j) = overlap of function i of set a with function j of set b (same function order
/// as the sets' offsets), components in the basis order times `norm`.
void SINTAB(const FunctionSet& a, const FunctionSet& b, double norm_const, std::span<const double, 20> norm,
            MatrixView S);
/// SMIXAB: as SINTAB for the basis of one atom against the projectors of a centre; result blocks
/// larger than ld1 x ld2 stop the run.
void SMIXAB(const FunctionSet& a, int ld1, const FunctionSet& b, int ld2, double norm_const,
            std::span<const double, 20> norm, MatrixView W);

/// GETYLMA: Y (n x m) takes the Cartesian projector functions to spherical ones (identity for s
/// and p); iw labels each spherical function's group. Returns m.
int GETYLMA(const EcpTables& tables, const ProjectorBasis& basis, std::span<const double, 20> norm,
            MatrixView Y, std::span<std::int32_t> iw, int print_level);
/// CANORTHA: Y := Y S^-1/2 within the groups of iw, so that Y^T S Y = 1; v the eigenvalues of S.
void CANORTHA(int n, int m, MatrixView S, MatrixView Y, std::span<double> v, std::span<const std::int32_t> iw,
              int print_level);
/// DIAGVAA: Y := Y times the eigenvectors of Y^T V Y, v their eigenvalues.
void DIAGVAA(int n, int m, MatrixView V, MatrixView Y, std::span<double> v, std::span<const std::int32_t> iw,
             int print_level);
/// VAAINV: v(i) := 1/v(i) for labelled functions with |v(i)| > 1e-7, else 0.
void VAAINV(int m, std::span<double> v, std::span<const std::int32_t> iw);
/// MULTECP: H += (B Y) D (B Y)^T, D the labelled v; mode 2 leaves the rows and columns of the
/// atom's own functions [first, first + count) as they were.
void MULTECP(int first, int count, int n, int m, int mode, MatrixView H, MatrixView B, ConstMatrixView Y,
             std::span<const double> v, std::span<const std::int32_t> iw, int print_level = 0);

/// CPSEPPOT: the projector basis of one atom copied to another position.
ProjectorBasis CPSEPPOT(const ProjectorBasis& from, const std::array<double, 3>& position);
/// COPYAB: B(first + i, p) := W(i, p), the overlaps of one atom's basis with the projectors.
void COPYAB(int first, int naf, int n, ConstMatrixView W, MatrixView B);

/// AAASHL: projector blocks b (rows) and b2 (columns) of the centre into V2, semilocal projector l.
void AAASHL(EcpShellPairs& pairs, const EcpAtom& centre, int b, int b2, MatrixView V2, int l);
/// ACASHL: basis block j of atom ka (rows) with projector block b of the centre (columns) into V3.
void ACASHL(EcpShellPairs& pairs, int ka, const EcpAtom& atom, int j, int centre, const EcpAtom& projectors,
            int b, MatrixView V3, int l);

/// GETECPAA: <p|U_l|q> over the centre's projector functions (l the projector's angular momentum).
void GETECPAA(const EcpTables& tables, const EcpCentreTerms& terms, const ProjectorBasis& basis,
              std::span<const double, 20> norm, int l, MatrixView V);
/// GETECPAC: <mu|U_l|p> between every basis function and the projector functions of the centre.
void GETECPAC(const EcpTables& tables, const EcpCentreTerms& terms, const EcpSystem& system, int centre,
              const ProjectorBasis& basis, int l, MatrixView B);

/// GETSEPPOT: adds the separable form of every ECP centre and projector to H.
void GETSEPPOT(const EcpTables& tables, const EcpSystem& system, int mode, MatrixView H);

}  // namespace torvex
