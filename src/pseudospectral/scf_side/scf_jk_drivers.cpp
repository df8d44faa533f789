#include "pseudospectral/scf_side/scf_jk_drivers.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <memory>
#include <optional>

#include "integrals/potential/core_hamiltonian.hpp"
#include "integrals/potential/potential_job.hpp"
#include "integrals/potential/screened_pairs.hpp"
#include "pseudospectral/far_field/far_field_setup.hpp"
#include "pseudospectral/grid_potential_settings.hpp"
#include "pseudospectral/grid_values/image_values.hpp"
#include "pseudospectral/jk_driver.hpp"
#include "pseudospectral/pair_potentials.hpp"
#include "pseudospectral/scf_side/atom_pair_loops.hpp"
#include "pseudospectral/scf_side/memory_pair_density.hpp"
#include "pseudospectral/scf_side/orbital_copies.hpp"
#include "pseudospectral/scf_side/superblock_space.hpp"
#include "pseudospectral/scf_side/superblock_trace.hpp"
#include "records/units.hpp"
#include "runtime/fatal.hpp"
#include "runtime/output.hpp"
#include "runtime/timer.hpp"
#include "storage/work_files.hpp"
#include "symmetry/shell_rotations.hpp"
#include "two_electron/driver/fully_analytic.hpp"
#include "two_electron/setup/block_classes.hpp"
#include "two_electron/setup/cutoff_sets.hpp"
#include "two_electron/setup/overlap_screening.hpp"

