#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "state/fixed_table.hpp"

namespace torvex {

// The job's shared data: every option, size, geometry, basis, symmetry, directory and result that
// one program of a job hands to the next through the job state file. No logic lives here; the file
// layout and the meaning of each member are in docs/job-state.md, and the single list of the fields
// in file order is visit_job_state_main() / visit_job_state_symmetry() in job_state_fields.hpp.
//
// Limits of the stored tables: 200 atoms, 5000 basis functions, 150 values per atom, 36 blocks per
// atom, 120 symmetry operations, 20000 point charges, 100 hand-off lines.
// Members named carried_N_k carry item k of file entry N whose meaning no program of this package
// needs; they are kept and saved unchanged (reported_N_k: read only by the hand-off). `carried`
// gathers the items of no other area.

inline constexpr int max_atoms = 200;
inline constexpr int max_functions = 5000;
inline constexpr int max_operations = 120;
inline constexpr int max_point_charges = 20000;
inline constexpr int max_handoff_lines = 100;
inline constexpr int max_atom_values = 150;
inline constexpr int max_atom_blocks = 36;

/// Elements of `print_levels` (1-based element numbers); docs/options.md says what each prints.
enum class PrintLevel : std::size_t {
  basis_search = 1,  // above 4 the basis-library search is traced
  progress = 2,
  memory = 5,
  timing = 6,
  derivative_basis = 8,
  derivative_blocks = 9,
  folding_check = 10,
  atomic_guess = 10,  // the same element: the atomic guess prints its choices and counts
  scf_steps = 15,     // DIIS, level shift and density averaging
  orthogonal_basis = 13,
  overlap_eigenvectors = 14,
  overlap = 18,
  kinetic = 19,
  small_eigenvalues = 22,
  cutoff_choice = 22,     // the same element: above 1 CUTLERY prints its choice and the cut-offs
  jk_matrices = 121,      // 2: J and K of the grid build, before and after their completion
  grid_block_sums = 195,  // 2 to 4: the sums of squares of each image's per-point blocks
  moments = 25,           // 2 or more: the multipole moments in atomic units too
  geometry = 26,          // above 1 the geometry is printed in bohr too
  overlap_file = 31,
  rwr_fold_rows = 42,
  rwr_right_hand_side = 43,
  rwr_folding = 44,
  rwr_shell_lists = 45,
  symmetry_file = 61,
  symmetry_orbitals = 62,
  shell_operations = 63,
  folding = 64,
  symmetry_repair = 65,
  virtual_orbitals = 66,
  orbital_energies = 68,
  eigen_step = 69,
  zmatrix_geometry = 70,  // the Z-matrix writer, keyword table and orientation fit traces
  transformed_overlap = 73,
  orthogonal_orbitals = 101,
  density_print = 110,
  shell_overlaps = 114,
  populations = 74,
  strip_debug = 99,
  shell_populations = 115,
  nuclear_repulsion = 117,
  orbital_transform = 118,
  ecp = 119,
  ao_fock = 122,
  orthogonal_fock = 123,
  atomic_space = 131,
  run_comparison = 142,  // units digit 1: J and K too; tens digit 1: the block tables
  diis = 143,
  rwr_sum_of_squares = 144,
  q_fit_trace = 245,  // the on-the-fly Q fit: above 1 its shells, above 3 its sums
  integral_check_sums = 146,
  lanczos = 147,
  lagrangian = 149,
  open_shell = 149,  // the same element: the open-shell set-up and the GVB steps
  gvb_diis_matrices = 153,
  orthonormality_test = 158,
  block_diagonalisation = 169,
  zvector_iterations = 174,
  aaaa_integral_dump = 180,  // 2 or more: the J/K consumers write their batches to unit 18
  aabb_integral_dump = 181,
  aabc_integral_dump = 182,
  abab_integral_dump = 183,
  near_pairs = 183,  // the same element: SPREAD prints its table too
  pair_overlaps = 184,
  overlap_shell_list = 190,
  gradient = 191,
  hessian_rotation = 192,
  input_echo = 194,
  atom_pair_symmetry = 197,
  symmetry_setup = 198,
  function_sets = 199,
  orbital_types = 202,
  gvb_orbitals = 203,
  superblocks = 201,  // acts only when it holds 201
  atomic_canonical_orbitals = 213,
  open_shell_scheme = 222,
  rotation_denominators = 243,
  symmetry_error_check = 223,
};

/// Elements of `int_options`.
enum class IntOption : std::size_t {
  strip_memory = 5,
  diatomic_frame = 8,
  overlap_test_path = 10,
  derivative_blocks = 13,
  diis_rank_by_energy = 15,    // 0: with a negative key selection the vectors are ranked by their error
  cutoff_sequence_step = 161,  // > 0: the correction levels of that cut-off set; 0 or below: levels (1, 1)
  eigenvector_sign = 16,
  heavy_atom_pairs = 17,
  eigenvector_tie_break = 20,
  diis_first_iteration = 35,
  gvb_denominator_form = 38,  // 1 orbital number, 2 orbital energy, 3 shell number plus energy
  gvb_plain_gradient = 39,    // 2 or more
  full_basis_print = 57,      // non-zero: matrices and orbitals are printed over all nbf functions
  fill_flag = 70,             // 1: new work arrays are filled, and records padded
  sentry_flag = 71,
  ecp_mode = 122,
  ecp_window_rule = 123,
  ecp_inverse = 124,
  virtual_block_order = 126,  // not 0: the virtual orbitals keep their block order
  old_symmetry_orbitals = 127,
  level_shift_halving = 128,  // above 0: the level shift is halved after that iteration
  keep_atomic_natural_orbitals = 131,
  gvb_antisymmetric_error = 137,
  gvb_error_form = 139,
  lanczos_first_iteration = 145,  // the Lanczos solver runs after that iteration
  lanczos_extra_vectors = 146,    // vectors beyond the occupied ones
  lanczos_by_symmetry = 147,
  lanczos_growing = 148,  // 1 or more: the Krylov dimension grows by 4 a cycle
  solvation_gradient_mode = 162,
  near_pair_distance_mode = 269,
  density_max_override = 302,  // acts only when it holds 302
  superblock_budget = 303,     // acts only when it holds 303
  atomic_canonical_orbitals = 173,
  coulomb_screening = 175,  // below 2: the grid's Coulomb potential screens pairs by density-weighted overlap
  ecp_core_rounding = 222,
  two_hamiltonian_off = 229,      // holds its own number: the two-Hamiltonian scheme is off
  open_shell_coupling_off = 301,  // below 0: a single open shell has no self-coupling
  fixed_pair_denominator = 333,   // not 0: the pair terms of the rotation denominators are real_options 333
  diis_method = 379,              // 1: DIIS, else the NOWQZ extrapolation
  ignore_diffuse_marks = 386,
  keep_sp_parts_apart = 404,   // holds its own number: the shell-pair lists mark no sp blocks
  all_orbitals_density = 412,  // acts unless it holds 412
  zvector_threshold_divisor = 445,
  far_field_order = 88,                 // expansion order of the multipole far field, 6 when 0
  far_field_one_centre_with_two = 466,  // 466: one-centre pairs join the two-centre moments
  analytic_pair_symmetry_off = 60,      // non-zero: the analytic integrals build whole matrices
  far_field_off = 388,                  // 388: the SCF-side J/K drivers never use the far field
  all_block_sums = 344,                 // 344: the grid block sums cover all kinds in every exchange layout
};

/// Some switches of the package act only when their element holds its own number (element 229 of
/// int_options set to 229, and so on), so that no other value left in the table turns them on.
template <class Table, class Element>
bool holds_own_number(const Table& table, Element element) {
  return table[element] == static_cast<int>(element);
}

/// Elements of `real_options`.
enum class RealOption : std::size_t {
  ecp_window_low = 122,
  ecp_window_high = 123,
  largest_rotation = 135,  // the largest orbital rotation, 0.4 when at most 1e-6
  averaging_weight = 136,  // the weight of the new orbitals in averaging, 1 when at most 1e-4
  gvb_error_weight = 139,  // 0.6 when at most 1e-8
  pair_denominator = 333,
  radius_class_0 = 270,             // 270 + s: the radius of class s = 0..12 when above 1e-5
  far_field_radius_threshold = 88,  // the far field's radius threshold, 1e-7 when 0
  far_field_term_threshold = 89,    // the far field's term threshold, 1e-9 when 0
};

/// Elements of `keycut_settings`.
enum class KeycutSetting : std::size_t {
  pair_cutoff = 1,
  orthonormality = 3,
  potential_cutoff = 4,
  fit_weight_cutoff = 5,       // "gmax......": a fit set whose damped weights stay below is skipped
  primitive_value_cutoff = 7,  // "setf cut..": primitives of the grid values below it are skipped
  small_eigenvalue_update = 10,
  coulomb_product_cutoff = 15,   // "qjrat.....": the grid's Coulomb products Q v R
  density_product_cutoff = 16,   // "rdat/qdat.": the grid's density products R D and Q D
  exchange_product_cutoff = 17,  // "qex/rexat.": the grid's exchange products Q O and R O
  density_cutoff = 18,           // "D matrix..": density elements at or below it are not stored
  small_eigenvalue = 20,
  bc_pair_1 = 21,            // pair-overlap class threshold 1
  near_pair_threshold = 22,  // "ab dist k.": the near-pair ratio (or distance)
  q_block_cutoff = 23,       // "Q I/O.....": a fitted Q block must exceed it to be kept
  bc_pair_2 = 24,            // pair-overlap class threshold 2
  contraction_cutoff = 25,
  lanczos_criterion = 26,  // "lanczos...": a vector converges when its squared estimate is below it
  far_form_accuracy = 28,  // "epsaabc...": accuracy of the Boys cut-offs of the (aa|bc) far form
};

/// Elements of `keyword_table.keyword_flags`: positive when the job's input file had the section.
enum class InputSection : std::size_t {
  echo = 1,
  zmat,
  zvar,
  zmat2,
  zvar2,
  zmat3,
  zvar3,
  coord,
  connect,
  tvec,
  plot,
  insight,
  efields,
  path,
  ham,
  pointch,
  atomic,
  nbo,
  core,
  choose,
  del,
  delh,
  nrtstr,
};

/// Elements of `geometry_settings.integers`.
enum class GeometrySetting : std::size_t {
  print_form = 1,  // non-zero: the geometry print shows no marks
  iqst = 3,        // the synchronous-transit switch
  itrvec = 4,      // the transition-vector switch
};

/// One of the 500-element option arrays (100 for the cut-offs), indexed by its named elements or
/// by a 1-based element number.
template <class T, class Element, std::size_t Count>
struct OptionArray {
  FixedTable<T, Count> values{};

