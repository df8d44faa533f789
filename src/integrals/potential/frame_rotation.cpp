/*
 * Carries blocks of shell components between an atom pair's bond frame and the molecular frame,
 * and builds the matrices this needs. SETPROT1 turns the bond vector into the 3 x 3 matrix R, and
 * SETDROT1, SETFROT1 and SETGROT1 derive the larger matrices from that same R. The rotation
 * routines read such matrices from a PairRotation, lay out the one for the block type as a dense
 * square matrix, and apply it by BLAS products. Nothing is kept between calls.
 */
#include "integrals/potential/frame_rotation.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "basis/shell_rotation.hpp"
#include "numerics/blas.hpp"
#include "runtime/fatal.hpp"

namespace torvex {

namespace {

/// T of one block type as an explicit n x n matrix (leading dimension n).
struct BlockTransform {
  int n = 0;
  // Sized for the largest type, 15 x 15 = 225; smaller types use the first n * n entries. The zero
  // fill matters for sp, whose first row and column are not written beyond the leading 1.
  std::array<double, 225> t{};
  const double* data() const { return t.data(); }
};

/// The transform of block type `type`; any other type ends the run with `text` and the type,
/// on standard output.
BlockTransform block_transform(int type, const PairRotation& rotation, std::string_view text) {
  BlockTransform b;
  b.n = type;
  switch (type) {
    case 1:
      b.t[0] = 1.0;
      break;
    case 3:
      std::copy(rotation.p.begin(), rotation.p.end(), b.t.begin());
      break;
    case 4:
      b.t[0] = 1.0;
      // R moves one row and one column down in a 4 x 4 matrix stored by columns: for r = 2, c = 1,
      // p[5] goes to t[11].
      for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r) b.t[(r + 1) + 4 * (c + 1)] = rotation.p[r + 3 * c];
      break;
    case 6:
      std::copy(rotation.d.begin(), rotation.d.end(), b.t.begin());
      break;
    case 10:
      std::copy(rotation.f.begin(), rotation.f.end(), b.t.begin());
      break;
    case 15:
      std::copy(rotation.g.begin(), rotation.g.end(), b.t.begin());
      break;
    default:
      GIVEUP();
      unit(6).list(text, type);
      SPLAT();
  }
  return b;
}

// The same direction needs opposite transpose flags in the two helpers, since `rotate_block` has
// its first T on the left and `rotate_rows` has T on the right.
enum class Toward { molecular, bond };

/// DF2MFBL and MF2DFBL: a := op(Ti) a op(Tj)^T with op(T) = T^T toward the molecular frame and
/// T toward the bond frame.
void rotate_block(int mi, int mj, std::span<double> a, const PairRotation& rotation, Toward toward,
                  std::string_view routine) {
  const std::string_view mi_text = routine == "df2mfbl" ? " bad angular momentum in df2mfbl, mi= "
                                                        : " bad angular momentum in mf2dfbl, mi= ";
  const std::string_view mj_text = routine == "df2mfbl" ? " bad angular momentum in df2mfbl, mj= "
                                                        : " bad angular momentum in mf2dfbl, mj= ";
  const BlockTransform ti = block_transform(mi, rotation, mi_text);
  const BlockTransform tj = block_transform(mj, rotation, mj_text);
  std::array<double, 225> scratch{};
  const bool to_molecular = toward == Toward::molecular;
  // SGEMM may not write over its inputs, so the left product goes to scratch and only the second
  // product writes back to `a`.
  SGEMM(to_molecular ? 't' : 'n', 'n', mi, mj, mi, 1.0, ti.data(), mi, a.data(), mi, 0.0, scratch.data(), mi);
  // The flag is the reverse of the left one: toward the molecular frame op(Tj)^T is (Tj^T)^T = Tj.
  SGEMM('n', to_molecular ? 'n' : 't', mi, mj, mj, 1.0, scratch.data(), mi, tj.data(), mj, 0.0, a.data(), mi);
}

/// GXBTD, GXBTM, GXBTMI: out = beta out + in op(T), op(T) = T^T toward the bond frame.
void rotate_rows(int mi, ConstMatrixView in, MatrixView out, const PairRotation& rotation, Toward toward,
                 double beta, std::string_view text) {
  const BlockTransform t = block_transform(mi, rotation, text);
  const int n = static_cast<int>(in.rows());
  // Comes after the type check, so a bad type is fatal even with no rows; otherwise an empty input
  // leaves `out` untouched, whatever beta is.
  if (n <= 0) return;
  // A vector stored as a row turns T v into v^T T^T, hence the transpose toward the bond frame.
  // With beta 0 the old contents of `out` are not used.
  SGEMM('n', toward == Toward::bond ? 't' : 'n', n, mi, mi, 1.0, in.data(),
        static_cast<int>(in.leading_dimension()), t.data(), mi, beta, out.data(),
        static_cast<int>(out.leading_dimension()));
}

/// GETLROT1 is the transpose of the function transform F; given R^T it yields F(R^T)^T =
/// (F(R)^-1)^T, the matrix that takes integrals back to the molecular frame.
template <std::size_t Ld>
std::array<double, Ld * Ld> shell_matrix(const std::array<double, 9>& R, const ShellComponents& components,
                                         int iprint) {
  std::array<double, 9> transposed{};
  // Element (0, 2) of R, at index 6, lands at index 2.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) transposed[c + 3 * r] = R[r + 3 * c];
  std::array<double, Ld * Ld> m{};
  GETLROT1(ConstMatrixView(transposed.data(), 3, 3), components, MatrixView(m.data(), Ld, Ld), iprint);
  return m;
}

}  // namespace

