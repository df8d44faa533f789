/*
 * Writes sections of the restart input as formatted text to a unit chosen by the caller. The atom
 * tables and the matrix section draw on the job state, while the coefficient list comes from a
 * strided array. Where magnitudes vary, the code first scans the values and then picks a format
 * that trades decimals for integer digits within a fixed field width. Some writes go through
 * CheckedWriter and end the run under the routine's name; the others leave a failure to the unit's
 * own report.
 */
#include "restart/generated_blocks.hpp"

#include <cmath>
#include <set>
#include <vector>

#include "numerics/blas.hpp"
#include "records/units.hpp"
#include "restart/checked_writer.hpp"
#include "storage/strip_store.hpp"
#include "text/characters.hpp"

namespace torvex {

namespace {

constexpr double esp_not_given = -123456784.0;
constexpr int not_given = 999;

std::string_view flag_letter(std::int32_t flag) {
  return flag == 0 ? "N" : "Y";
}

/// A format built at run time, kept at one address for each distinct text: the record layer knows
/// a format again by the address of its text.
std::string_view interned(std::string text) {
  // Set nodes stay put when further formats are inserted, and the static set lives until the
  // program ends, so a returned view stays valid and equal texts share one address.
  static std::set<std::string> formats;
  return *formats.insert(std::move(text)).first;
}

/// The format of one &nbyn column: four F19 fields whose decimals make room for the integer part.
std::string_view column_format(double largest) {
  // A field of 19 must hold the sign, the integer digits, the point and the decimals, so digits
  // and decimals together may take 17. For 123.4 the loop stops at 3 digits, which leaves 14
  // decimals and gives (4F19.14).
  int digits = 1;  // integer digits of the largest magnitude
  double bound = 10.0;
  while (largest >= bound && digits < 17) {
    ++digits;
    bound *= 10.0;
  }
  // Beyond 17 integer digits even F19.0 has no room for a sign, so the column changes to exponent
  // form.
  if (largest >= 1e17) return "(4(1P,E19.11))";
  const int decimals = std::min(15, 17 - digits);
  return interned("(4F19." + std::to_string(decimals) + ")");
}

double largest_magnitude(std::span<const double> x) {
  double largest = 0.0;
  for (double v : x) largest = std::max(largest, std::abs(v));
  return largest;
}

}  // namespace

void PKATOMIC(const JobState& job, int unit_number) {
  if (job.zmatrix_state.reported_114_1 != 1) return;
  Unit& file = unit(unit_number);
  file.format("(A,1X,A)", "atom", "basis");
  for (int i = 1; i <= job.sizes.natoms; ++i) {
    const int mark = job.zmatrix_state.atom_basis_marks(to_size(i));
    if (mark != 2 && mark != 3) continue;
    std::string name(job.basis_names.atom_basis_set_name[to_size(i - 1)].view());
    // The name is a copy, so the job state keeps its own text. The "+" replaces the first trailing
    // blank, at index 4 for a four-letter name; a name that fills all 16 places has no blank to
    // give up.
    const int length = LNBLNK(name);
    if (length < 16) name[static_cast<std::size_t>(length)] = '+';
    file.format("(A,1X,A)", job.atom_labels.symbol[to_size(i - 1)].view(), name);
  }
}

void PALLAT(const JobState& job, int unit_number) {
  const double bohr = job.solvation_state.angstrom_per_bohr;
  const auto& extras = job.geometry_extras;
  const auto& table = job.atom_table.table;
  const auto& charges = job.atom_charges_spins;
  const int n = job.sizes.natoms;
  CheckedWriter(unit_number, "pallat")
      .format("(2X,A,4X,A,3X,A,4X,A,5X,A,2X,A,2X,A,2X,A,3X,A)", "atom", "vdw", "vdw2", "cov", "mass", "grid",
              "daf", "charge", "basis");
  // Both the decision to write the second table and the choice of its rows use this one test, so
  // the heading cannot appear without a row below it.
  auto has_extra = [&](std::size_t a) {
    return charges.formal_charge(a) != not_given || charges.multiplicity(a) != not_given ||
           job.zmatrix_state.esp_values(a) > esp_not_given || charges.mulliken_charges(a) != 0.0 ||
           table(a, 5) != 0;
  };
  bool any = false;
  for (int i = 1; i <= n; ++i) {
    const std::size_t a = to_size(i);
    const auto& basis = job.basis_names.atom_basis_set_name[a - 1];
    // The three radii are converted to angstrom, the mass is not. The second radius shares the
    // array of the masses, 200 entries further on.
    CheckedWriter(unit_number, "pallat")
        .format("(2X,A4,3F7.3,1X,F8.3,4X,A,4X,A,6X,A,4X,A)", job.atom_labels.symbol[a - 1].view(),
                extras.atom_radii(a) * bohr, extras.atom_masses(200 + a) * bohr,
                extras.covalent_radii(a) * bohr, extras.atom_masses(a), flag_letter(table(a, 2)),
                flag_letter(table(a, 3)), flag_letter(table(a, 4)), basis.trimmed());
    any = any || has_extra(a);
  }
  if (!any) return;
  unit(unit_number).list(" ");
  CheckedWriter(unit_number, "pallat")
      .format("(2X,A,2X,A,2X,A,5X,A,4X,A,4X,A)", "atom", "formal", "multip", "esp", "mulk", "frag");
  for (int i = 1; i <= n; ++i) {
    const std::size_t a = to_size(i);
    if (!has_extra(a)) continue;
    const std::string_view label = job.atom_labels.symbol[a - 1].view();
    const double esp = job.zmatrix_state.esp_values(a);
    // An ESP value that was not given is shown as "Y" like a value below the marker, not as
    // asterisks.
    if (esp <= esp_not_given)
      CheckedWriter(unit_number, "pallat")
          .format("(2X,A4,1X,I5,3X,I5,8X,A,1X,F8.3,3X,I5)", label, charges.formal_charge(a),
                  charges.multiplicity(a), "Y", charges.mulliken_charges(a), table(a, 5));
    else
      CheckedWriter(unit_number, "pallat")
          .format("(2X,A4,1X,I5,3X,I5,2X,2F8.3,3X,I5)", label, charges.formal_charge(a),
                  charges.multiplicity(a), esp, charges.mulliken_charges(a), table(a, 5));
  }
}

// Below 100 the field is exactly full: sign, two integer digits, point and 15 decimals make 19. A
// largest value of 250 needs a third digit and gets (4F19.14).
std::string_view PRTLNG_format(double largest) {
  if (largest < 100.0) return "(4F19.15)";
  if (largest < 1000.0) return "(4F19.14)";
  if (largest < 10000.0) return "(4F19.13)";
  if (largest < 100000.0) return "(4F19.12)";
  if (largest < 1000000.0) return "(4F19.11)";
  return "(3F26.14)";
}

void PRTLNG(int n, std::span<const double> x, int incx, int unit_number) {
  if (n < 1) return;
  // ISAMAX counts from 1 in steps of incx, so k = 3 with incx = 2 means x[4]. It returns 0 for an
  // empty vector, which the test on n above keeps out of the index.
  const int k = ISAMAX(n, x.data(), incx);
  const double largest = std::abs(x[static_cast<std::size_t>(k - 1) * static_cast<std::size_t>(incx)]);
  std::vector<double> values;
  values.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i)
    values.push_back(x[static_cast<std::size_t>(i) * static_cast<std::size_t>(incx)]);
  unit(unit_number).format(PRTLNG_format(largest), values);
}