  T& operator[](Element element) { return values(static_cast<std::size_t>(element)); }
  const T& operator[](Element element) const { return values(static_cast<std::size_t>(element)); }
  T& operator()(std::size_t element) { return values(element); }
  const T& operator()(std::size_t element) const { return values(element); }
};

using RealOptions = OptionArray<double, RealOption, 500>;
using IntOptions = OptionArray<std::int32_t, IntOption, 500>;
using PrintLevels = OptionArray<std::int32_t, PrintLevel, 500>;
using KeycutSettings = OptionArray<double, KeycutSetting, 100>;

// Tables of more than two dimensions are stored with their last dimension as the columns, e.g. the
// 15 x 15 rotation of each of 120 operations is FixedTable<double, 225, 120>.

struct IoUnits {
  std::int32_t log_unit = 0;  // entry 1
  std::int32_t iout = 0;      // entry 2
  std::int32_t iout2 = 0;     // entry 2
};

struct Sizes {
  std::int32_t natoms = 0;              // entry 3
  std::int32_t carried_3_2 = 0;         // entry 3
  std::int32_t density_count = 0;       // entry 3
  std::int32_t carried_3_4 = 0;         // entry 3
  std::int32_t molecule_word5 = 0;      // entry 3
  std::int32_t derivative_flag = 0;     // entry 3
  std::int32_t carried_3_7 = 0;         // entry 3
  std::int32_t nbf = 0;                 // entry 4
  std::int32_t derivative_basis_1 = 0;  // entry 4
  std::int32_t derivative_basis_2 = 0;  // entry 4
  std::int32_t derivative_basis_3 = 0;  // entry 4
  std::int32_t derivative_basis_4 = 0;  // entry 4
  std::int32_t derivative_basis_5 = 0;  // entry 4
  std::int32_t carried_4_7 = 0;         // entry 4
};

/// The texts of `input_records.texts`, by position (0-based).
enum class InputText : std::size_t {
  executables = 0,
  scratch,
  output,
  switch_word,
  further_1,
  further_2,
  wavefunction_file,
  grid_file,
  daf_file,
  cutoff_file,
  lewis_file,
  atomic_guess_file,
  basis_file,
  grid_points_file,
};

struct InputRecords {
  std::int32_t comment_count = 0;             // entry 5
  FixedText<256> job_name{};                  // entry 6
  std::array<FixedText<256>, 14> texts{};     // entry 6, see InputText
  std::array<FixedText<256>, 20> comments{};  // entry 6
  std::int32_t carried_56_1 = 0;              // entry 56