namespace torvex {

namespace {

constexpr int largest_slot_count = 6;  // density products 3..8, exchange intermediates 9..14

bool wants_exchange(std::span<const GridJkSlot> slots) {
  return std::ranges::any_of(slots, [](const GridJkSlot& s) { return s.exchange.columns() > 0; });
}

/// The slots of a driver: Hamiltonian i + 1 and kind offset i for slot i, nbf x nbf densities and
/// destinations, energy mode only.
void check_slots(const JobState& job, std::span<const GridJkSlot> slots, const char* routine) {
  if (slots.empty() || slots.size() > largest_slot_count)
    fatal(" ", routine, ": between 1 and", largest_slot_count, " densities, not", slots.size());
  const auto n = to_size(job.sizes.nbf);
  for (std::size_t s = 0; s < slots.size(); ++s) {
    const GridJkSlot& slot = slots[s];
    if (slot.hamiltonian != static_cast<int>(s) + 1 || slot.kind_offset != static_cast<int>(s))
      fatal(" ", routine, ": density", s + 1, " has Hamiltonian", slot.hamiltonian, " and kind offset",
            slot.kind_offset);
    if (slot.coulomb_gradient != nullptr || slot.exchange_gradient != nullptr)
      fatal(" ", routine, " builds J and K, not their gradient");
    const bool square = slot.density.rows() == n && slot.density.columns() == n;
    const auto fits = [n](MatrixView m) { return m.columns() == 0 || (m.rows() == n && m.columns() == n); };
    if (!square || !fits(slot.coulomb) || !fits(slot.exchange))
      fatal(" ", routine, ": density", s + 1, " is not", n, " x", n);
  }
}

/// The far field of one build: its moments for every density, its cut-off lists, and per block
/// the cut-off of every centre and the far potential of every density. At Coulomb correction
/// levels above 1 the two-atom pairs that the corrections count as large are its second class,
/// so that their far potential, and that of the one-atom pairs of each atom, can be put back
/// where the corrections take those quartets over. Its one-atom share is not split by angular
/// momentum, nor its large pairs by the two thresholds: they go with the plain one-atom pairs and
/// with the pairs that reach the second threshold (without overlap estimates every pair on two
/// atoms reaches both).
class FarField final : public CoulombPotentialPart, public FarFieldLists {
 public:
  FarField(const JobState& job, std::span<const AtomShells> atoms, std::span<const GridJkSlot> slots,
           const GridCorrectionSets& corrections, int current_class)
      : job_(job),
        current_class_(current_class),
        blocks_(job),
        pointers_(HAMPOINT(blocks_, 1, false)),
        setup_(far_field_setup(job, corrections.quartets().grid_one_atom_pair_potentials() ? 2 : 1,
                               corrections.levels.iupdat, static_cast<int>(slots.size()))),
        block_cutoffs_(to_size(job.sizes.natoms), 0.0),
        potential_(setup_.moments.classes(), static_cast<int>(atoms.size()), static_cast<int>(slots.size())) {
    for (const AtomShells& a : atoms) centres_.push_back(a.centre);
    // The pair densities come from the density rows in memory, whatever order the pass asks.
    for (const GridJkSlot& slot : slots) {
      std::vector<double>& rows = rows_.emplace_back(static_cast<std::size_t>(pointers_.one_ham_length), 0.0);
      DVECTOR2B(blocks_, slot.density, {rows, pointers_.one_ham_offset, 1, 0, false});
      inden_.push_back(memory_density_index(job, blocks_, slot.density));
    }
    FarFieldPassInput input;
    input.atoms = atoms;
    input.current_class = current_class;
    input.excluded = [&job](int i, int j) {
      return job.rcut_table.pair_skip_flags(to_size(i), to_size(j)) == 1;
    };
    if (setup_.moments.classes() == 2) {
      input.large_overlap = [&corrections](int i, int si, int j, int sj) {
        return i != j && corrections.overlap_class(i - 1, si - 1, j - 1, sj - 1) > 0;
      };
      input.corrected = [&corrections](int i, int j) {
        return corrections.near[to_size(i - 1)][to_size(j - 1)];
      };
    }
    TimePair set_up = TIME1();
    for (std::size_t h = 0; h < slots.size(); ++h) {
      input.density = [this, h](int i, int j) {
        return FarFieldPairDensity{pair_density(h, i, j), maxima(i, j)};
      };
      MPLSET(setup_, input, static_cast<int>(h) + 1, 0);
    }
    TIME4(set_up);
    if (clock_settings().timing_print_level >= 3) out().list("Time mpset", set_up.user, set_up.user_sys);
    cutoffs_.atoms = job.sizes.natoms;
    cutoffs_.centre_cutoff = block_cutoffs_;
    if (setup_.lists) {
      // The lists in memory, in the (block, block, atom, atom) layout the integral code reads.
      const CutoffLayout& layout = setup_.pass.layout;
      const int shells = std::max(layout.max_shells, 1), natoms = job.sizes.natoms;
      cutoffs_.block_dim = shells;
      counts_.assign(to_size(shells * shells * natoms * natoms), 0);
      first_.assign(counts_.size(), 0);
      for (int j = 1; j <= natoms; ++j)
        for (int i = j; i <= natoms; ++i)
          for (int sj = 1; sj <= shells; ++sj)
            for (int si = 1; si <= shells; ++si) {
              const auto at = to_size((si - 1) + shells * ((sj - 1) + shells * ((i - 1) + natoms * (j - 1))));
              counts_[at] = setup_.lists->counts(si, sj, i, j);
              first_[at] = setup_.lists->first(si, sj, i, j);
            }
      cutoffs_.in_memory = 1;
      cutoffs_.counts = counts_;
      cutoffs_.positions = first_;
      cutoffs_.centres = setup_.lists->centres;
      cutoffs_.radii = setup_.lists->radii;
    }
  }

  /// The pair (i, j), j <= i, 1-based, of density h (0-based) from its rows.
  PairDensity pair_density(std::size_t h, int i, int j) const {
    const auto row = std::span<const double>(rows_[h]).subspan(
        static_cast<std::size_t>(pointers_.one_ham_offset[to_size(i - 1)]));
    return row_pair_density(blocks_, PotentialFrame::molecular, i, j, row, inden_[h]);
  }
  /// The block-pair density maxima of the pair (DENMAX; the larger over several densities, as
  /// DENMAXO takes them), which both the far field's pass and the integrals screen with.
  BlockDensityMax maxima(int i, int j) const override {
    if (rows_.size() == 1) return DENMAX(job_, blocks_, pair_density(0, i, j));
    BlockDensityMax m = DENMAXO(blocks_, pair_density(0, i, j), pair_density(1, i, j));
    for (std::size_t h = 2; h < rows_.size(); ++h) {
      const BlockDensityMax other = DENMAX(job_, blocks_, pair_density(h, i, j));
      for (std::size_t k = 0; k < m.values.size(); ++k) m.values[k] = std::max(m.values[k], other.values[k]);
    }
    return m;
  }