void INSAVOJK(const JobState& job, int unit_number, std::span<double> scratch) {
  const int nbf = job.sizes.nbf;
  const auto n = static_cast<std::size_t>(nbf);
  Unit& file = unit(unit_number);
  CheckedWriter(unit_number, "insavojk").format("(A)", "&nbyn");
  // The J-AO heading has an error branch, the K-AO and F-CO headings have none.
  auto block = [&](std::string_view name, int label) {
    if (label == 3102)
      CheckedWriter(unit_number, "insavojk").format("(A,2I5)", name, nbf, nbf);
    else
      file.format("(A,2I5)", name, nbf, nbf);
    // Every block reuses scratch, so a matrix must be written out before the next one is read.
    RDSTRIP(job, nbf, nbf, label, 0, scratch);
    for (std::size_t j = 0; j < n; ++j) {
      const std::span<const double> column(scratch.data() + j * n, n);
      // The format is chosen anew for each column, so one large element costs decimals in its own
      // column alone. Each column also starts a new line: with nbf = 6 it takes a line of four
      // values and one of two.
      CheckedWriter(unit_number, "insavojk").format(column_format(largest_magnitude(column)), column);
    }
  };
  block("J-AO", 3102);
  block("K-AO", 3103);
  // A negative directory entry means the label was never written.
  if (job.strips.indnxn(3104) >= 0) block("F-CO", 3104);
  CheckedWriter(unit_number, "insavojk").format("(A)", "&");
}

}  // namespace torvex