  FixedText<256>& operator[](InputText t) { return texts[static_cast<std::size_t>(t)]; }
  const FixedText<256>& operator[](InputText t) const { return texts[static_cast<std::size_t>(t)]; }
};

struct KeywordTable {
  std::int32_t carried_7_1 = 0;                   // entry 7
  FixedTable<std::int32_t, 50> keyword_flags{};   // entry 7, the input sections: InputSection
  FixedTable<std::int32_t, 129> keyword_slots{};  // entry 8
  std::int32_t key_count = 0;                     // entry 8, keys stored
  std::int32_t key_lookups = 0;                   // entry 8, lookups made
  std::int32_t key_probes = 0;                    // entry 8, probes past the first slot
  std::array<FixedText<10>, 129> keyword_keys{};  // entry 8
};

struct Carried {
  std::int32_t reported_9_1 = 0;                    // entry 9
  std::int32_t reported_9_2 = 0;                    // entry 9
  std::array<FixedText<16>, 100> carried_10_1{};    // entry 10
  std::array<FixedText<16>, 100> carried_10_2{};    // entry 10
  std::array<FixedText<16>, 100> carried_10_3{};    // entry 10
  std::array<FixedText<16>, 100> carried_10_4{};    // entry 10
  FixedTable<double, 5000> gvb_function_weights{};  // entry 14
  std::int32_t gvb_weight_switch = 0;               // entry 15
  FixedTable<std::int32_t, 150, 200> ishl{};        // entry 16
  std::int32_t reported_25_1 = 0;                   // entry 25
  std::int32_t reported_25_2 = 0;                   // entry 25
  std::int32_t reported_25_3 = 0;                   // entry 25
  std::int32_t carried_25_4 = 0;                    // entry 25
  std::int32_t tested_26_1 = 0;                     // entry 26
  std::int32_t tested_26_2 = 0;                     // entry 26
  std::int32_t carried_26_3 = 0;                    // entry 26
  std::int32_t carried_26_4 = 0;                    // entry 26
  double carried_27_1 = 0;                          // entry 27
  FixedTable<double, 9> carried_27_2{};             // entry 27
  FixedTable<double, 9> carried_27_3{};             // entry 27
  FixedTable<double, 9> carried_27_4{};             // entry 27
  FixedTable<double, 9> carried_27_5{};             // entry 27
  // entry 28: which terms the saved gradient (entry 78) holds: 0 as der1a left it, 1 with the
  // terms of lmp2gdb added, 2 with the MP2 pair term of the job stand-in added as well.
  std::int32_t gradient_terms = 0;
  double carried_29_1 = 0;                      // entry 29
  FixedTable<double, 9> carried_29_2{};         // entry 29
  FixedTable<double, 9> carried_29_3{};         // entry 29
  FixedTable<double, 9> carried_29_4{};         // entry 29
  FixedTable<double, 9> carried_29_5{};         // entry 29
  FixedTable<std::int32_t, 12> carried_30_1{};  // entry 30
  // entry 30: the seals of the strip store (words 1, 2) and the NxN file (words 3, 4), the low
  // and high halves of a 64-bit digest of the records the saved state names (0: none named).
  FixedTable<std::int32_t, 4> work_file_seals{};
  double carried_31_1 = 0;                          // entry 31
  double carried_31_2 = 0;                          // entry 31
  double carried_31_3 = 0;                          // entry 31
  double carried_31_4 = 0;                          // entry 31
  FixedTable<std::int32_t, 20> carried_32_1{};      // entry 32
  double carried_32_2 = 0;                          // entry 32
  double carried_33_1 = 0;                          // entry 33
  std::int32_t reported_33 = 0;                     // entry 33
  std::int32_t store_eigen_matrix = 0;              // entry 35
  double carried_42_1 = 0;                          // entry 42
  double carried_42_2 = 0;                          // entry 42
  double carried_42_3 = 0;                          // entry 42
  double carried_42_4 = 0;                          // entry 42
  double carried_42_5 = 0;                          // entry 42
  double carried_42_6 = 0;                          // entry 42
  double carried_42_7 = 0;                          // entry 42
  double carried_42_8 = 0;                          // entry 42
  FixedTable<double, 150> carried_43_1{};           // entry 43
  FixedTable<double, 150> carried_43_2{};           // entry 43
  FixedTable<double, 500> carried_43_3{};           // entry 43
  double carried_43_4 = 0;                          // entry 43
  double carried_44_1 = 0;                          // entry 44
  double carried_44_2 = 0;                          // entry 44
  FixedTable<double, 5000> carried_46_1{};          // entry 46
  FixedTable<double, 100> carried_58_1{};           // entry 58
  double carried_59_1 = 0;                          // entry 59
  double carried_59_2 = 0;                          // entry 59
  double carried_59_3 = 0;                          // entry 59
  double carried_59_4 = 0;                          // entry 59
  double cart_norm_f1_squared = 0;                  // entry 59
  double cart_norm_f2_squared = 0;                  // entry 59
  FixedTable<double, 600> carried_61_1{};           // entry 61
  FixedTable<double, 9> carried_61_2{};             // entry 61
  std::int32_t carried_61_3 = 0;                    // entry 61
  FixedTable<double, 600> zmat2_coordinates{};      // entry 62
  FixedTable<double, 600> zmat3_coordinates{};      // entry 62
  std::int32_t natom2 = 0;                          // entry 62
  std::int32_t natom3 = 0;                          // entry 62
  double carried_64_1 = 0;                          // entry 64
  double carried_64_2 = 0;                          // entry 64
  double carried_64_3 = 0;                          // entry 64
  std::int32_t carried_64_4 = 0;                    // entry 64
  double carried_70_1 = 0;                          // entry 70
  double carried_70_2 = 0;                          // entry 70
  double carried_70_3 = 0;                          // entry 70
  double carried_70_4 = 0;                          // entry 70
  double carried_70_5 = 0;                          // entry 70
  double carried_70_6 = 0;                          // entry 70
  FixedTable<std::int32_t, 495> carried_87_1{};     // entry 87
  FixedTable<double, 10> carried_119_1{};           // entry 119
  std::int32_t carried_119_2 = 0;                   // entry 119
  FixedTable<double, 150, 200> ecp_exponents{};     // entry 180
  FixedTable<double, 150, 200> ecp_coefficients{};  // entry 181
  FixedTable<std::int32_t, 150, 200> ecp_powers{};  // entry 182
};

struct ContractionTables {
  FixedTable<double, 150, 200> z{};        // entry 11
  FixedTable<double, 150, 200> coef{};     // entry 12
  FixedTable<std::int32_t, 150, 200> l{};  // entry 13
};

struct ShellDerivativeMaps {
  FixedTable<std::int32_t, 150, 200> jcont{};  // entry 17
};

struct BasisShellData {
  FixedTable<std::int32_t, 150, 200> nfsh{};  // entry 18
  FixedTable<double, 150, 200> rcoef{};       // entry 20
};

struct BasisNames {
  FixedText<16> basis_set_name{};                        // entry 19
  std::array<FixedText<16>, 200> atom_basis_set_name{};  // entry 19
};

struct BasisPrimitives {
  FixedTable<std::int32_t, 8> kind_list_1{};    // entry 21
  FixedTable<std::int32_t, 8> kind_list_2{};    // entry 21
  FixedTable<std::int32_t, 200> atom_kind{};    // entry 21
  FixedTable<std::int32_t, 200> atom_kind_2{};  // entry 21
  FixedTable<std::int32_t, 8> kind_list_3{};    // entry 21
  std::int32_t kind_count = 0;                  // entry 21
};

struct GridCatalog {
  std::int32_t carried_22_1 = 0;  // entry 22
  // entry 22: the seal of the grid block file of grid g (unit 40 + g), a 32-bit digest of its
  // records in order, set by whatever writes the file (0: no file written).
  FixedTable<std::int32_t, 10> block_file_seal{};
  FixedTable<std::int32_t, 10> grid_block_count{};  // entry 22
  std::int32_t carried_22_4 = 0;                    // entry 22
};

struct JobFlags {
  std::int32_t reported_23_1 = 0;       // entry 23
  std::int32_t reported_23_2 = 0;       // entry 23
  std::int32_t solvation_run = 0;       // entry 23: positive for a solvation run
  std::int32_t solvation_method = 0;    // entry 23: 1 the DelPhi reader, else the ZWQ reader
  std::int32_t frozen_core = 0;         // entry 23: 2 or more freezes the core
  std::int32_t grid_type_override = 0;  // entry 23: positive, the grid type comes from lmp2_sizes
  std::int32_t dft = 0;                 // entry 23: the DFT flag
};

struct SymmetryTables {
  std::int32_t linear_molecule = 0;                // entry 24
  std::int32_t word2 = 0;                          // entry 24
  std::int32_t word3 = 0;                          // entry 24
  FixedTable<double, 9, 120> operation_matrix{};   // tail S5
  FixedTable<std::int32_t, 200, 120> iopmap{};     // tail S5
  FixedTable<double, 120, 120> character_table{};  // tail S14
};

struct Flags {
  std::int32_t vorna_state_flag = 0;      // entry 34
  std::int32_t symmetry_dropped = 0;      // entry 150
  std::int32_t jk_result_label_base = 0;  // entry 187: the J/K build's label base (J h at + 2h - 1)
  std::int32_t carried_192_1 = 0;         // entry 192
};

struct TimingTotals {
  std::int32_t word1 = 0;  // entry 36
  std::int32_t word2 = 0;  // entry 36
  std::int32_t word3 = 0;  // entry 36
  std::int32_t word4 = 0;  // entry 36
  std::int32_t word5 = 0;  // entry 36
  std::int32_t word6 = 0;  // entry 36
  double time_1 = 0;       // entry 67
  double time_2 = 0;       // entry 67
};

struct OrbitalCounts {
  std::int32_t core = 0;           // entry 37
  std::int32_t open_shell = 0;     // entry 37
  std::int32_t gvb = 0;            // entry 37
  std::int32_t occupied = 0;       // entry 37
  std::int32_t virtual_count = 0;  // entry 37
  std::int32_t total = 0;          // entry 37
  std::int32_t kept_orbitals = 0;  // entry 37
};

struct HamShellCounts {
  std::int32_t electron_count = 0;     // entry 38
  std::int32_t alpha_count = 0;        // entry 38
  std::int32_t beta_count = 0;         // entry 38
  std::int32_t averaged_orbitals = 0;  // entry 38, the orbitals of a spherically averaged open shell
};

struct HamiltonianSwitches {
  std::int32_t hamiltonian_kind = 0;  // entry 39
  std::int32_t word2 = 0;             // entry 39, the switch of the atomic-occupation writer
  std::int32_t iurohf = 0;            // entry 39
};

struct GvbCounts {
  std::int32_t molecular_charge = 0;  // entry 40
  std::int32_t reported_2 = 0;        // entry 40
  std::int32_t npairs = 0;            // entry 40
  std::int32_t reported_4 = 0;        // entry 40
};

struct ScfEnergies {
  double term1 = 0;  // entry 41
  double term2 = 0;  // entry 41
  double term3 = 0;  // entry 41
  double term4 = 0;  // entry 41
  double term5 = 0;  // entry 41
  double term6 = 0;  // entry 41
};

struct OrbitalEnergies {
  FixedTable<double, 5000> values{};  // entry 45
};

struct BlockSetTables {
  FixedTable<std::int32_t, 200, 36> ksbl{};              // entry 47
  FixedTable<std::int32_t, 5000> function_superblock{};  // entry 48
};

struct AngularTables {
  FixedTable<double, 153, 17> cart_norm{};             // entry 49
  FixedTable<std::int32_t, 2601, 3> cart_exponents{};  // entry 49
};

struct ShellSizeTables {
  FixedTable<std::int32_t, 30> component_count{};   // entry 49
  FixedTable<std::int32_t, 31> component_offset{};  // entry 49
};

struct OrbitalSymmetryTables {
  FixedTable<std::int32_t, 153> carried_50_1{};  // entry 50
  FixedTable<std::int32_t, 165> carried_51_1{};  // entry 51
  FixedTable<std::int32_t, 165> carried_51_2{};  // entry 51
  FixedTable<std::int32_t, 165> carried_51_3{};  // entry 51
  std::int32_t d_component_count = 0;            // entry 66: 5 or 6, the d type of the basis set
  std::int32_t carried_66_2 = 0;                 // entry 66
  std::int32_t carried_66_3 = 0;                 // entry 66
  std::int32_t carried_66_4 = 0;                 // entry 66
  FixedTable<std::int32_t, 120> nsybf{};         // entry 167
  FixedTable<std::int32_t, 5000> isosy{};        // entry 168
  FixedTable<std::int32_t, 5000> imosy{};        // entry 169
  std::int32_t nfbtru = 0;                       // entry 173
  std::int32_t carried_173_2 = 0;                // entry 173
  FixedTable<double, 5000> dcn_factor{};         // entry 174
  FixedTable<std::int32_t, 5000> ifbtru{};       // entry 175
  FixedTable<std::int32_t, 200> natmco{};        // entry 176
  FixedTable<std::int32_t, 5000> latmco{};       // entry 177
};

struct BasisIndices {
  FixedTable<std::int32_t, 200> naf{};    // entry 52
  FixedTable<std::int32_t, 200> naf1{};   // entry 52
  FixedTable<std::int32_t, 200> naf2{};   // entry 52
  FixedTable<std::int32_t, 200> nash{};   // entry 53
  FixedTable<std::int32_t, 200> nash1{};  // entry 53
  FixedTable<std::int32_t, 200> nash2{};  // entry 53
  FixedTable<std::int32_t, 201> nast{};   // entry 54
  FixedTable<std::int32_t, 201> nast1{};  // entry 54
  FixedTable<std::int32_t, 201> nast2{};  // entry 54
};

struct DerivativeCounts {
  std::int32_t max_atom_functions = 0;   // entry 55
  std::int32_t max_deriv_functions = 0;  // entry 55
};

struct MathConstants {
  FixedTable<double, 17> norm_l_table{};  // entry 57
  double cart_norm_d = 0;                 // entry 57
  double pi = 0;                          // entry 57
  double nai_prefactor = 0;               // entry 57
  double sqrt_pi = 0;                     // entry 57
  double boys_far_factor = 0;             // entry 57
  double norm_const = 0;                  // entry 57
};

struct AtomGeometry {
  FixedTable<double, 200, 3> xyz{};                // entry 60
  FixedTable<double, 200> charge{};                // entry 60
  FixedTable<std::int32_t, 200> electron_count{};  // entry 60
  FixedTable<std::int32_t, 200> atomic_number{};   // entry 60
};

struct AtomTable {
  FixedTable<std::int32_t, 200, 6> table{};  // entry 63
};

struct AtomPairTable {
  FixedTable<double, 200, 200> atom_distances{};  // entry M1
  FixedTable<double, 200, 200> atom_pair_r2{};    // entry M2
  FixedTable<double, 200, 200> pair_matrix_3{};   // entry M3
  FixedTable<double, 200, 200> pair_matrix_4{};   // entry M4
  FixedTable<double, 200, 200> pair_matrix_5{};   // entry M5
};

struct SolvationState {
  double angstrom_per_bohr = 0;      // entry 69
  double boltzmann_constant = 0;     // entry 69
  double delphcrg_charge_scale = 0;  // entry 69
  double carried_69_4 = 0;           // entry 69
  std::int32_t cavity_flag = 0;      // entry 69
  double solvation_energy = 0;       // entry 111
  double solvation_energy_flag = 0;  // entry 111
  std::int32_t nogas = 0;            // entry 111
  // entry 111: 1 once dsolv has added the solvent forces to the saved gradient (entry 78), 0 as
  // der1a stores a gradient afresh; a dsolv run again on that gradient does not add them twice.
  std::int32_t solvent_forces_added = 0;
  double poisson_energy = 0;                     // entry 112
  double cavity_energy = 0;                      // entry 112
  FixedTable<double, 101> solvation_energies{};  // entry 112: index k (element k + 1), 0 the gas phase
  double solvation_threshold = 0;                // entry 112: hartree
  double kcal_per_hartree = 0;                   // entry 112
  double carried_112_6 = 0;                      // entry 112
  double carried_112_7 = 0;                      // entry 112
  FixedTable<double, 201> carried_112_8{};       // entry 112
  double carried_112_9 = 0;                      // entry 112
};

struct ZmatrixState {
  FixedTable<std::int32_t, 200, 200> dafcon_table{};     // entry 71
  std::int32_t carried_71_2 = 0;                         // entry 71
  std::int32_t dafcon_switch = 0;                        // entry 71
  double carried_72_1 = 0;                               // entry 72
  FixedTable<std::int32_t, 10> carried_72_2{};           // entry 72
  FixedTable<double, 320> carried_73_1{};                // entry 73
  FixedTable<std::int32_t, 32000> carried_73_2{};        // entry 73
  std::int32_t carried_74_1 = 0;                         // entry 74
  FixedTable<std::int32_t, 103> carried_74_2{};          // entry 74
  FixedTable<std::int32_t, 200> carried_74_3{};          // entry 74
  FixedTable<std::int32_t, 8> carried_75_1{};            // entry 75
  FixedTable<std::int32_t, 8> carried_76_1{};            // entry 76
  FixedTable<std::int32_t, 8> carried_76_2{};            // entry 76
  FixedTable<double, 600> carried_79_1{};                // entry 79
  double carried_79_2 = 0;                               // entry 79
  std::int32_t carried_80_1 = 0;                         // entry 80
  std::int32_t carried_80_2 = 0;                         // entry 80
  FixedTable<std::int32_t, 200> carried_80_3{};          // entry 80
  FixedTable<std::int32_t, 13> carried_91_1{};           // entry 91
  std::int32_t diis_restart_switch = 0;                  // entry 91
  std::int32_t carried_91_3 = 0;                         // entry 91
  std::int32_t iacura = 0;                               // entry 92
  std::int32_t carried_92_2 = 0;                         // entry 92
  std::int32_t carried_92_3 = 0;                         // entry 92
  std::int32_t carried_92_4 = 0;                         // entry 92
  std::int32_t moauto = 0;                               // entry 95
  std::int32_t virtual_print_count = 0;                  // entry 100, -1: all virtual orbitals
  double carried_109_1 = 0;                              // entry 109
  std::int32_t reported_114_1 = 0;                       // entry 114, the atom-basis switch
  std::int32_t ipkat = 0;                                // entry 114
  std::int32_t ipkat_switch = 0;                         // entry 114
  double carried_115_1 = 0;                              // entry 115
  std::int32_t carried_115_2 = 0;                        // entry 115
  FixedTable<std::int32_t, 405> matzlm_offsets{};        // entry 126: 45 per shell type
  FixedTable<std::int32_t, 420> carried_127_1{};         // entry 127
  FixedTable<std::int32_t, 35> carried_127_2{};          // entry 127
  FixedTable<std::int32_t, 484> carried_127_3{};         // entry 127
  std::int32_t carried_134_1 = 0;                        // entry 134
  std::int32_t carried_134_2 = 0;                        // entry 134
  std::int32_t carried_136_1 = 0;                        // entry 136
  std::int32_t carried_136_2 = 0;                        // entry 136
  std::int32_t carried_136_3 = 0;                        // entry 136
  std::int32_t carried_136_4 = 0;                        // entry 136
  std::int32_t carried_136_5 = 0;                        // entry 136
  std::int32_t carried_136_6 = 0;                        // entry 136
  std::int32_t carried_136_7 = 0;                        // entry 136
  FixedTable<double, 51, 5> scan_values{};               // entry 137, by point and scan
  FixedTable<double, 5> scan_step{};                     // entry 137
  FixedTable<std::int32_t, 5> scan_zvar{};               // entry 137
  FixedTable<std::int32_t, 5> scan_type{};               // entry 137, 1..4: see docs/job-state.md
  FixedTable<std::int32_t, 5> scan_kind{};               // entry 137, 1 length, 2 angle
  FixedTable<std::int32_t, 5> scan_npts{};               // entry 137
  FixedTable<std::int32_t, 5> scan_index{};              // entry 137
  std::int32_t reported_137_8 = 0;                       // entry 137, the number of scans
  std::int32_t carried_137_9 = 0;                        // entry 137
  std::int32_t carried_137_10 = 0;                       // entry 137
  std::int32_t carried_137_11 = 0;                       // entry 137
  std::int32_t carried_137_12 = 0;                       // entry 137
  std::int32_t carried_137_13 = 0;                       // entry 137
  std::int32_t carried_137_14 = 0;                       // entry 137
  double carried_138_1 = 0;                              // entry 138
  double carried_138_2 = 0;                              // entry 138
  double carried_138_3 = 0;                              // entry 138
  double carried_138_4 = 0;                              // entry 138
  double carried_138_5 = 0;                              // entry 138
  double carried_138_6 = 0;                              // entry 138
  double carried_138_7 = 0;                              // entry 138
  std::int32_t carried_138_8 = 0;                        // entry 138
  std::int32_t carried_138_9 = 0;                        // entry 138
  std::int32_t carried_138_10 = 0;                       // entry 138
  std::int32_t carried_138_11 = 0;                       // entry 138
  std::int32_t carried_138_12 = 0;                       // entry 138
  std::int32_t carried_138_13 = 0;                       // entry 138
  std::int32_t ncoord = 0;                               // entry 139, definition table entries
  std::int32_t carried_139_2 = 0;                        // entry 139
  std::int32_t carried_139_3 = 0;                        // entry 139
  std::int32_t carried_139_4 = 0;                        // entry 139
  std::int32_t carried_139_5 = 0;                        // entry 139
  std::int32_t carried_139_6 = 0;                        // entry 139
  std::int32_t geom_units = 0;                           // entry 139, 0 bohr/rad 1 A/deg 2 bohr/deg 3 A/rad
  FixedTable<std::int32_t, 3600, 4> coord_atoms{};       // entry 140
  FixedTable<std::int32_t, 3600> coord_type{};           // entry 140, 1 bond 2/6 angle 3 torsion 7-9 x-z
  FixedTable<std::int32_t, 1200> zmat_mark_hash{};       // entry 140, 1: "#" by coordinate entry e
  FixedTable<std::int32_t, 1200> coord_mark_star{};      // entry 140
  FixedTable<std::int32_t, 1200> coord_link{};           // entry 140, +-s: the marks of entry s
  FixedTable<std::int32_t, 1200> carried_140_6{};        // entry 140
  FixedTable<std::int32_t, 1200> carried_140_7{};        // entry 140
  FixedTable<std::int32_t, 4800> carried_141_1{};        // entry 141
  FixedTable<std::int32_t, 1200> carried_141_2{};        // entry 141
  FixedTable<double, 1200> carried_141_3{};              // entry 141
  FixedTable<double, 1200> carried_141_4{};              // entry 141
  FixedTable<std::int32_t, 1200> carried_141_5{};        // entry 141
  std::int32_t carried_141_6 = 0;                        // entry 141
  FixedTable<std::int32_t, 200, 4> zmat_refs{};          // entry 142, j1, j2, j3, line code
  FixedTable<std::int32_t, 200, 3> line_mark_star{};     // entry 142, 1: "*" by coordinate (i, k)
  FixedTable<std::int32_t, 200, 3> line_mark_hash{};     // entry 142, 1: "#" by coordinate (i, k)
  FixedTable<std::int32_t, 200, 3> zmat_varref{};        // entry 142, +-m: (minus) Z-variable m
  FixedTable<std::int32_t, 200> iztyp{};                 // entry 142, 0 torsion, 1 two angles, 2+ Cartesian
  FixedTable<std::int32_t, 600> carried_142_6{};         // entry 142
  FixedTable<std::int32_t, 1200> carried_142_7{};        // entry 142
  std::int32_t nzvar = 0;                                // entry 142
  FixedTable<std::int32_t, 3> zmat_orient{};             // entry 142
  std::array<FixedText<8>, 600> zvar_names{};            // entry 143
  FixedTable<std::int32_t, 600> zvar_class{};            // entry 143
  double carried_145_1 = 0;                              // entry 145
  double carried_145_2 = 0;                              // entry 145
  double carried_145_3 = 0;                              // entry 145
  FixedTable<double, 200> esp_values{};                  // entry 146, -123456784: none given
  std::int32_t fit_set_count = 0;                        // entry 152
  double carried_154_1 = 0;                              // entry 154
  double carried_154_2 = 0;                              // entry 154
  double carried_154_3 = 0;                              // entry 154
  std::int32_t carried_154_4 = 0;                        // entry 154
  std::int32_t rotational_symmetry_number = 0;           // entry 154
  double carried_155_1 = 0;                              // entry 155
  std::int32_t carried_155_2 = 0;                        // entry 155
  FixedTable<double, 200, 3> hess_vectors_1{};           // entry 156
  FixedTable<double, 200, 3> hess_vectors_2{};           // entry 156
  FixedTable<double, 200, 3> hess_vectors_3{};           // entry 156
  std::array<FixedText<2>, 104> element_symbols{};       // entry 159: by Z = 0..103, "He"
  std::array<FixedText<2>, 104> lowercase_symbols{};     // entry 159: the same, "he"
  FixedTable<std::int32_t, 104> element_radius_class{};  // entry 160: by Z = 0..103, 0..12
  FixedTable<std::int32_t, 104> carried_160_2{};         // entry 160
  std::array<FixedText<1>, 10> minus_separators{};       // entry 161
  FixedText<16> carried_163_1{};                         // entry 163
  FixedTable<double, 3> symmetry_reference_point{};      // entry 171
  FixedTable<std::int32_t, 35> component_shell_rank{};   // entry 172
  double carried_183_1 = 0;                              // entry 183
  double carried_183_2 = 0;                              // entry 183
  std::int32_t carried_183_3 = 0;                        // entry 183
  std::int32_t reported_184_1 = 0;                       // entry 184
  std::int32_t carried_184_2 = 0;                        // entry 184
  std::int32_t carried_184_3 = 0;                        // entry 184
  std::int32_t carried_184_4 = 0;                        // entry 184
  std::int32_t carried_184_5 = 0;                        // entry 184
  FixedTable<std::int32_t, 3> carried_184_6{};           // entry 184
  FixedTable<double, 3> carried_185_1{};                 // entry 185
  FixedTable<double, 9> carried_185_2{};                 // entry 185
  std::int32_t carried_194_1 = 0;                        // entry 194
  FixedTable<std::int32_t, 200> atom_basis_marks{};      // entry 194, 2 or 3: listed under &atomic
  std::int32_t carried_194_3 = 0;                        // entry 194
  std::int32_t carried_194_4 = 0;                        // entry 194
  std::int32_t lmp2_list_count = 0;                      // entry 195
  FixedTable<std::int32_t, 50, 20> lmp2_list_atoms{};    // entry 195, list p in column p
  FixedTable<std::int32_t, 1000> carried_195_3{};        // entry 195
  FixedTable<std::int32_t, 150> lmp2_list_lengths{};     // entry 195
  std::int32_t carried_198_1 = 0;                        // entry 198
  double carried_199_1 = 0;                              // entry 199
  FixedTable<std::int32_t, 300> carried_200_1{};         // entry 200
  FixedTable<std::int32_t, 300> carried_200_2{};         // entry 200
  std::int32_t carried_201_1 = 0;                        // entry 201
  FixedTable<std::int32_t, 150> carried_202_1{};         // entry 202
  FixedTable<std::int32_t, 1001> carried_202_2{};        // entry 202
  FixedTable<std::int32_t, 416> carried_203_1{};         // entry 203
  FixedTable<std::int32_t, 4> carried_203_2{};           // entry 203
  FixedTable<std::int32_t, 416> carried_203_3{};         // entry 203
  FixedTable<std::int32_t, 4> carried_203_4{};           // entry 203
  std::int32_t deriv_shell_count = 0;                    // entry 204
  FixedTable<std::int32_t, 1000> deriv_shell_tables{};   // entry 204
  FixedTable<std::int32_t, 20> shell_norb{};             // entry 204, occupied orbitals of each shell
  FixedTable<std::int32_t, 20> shell_first{};            // entry 204, first position of each shell
  FixedTable<std::int32_t, 20> shell_nham{};             // entry 204, Hamiltonians of each shell
  FixedTable<std::int32_t, 150> ham_shell{};             // entry 204, shell of each Hamiltonian
  FixedTable<std::int32_t, 1000> position_ham{};         // entry 204, Hamiltonian of each position
  std::int32_t carried_205_1 = 0;                        // entry 205
  std::int32_t step_counter = 0;                         // entry 206
  std::int32_t lmp2_pair_count = 0;                      // entry 207
  FixedTable<std::int32_t, 5000, 2> lmp2_pairs{};        // entry 207, pair k in row k
  FixedTable<std::int32_t, 50> carried_207_3{};          // entry 207
  FixedTable<std::int32_t, 10000> carried_208_1{};       // entry 208
  FixedTable<std::int32_t, 200> carried_208_2{};         // entry 208
  std::int32_t carried_208_3 = 0;                        // entry 208
  std::int32_t carried_208_4 = 0;                        // entry 208
};

struct FragmentData {
  double carried_77_1 = 0;  // entry 77
  /// Entry M6: the bond separation of two atoms, 0 not connected, 1 bonded; the pairs at 1 are
  /// near pairs of the J/K build whatever their distance.
  FixedTable<std::int32_t, 200, 200> forced_near_pairs{};
};

struct GradientSaved {
  FixedTable<double, 200, 3> first{};   // entry 78
  FixedTable<double, 200, 3> second{};  // entry 78
};

struct ShellCoupling {
  FixedTable<double, 150> f{};       // entry 81
  FixedTable<double, 150, 150> a{};  // entry 81
  FixedTable<double, 150, 150> b{};  // entry 81
};

struct OrbitalOccupations {
  FixedTable<double, 5000> occupations{};  // entry 82
};

struct GvbPairs {
  FixedTable<double, 1000> pair_coefficients{};        // entry 83, pair k: at k and 500 + k
  FixedTable<std::int32_t, 500> pair_orbital_count{};  // entry 83, 2 for every pair
  FixedTable<std::int32_t, 1000> pair_orbitals{};      // entry 83, pair k: at k and 500 + k
};

struct GvbShellTables {
  std::int32_t nshells = 0;                                   // entry 84
  FixedTable<std::int32_t, 1000> shell_of_orbital{};          // entry 84
  FixedTable<std::int32_t, 150> shell_orbital_count{};        // entry 84
  FixedTable<std::int32_t, 150> hamiltonian_orbital_count{};  // entry 84
  // The first core, open and pair shell, then the first such Hamiltonian; 0: none of that kind.
  std::int32_t first_core_shell = 0;                     // entry 84
  std::int32_t first_open_shell = 0;                     // entry 84
  std::int32_t first_pair_shell = 0;                     // entry 84
  std::int32_t first_core_hamiltonian = 0;               // entry 84
  std::int32_t first_open_hamiltonian = 0;               // entry 84
  std::int32_t first_pair_hamiltonian = 0;               // entry 84
  FixedTable<std::int32_t, 5000> orbital_shell{};        // entry 85
  FixedTable<std::int32_t, 5000> orbital_hamiltonian{};  // entry 86
};

struct CartComponentIndex {
  FixedTable<std::int32_t, 81, 9> cart_component_index{};  // entry 87
};

struct GeometryExtras {
  FixedTable<double, 400> atom_masses{};     // entry 88
  FixedTable<double, 200> atom_radii{};      // entry 88
  FixedTable<double, 200> covalent_radii{};  // entry 88
};

struct ScfSizes {
  double carried_89_1 = 0;              // entry 89
  double carried_89_2 = 0;              // entry 89
  std::int32_t convergence_method = 0;  // entry 89
  std::int32_t carried_89_4 = 0;        // entry 89
  std::int32_t carried_89_5 = 0;        // entry 89
  std::int32_t iurohf_input = 0;        // entry 89
};

struct DiisSettings {
  double start_threshold = 0;         // entry 93
  std::int32_t max_vectors = 0;       // entry 93
  std::int32_t averaging_period = 0;  // entry 93: p of the GVB orbital averaging schedule
  std::int32_t averaging_start = 0;   // entry 93: i0, the first iteration it applies to
  std::int32_t averaging_off = 0;     // entry 93: sw, its switch
};

/// The words of the SCF iteration that the job state keeps from one step to the next.
struct ScfIterationState {
  double level_shift = 0;              // entry 90: s, the occupied space is lowered by s / 2
  std::int32_t density_averaging = 0;  // entry 90: non-zero averages the densities of two steps
};

/// The saved words of the J/K mode. Its other three words (iupdat, jcor, kcor) are not in the file:
/// `JkLevels` (two_electron/tables/jk_requests.hpp), chosen by CUTLERY in every build.
struct JkMode {
  std::int32_t noauto = 0;          // entry 94
  std::int32_t nocor = 0;           // entry 94: 1 no analytic corrections
  std::int32_t noupdat = 0;         // entry 94: 1 no incremental J/K
  std::int32_t fully_analytic = 0;  // entry 94: 1 the whole of J and K from analytic integrals
};

struct BasisBlockTable {
  FixedTable<std::int32_t, 200> ncblk{};            // entry 96
  FixedTable<std::int32_t, 200, 36> block_first{};  // entry 96
  FixedTable<std::int32_t, 200, 36> block_last{};   // entry 96
  FixedTable<std::int32_t, 200, 36> block_l1{};     // entry 96
};

struct ShellTable {
  FixedTable<std::int32_t, 200> nsbl{};        // entry 97
  FixedTable<std::int32_t, 200> nsbl1{};       // entry 97
  FixedTable<std::int32_t, 200> nsbl2{};       // entry 97
  FixedTable<std::int32_t, 200, 36> nblkf{};   // entry 98
  FixedTable<std::int32_t, 200, 36> ifstrt{};  // entry 98
  FixedTable<std::int32_t, 200, 36> mama{};    // entry 98
  FixedTable<std::int32_t, 200, 36> icstr2{};  // entry 98
  FixedTable<std::int32_t, 200, 36> icend2{};  // entry 98
  FixedTable<std::int32_t, 200, 36> iskip2{};  // entry 98
};

struct RcutTable {
  FixedTable<double, 200> rcut{};                        // entry 99
  FixedTable<std::int32_t, 200, 200> pair_skip_flags{};  // entry M7
};

struct Strips {
  std::int32_t nstrip = 0;                         // entry 101
  FixedTable<std::int32_t, 200> strip_map_1{};     // entry 101
  FixedTable<std::int32_t, 200> strip_map_2{};     // entry 101
  FixedTable<std::int32_t, 5000> strip_columns{};  // entry 102
  std::int32_t mxstrip = 0;                        // entry 103
  std::int32_t mtrip = 0;                          // entry 103
  std::int32_t numnxn = 0;                         // entry 104
  std::int32_t nxnlook = 0;                        // entry 104
  FixedTable<std::int32_t, 5000> indnxn{};         // entry 104
  FixedTable<std::int32_t, 10000> inxn{};          // entry 104
};

struct NxnDirectory {
  std::int32_t nxn_length = 0;                 // entry 105
  std::int32_t count = 0;                      // entry 105
  FixedTable<std::int32_t, 5000> record_of{};  // entry 105
};

/// Per grid type (1..10, the J/K build's jgtype).
struct GridTypes {
  FixedTable<std::int32_t, 10> class_count{};    // entry 106: block classes of the grid type, 1 or 2
  FixedTable<std::int32_t, 10> carried_106_2{};  // entry 106
  FixedTable<std::int32_t, 10> grid_number{};    // entry 106: the grid g (block file 40 + g, Q file 30 + g)
};

struct JkPrintSettings {
  std::int32_t jksep = 0;             // entry 107
  std::int32_t krylov_dimension = 0;  // entry 107
  std::int32_t exchange_layout = 0;   // entry 107
  std::int32_t carried_107_4 = 0;     // entry 107
  std::int32_t block_typing = 0;      // entry 107: 1 keeps the eigenvectors by symmetry block
};

struct MultipoleMoments {
  double carried_108_1 = 0;                 // entry 108
  FixedTable<double, 9> carried_108_2{};    // entry 108
  FixedTable<double, 27> carried_108_3{};   // entry 108
  FixedTable<double, 81> carried_108_4{};   // entry 108
  FixedTable<double, 303> carried_108_5{};  // entry 108
  FixedTable<double, 6> carried_108_6{};    // entry 108
  std::int32_t word1 = 0;                   // entry 108
  std::int32_t moments_switch = 0;          // entry 108: positive has lmp2dip put the saved J and K back
};

struct EnergyWeights {
  FixedTable<double, 300> weights{};  // entry 110
  std::int32_t count = 0;             // entry 110
};

struct EcpSwitches {
  std::int32_t word1 = 0;                // entry 113
  std::int32_t delphcrg_format = 0;      // entry 113
  std::int32_t solvation_iteration = 0;  // entry 113
  std::int32_t solvation_keep_flag = 0;  // entry 113
  std::int32_t ecp_switch = 0;           // entry 178
};

/// Where a set integer sits in column s of `cutoff_set_table.set_integers`.
enum class CutoffSetInteger : std::size_t { jcor = 1, kcor = 2, grid_type = 3, fourth = 4 };

inline constexpr int cutoff_set_count = 50;
inline constexpr int accuracy_levels = 6;  // iacura 1..6
inline constexpr int sequence_steps = 10;  // iseq 1..10

struct CutoffSetTable {
  FixedTable<double, 16000> carried_116_1{};        // entry 116
  FixedTable<std::int32_t, 16000> carried_116_2{};  // entry 116
  FixedTable<std::int32_t, 80> carried_117_1{};     // entry 117
  FixedTable<std::int32_t, 10> carried_117_2{};     // entry 117
  FixedTable<double, 100, 50> cutoff_sets{};        // entry 121: column s the 100 keycut values of set s
  FixedTable<std::int32_t, 6, 10> level_table{};    // entry 121: (iacura, iseq) -> set number, < 1 none
  FixedTable<std::int32_t, 4, 50> set_integers{};   // entry 121: (CutoffSetInteger, set)
  std::int32_t carried_121_4 = 0;                   // entry 121
  std::array<FixedText<1>, 9> carried_123_1{};      // entry 123
  FixedTable<std::int32_t, 153> matxlm_offsets{};   // entry 125
};

/// Per grid type.
struct GridBlockLists {
  FixedTable<std::int32_t, 10> list1{};   // entry 118 (tested by the hand-off)
  FixedTable<std::int32_t, 10> q_mode{};  // entry 118: last decimal digit 1 Q read, 0 Q fitted, 2 R w as Q
  // entry 118: the seal of the Q file of grid g (unit 30 + g, the fit sets or the Q blocks), as
  // `GridCatalog::block_file_seal`; indexed by the grid, not the grid type.
  FixedTable<std::int32_t, 10> q_file_seal{};
};

struct PointCharges {
  FixedTable<double, 60000> xyz{};     // entry 120
  FixedTable<double, 20000> charge{};  // entry 120
  std::int32_t count = 0;              // entry 120
};

struct HarmonicTables {
  FixedTable<double, 15, 165> coefficients{};      // entry 122
  FixedTable<std::int32_t, 15, 165> components{};  // entry 122
  FixedTable<std::int32_t, 165> term_counts{};     // entry 122
};

struct BasisLabelTables {
  std::array<FixedText<4>, 165> labels_1{};           // entry 124
  std::array<FixedText<4>, 165> labels_2{};           // entry 124
  std::int32_t nsymop = 0;                            // entry 166
  FixedTable<std::int32_t, 120> operation_codes_1{};  // entry 166
  FixedTable<std::int32_t, 120> operation_codes_2{};  // entry 166
  FixedTable<std::int32_t, 120> operation_codes_3{};  // entry 166
};

struct BasisTables {
  FixedTable<double, 4917> matxlm_store{};    // entry 125
  FixedTable<double, 4917> matzlm_store_1{};  // entry 126
  FixedTable<double, 4917> matzlm_store_2{};  // entry 126
};

struct FunctionAtomMap {
  FixedTable<std::int32_t, 5000> function_type_code{};  // entry 128
  FixedTable<std::int32_t, 200> atom_top_level{};       // entry 129: highest l + 1 of each atom's basis
  std::int32_t basis_top_level = 0;                     // entry 129: the largest atom_top_level
  std::int32_t extra_level_flag = 0;                    // entry 129: >= 1 every level one higher
};

struct BlockTables {
  FixedTable<std::int32_t, 200, 36> block_function_offset{};  // entry 130
};

struct OrthogonalisationState {
  FixedTable<double, 5000> overlap_eigenvalues{};  // entry 131
};

struct OrbitalSets {
  FixedTable<std::int32_t, 1000> list1{};  // entry 132
  FixedTable<std::int32_t, 1000> list2{};  // entry 132
  FixedTable<std::int32_t, 1000> list3{};  // entry 132
  FixedTable<std::int32_t, 1000> list4{};  // entry 132
};

struct DipoleResults {
  FixedTable<double, 15, 5> moments{};  // entry 133
  std::int32_t moment_orders = 0;       // entry 133: orders of the moments held, t = 1 (charge) .. at most 5
  std::int32_t word2 = 0;               // entry 133
  std::int32_t solvation_moments_switch = 0;  // entry 133: positive in a solvation run has lmp2dip put the
                                              // saved J and K back
};

struct GeometrySettings {
  FixedTable<double, 10> reals{};           // entry 135
  FixedTable<std::int32_t, 15> integers{};  // entry 135; word 1 the print-form word
};

struct AtomChargesSpins {
  FixedTable<double, 200> mulliken_charges{};     // entry 144, 0 = none given
  FixedTable<double, 200> carried_144_2{};        // entry 144
  FixedTable<std::int32_t, 200> formal_charge{};  // entry 144
  FixedTable<std::int32_t, 200> multiplicity{};   // entry 144
};

struct IntegralFlags {
  std::int32_t page_width = 0;          // entry 148: columns of 128 reals per page of the block memory
  std::int32_t carried_148_2 = 0;       // entry 148
  std::int32_t carried_148_3 = 0;       // entry 148
  std::int32_t batch_group_length = 0;  // entry 148
  std::int32_t olke_memory_words = 0;   // entry 148
};

struct JkDensitySwitches {
  std::int32_t jk_density_switch_1 = 0;  // entry 149
  std::int32_t disk_mode_limit = 0;      // entry 149
};

/// The set-ordered function lists of the LMP2 gradient: entries set_pointers(s) + 1 ..
/// set_pointers(s + 1) of the lists belong to function set s.
struct FunctionIndexLists {
  FixedTable<std::int32_t, 202> set_pointers{};     // entry 151: listed functions before set s
  FixedTable<std::int32_t, 5000> function_list{};   // entry 151: function number of each entry
  FixedTable<std::int32_t, 5000> list_position{};   // entry 151: list entry of each function
  FixedTable<std::int32_t, 5000> component_list{};  // entry 151: Cartesian component of each entry
};

struct RunSwitches {
  double lmp2_run_flag = 0;     // entry 153: 1.0 in a run of the LMP2 programs
  std::int32_t word1 = 0;       // entry 153
  std::int32_t step_count = 0;  // entry 153: geometry-scan step; positive holds back the restart file
  std::int32_t word3 = 0;       // entry 153
  std::int32_t word4 = 0;       // entry 153
  std::int32_t restore_localised_orbitals = 0;  // entry 153: non-zero has lmp2dip put labels 6 and 10 back
  std::int32_t word6 = 0;                       // entry 153
  std::int32_t word7 = 0;                       // entry 153
};

struct Handoff {
  std::int32_t line_count = 0;             // entry 157
  std::array<FixedText<80>, 100> lines{};  // entry 158
};

struct AtomLabels {
  std::array<FixedText<4>, 200> symbol{};  // entry 162
  std::array<FixedText<3>, 200> label3{};  // entry 162
  std::array<FixedText<4>, 200> label4{};  // entry 162
};

struct SymmetryControl {
  std::int32_t isymm = 0;    // entry 164
  std::int32_t igrdsym = 0;  // entry 164
  std::int32_t ngrdop = 0;   // entry 164
  std::int32_t nfoldop = 0;  // entry 164
};

struct PointGroupTables {
  FixedText<8> point_group_name{};                      // entry 165
  std::array<FixedText<8>, 120> operation_names{};      // entry 165
  std::array<FixedText<8>, 120> symmetry_type_name{};   // entry 165
  std::int32_t nsytyp = 0;                              // entry 170
  FixedTable<std::int32_t, 120> nsyimg{};               // entry 170
  FixedTable<std::int32_t, 120> nsyirr{};               // entry 170
  FixedTable<std::int32_t, 200> atom_symmetry_array{};  // tail S7
  FixedTable<std::int32_t, 200, 200> isympr{};          // tail SM1
  FixedTable<std::int32_t, 200, 200> iopspr{};          // tail SM2
};

struct EcpAtomData {
  FixedTable<std::int32_t, 200> ecp_count_1{};       // entry 179
  FixedTable<std::int32_t, 200> ecp_count_2{};       // entry 179
  FixedTable<std::int32_t, 3200> ecp_term_counts{};  // entry 179
};

struct FockCounts {
  std::int32_t jk_label_base = 0;       // entry 186
  std::int32_t diis_label_base = 0;     // entry 186
  std::int32_t jk_sum_record_base = 0;  // entry 186: NxN record before the J/K running sums
  std::int32_t carried_186_4 = 0;       // entry 186
};

struct HfSavedState {
  FixedTable<double, 5000> orbital_energies{};  // entry 188
  double energy_1 = 0;                          // entry 188
  double energy_2 = 0;                          // entry 188
  double energy_3 = 0;                          // entry 188
  double energy_4 = 0;                          // entry 188
  std::int32_t count_1 = 0;                     // entry 189
  std::int32_t count_2 = 0;                     // entry 189
  std::int32_t count_3 = 0;                     // entry 189
  std::int32_t count_4 = 0;                     // entry 189
  std::int32_t count_5 = 0;                     // entry 189
  std::int32_t count_6 = 0;                     // entry 189
  std::int32_t count_7 = 0;                     // entry 189
  std::int32_t density_count = 0;               // entry 189
};

struct Lmp2Sizes {
  std::int32_t projected_virtual_count = 0;  // entry 190
  std::int32_t pair_record_length = 0;       // entry 190
  std::int32_t max_domain_size = 0;          // entry 190
  std::int32_t carried_190_4 = 0;            // entry 190
  std::int32_t grid_type_override = 0;       // entry 190
  std::int32_t carried_190_6 = 0;            // entry 190
};

/// The orbital domains of local MP2: orbital i's domain is virt_members(i, 1 .. virt_count(i)),
/// projected virtual functions (numbered as the basis functions they belong to).
struct Lmp2VirtualSets {
  FixedTable<std::int32_t, 5000> virt_atom{};         // entry 191: atom of each projected function
  FixedTable<std::int32_t, 150> virt_count{};         // entry 191: domain size of each orbital
  FixedTable<std::int32_t, 150, 248> virt_members{};  // entry 191: (orbital, member)
  FixedTable<std::int32_t, 150> carried_191_4{};      // entry 191
  FixedTable<std::int32_t, 150> carried_191_5{};      // entry 191
};

struct Lmp2Controls {
  std::int32_t occupied_offset = 0;  // entry 193
  // entry 193: the seal of the pair file (unit 93), the low and high halves of a 64-bit digest
  // of its records up to the last pair, set by the program that writes it.
  std::int32_t pair_file_seal_low = 0;
  std::int32_t pair_file_seal_high = 0;
  std::int32_t atom_list_switch = 0;  // entry 193, the &lmp2 atom lists are written
};

struct Lmp2OrbitalMap {
  FixedTable<std::int32_t, 150> record_base{};  // entry 196: pair-file records before orbital i's pairs
};

/// The correlated orbitals of local MP2 and the atom lists and atom pairs of its input: list p
/// holds atom_lists(1 .. atom_list_lengths(p), p); pair q joins atoms atom_pairs(q, 1) and
/// atom_pairs(q, 2).
struct Lmp2PairDomains {
  std::int32_t correlated_count = 0;                  // entry 197: n_c
  std::int32_t atom_list_count = 0;                   // entry 197
  FixedTable<std::int32_t, 150> atom_list_lengths{};  // entry 197
  FixedTable<std::int32_t, 150, 150> atom_lists{};    // entry 197: (entry, list)
  FixedTable<std::int32_t, 11250, 2> atom_pairs{};    // entry 197: (pair, end)
  std::int32_t atom_pair_count = 0;                   // entry 197
  std::int32_t carried_197_7 = 0;                     // entry 197
  FixedTable<std::int32_t, 150> corr_orbitals{};      // entry 197: orbital of each position
  FixedTable<std::int32_t, 150> carried_197_9{};      // entry 197
};

struct SymmetryGroupTables {
  FixedTable<double, 120> axis_theta{};                        // tail S1
  FixedTable<double, 120> axis_phi{};                          // tail S1
  FixedTable<double, 3, 120> operation_axes{};                 // tail S1
  FixedTable<double, 225, 120> g_rotation_ao{};                // tail S2
  FixedTable<double, 225, 120> g_rotation_sh{};                // tail S2
  FixedTable<double, 100, 120> f_rotation_ao{};                // tail S3
  FixedTable<double, 100, 120> f_rotation_sh{};                // tail S3
  FixedTable<double, 36, 120> d_rotation_sh{};                 // tail S4
  FixedTable<double, 36, 120> d_rotation_ao{};                 // tail S6
  FixedTable<std::int32_t, 120> inverse_operation{};           // tail S6
  FixedTable<std::int32_t, 120> operation_order{};             // tail S8
  FixedTable<std::int32_t, 120> operation_sort_key{};          // tail S8
  FixedTable<double, 3, 3> cubic_axes{};                       // tail S10
  std::int32_t cubic_group = 0;                                // tail S10
  FixedTable<std::int32_t, 120, 120> isubgr{};                 // tail S11
  FixedTable<std::int32_t, 120, 120> complement_operations{};  // tail S11
  std::int32_t subgroup_count = 0;                             // tail S12
  FixedTable<std::int32_t, 120> subgroup_size{};               // tail S12
  FixedTable<std::int32_t, 120> complement_count{};            // tail S12
  FixedTable<std::int32_t, 200> atom_subgroup{};               // tail S13
  FixedTable<std::int32_t, 200, 200> pair_subgroup{};          // tail SM3
};

struct SymmetryState {
  std::int32_t irrep_count = 0;                     // tail S9
  FixedTable<std::int32_t, 120> irrep_dimension{};  // tail S9
  std::int32_t degenerate_irreps = 0;               // tail S9
};

/// The records of one direct work file that the job state file names, as this process last
/// restored or saved it, and those this process has given out since. Not in the file. A write
/// never rewrites a named record in place: it takes a record that is neither, so the state on
/// file keeps every matrix it names until a save replaces it, whatever happens to the run.
struct RecordLedger {
  std::vector<bool> named_on_file;  // by record number
  std::vector<bool> given_out;