void DF2MFBL(int mi, int mj, std::span<double> a, const PairRotation& rotation) {
  rotate_block(mi, mj, a, rotation, Toward::molecular, "df2mfbl");
}

void MF2DFBL(int mi, int mj, std::span<double> a, const PairRotation& rotation) {
  rotate_block(mi, mj, a, rotation, Toward::bond, "mf2dfbl");
}

void GXBTD(int mi, ConstMatrixView in, MatrixView out, const PairRotation& rotation) {
  rotate_rows(mi, in, out, rotation, Toward::bond, 0.0, " bad angular momentum in gxbtd, mi= ");
}

void GXBTM(int mi, ConstMatrixView in, MatrixView out, const PairRotation& rotation) {
  rotate_rows(mi, in, out, rotation, Toward::molecular, 0.0, " bad angular momentum in gxbtm, mi= ");
}

// Beta 1 adds to what `out` holds, so the caller must have set it beforehand.
void GXBTMI(int mi, ConstMatrixView in, MatrixView out, const PairRotation& rotation) {
  rotate_rows(mi, in, out, rotation, Toward::molecular, 1.0, " bad angular momentum in gxbtmi, mi= ");
}

void VXBTD(int mi, std::span<double> out, std::span<const double> v, const PairRotation& rotation) {
  const BlockTransform t = block_transform(mi, rotation, " bad angular momentum in vxbtd, mi= ");
  SGEMV('n', mi, mi, 1.0, t.data(), mi, v.data(), 1, 0.0, out.data(), 1);
}

std::array<double, 9> SETPROT1(const std::array<double, 3>& v, int iprint) {
  const double vx = v[0], vy = v[1], vz = v[2];
  std::array<double, 9> R{};
  auto at = [&R](int r, int c) -> double& { return R[r + 3 * c]; };
  // On the z axis rho is 0 and the quotients by rho are undefined, so that case is handled apart.
  if (vx == 0.0 && vy == 0.0) {
    if (vz == 0.0) {
      GIVEUP();
      out().list(" bummer setprot1 ");
      SPLAT();
    }
    at(0, 0) = at(1, 1) = at(2, 2) = 1.0;
    // Flipping x together with z keeps the determinant at +1, a rotation and not a reflection,
    // with the third row (0, 0, -1) along the bond.
    if (vz < 0.0) at(0, 0) = at(2, 2) = -1.0;
  } else {
    const double rho = std::sqrt(vx * vx + vy * vy);
    const double r = std::sqrt(vx * vx + vy * vy + vz * vz);
    // For v = (3, 4, 12), rho = 5 and r = 13, so cf = 0.6, sf = 0.8, ct = 12/13 and st = 5/13; the
    // third row becomes (3, 4, 12)/13, the unit bond vector.
    const double cf = vx / rho, sf = vy / rho, ct = vz / r, st = rho / r;
    at(0, 0) = ct * cf, at(0, 1) = ct * sf, at(0, 2) = -st;
    at(1, 0) = -sf, at(1, 1) = cf, at(1, 2) = 0.0;
    at(2, 0) = st * cf, at(2, 1) = st * sf, at(2, 2) = ct;
  }
  if (iprint >= 2) {
    out().list(" transformation for p shell ");
    for (int r = 0; r < 3; ++r) out().format("(I4,3F7.4)", r + 1, at(r, 0), at(r, 1), at(r, 2));
  }
  return R;
}

std::array<double, 36> SETDROT1(const std::array<double, 9>& R, const ShellComponents& d, int iprint) {
  return shell_matrix<6>(R, d, iprint);
}

std::array<double, 100> SETFROT1(const std::array<double, 9>& R, const ShellComponents& f, int iprint) {
  return shell_matrix<10>(R, f, iprint);
}

std::array<double, 225> SETGROT1(const std::array<double, 9>& R, const ShellComponents& g, int iprint) {
  return shell_matrix<15>(R, g, iprint);
}

}  // namespace torvex