  const MultipoleCutoffs& cutoffs() const override { return cutoffs_; }
  int current_class() const override { return current_class_; }

  /// DRVMPL for the block image: the centres' cut-offs and the far potential of every density.
  void set_points(const GridBlockRecord& block) override {
    const auto n = to_size(block.npts);
    const FarFieldBlock points{{block.x.data(), n}, {block.y.data(), n}, {block.z.data(), n}};
    const FarFieldEvaluation evaluation{&setup_.terms, setup_.one_centre_degree, setup_.term_threshold, 0,
                                        &step_times_};
    TimePair evaluation_time = TIME1();
    DRVMPL(evaluation, setup_.moments, centres_, points, block_cutoffs_, potential_);
    TIME4(evaluation_time);
    block_potential_time_.user += evaluation_time.user;
    block_potential_time_.user_sys += evaluation_time.user_sys;
    npts_ = block.npts;
    // The lists on the cut-off file are read from its start for every block.
    if (!setup_.lists) unit(multipole_cutoff_unit).rewind();
  }

  /// At timing level 3: the far potential's time over the blocks, "T grdmpl tot", and of its two
  /// steps, the centres' geometry ("T grdmpl") and the potential ("T calcj").
  void print_times() const {
    if (clock_settings().timing_print_level < 3) return;
    out().list("T grdmpl tot", block_potential_time_.user, block_potential_time_.user_sys);
    out().list("T grdmpl", step_times_.geometry.user, step_times_.geometry.user_sys);
    out().list("T calcj", step_times_.potential.user, step_times_.potential.user_sys);
  }

  /// SUMCRPMPOL's far terms (CPCMUL, CPMULAT) on the whole potential: every class and every
  /// atom's one-atom pairs.
  void add(int hamiltonian, std::span<double> u) const override {
    for (int c = 1; c <= potential_.classes; ++c) add_column(two_centre(c, hamiltonian), u);
    for (int a = 1; a <= potential_.atoms; ++a) add_column(one_centre(a, hamiltonian), u);
  }
  /// The far shares of the corrected quartets: each atom's one-atom pairs (CPMULAT into the
  /// self potential, ADDCAT per atom) and the second class (CPCMUL of the second column).
  void add_shares(int hamiltonian, const CoulombShareColumns& shares) const override {
    for (int a = 1; a <= potential_.atoms; ++a)
      add_column(one_centre(a, hamiltonian), shares.one_atom.subspan(to_size((a - 1) * block_rows)));
    if (potential_.classes == 2) add_column(two_centre(2, hamiltonian), shares.large_pairs);
  }

 private:
  std::span<const double> two_centre(int pair_class, int hamiltonian) const {
    return std::span<const double>(potential_.two_centre)
        .subspan(to_size(far_block_points * ((pair_class - 1) + potential_.classes * (hamiltonian - 1))),
                 to_size(npts_));
  }
  std::span<const double> one_centre(int atom, int hamiltonian) const {
    return std::span<const double>(potential_.one_centre)
        .subspan(to_size(far_block_points * ((atom - 1) + potential_.atoms * (hamiltonian - 1))),
                 to_size(npts_));
  }
  static void add_column(std::span<const double> from, std::span<double> to) {
    for (std::size_t k = 0; k < from.size(); ++k) to[k] += from[k];
  }