  /// Starts afresh from the records the state on file names (record numbers 1 ..; others are
  /// ignored).
  template <class Records>
  void name_on_file(const Records& records) {
    named_on_file.assign(named_on_file.size(), false);
    given_out.assign(given_out.size(), false);
    for (std::int64_t r : records) mark(named_on_file, r);
  }
  bool named(std::int64_t record) const {
    return record >= 1 && static_cast<std::size_t>(record) < named_on_file.size() &&
           named_on_file[static_cast<std::size_t>(record)];
  }
  /// A record to write afresh: the lowest of 1 .. count that is neither named nor given out,
  /// else count + 1 (and count grows).
  std::int32_t give_out(std::int32_t& count) {
    std::int32_t record = 1;
    while (record <= count && (named(record) || is_given(record))) ++record;
    if (record > count) count = record;
    mark(given_out, record);
    return record;
  }

  /// The digest of each record's bytes as this process last read or wrote them; a write forgets
  /// it, so that the seal reads the record again.
  std::vector<std::uint64_t> content_digest;  // by record number
  std::vector<bool> digest_known;

  void forget_digest(std::int64_t record) {
    if (record >= 1 && static_cast<std::size_t>(record) < digest_known.size())
      digest_known[static_cast<std::size_t>(record)] = false;
  }
  void forget_all_digests() { digest_known.assign(digest_known.size(), false); }
  void note_digest(std::int64_t record, std::uint64_t digest) {
    if (record < 1) return;
    mark(digest_known, record);
    if (content_digest.size() < digest_known.size()) content_digest.resize(digest_known.size(), 0);
    content_digest[static_cast<std::size_t>(record)] = digest;
  }
  bool digest_of(std::int64_t record, std::uint64_t& digest) const {
    if (record < 1 || static_cast<std::size_t>(record) >= digest_known.size() ||
        !digest_known[static_cast<std::size_t>(record)])
      return false;
    digest = content_digest[static_cast<std::size_t>(record)];
    return true;
  }

