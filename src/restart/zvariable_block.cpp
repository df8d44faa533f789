/*
 * Writes the Z-variables and the scan coordinates of the restart input. OUTZVAR walks the Z-matrix
 * coordinates to find each variable's first use, while OUTSCAN walks the scan list; both send
 * ranges through write_range, which leaves the line open so that the caller can add the index and
 * close it. Stored scan values are multiplied by a factor from unit_factors before they are
 * printed.
 */
#include "restart/zvariable_block.hpp"

#include <cmath>
#include <string>
#include <vector>

#include "restart/checked_writer.hpp"
#include "restart/zmatrix_block.hpp"
#include "runtime/output.hpp"
#include "text/characters.hpp"

namespace torvex {

namespace {

std::string trimmed(const std::string& text) {
  return text.substr(0, static_cast<std::size_t>(LNBLNK(text)));
}

// R2STR pads its result to `length`; the padding is cut so that the words of a scan line stay one
// blank apart.
std::string value_text(double x, int length) {
  return trimmed(R2STR(x, true, length));
}

/// The value part of a scan line, by the scan's type; the line stays open.
void write_range(CheckedWriter& file, const ZmatrixState& z, std::size_t s, std::string_view name, double f) {
  const int points = z.scan_npts(s);
  const std::string first = value_text(f * z.scan_values(1, s), 40);
  // With no points the first value stands in for the last, which keeps the 1-based index from
  // becoming 0.
  const std::string last = value_text(f * z.scan_values(to_size(std::max(points, 1)), s), 40);
  const std::string step = value_text(f * z.scan_step(s), 40);
  switch (z.scan_type(s)) {
    case 1:
      file.format("(2X,A,1X,'=',4(1X,A),1X,I3,$)", name, first, "to", last, "in", points);
      break;
    case 2:
      file.format("(2X,A,1X,'=',5(1X,A),$)", name, first, "to", last, "by", step);
      break;
    case 3:
      file.format("(2X,A,1X,'=',4(1X,A),1X,I3,$)", name, first, "by", step, "in", points);
      break;
    case 4:
      // A list goes out one value at a time on the open line, as its length is not fixed.
      file.format("(2X,A,1X,'at',$)", name);
      for (int m = 1; m <= points; ++m)
        file.format("(1X,A,$)", value_text(f * z.scan_values(to_size(m), s), 80));
      break;
    default:
      break;
  }
}

// 0 means no conversion and names no units; the default case fits 3, where only lengths are
// converted.
void heading(CheckedWriter& file, int units, std::string_view title) {
  switch (units) {
    case 0:
      file.list(std::string(title) + ":");
      break;
    case 1:
      file.list(std::string(title) + ": (angstroms and degrees) ");
      break;
    case 2:
      file.list(std::string(title) + ": (bohr and degrees) ");
      break;
    default:
      file.list(std::string(title) + ": (angstroms and radians) ");
      break;
  }
}

}  // namespace

void OUTZVAR(JobState& job, int mode, int scan, int unit_number) {
  ZmatrixState& z = job.zmatrix_state;
  if (z.nzvar < 1) return;
  // Must come before the loop, because ZVALSTR prints the marks this call copies onto the lines.
  IZFUPDT(job);
  const UnitFactors factors = unit_factors(job);
  CheckedWriter file(unit_number, "outzvar");
  if (mode == 1) heading(file, z.geom_units, " Z-variables");
  std::vector<bool> written(static_cast<std::size_t>(z.nzvar) + 1, false);
  const int scans = z.reported_137_8;
  for (int i = 1; i <= job.sizes.natoms; ++i) {
    for (int k = 1; k <= 3; ++k) {
      const int reference = z.zmat_varref(to_size(i), to_size(k));
      const int v = std::abs(reference);
      // Skips plain numbers (0), references beyond the variable table, and variables already
      // handled.
      if (v == 0 || v > z.nzvar || written[static_cast<std::size_t>(v)]) continue;
      int s = 0;
      // If two scans name the same variable, the later one is used.
      for (int t = 1; t <= std::min(scans, 5); ++t)
        if (z.scan_zvar(to_size(t)) == v) s = t;
      const auto& stored = z.zvar_names[to_size(v - 1)];
      const std::string name(stored.view().substr(0, static_cast<std::size_t>(CLEN(stored.view(), 8))));
      written[static_cast<std::size_t>(v)] = true;
      if (s == 0 || scan == 0) {
        // Through a negated reference the coordinate is minus the variable; flipping both factors
        // turns a coordinate of -60 back into the variable's 60.
        const double sign = reference < 0 ? -1.0 : 1.0;
        const UnitFactors signed_factors{sign * factors.length, sign * factors.angle};
        const std::string text = ZVALSTR(job, i, k, signed_factors, ValueText{false, true, true, 80});
        file.format("(2X,A,' =',A)", name, trimmed(text));
      } else if (scan == 1) {
        // Only the first coordinate of an internal line is a length; on a Cartesian line all three
        // are.
        const double f = k == 1 || z.iztyp(to_size(i)) >= 2 ? factors.length : factors.angle;
        const std::size_t ss = to_size(s);
        write_range(file, z, ss, name, f);
        if (z.scan_index(ss) > 1) file.format("(1X,A,I3,$)", "index", z.scan_index(ss));
        file.plain().list(" ");  // closes the line; no error branch of its own
      }
    }
  }
  if (mode == 1) file.list(" ");
}

void OUTSCAN(const JobState& job, int mode, int scan, int unit_number) {
  const ZmatrixState& z = job.zmatrix_state;
  if (z.nzvar < 1) return;
  const UnitFactors factors = unit_factors(job);
  CheckedWriter file(unit_number, "outscan");
  if (mode == 1) heading(file, z.geom_units, " Geometry scan coordinates");
  for (int t = 1; t <= std::min(z.reported_137_8, 5); ++t) {
    const std::size_t s = to_size(t);
    const double f = z.scan_kind(s) == 1 ? factors.length : z.scan_kind(s) == 2 ? factors.angle : 1.0;
    // A scan with variable number 0 takes the first name instead of indexing before the array.
    const auto& stored = z.zvar_names[to_size(std::max(z.scan_zvar(s), 1) - 1)];
    const std::string name(stored.view().substr(0, static_cast<std::size_t>(LNBLNK(stored.view()))));
    if (scan == 0) {
      // An index of 0 is read as point 1 and anything above 51 as point 51.
      const int index = std::clamp(z.scan_index(s), 1, 51);
      // The format stops before its second text, so the line ends after the value.
      file.format("(2X,A,1X,'=',4(1X,A),1X,I3,$)", name,
                  value_text(f * z.scan_values(to_size(index), s), 40));
      continue;
    }
    write_range(file, z, s, name, f);
    if (z.scan_index(s) > 1) file.format("(1X,A,I3)", "index", z.scan_index(s));
    file.plain().list(" ");
  }
  if (mode == 1) file.list(" ");
}

}  // namespace torvex