  const JobState& job_;
  int current_class_;
  BuildBlocks blocks_;
  JkHamPointers pointers_;
  std::vector<std::vector<double>> rows_;
  std::vector<DensityIndex> inden_;
  FarFieldSetup setup_;
  std::vector<std::array<double, 3>> centres_;
  std::vector<double> block_cutoffs_;
  BlockPotential potential_;
  int npts_ = 0;
  TimePair block_potential_time_;
  FarFieldTimes step_times_;
  std::vector<std::int32_t> counts_, first_;
  MultipoleCutoffs cutoffs_;
};

/// The blocks of the build, as JKMAKE lays them out for the energy: the block set number of a
/// block is that of its first function; on a grid of two classes the blocks of set 0 are the
/// second class.
GridBlockLayout energy_layout(const JobState& job, int classes) {
  std::vector<std::vector<int>> sets;
  for (int a = 1; a <= job.sizes.natoms; ++a) {
    std::vector<int>& set = sets.emplace_back();
    for (int b = 1; b <= job.shell_table.nsbl(to_size(a)); ++b)
      set.push_back(
          job.block_set_tables.function_superblock(to_size(job.shell_table.ifstrt(to_size(a), to_size(b)))));
  }
  GridBlockLayout layout = GridBlockLayout::basis_only(std::move(sets));
  layout.cart_norm_d = job.math_constants.cart_norm_d;
  layout.class_word = classes;
  return layout;
}

/// What a driver takes from its problem: the levels whose quartets the corrections take over, the
/// screens of the products, and whether the far field may serve a Coulomb-only build.
struct DriverChoice {
  JkLevels levels;
  GridScreening screens;
  bool far_field = false;
};

/// The choice of a driver called on its own: the job's cut-off set and far_field_switch.
DriverChoice job_choice(JobState& job, std::span<const GridJkSlot> slots) {
  return {.levels = usable_build_levels(job).levels,
          .screens = grid_screening(job),
          .far_field = far_field_switch(job, wants_exchange(slots))};
}

/// What one driver call holds for its whole grid: the Q source, the potential integrals (with the
/// far field when it is on) and the per-image pipeline.
class ScfGridBuild {
 public:
  ScfGridBuild(JobState& job, int grid_type, std::span<const GridJkSlot> slots, const char* routine,
               const DriverChoice& choice, bool far_field_allowed = true)
      : job_(job),
        routine_(routine),
        slots_(slots),
        atoms_(job, ShellSet::basis),
        potential_settings_(job, atoms_),
        point_set_(atoms_.point_set_basis(job)) {
    if (grid_type < 1 || grid_type > 10) fatal(" grid type out of range in jkcall:", grid_type);
    grid_ = job.grid_types.grid_number(to_size(grid_type));
    if (grid_ < 1 || grid_ > 10) fatal(" grid number out of range in jkcall:", grid_);
    classes_ = job.grid_types.class_count(to_size(grid_type));
    if (classes_ != 1 && classes_ != 2)
      fatal(" grid type", grid_type, "has", classes_, "block classes; a grid has one or two");
    open_grid_input(job, grid_block_unit_base + grid_, routine_);
    unit(grid_block_unit_base + grid_).rewind();
    q_ = grid_q_source(job, grid_type);

    corrections_ = correction_sets(job, choice.levels);
    std::span<const AtomShells> potential_atoms = atoms_.atoms;
    if (far_field_allowed && choice.far_field && !wants_exchange(slots)) {
      // The second class takes the potential of its pairs apart from the rest, which the
      // expansion does not keep: on a grid of two classes the pairs of two second-class blocks
      // stay whole, out of the far field and its lists.
      int current_class = -1;
      if (classes_ == 2) {
        current_class = 2;
        potential_atoms = classed_atoms(job, grid_type);
      }
      far_ = std::make_unique<FarField>(job, potential_atoms, slots, corrections_, current_class);
    }
    potentials_ = std::make_unique<PointSetPairPotentials>(potential_atoms, potential_settings_.settings(),
                                                           point_set_.pair_skip, ShellSet::basis, far_.get());
    potentials_->time_integrals();  // the "  Aijg    " line
    basis_ = std::make_unique<GridBasisSet>(grid_basis_set(job, ShellSet::basis));
    for (const GridAtom& a : basis_->atoms) {
      std::vector<int>& types = shell_types_.emplace_back();
      for (const GridShell& shell : a.shells) types.push_back(shell.block.type);
    }
    q_unit_ = q_file_unit(job, grid_type);
    for (const GridAtom& a : basis_->atoms) centres_.push_back(a.centre);
    build_ = std::make_unique<GridJkBuild>(
        *basis_, job.keycut_settings[KeycutSetting::primitive_value_cutoff], energy_layout(job, classes_),
        *q_, *potentials_, job.integral_flags.page_width, static_cast<int>(slots.size()));
    build_->set_potential_part(far_.get());
    build_->set_corrections(corrections_);
    build_->set_screening(choice.screens);
    // The block sums after every image (print_levels(195)), the first eight kinds in the second
    // exchange layout unless the job asks for all.
    const bool first_only = job.jk_print_settings.exchange_layout == 2 &&
                            !holds_own_number(job.int_options, IntOption::all_block_sums);
    build_->print_block_sums(job.print_levels[PrintLevel::grid_block_sums], first_only ? 8 : 14);
    scf_ = SYMSCF(job);
    images_ = std::max(job.symmetry_control.ngrdop, 1);
  }

