/*
 * Turns the job's current geometry into Z-matrix text for the restart file or a listing. OUTZMAT
 * refreshes the marks, computes the internal values, stores the line codes in the job state and
 * then runs OZMAT twice, first to measure the columns and then to write them. The value texts come
 * from ZVALSTR, which depends on those stored codes and marks. OUTZMAT also rebuilds Cartesian
 * positions from the Z-matrix and fits them to the current ones, returning the rotation of that
 * fit. OUTZMAT0 takes a shorter way, reading the coordinate list directly and printing with a
 * fixed format.
 */
#include "restart/zmatrix_block.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>
#include <vector>

#include "records/number_edit.hpp"
#include "restart/checked_writer.hpp"
#include "restart/internal_coordinates.hpp"
#include "restart/zmatrix_input.hpp"
#include "runtime/fatal.hpp"
#include "text/characters.hpp"

namespace torvex {

namespace {

// The columns are the atom's label followed by three pairs of reference label and value. A default
// width holds for a column in which the measuring pass found no text.
constexpr std::array<int, 7> default_widths{4, 4, 15, 4, 15, 4, 20};
constexpr int value_length = 40;
constexpr int mark_entries = 1200;

std::string fixed(double value, int width, int decimals) {
  std::string field;
  edit::put_fixed(field, value, width, decimals, 0);
  return field;
}

std::string integer(int value, int width) {
  std::string field;
  edit::put_integer(field, value, width, 0, false);
  return field;
}

/// The trimming of a number text that may carry `marks` after it: trailing zeros go, one stays
/// after the point, and the marks follow what is left.
void trim_zeros(std::string& text, std::string_view marks) {
  // L is the last digit's position, so text must end with marks. The 16-character "
  // 1.5000000000" followed by "#" gives L = 16 and p = 7, and the result is "    1.5#". The text
  // must contain a decimal point, as a whole number would lose significant zeros.
  const int L = LNBLNK(text) - static_cast<int>(marks.size());
  if (L < 1) return;
  int p = L;
  while (p >= 1 && text[static_cast<std::size_t>(p - 1)] == '0') --p;
  if (p < 1) return;
  int q = p;
  // When the zeros reach back to the point, one is kept: "2.000" becomes "2.0", not "2.".
  if (text[static_cast<std::size_t>(p - 1)] == '.' && p < static_cast<int>(text.size()) &&
      text[static_cast<std::size_t>(p)] == '0')
    q = p + 1;
  const std::size_t length = text.size();
  text.resize(static_cast<std::size_t>(q));
  text.append(marks);
  // The old length is restored with blanks, so the caller's field keeps its size.
  text.resize(length, ' ');
}

// The view points into the job's label table and keeps its trailing blanks; atom counts from 1.
std::string_view label_of(const JobState& job, int atom) {
  return job.atom_labels.symbol[to_size(atom - 1)].view();
}

/// The label of a Z-matrix line's own atom: 8 characters, with "@" after a label of an atom that
/// is no real atom but carries the other three flags.
std::string line_label(const JobState& job, int atom) {
  std::string text(label_of(job, atom));
  // The added blanks leave room for "@" behind a label that fills its whole field.
  text.append(4, ' ');
  const auto& table = job.atom_table.table;
  const std::size_t a = to_size(atom);
  if (table(a, 4) == 0 && table(a, 1) == 1 && table(a, 2) == 1 && table(a, 3) == 1)
    text[static_cast<std::size_t>(LNBLNK(label_of(job, atom)))] = '@';
  return text;
}

/// The seven column texts of Z-matrix line i; `measured` marks the texts that set the widths.
struct LineColumns {
  std::array<std::string, 7> text;
  std::array<bool, 7> measured{};
  int count = 0;
};

LineColumns line_columns(const JobState& job, int i, const UnitFactors& factors) {
  const ZmatrixState& z = job.zmatrix_state;
  const std::size_t a = to_size(i);
  LineColumns line;
  const ValueText options{true, true, false, value_length};
  line.text[0] = line_label(job, i);
  line.measured[0] = true;
  if (z.iztyp(a) >= 2) {
    // A Cartesian line has no reference atoms, but its empty reference columns are counted, so
    // that x, y and z line up with the values of the other lines. They stay unmeasured and do not
    // affect the widths.
    line.count = 7;
    for (int k = 1; k <= 3; ++k) {
      line.text[to_size(2 * k)] = ZVALSTR(job, i, k, factors, options);
      line.measured[to_size(2 * k)] = true;
    }
    return line;
  }
  line.count = 1;
  for (int k = 1; k <= std::min(i - 1, 3); ++k) {
    line.text[to_size(2 * k - 1)] = label_of(job, z.zmat_refs(a, to_size(k)));
    line.text[to_size(2 * k)] = ZVALSTR(job, i, k, factors, options);
    line.measured[to_size(2 * k - 1)] = line.measured[to_size(2 * k)] = true;
    line.count = 2 * k + 1;
  }
  return line;
}

void print_geometry(std::string_view title, std::span<const Point> X) {
  out().list(title);
  for (std::size_t i = 0; i < X.size(); ++i)
    out().format("(I4,3F12.7)", static_cast<int>(i + 1), X[i][0], X[i][1], X[i][2]);
}

// The heading of a listed Z-matrix, by the job's units of length and angle.
std::string_view zmatrix_heading(int geom_units) {
  switch (geom_units) {
    case 0:
      return " Z-matrix: (bohr and radians) ";
    case 1:
      return " Z-matrix: (angstroms and degrees) ";
    case 2:
      return " Z-matrix: (bohr and degrees) ";
    default:
      return " Z-matrix: (angstroms and radians) ";
  }
}

char axis_letter(int code) {
  // The sign is dropped here because OUTZHDR writes it separately.
  switch (std::abs(code)) {
    case 1:
      return 'x';
    case 2:
      return 'y';
    case 3:
      return 'z';
    default:
      return '?';
  }
}

}  // namespace

// Factors from bohr and radians to the job's units. Code 1 converts both, 2 the angle only, 3 the
// length only, and 0 neither, in step with zmatrix_heading. The angle factor is about 57.2958, so
// 1.9106 radians are printed as about 109.47 degrees.
UnitFactors unit_factors(const JobState& job) {
  const int units = job.zmatrix_state.geom_units;
  // A job state without its constants still gets degrees, not infinities.
  const double pi = job.math_constants.pi > 0.0 ? job.math_constants.pi : std::numbers::pi;
  UnitFactors f;
  if (units == 1 || units == 3) f.length = job.solvation_state.angstrom_per_bohr;
  if (units == 1 || units == 2) f.angle = 360.0 / (2.0 * pi);
  return f;
}

void OUTZHDR(const JobState& job, int unit_number) {
  const auto& orient = job.zmatrix_state.zmat_orient;
  // Two signed axes fill the four characters of the format: codes 3 and -1 give "+z-x".
  std::string axes;
  for (std::size_t k = 1; k <= 2; ++k) {
    axes += orient(k) > 0 ? '+' : '-';
    axes += axis_letter(orient(k));
  }
  CheckedWriter(unit_number, "outzmat").format("('&zmat orient ',A4)", axes);
}

// Gives the text of value k of line i, exactly options.length characters long. A value tied to a
// variable appears as the variable's name if names are wanted, and without marks; otherwise the
// number is computed from the current positions. A combination of k and type outside the cases
// below gives blanks.
std::string ZVALSTR(const JobState& job, int i, int k, const UnitFactors& factors, const ValueText& options) {
  const ZmatrixState& z = job.zmatrix_state;
  const std::size_t a = to_size(i), c = to_size(k);
  std::string marks;
  if (options.marks) {
    if (z.line_mark_hash(a, c) == 1) marks += '#';
    if (z.line_mark_star(a, c) == 1) marks += '*';
  }
  const auto length = static_cast<std::size_t>(options.length);
  std::string text;
  const int reference = z.zmat_varref(a, c);
  if (options.names && reference != 0) {
    // The size of the reference selects the name, counted from 1, and its sign says whether the
    // variable enters negated: -3 gives "-" and the third name.
    const auto& name = z.zvar_names[to_size(std::abs(reference) - 1)];
    text = "     ";
    text += reference > 0 ? ' ' : '-';
    text += name.view().substr(0, static_cast<std::size_t>(CLEN(name.view(), 8)));
  } else {
    const std::vector<Point> X = atom_positions(job);
    const int type = z.iztyp(a);
    const int atom = i - 1;
    // Atom references count from 1 and positions from 0. Early lines lack some references, so j2
    // and j3 may be used only for the values that need them.
    const int j1 = z.zmat_refs(a, 1) - 1, j2 = z.zmat_refs(a, 2) - 1, j3 = z.zmat_refs(a, 3) - 1;
    std::string side;
    double v = 0.0;
    bool numeric = true;
    if (type >= 2) {
      v = X[to_size(atom)][c - 1] * factors.length;
    } else if (k == 1) {
      v = BONDL(X, atom, j1) * factors.length;
    } else if (k == 2) {
      v = THVAL(X, j1, atom, j2) * factors.angle;
    } else if (k == 3 && type == 0) {
      v = FINPHI(X, atom, j1, j2, j3).phi * factors.angle;
    } else if (k == 3 && std::abs(type) == 1) {
      const SignedAngle second = TH2VAL(X, atom, j1, j2, j3);
      v = second.theta * factors.angle;
      // A trimmed value stands alone: the side code stays in the Z-matrix line.
      if (!options.trim) side = integer(second.sign, 4);
    } else {
      numeric = false;
    }
    if (numeric) text = fixed(v, 16, 10) + marks + side;
    text.resize(length, ' ');
    if (numeric && options.trim) trim_zeros(text, marks);
  }
  text.resize(length, ' ');
  return text;
}

std::string R2STR(double x, bool trim, int length) {
  std::string buffer = fixed(x, 14, 8);
  buffer.resize(80, ' ');
  // Drops the leading blanks of the fixed field, so the number starts in column 1; with trim, 1.5
  // comes out as "1.5" followed by blanks up to length.
  const int first = INBLNK(buffer);
  std::string text = first > 0 ? buffer.substr(static_cast<std::size_t>(first - 1)) : buffer;
  text.resize(static_cast<std::size_t>(length), ' ');
  if (trim) trim_zeros(text, "");
  return text;
}

// Copies the marks of the internal coordinates to the Z-matrix values they belong to. A value with
// no matching coordinate keeps the marks it had.
void IZFUPDT(JobState& job) {
  ZmatrixState& z = job.zmatrix_state;
  if (z.ncoord <= 0) return;
  for (int i = 2; i <= job.sizes.natoms; ++i) {
    const std::size_t a = to_size(i);
    const int type = z.iztyp(a);
    const int j1 = z.zmat_refs(a, 1), j2 = z.zmat_refs(a, 2), j3 = z.zmat_refs(a, 3);
    for (int k = 1; k <= 3; ++k) {
      if (k > i - 1 && type < 2) continue;
      int e = 0;
      if (type >= 2)
        e = IDIDCART(z, i, k);
      else if (k == 1)
        e = IDIDBON(z, i, j1);
      else if (k == 2)
        e = IDIDANG(z, i, j1, j2);
      else if (type == 0)
        e = IDIDTOR(z, i, j1, j2, j3);
      else if (type == 1)
        e = IDIDANG(z, i, j1, j3);
      else
        DIE("Bad iztyp in izfupdt");
      if (e <= 0) continue;
      // The link and mark tables hold the first 1200 entries; a later entry carries no marks.
      int s = e;
      // A linked entry takes its marks from the entry it points to, whatever the sign of the link:
      // with a link of -12, entry 50 uses the marks of entry 12.
      if (e <= mark_entries && z.coord_link(to_size(e)) != 0) s = std::abs(z.coord_link(to_size(e)));
      if (s > mark_entries) continue;
      z.line_mark_hash(a, to_size(k)) = z.zmat_mark_hash(to_size(s));
      z.line_mark_star(a, to_size(k)) = z.coord_mark_star(to_size(s));
    }
  }
}

// A negative unit number selects the measuring pass, which fills columns and writes nothing. The
// writing pass must get those same columns with the job state unchanged, or texts may be cut.
void OZMAT(const JobState& job, int unit_number, ZmatrixColumns& columns) {
  const UnitFactors factors = unit_factors(job);
  const int n = job.sizes.natoms;
  const bool measuring = unit_number < 0;
  std::array<int, 7> width = default_widths;
  std::array<int, 7> start{1, 1, 1, 1, 1, 1, 1};
  if (measuring) {
    // Starting values for the minimum and maximum below; an end still at 0 tells the writing pass
    // that the column was never measured.
    columns.start.fill(80);
    columns.end.fill(0);
  } else {
    for (std::size_t k = 0; k < 7; ++k) {
      if (columns.end[k] == 0) continue;
      start[k] = columns.start[k];
      // Texts occupying characters 5 to 8 and 4 to 8 of their fields give start 4 and width 5.
      width[k] = columns.end[k] - columns.start[k] + 1;
    }
  }
  std::string edit = "(2X,A" + std::to_string(width[0]);
  for (std::size_t k = 1; k < 7; ++k) edit += (k % 2 == 1 ? ",4X,A" : ",2X,A") + std::to_string(width[k]);
  edit += ")";
  // The record layer knows a format again by the address of its text: keep one per width set.
  static std::set<std::string> formats;
  // Set elements do not move when others are inserted, so both the address and this view stay
  // valid for later calls.
  const std::string_view line_format = *formats.insert(edit).first;

  for (int i = 1; i <= n; ++i) {
    const LineColumns line = line_columns(job, i, factors);
    if (measuring) {
      for (std::size_t k = 0; k < static_cast<std::size_t>(line.count); ++k) {
        if (!line.measured[k]) continue;
        const int first = INBLNK(line.text[k]);
        if (first == 0) continue;  // a blank text says nothing about the column
        columns.start[k] = std::min(columns.start[k], first);
        columns.end[k] = std::max(columns.end[k], LNBLNK(line.text[k]));
      }
      continue;
    }
    std::vector<std::string> items;
    for (std::size_t k = 0; k < static_cast<std::size_t>(line.count); ++k) {
      std::string text = line.text[k];
      // The text is padded or cut at the column's end before the common leading blanks are
      // removed, so the substring is always in range and an empty reference becomes a field of
      // blanks.
      text.resize(static_cast<std::size_t>(start[k] - 1) + static_cast<std::size_t>(width[k]), ' ');
      items.push_back(text.substr(static_cast<std::size_t>(start[k] - 1)));
    }
    CheckedWriter(unit_number, "ozmat").format(line_format, items);
  }
}

Rotation OUTZMAT(JobState& job, int mode, int unit_number) {
  const int print_level = job.print_levels[PrintLevel::zmatrix_geometry];
  IZFUPDT(job);
  const std::vector<Point> X = atom_positions(job);
  std::vector<ZmatrixLine> lines = zmatrix_lines(job.zmatrix_state, job.sizes.natoms);
  const InternalValues values = ZVALUES(X, lines, print_level);
  // OZMAT reads the line codes from the job state, not from lines, so they must be stored before
  // it runs.
  store_line_codes(job.zmatrix_state, lines);
  std::vector<Point> Y = GETXYZ(lines, values);
  if (print_level > 4) {
    print_geometry("...atcen:", X);
    print_geometry("...xyz:", Y);
  }
  const auto& orient = job.zmatrix_state.zmat_orient;
  std::array<int, 3> axes{3, 1, 2};
  // The rebuilt positions are brought to the axes named by zmat_orient before the fit, so the
  // returned rotation refers to that orientation.
  ZXSWAP(Y, {orient(1), orient(2), orient(3)}, axes);
  if (print_level > 4) print_geometry("...after zxswap:", Y);
  const Unrotation fit = UNROTMOL(X, Y, fit_atoms(job), print_level);

  Unit& file = unit(unit_number);
  // The heading as a list-directed line (a blank, then the text), with an error branch.
  if (mode == 1)
    CheckedWriter(unit_number, "outzmat").format("(1X,A)", zmatrix_heading(job.zmatrix_state.geom_units));
  ZmatrixColumns columns;
  // Both passes format every value anew; the first finds the widths that the second uses.
  OZMAT(job, -1, columns);
  OZMAT(job, unit_number, columns);
  if (mode == 1) file.list(" ");
  return fit.R;
}

// Relies on the coordinate list being in a fixed order, which is not checked: n-1 bonds, the angle
// of atom 3, then an angle and a torsion for each further atom. The job state is not changed.
void OUTZMAT0(const JobState& job, int mode, int unit_number) {
  const ZmatrixState& z = job.zmatrix_state;
  const UnitFactors factors = unit_factors(job);
  const int n = job.sizes.natoms;
  const std::vector<Point> X = atom_positions(job);
  Unit& file = unit(unit_number);
  if (mode == 1) file.list(zmatrix_heading(z.geom_units));
  // Lines with fewer items end the format early, so one format serves the first atoms as well.
  constexpr std::string_view edit = "(2X,A4,3(4X,A4,F14.8,A1),1X,I3)";
  auto atom = [&](int e, int k) { return z.coord_atoms(to_size(e), to_size(k)); };
  auto label = [&](int e, int k) { return label_of(job, atom(e, k)); };
  auto mark = [&](int e) { return std::string_view(z.zmat_mark_hash(to_size(e)) == 1 ? "#" : " "); };
  auto bond = [&](int e) { return BONDL(X, atom(e, 1) - 1, atom(e, 2) - 1) * factors.length; };
  auto angle = [&](int e) {
    return THVAL(X, atom(e, 2) - 1, atom(e, 1) - 1, atom(e, 3) - 1) * factors.angle;
  };
  // A single atom has no bond entry to take its label from, so the label table is used directly.
  if (n == 1) {
    file.format(edit, label_of(job, 1));
  } else if (n > 1) {
    file.format(edit, label(1, 2));
    file.format(edit, label(1, 1), label(1, 2), bond(1), mark(1));
  }
  if (n > 2) file.format(edit, label(2, 1), label(2, 2), bond(2), mark(2), label(n, 3), angle(n), mark(n));
  for (int k = 4; k <= n; ++k) {
    // For n = 5, entries 1 to 4 are bonds and 5 is the angle of atom 3. Atom 4 then has angle 6
    // and torsion 7, and atom 5 has 8 and 9.
    const int b = k - 1, a = n + 2 * k - 7, t = n + 2 * k - 6;
    const double torsion =
        FINPHI(X, atom(t, 1) - 1, atom(t, 2) - 1, atom(t, 3) - 1, atom(t, 4) - 1).phi * factors.angle;
    file.format(edit, label(b, 1), label(b, 2), bond(b), mark(b), label(a, 3), angle(a), mark(a), label(t, 4),
                torsion, mark(t));
  }
  if (mode == 1) file.list(" ");
}

}  // namespace torvex
