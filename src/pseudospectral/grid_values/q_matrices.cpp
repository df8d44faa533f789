/*
 * Fills the Q blocks of one grid image, either from a record group of a grid Q file or as weights
 * times R, and measures block maxima. In a group read, each header is checked against the shell
 * types before its data record is read, checked and stored. The unit's position carries over
 * between calls, so groups come in file order.
 */
#include "pseudospectral/grid_values/q_matrices.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "grid_kernels/column_operations.hpp"
#include "pseudospectral/grid_values/basis_grid_values.hpp"
#include "records/record_packing.hpp"
#include "records/units.hpp"
#include "runtime/fatal.hpp"

namespace torvex {

namespace {

constexpr double unmeasured_maximum = 10000.0;

struct QHeader {
  int atom = 0;
  int block = 0;
  int components = 0;
};

QHeader read_header(int unit_number, std::string_view routine) {
  std::vector<std::byte> payload;
  if (!unit(unit_number).try_read_record(payload).ok()) RDERROR(unit_number, routine);
  RecordReader reader(payload);
  std::int32_t atom = 0, block = 0, mi = 0, unused = 0;
  reader.get(atom);
  reader.get(block);
  reader.get(mi);
  // Read although unused, so that the check below covers all four int32 of the header.
  reader.get(unused);
  if (reader.exhausted()) RDERROR(unit_number, routine);
  return {atom, block, mi};
}

}  // namespace

double RDQMAT(int unit_number, MatrixView a) {
  std::vector<std::byte> payload;
  const std::size_t values = a.rows() * a.columns();
  // The one extra real is the block maximum: 128 rows and 3 columns need 8 * (384 + 1) = 3080
  // bytes.
  if (!unit(unit_number).try_read_record(payload).ok() || payload.size() != 8 * (values + 1))
    RDERROR(unit_number, "rdqmat");
  RecordReader reader(payload);
  for (std::size_t j = 0; j < a.columns(); ++j) reader.get(a.column(j));
  double maximum = 0;
  reader.get(maximum);
  bool finite = std::isfinite(maximum);
  for (std::size_t j = 0; j < a.columns(); ++j)
    finite = finite && std::ranges::all_of(a.column(j), [](double x) { return std::isfinite(x); });
  if (!finite) fatal(" bad read of Q matrix: a number that is not finite on unit", unit_number);
  return maximum;
}

void INQMAT(int unit_number, const std::vector<std::vector<int>>& shell_types, GridBlockColumns& Q,
            std::string_view routine) {
  int total = 0;
  for (;;) {
    const QHeader h = read_header(unit_number, routine);
    // A zero in either word ends the group. Blocks of 1 and 3 components need a closing count of
    // 4; an empty group needs 0.
    if (h.atom == 0 || h.block == 0) {
      if (h.components != total) fatal(" error: mi.ne.ix in inqmat ", h.components, total);
      return;
    }
    // Both numbers are 1-based and must be in range before they index shell_types.
    if (h.atom < 1 || h.atom > static_cast<int>(shell_types.size()) || h.block < 1 ||
        h.block > static_cast<int>(shell_types[to_size(h.atom - 1)].size()))
      fatal(" bad read of Q matrix: no such atom and block ", h.atom, h.block);
    const int type = shell_types[to_size(h.atom - 1)][to_size(h.block - 1)];
    if (h.components != type) fatal(" bad read of Q matrix ", h.atom, h.block, h.components, type);
    // Read into a scratch block first, so that a short record leaves the image as it was.
    std::vector<double> values(to_size(grid_points_per_block * type));
    const double maximum =
        RDQMAT(unit_number, MatrixView(values.data(), grid_points_per_block, to_size(type)));
    const MatrixView q = Q.create(h.atom - 1, h.block - 1, type);
    // The flat copy relies on the stored block having the scratch block's layout, 128 rows per
    // column without gaps.
    std::copy(values.begin(), values.end(), q.data());
    Q.maximum(h.atom - 1, h.block - 1) = maximum;
    total += type;
  }
}

void SETRWMAT(const GridBlockColumns& R, std::span<const double> weights, int npts, GridBlockColumns& Q) {
  for (int a = 0; a < R.atoms(); ++a)
    for (int j = 0; j < R.blocks(a); ++j) {
      // Set before the test for values, so a block absent from R keeps no earlier maximum.
      Q.maximum(a, j) = 0.0;
      if (!R.has(a, j)) continue;
      const ConstMatrixView r = R.get(a, j);
      const MatrixView q = Q.create(a, j, static_cast<int>(r.columns()));
      // Rows from npts on are not written here.
      RGBL(q.block(0, 0, to_size(npts), q.columns()), r.block(0, 0, to_size(npts), r.columns()),
           weights.first(to_size(npts)));
      Q.maximum(a, j) = unmeasured_maximum;
    }
}

void RMAXI(GridBlockColumns& R, int npts) {
  block_maxima(R, npts);
}

// After SETRWMAT, pass the same npts: a larger one would measure rows it did not fill.
void QMAXI(GridBlockColumns& Q, int npts) {
  block_maxima(Q, npts);
}

}  // namespace torvex