  int grid() const { return grid_; }
  /// The far field's timing lines, when it took part.
  void print_far_field_times() const {
    if (far_) far_->print_times();
  }
  /// The CPU seconds of the potential integrals at the points so far.
  const TimePair& potential_time() const { return potentials_->cpu(); }
  int block_count() const { return job_.grid_catalog.grid_block_count(to_size(grid_)); }
  GridBlockRecord read_block() const {
    return read_grid_block(grid_block_unit_base + grid_, centres_, routine_);
  }

  /// Every accepted symmetry image of the block into the slots, by the driver's pair loop; with
  /// `resident` (one image a block) the values of the superblock's load pass.
  /// With `trace`, its lines before each image.
  void add(const GridBlockRecord& block, const ResidentValues* resident = nullptr,
           const SuperblockTrace* trace = nullptr) {
    for_each_image(job_, scf_, images_table_, images_, block, [&](const GridBlockRecord& image) {
      if (trace != nullptr) trace->image(build_->atom_count());
      run_image(*build_, image, slots_, loop_, orbitals_, resident);
    });
  }

  /// The blocks of the grid have one image each, so that a superblock's values serve them.
  bool one_image() const { return images_ == 1; }
  std::vector<int> blocks_per_atom() const { return basis_->blocks_per_atom(); }
  /// The load pass of grid block i (1-based) of a superblock: its R (ZSETRMATB) with their
  /// maxima (RMAXIB), and its Q, the next record group of the grid Q file (INQMATB).
  void load(SuperblockSpace& space, const GridBlockRecord& block, int i) const {
    const GridPointSet points = block.points();
    space.ZSETRMATB(*basis_, GridPoints{points.x, points.y, points.z},
                    job_.keycut_settings[KeycutSetting::primitive_value_cutoff], i);
    space.RMAXIB(points.count, i);
    space.INQMATB(q_unit_, shell_types_, i);
  }

  /// The pair loop of the images: the live loop, or one of the atom-by-atom loops; `orbitals`
  /// (empty, or one per slot) the orbitals of the one-orbital slots of the second loops.
  void set_pair_loop(GridLoopOrder loop, std::span<const std::span<const double>> orbitals = {}) {
    loop_ = loop;
    orbitals_ = orbitals;
    std::size_t orbital_from = slots_.size();
    for (std::size_t s = 0; s < orbitals.size(); ++s)
      if (!orbitals[s].empty()) {
        orbital_from = s;
        break;
      }
    for (std::size_t s = orbital_from; s < orbitals.size(); ++s)
      if (orbitals[s].empty())
        fatal(" jkcall: density", s + 1, " has no orbital but follows a one-orbital density");
  }

 private:
  /// The atoms with the class level of each basis block (KLASSET), kept by the build.
  std::span<const AtomShells> classed_atoms(const JobState& job, int grid_type) {
    const GridAtomTable table = KLASSET(job, BuildBlocks(job), grid_type);
    for (const AtomShells& a : atoms_.atoms) {
      std::vector<int>& levels = block_levels_.emplace_back();
      for (int b = 1; b <= a.basis_blocks; ++b) levels.push_back(table.levels(a.atom + 1, b));
    }
    for (std::size_t a = 0; a < atoms_.atoms.size(); ++a) {
      AtomShells& classed = classed_atoms_.emplace_back(atoms_.atoms[a]);
      classed.block_class = block_levels_[a];
    }
    return classed_atoms_;
  }

