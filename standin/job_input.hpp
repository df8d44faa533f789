#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace torvex::standin {

/// Bad input of torvex-job: one line for standard error, naming the file and line where there is
/// one. The command ends with status 1 and leaves an existing job as it was.
class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Bohr in ångström: geometries and charges are read in ångström and stored in bohr.
inline constexpr double angstrom_per_bohr = 0.529177210903;

struct InputAtom {
  int atomic_number = 0;
  double x = 0, y = 0, z = 0;  // bohr
};

struct InputCharge {
  double x = 0, y = 0, z = 0;  // bohr
  double q = 0;
};

/// An XYZ file: the atom count, a title line, then "symbol x y z" a line in ångström. Anything
/// after the stated atoms must be blank.
std::vector<InputAtom> read_xyz(const std::string& file);

/// A point-charge file: "x y z q" a line in ångström; blank lines are skipped.
std::vector<InputCharge> read_point_charges(const std::string& file);

/// The nearest two atoms may come, ångström: nearer, the nuclear repulsion swamps the job (atoms
/// 0.001 Å apart add 4133 hartree) and the basis functions of the two are all but the same.
inline constexpr double min_atom_distance = 0.1;
/// The largest basis-set library read, bytes (the project's own is under 100 kB).
inline constexpr std::uintmax_t max_library_bytes = std::uintmax_t{64} << 20;
/// Refuses a library that is not a plain readable file of at most max_library_bytes, so that a
/// device or a huge file is never read whole.
void check_library_file(const std::string& library);

/// The nearest a point charge may come to a nucleus, bohr (as the gradient's 1e-6 skip).
inline constexpr double point_charge_clearance = 1.0e-6;
/// Refuses a point charge on a nucleus, whose energy would be infinite.
void check_charges_clear_of_atoms(const std::vector<InputAtom>& atoms,
                                  const std::vector<InputCharge>& charges, const std::string& file);

/// One --set option: KIND is int, real, print or cut, N the 1-based element of int_options,
/// real_options, print_levels (1..500) or keycut_settings (1..100).
struct OptionSetting {
  enum class Kind { int_option, real_option, print_level, keycut } kind = Kind::int_option;
  int element = 0;
  double value = 0;
};
OptionSetting parse_option_setting(const std::string& text);

/// What `torvex-job new` is asked to build.
struct JobRequest {
  std::string xyz_file;
  std::string basis;
  std::string library;  // empty: the project's own basis-set library
  int charge = 0;
  int multiplicity = 0;           // 2S + 1 of a high-spin open shell; 0: not given, a singlet
  int gvb_pairs = 0;              // GVB pairs among the occupied orbitals
  std::string point_charge_file;  // empty: none
  std::string symmetry;           // empty: no symmetry
  std::string solvation;          // empty, "delphcrg" or "zwq"
  std::string grid = "medium";    // coarse, medium or fine: the quality of the molecular grid
  std::string jk = "grid";        // grid, or analytic: every J/K build of the job from exact integrals
  std::vector<OptionSetting> settings;
};

/// The project's own basis-set library file.
std::string default_basis_library();

}  // namespace torvex::standin
