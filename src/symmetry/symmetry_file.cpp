/*
 * Loads the point group of the molecule from symtry.lis into the job state, and provides the
 * identity group for runs without symmetry. RDSYM drives the reading in the fixed order of the
 * file: title, centres, group name, operations, representations and characters. It then derives
 * the atom images, the linearity flag and the rotational symmetry number from what was read.
 * LINMOL must come before ROTC and FIXLINEAR, which depend on its flag. PRESYM and SYMMOFF share
 * one routine that resets the group to C1; the first prepares a run from scratch, the second
 * strips symmetry from a run in progress. The file stays open between calls, and OPSYMLIS rewinds
 * it.
 */
#include "symmetry/symmetry_file.hpp"

#include <cmath>
#include <cstdlib>
#include <span>
#include <vector>

#include "molecule/geometry.hpp"
#include "numerics/block_diagonalisation.hpp"
#include "records/units.hpp"
#include "runtime/fatal.hpp"
#include "runtime/output.hpp"
#include "runtime/timer.hpp"
#include "state/fixed_table.hpp"
#include "text/input_text.hpp"

namespace torvex {
namespace {

constexpr double tiny_moment = 1.000000013351432e-10;  // 1e-10 in single precision

// A centre counts as a dummy when its four atom table entries are all zero. The order of centres
// in the file and the atom images both depend on this test.
bool is_real_atom(const JobState& job, int a) {
  for (int k = 1; k <= 4; ++k) {
    if (job.atom_table.table(a, k) != 0) return true;
  }
  return false;
}

// Each operation's 3 x 3 matrix is one column of nine, stored column-major: element (2, 3) is
// entry 3 * 2 + 2 = 8. All arguments are 1-based.
double& operation_element(JobState& job, int i, int j, int op) {
  return job.symmetry_tables.operation_matrix(3 * (j - 1) + i, op);
}

// Declared [[noreturn]], so RDERROR must end the run; the readers below use their targets without
// a further test.
[[noreturn]] void read_failure() {
  RDERROR(symmetry_file_unit, "rdsym");
}

// Reads all targets in one list-directed read. A vector must have its final size before it is
// passed in.
template <class... T>
void read_list(T&... targets) {
  if (!unit(symmetry_file_unit).try_read_list(targets...).ok()) read_failure();
}

std::string read_text_line() {
  std::string line;
  if (!unit(symmetry_file_unit).try_read_line(line).ok()) read_failure();
  return line;
}

/// A word line of the file; an end of file where one is expected is a read failure.
WordList read_word_line(int minimum_words = 1) {
  WordList words;
  RDLINE(symmetry_file_unit, words, true);
  if (words.count < minimum_words) read_failure();
  return words;
}

// Group and type names have eight characters; shorter words pass unchanged. The view points into
// `word`, so it must be used while that string lives.
std::string_view first8(const std::string& word) {
  return std::string_view(word).substr(0, 8);
}

// The number stands last on its line, so any wording before it is ignored.
int last_word_integer(const WordList& words) {
  return GETINT(words(words.stored()), 1);
}

/// The coordinates read from the file, before they are known to be used.
struct FileCoordinates {
  std::vector<std::array<double, 3>> atoms, charges, zmat2, zmat3;
};

// The number in the file must equal the expected one, which forces the file to list its centres in
// the job's own order. A mismatch ends in DIE rather than giving coordinates to the wrong centre.
void read_centre(int expected, std::string_view list_name, int print, std::array<double, 3>& xyz) {
  int number = 0;
  read_list(number, xyz[0], xyz[1], xyz[2]);
  if (print >= 3) out().format("(I5,3F20.10)", number, xyz[0], xyz[1], xyz[2]);
  if (number != expected) {
    std::string message(" Confusion in symtry.lis file ");
    message.append(list_name);
    DIE(message);
  }
}

// Reads every centre into a holding structure, even if the coordinates are dropped later, because
// the group name follows them in the file. Each atom keeps its own number across the two passes:
// with atom 2 a dummy among three, the file must list 1, 3, 2.
FileCoordinates read_coordinates(const JobState& job, int print) {
  const int natoms = job.sizes.natoms;
  FileCoordinates file;
  file.atoms.resize(to_size(natoms));
  for (int pass = 0; pass < 2; ++pass) {  // real atoms first, then the dummies
    for (int a = 1; a <= natoms; ++a) {
      if (is_real_atom(job, a) == (pass == 0)) {
        read_centre(a, pass == 0 ? "(atoms)" : "(dummies)", print, file.atoms[to_size(a - 1)]);
      }
    }
  }
  auto read_run = [&](int count, std::string_view name, std::vector<std::array<double, 3>>& list) {
    // A negative count is treated as no centres.
    list.resize(to_size(std::max(count, 0)));
    for (int i = 1; i <= count; ++i) read_centre(i, name, print, list[to_size(i - 1)]);
  };
  read_run(job.point_charges.count, "(pt charges)", file.charges);
  read_run(job.carried.natom2, "(zmat2 atoms)", file.zmat2);
  read_run(job.carried.natom3, "(zmat3 atoms)", file.zmat3);
  return file;
}

// With flag > 0 the job's present atoms and point charges are kept; the two zmat sets are taken
// from the file in either case.
void store_coordinates(JobState& job, const FileCoordinates& file, int flag) {
  if (flag <= 0) {
    for (std::size_t a = 0; a < file.atoms.size(); ++a) {
      for (int k = 0; k < 3; ++k) job.atom_geometry.xyz(a + 1, to_size(k) + 1) = file.atoms[a][k];
    }
    // The flat index is 1-based, with all x values first, then y, then z. The stride is the
    // capacity of the array, not the number of charges in use.
    for (std::size_t i = 0; i < file.charges.size(); ++i) {
      for (int k = 0; k < 3; ++k)
        job.point_charges.xyz(i + 1 + to_size(k) * max_point_charges) = file.charges[i][k];
    }
  }
  for (std::size_t i = 0; i < file.zmat2.size(); ++i) {
    for (int k = 0; k < 3; ++k)
      job.carried.zmat2_coordinates(i + 1 + to_size(k) * max_atoms) = file.zmat2[i][k];
  }
  for (std::size_t i = 0; i < file.zmat3.size(); ++i) {
    for (int k = 0; k < 3; ++k)
      job.carried.zmat3_coordinates(i + 1 + to_size(k) * max_atoms) = file.zmat3[i][k];
  }
}

// Expects nsymop to be checked against the table size already. For each operation it stores three
// codes, the axis angles, a name and the matrix.
void read_operations(JobState& job, int print) {
  const int n = job.basis_label_tables.nsymop;
  auto& groups = job.symmetry_group_tables;
  for (int l = 1; l <= n; ++l) {
    std::int32_t c1 = 0, c2 = 0, c3 = 0;
    double theta = 0, phi = 0;
    std::string name;
    if (!unit(symmetry_file_unit).try_read("(3I5,2F20.16,2X,A8)", c1, c2, c3, theta, phi, name).ok())
      read_failure();
    std::array<double, 9> rows{};
    // The file gives the matrix row by row; operation_element puts it into column-major storage
    // below.
    for (std::size_t i = 0; i < 3; ++i) read_list(rows[3 * i], rows[3 * i + 1], rows[3 * i + 2]);
    job.basis_label_tables.operation_codes_1(l) = c1;
    job.basis_label_tables.operation_codes_2(l) = c2;
    job.basis_label_tables.operation_codes_3(l) = c3;
    groups.axis_theta(l) = theta;
    groups.axis_phi(l) = phi;
    job.point_group_tables.operation_names[to_size(l - 1)].assign(name);
    for (int i = 1; i <= 3; ++i) {
      for (int j = 1; j <= 3; ++j)
        operation_element(job, i, j, l) = rows[3 * to_size(i - 1) + to_size(j - 1)];
    }
    if (print >= 3) out().format("(4I5,2F20.16,2X,A8)", l, c1, c2, c3, theta, phi, name);
    // The unit axis follows from the polar angles: theta = pi/2 and phi = 0 give (1, 0, 0), while
    // theta = 0 gives the z axis for any phi.
    groups.operation_axes(1, l) = std::sin(theta) * std::cos(phi);
    groups.operation_axes(2, l) = std::sin(theta) * std::sin(phi);
    groups.operation_axes(3, l) = std::cos(theta);
    if (print >= 3) {
      out().format("(A,3F10.5)", " axis(x,y,z) ", groups.operation_axes(1, l), groups.operation_axes(2, l),
                   groups.operation_axes(3, l));
      out().list(" rotation matrix read from symtry.lis file");
      for (std::size_t i = 0; i < 3; ++i)
        out().format("(3F20.15)", rows[3 * i], rows[3 * i + 1], rows[3 * i + 2]);
    }
  }
  if (print >= 2) {
    out().list(" List of all the symmetry operations :");
    std::vector<std::string> names;
    for (int l = 1; l <= n; ++l)
      names.emplace_back(job.point_group_tables.operation_names[to_size(l - 1)].view());
    out().format("(4X,8(1X,A8))", names);
  }
}

void print_type_tables(const JobState& job, bool first) {
  const auto& pg = job.point_group_tables;
  const auto& ss = job.symmetry_state;
  std::span<const std::int32_t> dims(ss.irrep_dimension.values.data(), to_size(ss.irrep_count));
  std::span<const std::int32_t> irr(pg.nsyirr.values.data(), to_size(pg.nsytyp));
  out().list(" No of Irreducible Representations ", ss.irrep_count);
  out().list(" Dimension of Irreducible Representations ");
  out().format("(16I5)", dims);
  out().list(first ? " Number of Symmetry Types " : " No of Symmetry Types ", pg.nsytyp);
  out().list(" Mapping array to IRREP");
  out().format("(16I5)", irr);
  // The first call comes before the character table is read, when nsyimg and the type names do not
  // yet belong to this group.
  if (first) return;
  out().list(" nsyimg array ");
  out().format("(16I5)", std::span<const std::int32_t>(pg.nsyimg.values.data(), to_size(pg.nsytyp)));
  out().list(" Name of Symmetry Types ");
  std::vector<std::string> names;
  for (int t = 1; t <= pg.nsytyp; ++t) names.emplace_back(pg.symmetry_type_name[to_size(t - 1)].view());
  out().format("(8(A8,2X))", names);
}

// Works in three steps: it expands the representations into types, one per dimension, reads a
// name, image count and character row for each type, then closes the gaps left by types that are
// not kept. irrep_count still counts the representations as read.
void read_representations(JobState& job, int print) {
  auto& pg = job.point_group_tables;
  auto& ss = job.symmetry_state;
  const int n = job.basis_label_tables.nsymop;
  ss.irrep_count = last_word_integer(read_word_line());
  if (ss.irrep_count < 1 || ss.irrep_count > max_symmetry_types) {
    fatal(" wrong number of irreducible representations in symtry.lis: ", ss.irrep_count);
  }
  {
    std::vector<std::int32_t> dimensions(to_size(ss.irrep_count));
    read_list(dimensions);
    for (int k = 1; k <= ss.irrep_count; ++k) ss.irrep_dimension(k) = dimensions[to_size(k - 1)];
  }
  // One representation of dimension above 1 is enough to set this. The population and fold checks
  // use it to decide whether a restart in an Abelian group is worth trying.
  ss.degenerate_irreps = 0;
  int types = 0;
  for (int k = 1; k <= ss.irrep_count; ++k) {
    const int dimension = ss.irrep_dimension(k);
    // Tests the running total before any entry is written, so that nsyirr cannot be overrun.
    if (dimension < 1 || types + dimension > max_symmetry_types) {
      fatal(" wrong dimensions of irreducible representations in symtry.lis: ", k, dimension);
    }
    if (dimension > 1) ss.degenerate_irreps = 1;
    // Dimensions 1, 1, 2 give nsyirr = 1, 2, 3, 3 and four types.
    for (int i = 0; i < dimension; ++i) pg.nsyirr(++types) = k;
  }
  pg.nsytyp = types;
  if (print >= 2) print_type_tables(job, true);
  if (print >= 4) out().list(" Character Table ");

  read_text_line();  // header of the character table
  for (int t = 1; t <= types; ++t) {
    WordList words = read_word_line(2);
    pg.symmetry_type_name[to_size(t - 1)].assign(first8(words(1)));
    pg.nsyimg(t) = GETINT(words(2), 1);
    std::vector<double> row(to_size(n));
    read_list(row);
    for (int op = 1; op <= n; ++op) job.symmetry_tables.character_table(t, op) = row[to_size(op - 1)];
    if (print >= 4) {
      out().list(first8(words(1)), pg.nsyimg(t));
      out().format("(6F12.6)", row);
    }
  }

  // Keep only the types that stand for themselves; the character rows stay where they were read.
  int kept = 0;
  // Compacts in place, which works because kept never exceeds t and so no entry is overwritten
  // before it is read. With nsyimg = 1, 2, 0, 1, types 1, 2 and 4 become 1, 2 and 3, but the
  // characters of new type 3 remain in row 4.
  for (int t = 1; t <= types; ++t) {
    if (pg.nsyimg(t) <= 0) continue;
    ++kept;
    pg.symmetry_type_name[to_size(kept - 1)] = pg.symmetry_type_name[to_size(t - 1)];
    pg.nsyimg(kept) = pg.nsyimg(t);
    pg.nsyirr(kept) = pg.nsyirr(t);
    if (pg.nsyimg(kept) == 2) {
      // The kept member of a complex pair drops the character that told the two apart.
      auto& name = pg.symmetry_type_name[to_size(kept - 1)];
      // A name such as "E1a" becomes "E1"; an empty name is left as it is, since it has no last
      // character to replace.
      std::string text(name.trimmed());
      if (!text.empty()) text.back() = ' ';
      name.assign(text);
    }
  }
  pg.nsytyp = kept;
  if (print >= 2) print_type_tables(job, false);
}

void copy_unit_matrix(JobState& job, int op) {
  for (int i = 1; i <= 3; ++i) {
    for (int j = 1; j <= 3; ++j) operation_element(job, i, j, op) = i == j ? 1.0 : 0.0;
  }
}

void set_c1_names(JobState& job) {
  job.point_group_tables.point_group_name.assign("C1");
  job.point_group_tables.symmetry_type_name[0].assign("No Symm");
  job.point_group_tables.operation_names[0].assign("E");
}

/// The group of the identity alone: one operation, one irreducible representation holding every
/// function, and its names.
void set_c1_group(JobState& job) {
  // Leaves isymm, the function labels and the operation matrices alone; the callers deal with
  // those as each case needs.
  job.symmetry_state.irrep_count = 1;
  job.point_group_tables.nsyirr(1) = 1;
  job.point_group_tables.nsytyp = 1;
  job.basis_label_tables.nsymop = 1;
  job.symmetry_control.ngrdop = 1;
  job.symmetry_control.nfoldop = 1;
  job.symmetry_state.degenerate_irreps = 0;
  job.symmetry_group_tables.cubic_group = 0;
  set_c1_names(job);
  job.orbital_symmetry_tables.nsybf(1) = job.sizes.nbf;
}

}  // namespace

// Leaves the file open and positioned at its title line. An open unit is rewound instead of
// reopened, so the group can be read again within one run.
void OPSYMLIS() {
  for (int attempt = 1;; ++attempt) {
    if (unit(symmetry_file_unit).is_open()) {
      unit(symmetry_file_unit).rewind();
      return;
    }
    OpenOptions options;
    options.file = "symtry.lis";
    IoStatus status = try_open_unit(symmetry_file_unit, options);
    if (status.ok()) return;
    out().list("** ERROR OPENING SYMTRY.LIS IN SUBR OPSYMLIS **");
    // The twelfth failure goes to OPERROR2; each of the eleven before it is followed by a pause
    // and a new attempt.
    if (attempt >= 12) OPERROR2("symtry.lis", "opsymlis", status.code);
    pause_five_seconds();
  }
}

// flag > 0 rereads the group without replacing the atom and point charge coordinates and with
// little printing; otherwise the coordinates in the file become the job's own.
void RDSYM(JobState& job, int flag) {
  OPSYMLIS();
  const int print = flag > 0 ? 1 : job.print_levels[PrintLevel::symmetry_file];

  read_text_line();  // title
  std::int32_t ncenter = 0;
  read_list(ncenter);
  if (print >= 2) out().list(" Ncenter from symmetry file ", ncenter);
  // The file must hold every centre of the job: 3 atoms and 2 point charges with no further zmat
  // atoms require ncenter = 5. This is checked before the coordinates, whose reading relies on
  // these counts.
  const int expected = job.point_charges.count + job.sizes.natoms + job.carried.natom2 + job.carried.natom3;
  if (ncenter != expected) {
    GIVEUP();
    out().list(" wrong number of atoms in symtry.lis file");
    out().format("(A,I5)", "   ncenter : ", ncenter);
    out().format("(A,I5)", "     natom : ", job.sizes.natoms);
    out().format("(A,I5)", "    nptchg : ", job.point_charges.count);
    out().format("(A,I5)", "    natom2 : ", job.carried.natom2);
    out().format("(A,I5)", "    natom3 : ", job.carried.natom3);
    SPLAT();
  }
  FileCoordinates coordinates = read_coordinates(job, print);

  {
    WordList words = read_word_line();
    job.point_group_tables.point_group_name.assign(first8(words(words.stored())));
  }
  if (print >= 2) out().list(" Point Group Symmetry : ", job.point_group_tables.point_group_name.view());
  const int n = last_word_integer(read_word_line());
  job.basis_label_tables.nsymop = n;
  if (print >= 2) out().list(" Number of symmetry operations ", n);
  // Must precede read_operations, which writes one table entry per operation.
  if (n > max_operations) fatal(" nsymop <> NOPMX = ", n);
  if (n == 0) fatal(" found zero symmetry operations in rdsym");
  if (n < 0) fatal(" negative number of symmetry operations in rdsym: ", n);

  // A file with the identity alone is not read any further: PRESYM supplies the whole group, the
  // coordinates from the file are dropped, and isymm = 0 turns symmetry off.
  if (n == 1) {
    PRESYM(job);
    job.symmetry_control.isymm = 0;
  } else {
    store_coordinates(job, coordinates, flag);
    read_operations(job, print);
    read_representations(job, print);
  }
  // These also run for the identity group, for which PRESYM has stored a unit matrix. Renaming
  // comes last and does not upset ROTC, since the names before and after it start with the same
  // letter.
  GETIOPMAP(job);
  LINMOL(job);
  ROTC(job);
  if (job.symmetry_tables.linear_molecule == 1) FIXLINEAR(job);
}

// Sets up the identity group before any symmetry data exist: the shell rank of each Cartesian
// component, the C1 entries, the labels and the unit matrix.
void PRESYM(JobState& job) {
  static constexpr std::array<int, 5> shell_sizes{1, 3, 6, 10, 15};
  int k = 1;
  // Fills 1 + 3 + 6 + 10 + 15 = 35 entries: component 1 gets rank 1, 2 to 4 rank 2, 5 to 10 rank
  // 3, 11 to 20 rank 4 and 21 to 35 rank 5.
  for (int rank = 1; rank <= 5; ++rank) {
    for (int c = 0; c < shell_sizes[to_size(rank - 1)]; ++c)
      job.zmatrix_state.component_shell_rank(to_size(k++)) = rank;
  }
  set_c1_group(job);
  for (int f = 1; f <= job.sizes.nbf; ++f) {
    job.orbital_symmetry_tables.isosy(to_size(f)) = 1;
    job.orbital_symmetry_tables.imosy(to_size(f)) = 1;
  }
  copy_unit_matrix(job, 1);
}

// Reduces a run in progress to C1. With isymm = 0 and a single type, the later symmetry checks
// find nothing to test.
void SYMMOFF(JobState& job) {
  set_c1_group(job);
  job.symmetry_control.isymm = 0;
  const int nbf = job.sizes.nbf;
  for (int a = 1; a <= job.sizes.natoms; ++a) job.point_group_tables.atom_symmetry_array(to_size(a)) = 1;
  for (int f = 1; f <= nbf; ++f) {
    auto& isosy = job.orbital_symmetry_tables.isosy(to_size(f));
    auto& imosy = job.orbital_symmetry_tables.imosy(to_size(f));
    // Unlike PRESYM, this changes positive labels only; a label of zero or below marks a function
    // or orbital outside the types and must keep that mark.
    if (isosy > 0) isosy = 1;
    if (imosy > 0) imosy = 1;
  }
}

// Finds for each real atom and operation the atom that lies nearest to the rotated position.
// SYMERR uses the map to find the block a rotated pair must match.
void GETIOPMAP(JobState& job) {
  const int natoms = job.sizes.natoms;
  const int n = job.basis_label_tables.nsymop;
  auto& iopmap = job.symmetry_tables.iopmap;
  const auto& xyz = job.atom_geometry.xyz;
  // Every centre starts as its own image. Dummies are skipped below and keep this entry, so the
  // map is complete for all centres.
  for (int op = 1; op <= n; ++op) {
    for (int a = 1; a <= natoms; ++a) iopmap(to_size(a), to_size(op)) = a;
  }
  for (int a = 1; a <= natoms; ++a) {
    if (!is_real_atom(job, a)) continue;
    for (int op = 1; op <= n; ++op) {
      std::array<double, 3> y{};
      for (int i = 1; i <= 3; ++i) {
        // Adds up y = R x, so a twofold rotation about z takes (1, 0, 0) to (-1, 0, 0).
        for (int j = 1; j <= 3; ++j) y[to_size(i - 1)] += operation_element(job, i, j, op) * xyz(a, j);
      }
      double best = 1.0e10;
      int image = 0;
      for (int b = 1; b <= natoms; ++b) {
        const double distance =
            std::abs(y[0] - xyz(b, 1)) + std::abs(y[1] - xyz(b, 2)) + std::abs(y[2] - xyz(b, 3));
        // Distance is the sum of the absolute differences in x, y and z. The strict comparison
        // gives a tie to the lower atom number.
        if (distance < best) {
          best = distance;
          image = b;
        }
      }
      // Reached only if no distance was below 1e10, as happens when a coordinate is not a number
      // and every comparison is false.
      if (image == 0) fatal(" Error in getiopmap ");
      iopmap(to_size(a), to_size(op)) = image;
    }
  }
  if (job.print_levels[PrintLevel::symmetry_file] > 2) {
    out().list(" Center mapping for each atom");
    for (int a = 1; a <= natoms; ++a) {
      std::vector<std::int32_t> row;
      for (int op = 1; op <= n; ++op) row.push_back(iopmap(to_size(a), to_size(op)));
      out().format("(16I5)", row);
    }
  }
}

// Atoms whose fourth table entry is zero add nothing to the moment. Coordinates are taken relative
// to the centre of mass, so the eigenvalues do not depend on where the molecule lies.
MomentMatrix MOMMAT(const JobState& job) {
  const int natoms = job.sizes.natoms;
  std::vector<double> masses(to_size(natoms));
  std::vector<std::int32_t> flags(to_size(natoms));
  std::vector<Point> atoms(to_size(natoms));
  MomentMatrix result;
  for (int a = 1; a <= natoms; ++a) {
    const auto i = to_size(a - 1);
    masses[i] = job.geometry_extras.atom_masses(to_size(a));
    flags[i] = job.atom_table.table(to_size(a), 4);
    atoms[i] = {job.atom_geometry.xyz(a, 1), job.atom_geometry.xyz(a, 2), job.atom_geometry.xyz(a, 3)};
    if (flags[i] > 0) result.total_mass += masses[i];
  }
  const Point centre = GETCOM(masses, flags, atoms);
  // The second moment about the centre of mass: two of its eigenvalues vanish exactly when the
  // atoms lie on one line, whatever its direction.
  std::array<double, 9> moment{};
  for (std::size_t a = 0; a < atoms.size(); ++a) {
    if (flags[a] == 0) continue;
    for (int j = 0; j < 3; ++j) {
      for (int k = 0; k < 3; ++k) {
        // Two unit masses at z = 1 and z = -1 leave only the zz element, 2, and so the eigenvalues
        // 0, 0 and 2.
        moment[to_size(j) + 3 * to_size(k)] +=
            masses[a] * (atoms[a][j] - centre[j]) * (atoms[a][k] - centre[k]);
      }
    }
  }
  std::array<std::int32_t, 3> labels{1, 1, 1};
  ZDIABLK(0, 0, MatrixView(moment.data(), 3, 3, 3), result.eigenvalues, labels);
  return result;
}

void LINMOL(JobState& job) {
  // Cleared first, so that a flag from an earlier geometry cannot survive the early return.
  job.symmetry_tables.linear_molecule = 0;
  if (job.sizes.natoms < 2) return;
  const MomentMatrix moments = MOMMAT(job);
  if (job.print_levels[PrintLevel::symmetry_file] > 1) {
    out().list(" Eigenvalues of moment matrix");
    out().format("(3F15.8)", moments.eigenvalues);
  }
  int small = 0;
  for (double e : moments.eigenvalues) small += std::abs(e) < tiny_moment ? 1 : 0;
  // Exactly two, not at least two: if all three vanish, the mass sits at a single point, as with
  // one real atom among dummies, and there is no line.
  if (small == 2) job.symmetry_tables.linear_molecule = 1;
}

// Replaces the names of the finite groups that stand in for C_inf_v and D_inf_h with those of the
// linear groups. Only names change; operations, types and characters stay as read. A second call
// does nothing, because the new group names match neither test.
void FIXLINEAR(JobState& job) {
  if (job.point_charges.count > 0) return;
  for (int a = 1; a <= job.sizes.natoms; ++a) {
    for (int k = 1; k <= 4; ++k) {
      // A single entry other than 1, including the zeros of a dummy, keeps the names as they were
      // read.
      if (job.atom_table.table(to_size(a), to_size(k)) != 1) return;
    }
  }
  struct Rename {
    std::string_view from, to;
  };
  // The two groups number the E components in opposite orders; the names stay as users know them.
  static constexpr std::array<Rename, 6> c4v{{{"A1", "A1/Sig+"},
                                              {"A2", "A2/Sig-"},
                                              {"B1", "E2/Del1"},
                                              {"B2", "E2/Del2"},
                                              {"E/Ap", "E1/Pi1"},
                                              {"E/App", "E1/Pi2"}}};
  static constexpr std::array<Rename, 12> d4h{{{"A1g", "Sig_g+"},
                                               {"A2g", "Sig_g-"},
                                               {"B1g", "Del_g_1"},
                                               {"B2g", "Del_g_2"},
                                               {"Eg/App", "Pi_g_1"},
                                               {"Eg/Ap", "Pi_g_2"},
                                               {"A1u", "Sig_u+"},
                                               {"A2u", "Sig_u-"},
                                               {"B1u", "Del_u_1"},
                                               {"B2u", "Del_u_2"},
                                               {"Eu/App", "Pi_u_1"},
                                               {"Eu/Ap", "Pi_u_2"}}};
  auto& pg = job.point_group_tables;
  std::span<const Rename> table;
  // view() includes the padding to eight characters, so the literal needs its trailing blanks. The
  // type names below are compared in trimmed form instead.
  if (pg.point_group_name.view() == "C4v     ") {
    pg.point_group_name.assign("C_inf_v");
    table = c4v;
  } else if (pg.point_group_name.view() == "D4h     ") {
    pg.point_group_name.assign("D_inf_h");
    table = d4h;
  } else {
    return;
  }
  // A type whose name is not in the table keeps it. B1 and B2 of C4v become the two Del
  // components, since the fourfold group splits that degenerate pair into two types.
  for (int t = 1; t <= pg.nsytyp; ++t) {
    auto& name = pg.symmetry_type_name[to_size(t - 1)];
    for (const Rename& rename : table) {
      if (name.trimmed() == rename.from) {
        name.assign(rename.to);
        break;
      }
    }
  }
}

// Counts the proper rotations, which have determinant +1; mirrors, inversion and improper
// rotations have -1. For C2v the identity and the twofold axis count and the two mirrors do not,
// which gives 2.
void ROTC(JobState& job) {
  int sigma = 0;
  for (int op = 1; op <= job.basis_label_tables.nsymop; ++op) {
    auto r = [&](int i, int j) { return operation_element(job, i, j, op); };
    const double det = r(1, 1) * (r(2, 2) * r(3, 3) - r(2, 3) * r(3, 2)) -
                       r(1, 2) * (r(2, 1) * r(3, 3) - r(2, 3) * r(3, 1)) +
                       r(1, 3) * (r(2, 1) * r(3, 2) - r(2, 2) * r(3, 1));
    if (det > 0) ++sigma;
  }
  // A linear molecule has infinitely many rotations about its axis, so the count over the finite
  // group is replaced: 2 when the ends can be exchanged (D groups), otherwise 1. For D4h this
  // turns a count of 8 into 2.
  if (job.symmetry_tables.linear_molecule == 1) {
    sigma = job.point_group_tables.point_group_name.view().starts_with("D") ? 2 : 1;
  }
  // Every group contains the identity, so zero means that the matrices are wrong or were never
  // set.
  if (sigma <= 0) fatal(" incorrect rotational symmetry number: ", sigma);
  if (job.print_levels[PrintLevel::symmetry_file] > 1)
    out().format("(2X,A,I5)", "rotational symmetry number:", sigma);
  job.zmatrix_state.rotational_symmetry_number = sigma;
}

void WRSYMLIS(std::string_view text) {
  // The record-file layer ends the run itself when a line cannot be written.
  unit(symmetry_file_unit).write_line(text);
}

// Reads from wherever the unit stands, so OPSYMLIS must have opened or rewound it first. End of
// file is treated as an error like any other.
void RDSYMLIS(std::string& text) {
  IoStatus status = unit(symmetry_file_unit).try_read_line(text);
  if (!status.ok()) RDERROR2(symmetry_file_unit, "rdsymlis", status.code);
}

}  // namespace torvex