  JobState& job_;
  const char* routine_;  // named by a failed read of the grid files
  std::span<const GridJkSlot> slots_;
  int grid_ = 0;
  int classes_ = 1;
  std::unique_ptr<QSource> q_;
  const PotentialAtoms atoms_;
  const GridPotentialSettings potential_settings_;
  PointSetBasis point_set_;
  GridCorrectionSets corrections_;
  std::vector<std::vector<int>> block_levels_;
  std::vector<AtomShells> classed_atoms_;
  std::unique_ptr<FarField> far_;
  std::unique_ptr<PointSetPairPotentials> potentials_;
  std::unique_ptr<GridBasisSet> basis_;
  std::vector<std::vector<int>> shell_types_;  // per atom, the function count of each block
  int q_unit_ = 0;
  std::vector<std::array<double, 3>> centres_;
  std::unique_ptr<GridJkBuild> build_;
  ScfSymmetry scf_;
  int images_ = 1;
  GridImages images_table_;
  GridLoopOrder loop_ = GridLoopOrder::live;
  std::span<const std::span<const double>> orbitals_;
};

/// The potential integrals' time of a driver, "  Aijg    " (timing level 3), printed when the scope
/// it is declared in ends: declared before the driver's StepTimer, it follows the driver's line.
class IntegralTimeLine {
 public:
  IntegralTimeLine() = default;
  IntegralTimeLine(const IntegralTimeLine&) = delete;
  IntegralTimeLine& operator=(const IntegralTimeLine&) = delete;
  ~IntegralTimeLine() noexcept(false) {
    if (std::uncaught_exceptions() == 0) TIME3(time, "  Aijg    ");
  }
  TimePair time{};
};

/// The set-up every driver shares: the slots, the levels, the density count of the build. Returns
/// the grid type of the build: `grid_type`, or the cut-off set's when that is 0.
int begin_driver(JobState& job, std::span<const GridJkSlot> slots, const char* routine, int grid_type) {
  check_slots(job, slots, routine);
  const int cutoff_grid = usable_build_levels(job).grid_type;
  job.sizes.density_count = static_cast<int>(slots.size());
  return grid_type == 0 ? cutoff_grid : grid_type;
}

TimePair jkcall(JobState& job, int grid_type, std::span<const GridJkSlot> slots,
                std::span<const std::span<const double>> orbitals, const DriverChoice& choice) {
  if (!orbitals.empty() && orbitals.size() != slots.size())
    fatal(" jkcall:", slots.size(), " densities but", orbitals.size(), " orbitals");
  ScfGridBuild build(job, grid_type, slots, "jkcall", choice);
  if (job.jk_print_settings.exchange_layout == 2) build.set_pair_loop(GridLoopOrder::second, orbitals);
  for (int b = 1; b <= build.block_count(); ++b) build.add(build.read_block());
  build.print_far_field_times();
  return build.potential_time();
}

}  // namespace

bool far_field_switch(const JobState& job, bool exchange_wanted) {
  return !exchange_wanted && job.job_flags.dft != 0 &&
         !holds_own_number(job.int_options, IntOption::far_field_off);
}

void JKCALL(JobState& job, int grid_type, std::span<const GridJkSlot> slots,
            std::span<const std::span<const double>> orbitals) {
  IntegralTimeLine integrals;
  StepTimer timer("jkcall    ");
  grid_type = begin_driver(job, slots, "jkcall", grid_type);
  integrals.time = jkcall(job, grid_type, slots, orbitals, job_choice(job, slots));
}

void JKCALLOP(JobState& job, int grid_type, const GridJkSlot& closed, const GridJkSlot& open) {
  const std::array<GridJkSlot, 2> slots = {closed, open};
  IntegralTimeLine integrals;
  StepTimer timer("jkcall    ");
  grid_type = begin_driver(job, slots, "jkcallop", grid_type);
  ScfGridBuild build(job, grid_type, slots, "jkcallop", job_choice(job, slots));
  build.set_pair_loop(GridLoopOrder::open_shell);
  for (int b = 1; b <= build.block_count(); ++b) build.add(build.read_block());
  build.print_far_field_times();
  integrals.time = build.potential_time();
}

namespace {

/// The superblock loop of JKCALLBIG and JKCALLGVB: Q from the grid Q file only; the load pass
/// keeps the block records of a superblock, the build pass then works from memory.
TimePair superblock_loop(JobState& job, int grid_type, std::span<const GridJkSlot> slots, const char* routine,
                         const char* q_file_message, const DriverChoice& choice, bool far_field_allowed,
                         GridLoopOrder loop, std::span<const std::span<const double>> orbitals = {}) {
  if (job.grid_block_lists.q_mode(to_size(grid_type)) % 10 != 1) {
    out().list(q_file_message);
    fatal(" ", routine, " needs Q from the grid Q file (Q mode 1), grid type", grid_type, " has Q mode",
          job.grid_block_lists.q_mode(to_size(grid_type)));
  }
  ScfGridBuild build(job, grid_type, slots, routine, choice, far_field_allowed);
  build.set_pair_loop(loop, orbitals);
  const Superblocks superblocks = SUPERBLOK(job, build.block_count());
  // The load pass holds a superblock's records, and its R and Q where each block is its only
  // image; the pair passes then take them from memory.
  SuperblockSpace space = SuperblockSpace::GETJQRSPACE(superblocks.size, build.blocks_per_atom());
  std::vector<GridBlockRecord> resident;
  // The atom-by-atom loops of the closed and open shells (JKCALLBIG) trace their passes.
  const bool traced = loop == GridLoopOrder::by_atom || loop == GridLoopOrder::open_shell_by_atom;
  SuperblockTrace trace{job.print_levels[PrintLevel::grid_block_sums], job.orbital_counts.open_shell, 0};
  for (int first = 1; first <= build.block_count(); first += superblocks.size) {
    const int nb = std::min(superblocks.size, build.block_count() - first + 1);
    resident.clear();
    for (int i = 0; i < nb; ++i) resident.push_back(build.read_block());
    if (build.one_image())
      for (int i = 1; i <= nb; ++i) build.load(space, resident[to_size(i - 1)], i);
    for (int i = 1; i <= nb; ++i) {
      trace.block = i;
      if (!build.one_image()) {
        build.add(resident[to_size(i - 1)], nullptr, traced ? &trace : nullptr);
        continue;
      }
      const SuperblockSpace::BlockImage image = space.IGENSET(i);
      const ResidentValues values{image.r, image.q};
      build.add(resident[to_size(i - 1)], &values, traced ? &trace : nullptr);
    }
  }
  space.FREEQRSPACE();
  build.print_far_field_times();
  return build.potential_time();
}

TimePair jkcallbig(JobState& job, int grid_type, std::span<const GridJkSlot> slots,
                   const DriverChoice& choice) {
  return superblock_loop(job, grid_type, slots, "jkcallbig", "Set iqdisk to 1 in jkcallbig", choice, true,
                         slots.size() == 2 ? GridLoopOrder::open_shell_by_atom : GridLoopOrder::by_atom);
}

}  // namespace

void JKCALLBIG(JobState& job, int grid_type, std::span<const GridJkSlot> slots) {
  IntegralTimeLine integrals;
  StepTimer timer("jkcall    ");
  grid_type = begin_driver(job, slots, "jkcallbig", grid_type);
  integrals.time = jkcallbig(job, grid_type, slots, job_choice(job, slots));
}

void JKCALLGVB(JobState& job, int grid_type, ConstMatrixView C, const OrbitalSlots& slots,
               std::span<const MatrixView> coulomb, std::span<const MatrixView> exchange) {
  IntegralTimeLine integrals;
  StepTimer timer("jkcall    ");
  const auto n = to_size(job.sizes.nbf);
  const auto count = to_size(std::max(slots.count(), 0));
  if (coulomb.size() != count || exchange.size() != count)
    fatal(" jkcallgvb:", slots.count(), " orbital slots but", coulomb.size(), " and", exchange.size(),
          " destinations");
  if (slots.nfirst < 0 || slots.norb > static_cast<int>(C.columns()) || C.rows() < n)
    fatal(" jkcallgvb: orbitals", slots.nfirst + 1, " to", slots.norb, " outside the", C.rows(), " x",
          C.columns(), " orbitals");
  if (count == 0) return;  // no GVB density beside the first
  std::vector<std::vector<double>> densities(count, std::vector<double>(n * n, 0.0));
  std::vector<GridJkSlot> jk;
  std::vector<std::span<const double>> orbitals;
  const WorkArray<double> copies = orbital_copies(C, n);
  for (std::size_t k = 0; k < count; ++k) {
    const auto orbital = to_size(slots.nfirst) + k;
    orbitals.push_back(copies.span().subspan(n * orbital, n));
    for (std::size_t b = 0; b < n; ++b)
      for (std::size_t a = 0; a < n; ++a) densities[k][a + n * b] = C(a, orbital) * C(b, orbital);
    jk.push_back(GridJkSlot::energy(ConstMatrixView(densities[k].data(), n, n), coulomb[k], exchange[k],
                                    static_cast<int>(k) + 1, static_cast<int>(k)));
  }
  grid_type = begin_driver(job, jk, "jkcallgvb", grid_type);
  integrals.time = superblock_loop(job, grid_type, jk, "jkcallgvb", "Set iqdisk to 1 in jkcallgvb",
                                   job_choice(job, jk), false, GridLoopOrder::second_by_atom, orbitals);
}

JkProblem scf_problem(JobState& job, std::span<const ConstMatrixView> densities, bool coulomb, bool exchange,
                      JkRoute route, bool far_field_asked) {
  JkProblem problem;
  problem.fully_analytic = route == JkRoute::job && job.jk_mode.fully_analytic == 1;
  problem.chosen = usable_build_levels(job, problem.fully_analytic);
  problem.screens = grid_screening(job);
  problem.densities.assign(densities.begin(), densities.end());
  problem.coulomb = coulomb;
  problem.exchange = exchange;
  problem.far_field =
      far_field_switch(job, exchange) ||
      (far_field_asked && !exchange && !holds_own_number(job.int_options, IntOption::far_field_off));
  return problem;
}

std::vector<CoulombExchange> scf_coulomb_exchange(JobState& job, const JkProblem& problem, bool superblocks) {
  const auto n = to_size(job.sizes.nbf);
  const JkLevels& levels = problem.chosen.levels;
  const bool corrected = CorrectedQuartets(levels).any();
  const std::vector<int> sets = function_block_sets(job);
  // The exact J and K of the corrected quartets in half form, the grid part added, then the half
  // form completed: the order of JKDRIVEGR.
  std::vector<CoulombExchange> result(problem.densities.size());
  std::vector<GridJkSlot> slots;
  for (std::size_t s = 0; s < problem.densities.size(); ++s) {
    CoulombExchange& r = result[s];
    r.nbf = job.sizes.nbf;
    if (corrected) {
      r = analytic_corrections(job, levels, problem.densities[s]);
      halve_across_block_sets(MatrixView(r.coulomb.data(), n, n), sets);
      halve_across_block_sets(MatrixView(r.exchange.data(), n, n), sets);
    } else {
      r = CoulombExchange::zero(job.sizes.nbf);
    }
    if (!problem.coulomb) r.coulomb.clear();
    if (!problem.exchange) r.exchange.clear();
    slots.push_back(GridJkSlot::energy(problem.densities[s],
                                       problem.coulomb ? MatrixView(r.coulomb.data(), n, n) : MatrixView(),
                                       problem.exchange ? MatrixView(r.exchange.data(), n, n) : MatrixView(),
                                       static_cast<int>(s) + 1, static_cast<int>(s)));
  }
  const DriverChoice choice{.levels = levels, .screens = problem.screens, .far_field = problem.far_field};
  {
    IntegralTimeLine integrals;
    StepTimer timer("jkcall    ");
    check_slots(job, slots, superblocks ? "jkcallbig" : "jkcall");
    job.sizes.density_count = static_cast<int>(slots.size());
    integrals.time = superblocks ? jkcallbig(job, problem.chosen.grid_type, slots, choice)
                                 : jkcall(job, problem.chosen.grid_type, slots, {}, choice);
  }
  for (CoulombExchange& r : result) {
    if (problem.coulomb) complete_half_form(MatrixView(r.coulomb.data(), n, n), sets);
    if (problem.exchange) complete_half_form(MatrixView(r.exchange.data(), n, n), sets);
  }
  return result;
}

std::vector<CoulombExchange> scf_coulomb_exchange(JobState& job, std::span<const ConstMatrixView> densities,
                                                  bool coulomb, bool exchange, bool superblocks) {
  return scf_coulomb_exchange(job, scf_problem(job, densities, coulomb, exchange), superblocks);
}

}  // namespace torvex
