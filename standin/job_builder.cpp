#include "standin/job_builder.hpp"

#include <unistd.h>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <numeric>
#include <span>
#include <sstream>

#include "basis/block.hpp"
#include "basis/cartesian_components.hpp"
#include "integrals/potential/frame_rotation.hpp"
#include "pseudospectral/grid_values/q_matrices.hpp"
#include "records/process_exit.hpp"
#include "records/units.hpp"
#include "standin/captured_report.hpp"
#include "standin/cartesian_tables.hpp"
#include "standin/cutoff_levels.hpp"
#include "standin/elements.hpp"
#include "standin/grid_fit_sets.hpp"
#include "standin/point_groups.hpp"
#include "state/fixed_table.hpp"
#include "storage/job_state_file.hpp"
#include "storage/work_files.hpp"
#include "symmetry/point_group.hpp"
#include "symmetry/symmetry_file.hpp"
#include "text/basis_library.hpp"

namespace torvex::standin {
namespace {

namespace fs = std::filesystem;

constexpr int max_block_primitives = 13;
constexpr int library_unit = 11;

// Norm of the x^l Cartesian primitive of exponent a.
double primitive_norm(double a, int l) {
  return std::pow(2 * a / std::numbers::pi, 0.75) * std::pow(4 * a, 0.5 * l) /
         std::sqrt(double_factorial_odd(l));
}

struct Primitive {
  double exponent = 0;
  double coefficient = 0;    // over normalised primitives
  double p_coefficient = 0;  // the p part of an sp shell
};

struct Shell {
  int l = 0;  // 1 for sp
  bool sp = false;
  std::vector<Primitive> primitives;
};

// Scales the coefficients so that the contraction has norm 1 (over primitives of norm 1).
void renormalise(std::vector<Primitive>& p, int l, double Primitive::*member) {
  double sum = 0;
  for (const auto& a : p)
    for (const auto& b : p) {
      double s = 2 * std::sqrt(a.exponent * b.exponent) / (a.exponent + b.exponent);
      sum += a.*member * b.*member * std::pow(s, l + 1.5);
    }
  if (!(sum > 0)) throw InputError("a contraction of zero norm in the basis-set library");
  for (auto& a : p) a.*member /= std::sqrt(sum);
}

// The library's shells of one atom as blocks; an s shell followed by a p shell over the same
// exponents that shares its first function offset plus one is one sp block.
std::vector<Shell> shells_of(const LibraryBasis& lb) {
  std::vector<std::size_t> start(lb.shell_primitives.size() + 1, 0);
  for (std::size_t k = 0; k < lb.shell_primitives.size(); ++k)
    start[k + 1] = start[k] + to_size(lb.shell_primitives[k]);
  std::vector<Shell> shells;
  for (std::size_t k = 0; k < lb.shell_primitives.size(); ++k) {
    std::size_t first = start[k], n = to_size(lb.shell_primitives[k]);
    Shell shell;
    shell.l = lb.type_codes[first] - 1;
    bool sp = shell.l == 0 && k + 1 < lb.shell_primitives.size() &&
              to_size(lb.shell_primitives[k + 1]) == n && lb.type_codes[start[k + 1]] == 2 &&
              lb.first_function[start[k + 1]] == lb.first_function[first] + 1;
    for (std::size_t j = 0; sp && j < n; ++j) sp = lb.exponents[first + j] == lb.exponents[start[k + 1] + j];
    for (std::size_t j = 0; j < n; ++j) {
      double scale = lb.scale_factors[first + j];
      Primitive p{lb.exponents[first + j] * scale * scale, lb.coefficients[first + j], 0};
      if (sp) p.p_coefficient = lb.coefficients[start[k + 1] + j];
      shell.primitives.push_back(p);
    }
    if (sp) {
      shell.sp = true;
      shell.l = 1;
      ++k;
    }
    std::stable_sort(shell.primitives.begin(), shell.primitives.end(),
                     [](const Primitive& a, const Primitive& b) { return a.exponent > b.exponent; });
    renormalise(shell.primitives, shell.sp ? 0 : shell.l, &Primitive::coefficient);
    if (shell.sp) renormalise(shell.primitives, 1, &Primitive::p_coefficient);
    shells.push_back(std::move(shell));
  }
  return shells;
}

// The basis tables of atom i from its shells; `next_function` is the 1-based first function.
void store_basis(JobState& job, int i, const std::string& element, const std::vector<Shell>& shells,
                 int& next_function) {
  auto a = to_size(i);
  auto& st = job.shell_table;
  auto& ct = job.contraction_tables;
  auto& bt = job.basis_block_table;
  int slot = 1, block = 0, entries = 0;
  const int atom_first = next_function;
  auto put_slot = [&](int s, double z, double c, int L, int nfsh, int jcont) {
    if (s > max_atom_values)
      throw InputError("atom " + std::to_string(i) + " (" + element + "): more than 150 primitives");
    ct.z(to_size(s), a) = z;
    ct.coef(to_size(s), a) = c;
    ct.l(to_size(s), a) = L;
    job.basis_shell_data.rcoef(to_size(s), a) = c * primitive_norm(z, L - 1);
    job.basis_shell_data.nfsh(to_size(s), a) = nfsh;
    job.shell_derivative_maps.jcont(to_size(s), a) = jcont;
  };
  for (const Shell& shell : shells) {
    int n = static_cast<int>(shell.primitives.size());
    if (n > max_block_primitives)
      throw InputError("atom " + std::to_string(i) + " (" + element + "): a shell of " + std::to_string(n) +
                       " primitives; at most 13 are allowed");
    if (++block > max_atom_blocks) throw InputError("atom " + std::to_string(i) + ": more than 36 blocks");
    int functions = shell.sp ? 4 : cartesian_count(shell.l);
    auto b = to_size(block);
    st.nblkf(a, b) = functions;
    st.ifstrt(a, b) = next_function;
    st.mama(a, b) = 0;
    st.icstr2(a, b) = slot;
    st.icend2(a, b) = slot + n - 1;
    st.iskip2(a, b) = shell.sp ? n : 0;
    job.block_set_tables.ksbl(a, b) = block;
    job.block_tables.block_function_offset(a, b) = next_function - atom_first;
    auto add_part = [&](int L, int nfsh, double Primitive::*member) {
      int first = slot;
      if (entries >= max_atom_blocks) throw InputError("atom " + std::to_string(i) + ": more than 36 shells");
      ++entries;
      bt.block_first(a, to_size(entries)) = first;
      bt.block_last(a, to_size(entries)) = first + n - 1;
      bt.block_l1(a, to_size(entries)) = L;
      for (int j = 0; j < n; ++j) {
        const Primitive& p = shell.primitives[to_size(j)];
        put_slot(slot, p.exponent, p.*member, L, nfsh, j == 0 ? n : -first);
        ++slot;
      }
    };
    if (shell.sp) {
      add_part(1, next_function - 1, &Primitive::coefficient);
      add_part(2, next_function, &Primitive::p_coefficient);
    } else {
      add_part(shell.l + 1, next_function - 1, &Primitive::coefficient);
    }
    next_function += functions;
  }
  bt.ncblk(a) = entries;
  st.nsbl(a) = st.nsbl1(a) = st.nsbl2(a) = block;
  auto& bi = job.basis_indices;
  bi.nash(a) = bi.nash1(a) = bi.nash2(a) = slot - 1;
  bi.naf(a) = next_function - atom_first;
  bi.nast(a) = atom_first - 1;
}

void store_potential(JobState& job, int i, const LibraryBasis& lb) {
  auto a = to_size(i);
  auto& e = job.ecp_atom_data;
  e.ecp_count_1(a) = lb.ecp_first_projection;
  e.ecp_count_2(a) = lb.ecp_first_projection < 0 ? 0 : lb.ecp_second;
  for (std::size_t k = 0; k < 16; ++k) e.ecp_term_counts(k + 1 + 16 * (a - 1)) = lb.ecp_term_counts[k];
  for (std::size_t t = 0; t < lb.ecp_powers.size(); ++t) {
    job.carried.ecp_powers(t + 1, a) = lb.ecp_powers[t];
    job.carried.ecp_exponents(t + 1, a) = lb.ecp_exponents[t];
    job.carried.ecp_coefficients(t + 1, a) = lb.ecp_coefficients[t];
  }
}

void apply_setting(JobState& job, const OptionSetting& s) {
  auto n = to_size(s.element);
  switch (s.kind) {
    case OptionSetting::Kind::int_option:
      job.int_options(n) = static_cast<std::int32_t>(s.value);
      break;
    case OptionSetting::Kind::real_option:
      job.real_options(n) = s.value;
      break;
    case OptionSetting::Kind::print_level:
      job.print_levels(n) = static_cast<std::int32_t>(s.value);
      break;
    case OptionSetting::Kind::keycut:
      job.keycut_settings(n) = s.value;
      break;
  }
}

// One record of the atom-pair rotation file: the bond vector, then the p, d, f and g rotations by
// columns, made by the package's own frame routines so that the bond-frame integrals read back
// exactly the matrices they are defined with. The pair of an atom with itself has no bond: unit R.
std::array<double, 373> rotation_record(const JobState& job, const std::array<double, 3>& a,
                                        const std::array<double, 3>& b) {
  std::array<double, 373> record{};
  const std::array<double, 3> bond{b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  std::copy(bond.begin(), bond.end(), record.begin());
  const bool same_place = std::hypot(bond[0], bond[1], bond[2]) < 1e-12;
  const std::array<double, 9> R =
      same_place ? std::array<double, 9>{1, 0, 0, 0, 1, 0, 0, 0, 1} : SETPROT1(bond, 0);
  auto put = [&record, at = std::size_t{3}](std::span<const double> block) mutable {
    std::copy(block.begin(), block.end(), record.begin() + static_cast<std::ptrdiff_t>(at));
    at += block.size();
  };
  put(R);
  put(SETDROT1(R, shell_components(job, 3).view(), 0));
  put(SETFROT1(R, shell_components(job, 4).view(), 0));
  put(SETGROT1(R, shell_components(job, 5).view(), 0));
  return record;
}

// Reads the description through the package's own reader and analysis, at symmetry level 8, with
// the reference point off every symmetry element.
void read_symmetry(JobState& job, const std::string& text) {
  fs::path file = fs::temp_directory_path() / ("torvex-job-symtry-" + std::to_string(::getpid()) + ".lis");
  std::ofstream(file) << text;
  try {
    with_captured_report("--symmetry",
                         [&] {
                           open_unit(symmetry_file_unit, {.file = file.string(), .status = FileStatus::old});
                           RDSYM(job, 1);
                           job.symmetry_control.isymm = 8;
                           job.zmatrix_state.symmetry_reference_point(1) = 0.3;
                           job.zmatrix_state.symmetry_reference_point(2) = 0.7;
                           job.zmatrix_state.symmetry_reference_point(3) = 1.1;
                           SETSYM0(job);
                           job.symmetry_control.ngrdop = job.symmetry_control.nfoldop =
                               job.basis_label_tables.nsymop;
                         },
                         {symmetry_file_unit});
  } catch (...) {
    fs::remove(file);
    throw;
  }
  fs::remove(file);
}

// The request's symmetry and solvation checked; returns the point group asked for.
std::optional<PointGroup> checked_request(const JobRequest& request, const std::vector<InputAtom>& atoms,
                                          const std::vector<InputCharge>& charges) {
  std::optional<PointGroup> group;
  if (!request.symmetry.empty()) {
    group = point_group(request.symmetry);
    if (!group)
      throw InputError("--symmetry " + request.symmetry +
                       ": unknown group; expected C2v, C3, C3v, D2h or Td");
    check_symmetry(*group, atoms, charges);
  }
  if (!request.solvation.empty() && request.solvation != "delphcrg" && request.solvation != "zwq")
    throw InputError("--solvation " + request.solvation + ": expected delphcrg or zwq");
  return group;
}

// Geometry, labels, masses and kinds, and the distances of every atom pair.
void store_atoms(JobState& job, const std::vector<InputAtom>& atoms) {
  const int natoms = static_cast<int>(atoms.size());
  job.sizes.natoms = natoms;
  std::vector<int> kinds;
  for (int i = 1; i <= natoms; ++i) {
    const InputAtom& atom = atoms[to_size(i - 1)];
    auto a = to_size(i);
    job.atom_geometry.xyz(a, 1) = atom.x;
    job.atom_geometry.xyz(a, 2) = atom.y;
    job.atom_geometry.xyz(a, 3) = atom.z;
    job.atom_geometry.atomic_number(a) = atom.atomic_number;
    for (std::size_t c = 1; c <= 4; ++c) job.atom_table.table(a, c) = 1;
    std::string symbol(element_symbol(atom.atomic_number));
    job.atom_labels.symbol[a - 1].assign(symbol);
    job.atom_labels.label3[a - 1].assign(symbol);
    job.atom_labels.label4[a - 1].assign(symbol + std::to_string(i));
    job.geometry_extras.atom_masses(a) = atomic_mass(atom.atomic_number);
    auto found = std::find(kinds.begin(), kinds.end(), atom.atomic_number);
    if (found == kinds.end()) found = kinds.insert(kinds.end(), atom.atomic_number);
    job.basis_primitives.atom_kind(a) = job.basis_primitives.atom_kind_2(a) =
        static_cast<std::int32_t>(found - kinds.begin()) + 1;
    job.point_group_tables.atom_symmetry_array(a) = 1;
    job.symmetry_tables.iopmap(a, 1) = i;
  }
  job.basis_primitives.kind_count = static_cast<std::int32_t>(kinds.size());
  for (int i = 1; i <= natoms; ++i)
    for (int j = 1; j <= natoms; ++j) {
      const InputAtom &p = atoms[to_size(i - 1)], &q = atoms[to_size(j - 1)];
      double r2 = (p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y) + (p.z - q.z) * (p.z - q.z);
      job.atom_pair_table.atom_distances(to_size(i), to_size(j)) = std::sqrt(r2);
      job.atom_pair_table.atom_pair_r2(to_size(i), to_size(j)) = r2;
    }
}

// Basis and core potentials, atom by atom, through the library reader, then the function counts.
void store_basis_set(JobState& job, const std::vector<InputAtom>& atoms, const std::string& library,
                     const std::string& basis) {
  const int natoms = static_cast<int>(atoms.size());
  int next_function = 1;
  bool any_potential = false;
  int d_type = 6;
  with_captured_report("basis " + basis,
                       [&] {
                         open_unit(library_unit, {.file = library, .status = FileStatus::old});
                         BasisLibraryReader reader;
                         for (int i = 1; i <= natoms; ++i) {
                           LibraryBasis lb = reader.READBS(basis_request(job, i, basis));
                           auto a = to_size(i);
                           std::string element(element_symbol(atoms[a - 1].atomic_number));
                           store_basis(job, i, element, shells_of(lb), next_function);
                           if (next_function - 1 > max_functions)
                             throw InputError("more than 5000 basis functions");
                           store_potential(job, i, lb);
                           int core = lb.ecp_first_projection < 0 ? 0 : lb.ecp_second;
                           if (core >= atoms[a - 1].atomic_number)
                             throw InputError("atom " + std::to_string(i) + " (" + element +
                                              "): the core potential holds all electrons");
                           any_potential = any_potential || lb.ecp_first_projection >= 0;
                           job.atom_geometry.charge(a) = atoms[a - 1].atomic_number - core;
                           job.atom_geometry.electron_count(a) = atoms[a - 1].atomic_number - core;
                           job.basis_names.atom_basis_set_name[a - 1].assign(lb.name);
                           if (i == 1) {
                             job.basis_names.basis_set_name.assign(lb.name);
                             d_type = lb.d_type;
                           }
                         }
                       },
                       {library_unit});
  const int nbf = next_function - 1;
  job.basis_indices.nast(to_size(natoms + 1)) = nbf;
  for (int i = 1; i <= natoms + 1; ++i) job.basis_indices.nast1(to_size(i)) = nbf;
  job.sizes.nbf = nbf;
  job.sizes.derivative_basis_4 = job.sizes.derivative_basis_5 = nbf;
  int largest = 0;
  for (int i = 1; i <= natoms; ++i) largest = std::max(largest, job.basis_indices.naf(to_size(i)));
  job.derivative_counts.max_atom_functions = largest;
  for (int i = 1; i <= natoms; ++i)
    job.function_atom_map.atom_top_level(to_size(i)) = job.basis_indices.nast(to_size(i)) + 1;
  for (int f = 1; f <= nbf; ++f) {
    job.orbital_symmetry_tables.ifbtru(to_size(f)) = f;
    job.orbital_symmetry_tables.dcn_factor(to_size(f)) = 1.0;
  }
  job.orbital_symmetry_tables.nfbtru = nbf;
  job.orbital_symmetry_tables.d_component_count = d_type;
  if (any_potential) job.ecp_switches.word1 = job.ecp_switches.ecp_switch = 1;
}

// The electron count from the nuclear charges and the molecular charge; the multiplicity (0: not
// given) and the GVB pairs, which the electrons must allow.
void store_electrons(JobState& job, int charge, int multiplicity, int pairs) {
  double nuclear = 0;
  for (int i = 1; i <= job.sizes.natoms; ++i) nuclear += job.atom_geometry.charge(to_size(i));
  // In 64 bits: a charge near the int limits must not wrap the count into a plausible one.
  const long long electrons = std::llround(nuclear) - static_cast<long long>(charge);
  if (electrons < 0)
    throw InputError("--charge " + std::to_string(charge) + ": more than the nuclear charge");
  if (electrons == 0) throw InputError("--charge " + std::to_string(charge) + ": leaves no electrons");
  if (electrons > 2LL * job.sizes.nbf)
    throw InputError("--charge " + std::to_string(charge) + ": " + std::to_string(electrons) +
                     " electrons do not fit the " + std::to_string(job.sizes.nbf) +
                     " functions of the basis");
  job.ham_shell_counts.electron_count = static_cast<std::int32_t>(electrons);
  job.gvb_counts.molecular_charge = charge;
  // Without --multiplicity the job is a closed-shell singlet, which an odd count cannot be.
  const bool given = multiplicity != 0;
  if (!given && electrons % 2 != 0)
    throw InputError(std::to_string(electrons) +
                     " electrons; a closed shell needs an even count (give --multiplicity 2 for a doublet, "
                     "or --charge)");
  if (!given) multiplicity = 1;
  const int open = multiplicity - 1;
  if (multiplicity < 1 || open > electrons || (given && (electrons - open) % 2 != 0))
    throw InputError("--multiplicity " + std::to_string(multiplicity) + ": impossible with " +
                     std::to_string(electrons) + " electrons");
  if (pairs < 0 || 2LL * pairs > std::max(electrons - open, 0LL))
    throw InputError("--gvb-pairs " + std::to_string(pairs) + ": more pairs than the " +
                     std::to_string(electrons - open) + " paired electrons allow");
  job.gvb_counts.reported_2 = multiplicity;
  job.gvb_counts.npairs = pairs;
}

void store_point_charges(JobState& job, const std::vector<InputCharge>& charges) {
  job.point_charges.count = static_cast<std::int32_t>(charges.size());
  for (std::size_t k = 0; k < charges.size(); ++k) {
    job.point_charges.xyz(k + 1) = charges[k].x;
    job.point_charges.xyz(k + 1 + 20000) = charges[k].y;
    job.point_charges.xyz(k + 1 + 40000) = charges[k].z;
    job.point_charges.charge(k + 1) = charges[k].q;
  }
}

// The strip store (one strip of nbf columns, nothing written yet) and the identity alone as the
// symmetry.
void store_strips_and_identity(JobState& job) {
  const int nbf = job.sizes.nbf;
  job.strips.nstrip = 1;
  job.strips.strip_columns(1) = nbf;
  job.strips.mtrip = nbf;
  job.strips.mxstrip = 1;
  for (auto& v : job.strips.indnxn.values) v = -1;
  job.nxn_directory.nxn_length = nbf * (nbf + 1) / 2;

  job.symmetry_control = {.isymm = 0, .igrdsym = 0, .ngrdop = 1, .nfoldop = 1};
  job.basis_label_tables.nsymop = 1;
  job.point_group_tables.nsytyp = 1;
  job.point_group_tables.nsyimg(1) = 1;
  job.point_group_tables.nsyirr(1) = 1;
  job.point_group_tables.point_group_name.assign("c1");
  job.point_group_tables.operation_names[0].assign("e");
  job.point_group_tables.symmetry_type_name[0].assign("a");
  job.symmetry_tables.operation_matrix(1, 1) = job.symmetry_tables.operation_matrix(5, 1) =
      job.symmetry_tables.operation_matrix(9, 1) = 1;
}

// Integral settings, the constants of the solvation programs, and the solver's reader and keep flag
// on request (the cut-offs come with the grid's level).
void store_settings(JobState& job, const std::string& solvation) {
  job.integral_flags.batch_group_length = 16;
  job.integral_flags.olke_memory_words = 4000000;

  // Constants of the solvation programs; the solver's reader and keep flag on request.
  job.solvation_state.angstrom_per_bohr = angstrom_per_bohr;
  job.solvation_state.boltzmann_constant = 3.166811563e-6;  // hartree per kelvin
  job.solvation_state.delphcrg_charge_scale = 1.0;
  job.solvation_state.kcal_per_hartree = 627.5094740631;
  job.solvation_state.solvation_threshold = 1e-6;  // hartree
  if (!solvation.empty()) {
    // DelPhi's fixed-column delphcrg, or ZWQ's zwq.spc and zwq.log; the orbitals of each step
    // are kept for the next.
    bool delphi = solvation == "delphcrg";
    job.job_flags.solvation_method = delphi ? 1 : 2;
    job.ecp_switches.delphcrg_format = delphi ? 4 : 0;
    job.ecp_switches.solvation_keep_flag = 1;
  }
}

// What the J/K build of the grid reads besides the grid: the cut-off sets of the accuracy levels,
// that of the grid's quality in force, its set chosen by int_options(161); the grid build's J/K
// strips counted from 1000 (the SCF's own base is left to the SCF); pages of 128 x 64 reals; the
// J/K rows in memory for every job the system takes (5000 functions), on unit 80 only when the
// limit is lowered; the top angular level of each atom's basis.
void store_grid_build_settings(JobState& job, GridQuality quality) {
  store_cutoff_sets(job, quality);
  job.int_options[IntOption::cutoff_sequence_step] = 5;
  job.flags.jk_result_label_base = 1000;
  if (job.jk_density_switches.disk_mode_limit < 1) job.jk_density_switches.disk_mode_limit = 5000;
  if (job.integral_flags.page_width < 1) job.integral_flags.page_width = 64;
  int top = 0;
  for (int a = 1; a <= job.sizes.natoms; ++a) {
    int level = 0;
    for (int b = 1; b <= job.shell_table.nsbl(to_size(a)); ++b) {
      const int functions = job.shell_table.nblkf(to_size(a), to_size(b));
      level = std::max(level, functions == 4
                                  ? 2
                                  : static_cast<int>(std::lround((std::sqrt(8.0 * functions + 1) - 1) / 2)));
    }
    job.function_atom_map.atom_top_level(to_size(a)) = level;
    top = std::max(top, level);
  }
  job.function_atom_map.basis_top_level = top;
}

// Grid 1, the one grid of the job: its blocks, its block count, and grid type 1 with one block
// class reading it, Q fitted on the fly from the fit sets (Q mode 0) that `write_job` writes.
void store_grid(BuiltJob& built, const std::vector<InputAtom>& atoms, const std::string& quality_name) {
  GridQuality quality = GridQuality::medium;
  if (quality_name == "coarse") {
    quality = GridQuality::coarse;
  } else if (quality_name == "fine") {
    quality = GridQuality::fine;
  } else if (quality_name != "medium") {
    throw InputError("--grid " + quality_name + ": coarse, medium or fine");
  }
  std::vector<GridAtom> centres;
  centres.reserve(atoms.size());
  for (const InputAtom& atom : atoms) centres.push_back({atom.atomic_number, {atom.x, atom.y, atom.z}});
  built.grid = molecular_grid(centres, quality);
  JobState& job = *built.state;
  job.grid_catalog.grid_block_count(1) = static_cast<std::int32_t>(built.grid.size());
  job.grid_types.class_count(1) = 1;
  job.grid_types.grid_number(1) = 1;
  job.grid_block_lists.q_mode(1) = 0;
  store_grid_build_settings(job, quality);
}

/// The names of the sets that the library's header lines offer ("BASIS name ... 5D|6D|ECP").
std::string sets_of_library(const std::string& library) {
  std::ifstream in(library);
  std::string line, names;
  while (std::getline(in, line)) {
    if (line.rfind("BASIS", 0) != 0 && line.rfind("basis", 0) != 0) continue;
    std::istringstream words(line.substr(5));
    for (std::string word; words >> word;) {
      std::string upper = word;
      for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      if (upper == "5D" || upper == "6D" || upper.rfind("ECP", 0) == 0) break;
      names += (names.empty() ? "" : ", ") + upper;
    }
  }
  return names;
}

// The library's "basis set ... not found for atom N" as the user wrote the request: the set and
// the element; a set the library does not hold, with the sets it does; other failures as they are.
InputError missing_element(const InputError& e, const std::vector<InputAtom>& atoms,
                           const std::string& library, const std::string& basis) {
  const std::string what = e.what();
  if (what.find(" not found in file") != std::string::npos)
    return InputError("--basis " + basis + ": " + library + " holds no such set; it holds " +
                      sets_of_library(library) +
                      " (a set named with + or * marks serves with fewer of them too, as 6-31G*)");
  const std::string mark = " not found for atom ";
  const auto at = what.find(mark);
  const long atom = at == std::string::npos ? 0 : std::strtol(what.c_str() + at + mark.size(), nullptr, 10);
  if (atom < 1 || atom > static_cast<long>(atoms.size())) return e;
  return InputError("--basis " + basis + ": " + library + " has no such basis set for element " +
                    std::string(element_symbol(atoms[static_cast<std::size_t>(atom) - 1].atomic_number)) +
                    " (atom " + std::to_string(atom) + ")");
}

}  // namespace

BuiltJob build_job(const JobRequest& request) {
  std::vector<InputAtom> atoms = read_xyz(request.xyz_file);
  std::vector<InputCharge> charges;
  if (!request.point_charge_file.empty()) charges = read_point_charges(request.point_charge_file);
  check_charges_clear_of_atoms(atoms, charges, request.point_charge_file);
  const std::optional<PointGroup> group = checked_request(request, atoms, charges);
  std::string library = request.library.empty() ? default_basis_library() : request.library;
  check_library_file(library);
  if (request.basis.find_first_not_of(' ') == std::string::npos || request.basis.size() > 16)
    throw InputError("--basis: a name of 1 to 16 characters");

  BuiltJob built;
  built.state = make_job_state();
  JobState& job = *built.state;
  fill_constant_tables(job);
  job.io_units = {.log_unit = 0, .iout = 6, .iout2 = 6};
  store_atoms(job, atoms);
  try {
    store_basis_set(job, atoms, library, request.basis);
  } catch (const InputError& e) {
    throw missing_element(e, atoms, library, request.basis);
  }
  store_electrons(job, request.charge, request.multiplicity, request.gvb_pairs);
  store_point_charges(job, charges);
  store_strips_and_identity(job);
  store_settings(job, request.solvation);
  // Fully analytic: the cut-off set of every build then asks the analytic integrals for all of J and K.
  if (request.jk == "analytic")
    job.jk_mode.fully_analytic = 1;
  else if (request.jk != "grid")
    throw InputError("--jk " + request.jk + ": choose grid or analytic");
  for (const OptionSetting& s : request.settings) apply_setting(job, s);
  if (group) {
    built.symmetry_file = symmetry_file_text(*group, atoms, charges);
    read_symmetry(job, built.symmetry_file);
  }

  store_grid(built, atoms, request.grid);

  // The atom-pair rotations.
  const int natoms = job.sizes.natoms;
  built.pair_rotations.reserve(to_size(natoms) * to_size(natoms));
  for (int i = 0; i < natoms; ++i)
    for (int j = 0; j < natoms; ++j)
      built.pair_rotations.push_back(
          rotation_record(job, {atoms[to_size(i)].x, atoms[to_size(i)].y, atoms[to_size(i)].z},
                          {atoms[to_size(j)].x, atoms[to_size(j)].y, atoms[to_size(j)].z}));
  return built;
}

void write_job(const std::string& dir, const BuiltJob& job) {
  fs::path folder(dir);
  if (fs::exists(folder / "fort.50")) throw InputError(dir + ": already holds a job (fort.50)");
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) throw InputError(dir + ": cannot be created: " + error.message());
  // The state names the seal of the grid block file written after it.
  std::vector<std::vector<std::byte>> grid_records;
  for (const GridBlock& block : job.grid) grid_records.push_back(grid_block_record(block));
  seal_grid_file(*job.state, 41, grid_records);
  // Q mode 0 reads the fit sets, whose offsets go into the state: they are written first.
  if (job.state->grid_block_lists.q_mode(1) % 10 == 0) {
    const std::vector<FitSetRecord> sets = grid_fit_sets(*job.state, job.grid);
    const std::string fits = (folder / fit_set_file).string();
    const int fit_unit = q_file_unit_base + 1;
    if (!try_open_unit(fit_unit, {.file = fits, .form = FileForm::unformatted, .status = FileStatus::replace})
             .ok())
      throw InputError(fits + ": cannot be written");
    store_fit_sets(*job.state, fit_unit, sets);
    (void)try_close_unit(fit_unit);
  }
  std::string state = (folder / "fort.50").string();
  if (!try_open_unit(job_state_unit, {.file = state, .form = FileForm::unformatted}).ok())
    throw InputError(state + ": cannot be written");
  try {
    SAVEIT(*job.state);
  } catch (const ProcessExit&) {
    (void)try_close_unit(job_state_unit);
    fs::remove(state, error);  // the empty file the open made, so that DIR holds no job
    throw;
  }
  (void)try_close_unit(job_state_unit);
  std::string rotations = (folder / "fort.61").string();
  OpenOptions direct{.file = rotations,
                     .form = FileForm::unformatted,
                     .access = FileAccess::direct,
                     .status = FileStatus::replace,
                     .record_length = 746};
  if (!try_open_unit(61, direct).ok()) throw InputError(rotations + ": cannot be written");
  for (std::size_t r = 0; r < job.pair_rotations.size(); ++r)
    unit(61).write_direct(static_cast<std::int64_t>(r + 1), std::as_bytes(std::span(job.pair_rotations[r])));
  (void)try_close_unit(61);
  std::string grid = (folder / "fort.41").string();
  if (!try_open_unit(41, {.file = grid, .form = FileForm::unformatted, .status = FileStatus::replace}).ok())
    throw InputError(grid + ": cannot be written");
  for (const std::vector<std::byte>& record : grid_records) unit(41).write_record(record);
  (void)try_close_unit(41);
  if (!job.symmetry_file.empty()) {
    std::ofstream out(folder / "symtry.lis");
    out << job.symmetry_file;
    if (!out) throw InputError((folder / "symtry.lis").string() + ": cannot be written");
  }
}

void create_job(const std::string& dir, const JobRequest& request) {
  if (fs::exists(fs::path(dir) / "fort.50")) throw InputError(dir + ": already holds a job (fort.50)");
  BuiltJob job = build_job(request);
  write_job(dir, job);
}

}  // namespace torvex::standin
