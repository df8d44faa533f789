/*
 * Reads grid block records from a unit, validates them and converts blocks back into record bytes.
 * read_grid_block unpacks the fields in the same order in which grid_block_payload packs them, so
 * the two must change together. Each block it returns has its points divided into consecutive
 * groups that cover all of them, each tied to an atom; where the stored groups stop short, the
 * last one is stretched or a new one is added.
 */
#include "pseudospectral/grid_block_file.hpp"

#include <cmath>
#include <limits>
#include <sstream>

#include "records/record_packing.hpp"
#include "records/units.hpp"
#include "runtime/fatal.hpp"
#include "storage/job_state_rules.hpp"

namespace torvex {

namespace {

// The point count, four double arrays, the group count and two integer arrays, all at full
// capacity.
constexpr std::size_t record_bytes = 4 + 4 * grid_block_capacity * 8 + 4 + 2 * grid_block_groups * 4;

[[noreturn]] void bad_block(int unit_number, const char* what, int value) {
  std::ostringstream line;
  line << " grid block file unit " << unit_number << " holds a bad block: " << what << ' ' << value;
  fatal(line.str());
}

// The point is passed zero-based and printed from 1.
[[noreturn]] void bad_value(int unit_number, const char* what, std::size_t point, double value) {
  std::ostringstream line;
  line << " grid block file unit " << unit_number << " holds a bad block: " << what << ' ' << point + 1
       << " is " << value;
  fatal(line.str());
}

int nearest_atom(std::span<const std::array<double, 3>> atoms, double x, double y, double z) {
  int best = 1;
  double best_r2 = std::numeric_limits<double>::infinity();
  for (std::size_t a = 0; a < atoms.size(); ++a) {
    const double dx = x - atoms[a][0], dy = y - atoms[a][1], dz = z - atoms[a][2];
    const double r2 = dx * dx + dy * dy + dz * dz;
    // The strict comparison gives a tie to the lowest atom number. Atoms are numbered from 1.
    if (r2 < best_r2) best_r2 = r2, best = static_cast<int>(a) + 1;
  }
  return best;
}

/// The range checks of one record, and the group that covers the points after the last group.
/// The points feed the distances of the potential integrals, and with them the Boys table lookups:
/// each must be finite and within the coordinates a job may have, each weight finite.
void check_and_cover(GridBlockRecord& b, int unit_number, std::span<const std::array<double, 3>> atoms) {
  // Comes before the loop, which uses npts as its index bound; the group count is checked before
  // its loop for the same reason.
  if (b.npts < 1 || b.npts > grid_block_capacity) bad_block(unit_number, "npts=", b.npts);
  for (std::size_t g = 0; g < to_size(b.npts); ++g) {
    for (const double c : {b.x[g], b.y[g], b.z[g]})
      if (!std::isfinite(c) || std::abs(c) > max_coordinate) bad_value(unit_number, "point", g, c);
    if (!std::isfinite(b.w[g])) bad_value(unit_number, "weight", g, b.w[g]);
  }
  if (b.ngroup < 0 || b.ngroup > grid_block_groups) bad_block(unit_number, "ngroup=", b.ngroup);
  int previous = 0;
  for (int d = 0; d < b.ngroup; ++d) {
    const int end = b.last[to_size(d)];
    // Group ends are one-based and inclusive and must rise strictly, so no group is empty.
    if (end <= previous || end > b.npts) bad_block(unit_number, "last=", end);
    const int atom = b.atom[to_size(d)];
    if (atom < 1 || atom > static_cast<int>(atoms.size())) bad_block(unit_number, "atom=", atom);
    previous = end;
  }
  if (previous == b.npts) return;
  // With no free slot the last group takes the remaining points and keeps its atom.
  if (b.ngroup == grid_block_groups) {
    b.last[to_size(b.ngroup - 1)] = b.npts;
    return;
  }
  // The previous end, read as a zero-based index, is the first uncovered point. With npts = 10 and
  // ends 4 and 7, the new group ends at 10 and takes the atom nearest to the eighth point.
  const auto first = to_size(previous);
  b.last[to_size(b.ngroup)] = b.npts;
  b.atom[to_size(b.ngroup)] = nearest_atom(atoms, b.x[first], b.y[first], b.z[first]);
  ++b.ngroup;
}

}  // namespace

GridBlockRecord read_grid_block(int unit_number, std::span<const std::array<double, 3>> atoms,
                                std::string_view routine) {
  std::vector<std::byte> payload;
  // A longer record is accepted and its tail ignored.
  if (!unit(unit_number).try_read_record(payload).ok() || payload.size() < record_bytes)
    RDERROR(unit_number, routine);
  RecordReader reader(payload);
  GridBlockRecord b;
  // The record holds four-byte counts, so they are read into variables of exactly that width.
  std::int32_t npts = 0, ngroup = 0;
  reader.get(npts);
  reader.get(b.x);
  reader.get(b.y);
  reader.get(b.z);
  reader.get(b.w);
  reader.get(ngroup);
  reader.get(b.last);
  reader.get(b.atom);
  b.npts = npts;
  b.ngroup = ngroup;
  check_and_cover(b, unit_number, atoms);
  return b;
}

// Writes the arrays whole, whatever npts is, so every record has the same length.
std::vector<std::byte> grid_block_payload(const GridBlockRecord& block) {
  RecordWriter writer;
  writer.put(static_cast<std::int32_t>(block.npts));
  writer.put(block.x);
  writer.put(block.y);
  writer.put(block.z);
  writer.put(block.w);
  writer.put(static_cast<std::int32_t>(block.ngroup));
  writer.put(block.last);
  writer.put(block.atom);
  return {writer.bytes().begin(), writer.bytes().end()};
}

}  // namespace torvex
