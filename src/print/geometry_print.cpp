/*
 * Prints a job's integral cut-off settings beside fixed labels, and the Cartesian coordinates of
 * its atoms. In OUTGEO the lambdas label and mark choose the flags of an atom and of a coordinate,
 * and table uses both to write one complete table per unit. Neither the job nor the coordinates
 * are changed.
 */
#include "print/geometry_print.hpp"

#include <array>
#include <string>
#include <string_view>

#include "runtime/output.hpp"

namespace torvex {

namespace {

// The label of each keycut entry, ten characters as the table prints them.
constexpr std::array<std::string_view, 36> keycut_labels = {
    "Aij.......", "unused....", "getco.....", "fnucut....", "gmax......", "RwR zero..",
    "setf cut..", "novoro....", "spd exp...", "smin updat", "unitvec...", "grid/novo.",
    "boys loco.", "qdrat.....", "qjrat.....", "rdat/qdat.", "qex/rexat.", "D matrix..",
    "unused....", "smin full.", "bc pair 1.", "ab dist k.", "Q I/O.....", "bc pair 2.",
    "cucon.....", "lanczos...", "max rad sh", "epsaabc...", "mp2 A.....", "mp2 B.....",
    "mp2 C.....", "mp2 D.....", "unused....", "unused....", "unused....", "abab anl.."};

}  // namespace

void CUTOUT(const JobState& job) {
  out().list(" keycut settings ");
  // Each pass prints two settings. At k = 3, settings 3 and 4 go with label elements 2 and 3,
  // since the labels are 0-based. The number of labels must stay even, or the second of the pair
  // runs past the end.
  for (std::size_t k = 1; k <= keycut_labels.size(); k += 2) {
    out().format("(2(4X,A,1P,E11.3))", keycut_labels[k - 1], job.keycut_settings(k), keycut_labels[k],
                 job.keycut_settings(k + 1));
  }
  out().list(" ");
}

void OUTGEO(const JobState& job, int natoms, std::span<const double> x, std::span<const double> y,
            std::span<const double> z) {
  // A nonzero word suppresses only the '#' marks; the '@' added by label does not depend on it.
  const bool marks_off = job.geometry_settings.integers(1) != 0;  // the print-form word
  auto label = [&](int a) {
    std::string text(job.atom_labels.symbol[static_cast<std::size_t>(a - 1)].view());
    const auto& table = job.atom_table.table;
    auto entry = [&](std::size_t block) { return table(static_cast<std::size_t>(a), block); };
    if (entry(1) == 1 && entry(2) == 1 && entry(3) == 1 && entry(4) == 0) {
      // The flag replaces the first trailing blank, so the width is kept: "C1  " becomes "C1@ ". A
      // label without a trailing blank stays unflagged.
      std::size_t end = text.find_last_not_of(' ') + 1;
      if (end < text.size()) text[end] = '@';
    }
    return text;
  };
  auto mark = [&](int a, int coordinate) {
    if (marks_off) return std::string_view(" ");
    // Three consecutive entries per atom, 1-based: y of atom 2 is entry 3 * 1 + 2 = 5.
    int entry = job.zmatrix_state.zmat_mark_hash(3 * static_cast<std::size_t>(a - 1) +
                                                 static_cast<std::size_t>(coordinate));
    return entry == 1 ? std::string_view("#") : std::string_view(" ");
  };
  // The factor scales the printed values only; the input is in bohr, so 1.0 prints it unchanged.
  auto table = [&](std::string_view unit_name, double factor) {
    out().format("(32X,A)", unit_name);
    out().format("(2X,A,12X,A,17X,A,17X,A)", "atom", "x", "y", "z");
    for (int a = 1; a <= natoms; ++a) {
      std::size_t i = static_cast<std::size_t>(a - 1);
      out().format("(2X,A,1X,3(1X,F16.10,A))", label(a), x[i] * factor, mark(a, 1), y[i] * factor, mark(a, 2),
                   z[i] * factor, mark(a, 3));
    }
    out().list(" ");
  };
  if (job.print_levels[PrintLevel::geometry] > 1) table("   bohr", 1.0);
  table("angstroms", job.solvation_state.angstrom_per_bohr);
}

}  // namespace torvex