 private:
  bool is_given(std::int64_t record) const {
    return static_cast<std::size_t>(record) < given_out.size() && given_out[static_cast<std::size_t>(record)];
  }
  static void mark(std::vector<bool>& bits, std::int64_t record) {
    if (record < 1) return;
    if (static_cast<std::size_t>(record) >= bits.size())
      bits.resize(static_cast<std::size_t>(record) + 1, false);
    bits[static_cast<std::size_t>(record)] = true;
  }
};

/// The ledgers of the strip store (unit 81) and the NxN file (unit 82).
struct WorkFileLedgers {
  RecordLedger strips;
  RecordLedger nxn;
};

/// The whole job state. It is several megabytes: hold it on the heap (make_job_state()).
struct JobState {
  IoUnits io_units;
  Sizes sizes;
  InputRecords input_records;
  KeywordTable keyword_table;
  Carried carried;
  ContractionTables contraction_tables;
  ShellDerivativeMaps shell_derivative_maps;
  BasisShellData basis_shell_data;
  BasisNames basis_names;
  BasisPrimitives basis_primitives;
  GridCatalog grid_catalog;
  JobFlags job_flags;
  SymmetryTables symmetry_tables;
  Flags flags;
  TimingTotals timing_totals;
  OrbitalCounts orbital_counts;
  HamShellCounts ham_shell_counts;
  HamiltonianSwitches hamiltonian_switches;
  GvbCounts gvb_counts;
  ScfEnergies scf_energies;
  OrbitalEnergies orbital_energies;
  BlockSetTables block_set_tables;
  AngularTables angular_tables;
  ShellSizeTables shell_size_tables;
  OrbitalSymmetryTables orbital_symmetry_tables;
  BasisIndices basis_indices;
  DerivativeCounts derivative_counts;
  MathConstants math_constants;
  AtomGeometry atom_geometry;
  AtomTable atom_table;
  AtomPairTable atom_pair_table;
  SolvationState solvation_state;
  ZmatrixState zmatrix_state;
  FragmentData fragment_data;
  GradientSaved gradient_saved;
  ShellCoupling shell_coupling;
  OrbitalOccupations orbital_occupations;
  GvbPairs gvb_pairs;
  GvbShellTables gvb_shell_tables;
  CartComponentIndex cart_component_index;
  GeometryExtras geometry_extras;
  ScfSizes scf_sizes;
  DiisSettings diis_settings;
  ScfIterationState scf_iteration_state;
  JkMode jk_mode;
  BasisBlockTable basis_block_table;
  ShellTable shell_table;
  RcutTable rcut_table;
  Strips strips;
  NxnDirectory nxn_directory;
  GridTypes grid_types;
  JkPrintSettings jk_print_settings;
  MultipoleMoments multipole_moments;
  EnergyWeights energy_weights;
  EcpSwitches ecp_switches;
  CutoffSetTable cutoff_set_table;
  GridBlockLists grid_block_lists;
  PointCharges point_charges;
  HarmonicTables harmonic_tables;
  BasisLabelTables basis_label_tables;
  BasisTables basis_tables;
  FunctionAtomMap function_atom_map;
  BlockTables block_tables;
  OrthogonalisationState orthogonalisation_state;
  OrbitalSets orbital_sets;
  DipoleResults dipole_results;
  GeometrySettings geometry_settings;
  AtomChargesSpins atom_charges_spins;
  IntegralFlags integral_flags;
  JkDensitySwitches jk_density_switches;
  FunctionIndexLists function_index_lists;
  RunSwitches run_switches;
  Handoff handoff;
  AtomLabels atom_labels;
  SymmetryControl symmetry_control;
  PointGroupTables point_group_tables;
  EcpAtomData ecp_atom_data;
  FockCounts fock_counts;
  HfSavedState hf_saved_state;
  Lmp2Sizes lmp2_sizes;
  Lmp2VirtualSets lmp2_virtual_sets;
  Lmp2Controls lmp2_controls;
  Lmp2OrbitalMap lmp2_orbital_map;
  Lmp2PairDomains lmp2_pair_domains;
  SymmetryGroupTables symmetry_group_tables;
  SymmetryState symmetry_state;
  RealOptions real_options{};
  IntOptions int_options{};
  PrintLevels print_levels{};
  KeycutSettings keycut_settings{};
  std::int32_t zero_integrals_mode = 0;
  WorkFileLedgers ledgers;  // not in the file
};

/// A zeroed job state on the heap.
inline std::unique_ptr<JobState> make_job_state() {
  return std::make_unique<JobState>();
}

}  // namespace torvex
