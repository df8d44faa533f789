/*
 * Builds Coulomb and exchange matrices from a density in the job's store and leaves them under the
 * labels of the call's requests. ZGHGPINT is the way in: a nonzero derivative flag leads to the
 * gradient parts, otherwise the call runs in the fully analytic mode, with whole matrices in
 * memory, or in the correction mode, strip by strip from the store. Both modes load a LabelBuild,
 * which run_class_passes then drives as its target, and finish by adding the atom blocks to the
 * strip results and symmetrising. The integrals have their own order of basis functions, so inputs
 * are permuted first and finished results permuted back.
 */
#include "two_electron/driver/entry.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "runtime/fatal.hpp"
#include "runtime/output.hpp"
#include "runtime/timer.hpp"
#include "storage/strip_store.hpp"
#include "two_electron/driver/class_passes.hpp"
#include "two_electron/driver/fully_analytic.hpp"
#include "two_electron/driver/job_molecule.hpp"

namespace torvex {
namespace {

std::size_t to_index(int i) {
  return static_cast<std::size_t>(i);
}

// Strip index 0 stands for the matrix taken whole; single strips count from 1, hence the s + 1 in
// the strip reads and writes further down.
std::vector<double> read_whole(const JobState& job, int label) {
  const int nbf = job.sizes.nbf;
  std::vector<double> a(to_index(nbf) * to_index(nbf));
  RDSTRIP(job, nbf, nbf, label, 0, a);
  return a;
}

void write_whole(JobState& job, int label, std::span<const double> a) {
  int rows = job.sizes.nbf, columns = job.sizes.nbf;
  WRSTRIP(job, rows, columns, label, 0, a);
}

MatrixView square(std::vector<double>& a, int n) {
  return {a.data(), to_index(n), to_index(n)};
}

/// Applies `permute` to the whole matrix stored under `label` and stores it again.
template <class Permute>
void permute_stored(JobState& job, int label, Permute&& permute) {
  std::vector<double> a = read_whole(job, label);
  permute(square(a, job.sizes.nbf));
  write_whole(job, label, a);
}

/// The strips of the store by their atoms: strip s holds the columns of atoms first[s]..last[s]
/// (0-based). Strips never split an atom's functions.
struct StoreStrips {
  std::vector<int> columns, offset, first_atom, last_atom;

  // Walks strips and atoms side by side, with `start` as the strip's first column. With atoms of
  // 5, 3 and 4 functions and strips of 8 and 4 columns, strip 0 gets atoms 0 and 1 (they end at 5
  // and 8) and strip 1 gets atom 2 (it ends at 12).
  StoreStrips(const JobState& job, const AtomBlocks& atoms) {
    const int natoms = static_cast<int>(atoms.first.size());
    int atom = 0, start = 0;
    for (int s = 1; s <= job.strips.nstrip; ++s) {
      const int width = job.strips.strip_columns(to_index(s));
      const int first = atom;
      // An atom belongs to the strip when its last function lies inside it. An atom without
      // functions at a strip's end goes to the earlier strip, since its end does not pass the
      // boundary.
      while (atom < natoms && atoms.first[to_index(atom)] + atoms.functions[to_index(atom)] <= start + width)
        ++atom;
      // Fails when the strip holds no whole atom, or when the next atom begins inside it but ends
      // beyond. With atoms of 5 and 3 functions and a first strip of 6 columns, atom 1 begins at 5
      // and ends at 8, so the strip is refused. The atom-block copies rely on this check, as they
      // read a whole block from one strip.
      if (atom == first || (atom < natoms && atoms.first[to_index(atom)] < start + width))
        fatal(" the strip store's strip ", s, " does not hold whole atoms");
      columns.push_back(width);
      offset.push_back(start);
      first_atom.push_back(first);
      last_atom.push_back(atom - 1);
      start += width;
    }
    // Both sums are needed: leftover atoms show that the strips stop short, and a column total
    // other than nbf shows that the widths and the basis disagree.
    if (atom != natoms || start != job.sizes.nbf) fatal(" the strip store's strips do not cover the basis");
  }
  int count() const { return static_cast<int>(columns.size()); }
  int width() const { return columns.empty() ? 0 : *std::max_element(columns.begin(), columns.end()); }
};

/// The stored matrices of one call and the consumers' context over them: one column strip of the
/// density (the whole density in the fully analytic mode) and of every request, the atom blocks
/// of both, the orbitals in the integrals' order when a request contracts orbitals.
class LabelBuild final : public ClassPassTarget {
 public:
  // The context receives spans, views and pointers into this object's own members, so the buffers
  // are sized before the context is filled, and the object must stay where it was built while the
  // passes use it. `job`, `call` and `permutation` are held by reference and must outlive it.
  LabelBuild(JobState& job, const AnalyticCall& call, int iflag, const ComponentPermutation& permutation)
      : job_(job),
        call_(call),
        iflag_(iflag),
        permutation_(permutation),
        atoms_(atom_blocks_of(job)),
        fully_analytic_(job.jk_mode.fully_analytic == 1),
        nbf_(job.sizes.nbf),
        near_(SPREAD(job)) {
    const std::size_t requests = call.requests.requests().size();
    if (!fully_analytic_) strips_.emplace(job, atoms_);
    // One buffer serves every strip, so it is sized for the widest. With 12 functions, strips of 8
    // and 4 columns and two requests, the density takes 12 * 8 = 96 words and the results 192.
    width_ = fully_analytic_ ? nbf_ : strips_->width();
    density_.assign(to_index(nbf_) * to_index(width_), 0.0);
    results_.assign(to_index(nbf_) * to_index(width_) * requests, 0.0);
    atom_density_.assign(atoms_.words(), 0.0);
    atom_results_.assign(atoms_.words() * requests, 0.0);
    // Gives each function its atom, counted from 1: atoms of 2 and 3 functions yield 1, 1, 2, 2,
    // 2.
    for (int t = 0; t < static_cast<int>(atoms_.first.size()); ++t)
      for (int f = 0; f < atoms_.functions[to_index(t)]; ++f) function_atom_.push_back(t + 1);
    member_.assign(to_index(nbf_), 0);
    scratch_density_.assign(to_size(max_batch_quartets) * 225, 0.0);
    scratch_result_.assign(to_size(max_batch_quartets) * 225, 0.0);
    read_orbitals();

    context_.requests = call.requests.requests();
    context_.levels = call.levels;
    set_job_switches(job, context_);
    context_.square_sums = &sums_;
    context_.layout = {member_, 0, function_atom_, atoms_.first, atoms_.dimension};
    context_.densities.atom_blocks = atom_density_;
    context_.atom_block_results = atom_results_;
    context_.near_pairs = &near_;
    context_.scratch = {scratch_density_, scratch_result_};
  }

  bool fully_analytic() const { return fully_analytic_; }
  // Valid in the correction mode alone; strips_ stays empty in the fully analytic mode.
  const StoreStrips& strips() const { return *strips_; }
  const ClassSquareSums& sums() const { return sums_; }

  JkBuildContext& context() override { return context_; }
  const NearPairFlags& near() const override { return near_; }
  // Clears what an earlier strip may have left, because with no column marked as a member the
  // one-centre results belong to the atom blocks and not to a strip.
  void one_centre_pass() override {
    std::fill(member_.begin(), member_.end(), 0);
    context_.layout.every_column = false;
  }
  void one_centre_done() override {
    if (context_.statistics) SPEWSUM(sums_, 0, job_.print_levels[PrintLevel::strip_debug]);
  }
  /// The passes run over the store's own strips, so the strip is the one that ends at `last_atom`.
  void begin_strip(int /*first_atom*/, int last_atom) override {
    // The whole density is already in memory, so there is nothing to read: every function is a
    // member of the single strip.
    if (fully_analytic_) {
      std::fill(member_.begin(), member_.end(), 1);
      context_.layout.every_column = context_.layout.column_offset == 0 && columns_ == nbf_;
      return;
    }
    // The search by last atom succeeds because correction_mode gives the plan these same last
    // atoms as its strips.
    strip_ = static_cast<int>(std::find(strips_->last_atom.begin(), strips_->last_atom.end(), last_atom) -
                              strips_->last_atom.begin());
    // Reads the strip again although LOADUP has been through it, since the buffers hold one strip
    // at a time. This also sets the request slices to their starting content, to which the strip's
    // classes contribute.
    read_strip(strip_);
    const int offset = strips_->offset[to_index(strip_)], columns = strips_->columns[to_index(strip_)];
    for (int f = 0; f < nbf_; ++f) member_[to_index(f)] = f >= offset && f < offset + columns ? 1 : 0;
    context_.layout.every_column = offset == 0 && columns == nbf_;
  }
  void end_strip() override {
    // The strip must reach the store before the next begin_strip reuses the buffer. The fully
    // analytic mode keeps its results in memory until store_whole_results.
    if (!fully_analytic_ && job_.sizes.derivative_flag == 0) write_strip(strip_);
    if (context_.statistics) SPEWSUM(sums_, 1, job_.print_levels[PrintLevel::strip_debug]);
  }

  /// The fully analytic mode's matrices: the whole density and, for iflag 1, the request matrices,
  /// in the integrals' order; the atom blocks of both.
  void load_whole() {
    // The assignment replaces the density's storage, so set_view has to come after it, or the
    // context would look at the old buffer. set_view must also precede slice_of, which depends on
    // the current column count.
    density_ = read_whole(job_, analytic_density_label);
    SWAPMAT(permutation_, square(density_, nbf_));
    set_view(0, nbf_);
    for (std::size_t k = 0; k < context_.requests.size(); ++k) {
      const std::span<double> slice = slice_of(k);
      if (iflag_ == 1) {
        std::vector<double> a = read_whole(job_, context_.requests[k].strip_label);
        SWAPMAT(permutation_, square(a, nbf_));
        std::copy(a.begin(), a.end(), slice.begin());
      } else {
        std::fill(slice.begin(), slice.end(), 0.0);
      }
    }
    copy_atom_blocks(0, static_cast<int>(atoms_.first.size()) - 1, 0);
  }

  /// LOADUP: the atom blocks of the stored density and, for iflag 1, of the request matrices,
  /// strip by strip (zeros for iflag 0).
  void LOADUP() {
    // Must run before the passes: the one-centre class comes first and reads the atom blocks of
    // all atoms, while a strip in memory covers only some of them.
    for (int s = 0; s < strips_->count(); ++s) {
      read_strip(s);
      copy_atom_blocks(strips_->first_atom[to_index(s)], strips_->last_atom[to_index(s)],
                       strips_->offset[to_index(s)]);
    }
  }

  /// Every request's label written as zeros, strip by strip.
  void write_zero_strips() {
    // Needed when no strip pass runs, as end_strip then never writes the request labels, yet
    // restore_labels reads them to add the atom blocks.
    for (int s = 0; s < strips_->count(); ++s) {
      set_view(s, strips_->columns[to_index(s)]);
      for (std::size_t k = 0; k < context_.requests.size(); ++k) STRIP0(slice_view(k));
      write_strip(s);
    }
  }

  /// The fully analytic results: atom blocks added, A + A^T, back to the job's order, stored whole.
  void store_whole_results() {
    for (std::size_t k = 0; k < context_.requests.size(); ++k) {
      std::vector<double> a(slice_of(k).begin(), slice_of(k).end());
      // The atom blocks are laid out in the integrals' order, where an atom's functions are
      // contiguous, so they must be added before the permutation back.
      KNEAD(atoms_, request_blocks(k), square(a, nbf_));
      SWAPBAK(permutation_, square(a, nbf_));
      write_whole(job_, context_.requests[k].strip_label, a);
    }
  }

  /// The correction mode's end: label 5 and every request label back in the job's order, the
  /// results (energy) with their atom blocks and A + A^T.
  void restore_labels() {
    // The density was only reordered in the store, so it is permuted back without symmetrising.
    permute_stored(job_, analytic_density_label, [&](MatrixView a) { SWAPBAK(permutation_, a); });
    for (std::size_t k = 0; k < context_.requests.size(); ++k) {
      std::vector<double> a = read_whole(job_, context_.requests[k].strip_label);
      if (job_.sizes.derivative_flag == 0) KNEAD(atoms_, request_blocks(k), square(a, nbf_));
      SWAPBAK(permutation_, square(a, nbf_));
      write_whole(job_, context_.requests[k].strip_label, a);
    }
  }

 private:
  // Slices are packed by the current strip's width, not the widest one, so request k moves when
  // the strip changes. With 12 functions, request 1 starts at word 96 for 8 columns and at word 48
  // for 4. Spans taken before a set_view are therefore stale after it.
  std::span<double> slice_of(std::size_t k) {
    const std::size_t words = to_index(nbf_) * to_index(columns_);
    return std::span(results_).subspan(k * words, words);
  }
  MatrixView slice_view(std::size_t k) { return {slice_of(k).data(), to_index(nbf_), to_index(columns_)}; }
  std::span<const double> request_blocks(std::size_t k) const {
    return std::span(atom_results_).subspan(k * atoms_.words(), atoms_.words());
  }

  /// The consumers look at strip s of columns: its first column, its width.
  void set_view(int s, int columns) {
    columns_ = columns;
    const int offset = fully_analytic_ ? 0 : strips_->offset[to_index(s)];
    context_.layout.column_offset = offset;
    context_.densities.strip =
        ConstMatrixView(density_.data(), to_index(nbf_), to_index(columns), to_index(nbf_));
    context_.strip_rows = to_index(nbf_);
    context_.strip_columns = to_index(columns);
    context_.strip_results =
        std::span(results_).first(to_index(nbf_) * to_index(columns) * context_.requests.size());
  }

  /// Strip s of label 5 and, for iflag 1, of every request label (else zeros).
  void read_strip(int s) {
    // The view is set before the reads because slice_of and slice_view take their size from it.
    const int columns = strips_->columns[to_index(s)];
    set_view(s, columns);
    RDSTRIP(job_, nbf_, columns, analytic_density_label, s + 1,
            std::span(density_).first(to_index(nbf_) * to_index(columns)));
    for (std::size_t k = 0; k < context_.requests.size(); ++k) {
      if (iflag_ == 1)
        RDSTRIP(job_, nbf_, columns, context_.requests[k].strip_label, s + 1, slice_of(k));
      else
        STRIP0(slice_view(k));
    }
  }
  // Strip s must be the one last given to set_view, since the slices are cut by that strip's
  // width.
  void write_strip(int s) {
    int rows = nbf_, columns = strips_->columns[to_index(s)];
    for (std::size_t k = 0; k < context_.requests.size(); ++k)
      WRSTRIP(job_, rows, columns, context_.requests[k].strip_label, s + 1, slice_of(k));
  }

  /// The atom blocks of atoms first..last from the current strip, whose first column is `offset`.
  void copy_atom_blocks(int first, int last, int offset) {
    for (int t = first; t <= last; ++t) {
      const int f0 = atoms_.first[to_index(t)], nf = atoms_.functions[to_index(t)];
      for (int j = 0; j < nf; ++j)
        for (int i = 0; i < nf; ++i) {
          // Rows count over the whole basis, columns from the strip's first. For nbf 12 and an
          // atom whose first function is 8 in a strip that also starts at 8, element (1, 2) comes
          // from 9 + 12 * 2 = 33. The atom must lie wholly in the current strip.
          const std::size_t from = to_index(f0 + i) + to_index(nbf_) * to_index(f0 - offset + j);
          atom_density_[atoms_.at(i, j, t)] = density_[from];
          for (std::size_t k = 0; k < context_.requests.size(); ++k)
            atom_results_[k * atoms_.words() + atoms_.at(i, j, t)] = iflag_ == 1 ? slice_of(k)[from] : 0.0;
        }
    }
  }

  /// The orbitals under label 6 (and the previous ones under 21 when iupdat is 1) when a request
  /// contracts orbitals: two requests or more, or one that is not a density.
  void read_orbitals() {
    // Goes to the call for its requests because the constructor runs this before it fills the
    // context's request list.
    const std::span<const JkRequest> requests = call_.requests.requests();
    const bool wanted =
        requests.size() > 1 || (requests.size() == 1 && requests[0].jkty != jkty_density_matrix);
    if (!wanted) return;
    const int norb = job_.orbital_counts.occupied;
    const auto read = [&](int label, std::vector<double>& c) {
      // With no occupied orbitals the matrix is left empty and the store is not read; the view
      // then has nbf rows and no columns.
      c.assign(to_index(nbf_) * to_index(std::max(norb, 0)), 0.0);
      if (norb <= 0) return;
      RDSTRIP(job_, nbf_, norb, label, 0, c);
      SWAPEV(permutation_, MatrixView(c.data(), to_index(nbf_), to_index(norb)));
    };
    read(6, orbitals_);
    context_.densities.orbitals =
        ConstMatrixView(orbitals_.data(), to_index(nbf_), to_index(std::max(norb, 0)));
    if (call_.levels.iupdat == 1) {
      read(21, previous_orbitals_);
      context_.densities.previous_orbitals =
          ConstMatrixView(previous_orbitals_.data(), to_index(nbf_), to_index(std::max(norb, 0)));
      context_.densities.orbital_differences = true;
    }
  }

  JobState& job_;
  const AnalyticCall& call_;
  int iflag_;
  const ComponentPermutation& permutation_;
  AtomBlocks atoms_;
  bool fully_analytic_;
  int nbf_;
  NearPairFlags near_;
  std::optional<StoreStrips> strips_;
  int width_ = 0, columns_ = 0, strip_ = 0;
  std::vector<double> density_, results_, atom_density_, atom_results_, orbitals_, previous_orbitals_;
  std::vector<double> scratch_density_, scratch_result_;
  std::vector<std::int32_t> function_atom_, member_;
  ClassSquareSums sums_;
  JkBuildContext context_;
};

// The fourth clock serves whichever class on two atom pairs the mode ran, so its name depends on
// the mode.
void print_class_times(const ClassTimes& times, bool fully_analytic) {
  TIME3(times.classes[0], "<aa|aa>   ");
  TIME3(times.classes[1], "<aa|bb>   ");
  TIME3(times.classes[2], "<aa|bc>   ");
  TIME3(times.classes[3], fully_analytic ? "<ab|cd>   " : "<ab|ab>   ");
}

/// The classes of the call, their settings from the job.
struct CallClasses {
  JobMolecule molecule;
  JobPairSymmetry symmetry;
  PairScreeningFile screening_file;
  ClassPlan plan;
  std::vector<int> strip_last_atoms;

  /// The classes of `levels_plan` with the call's symmetry, the job's ket-pair screening and the
  /// clocks of `times`.
  CallClasses(const JobState& job, const AnalyticCall& call, ClassTimes& times, ClassPlan levels_plan)
      : molecule(job),
        symmetry(call.symmetry != nullptr ? job_pair_symmetry(job, *call.symmetry) : JobPairSymmetry{}),
        screening_file(job),
        plan(std::move(levels_plan)) {
    // The plan keeps the address only, so `times` has to outlive run(). The callers declare it
    // before this object and print it after the passes.
    plan.times = &times;
    plan.screening.first_threshold = job.keycut_settings[KeycutSetting::bc_pair_1];
    plan.screening.second_threshold = job.keycut_settings[KeycutSetting::bc_pair_2];
    plan.screening.estimate = screening_file.estimate();
  }
  void run(const JobState& job, LabelBuild& build) {
    run_class_passes(molecule.view(), analytic_boys_table(),
                     job.keycut_settings[KeycutSetting::contraction_cutoff], symmetry.view,
                     TrunkBounds::words, plan, build);
  }
};

void fully_analytic_mode(JobState& job, const AnalyticCall& call, int iflag,
                         const ComponentPermutation& permutation) {
  // Returns before anything is read or written, so the request labels keep what they held.
  if (job.zero_integrals_mode == 1) return;
  // The matrices are permuted as copies in memory, so the stored density is never rewritten and
  // needs no restoring at the end.
  LabelBuild build(job, call, iflag, permutation);
  build.load_whole();
  ClassTimes times;
  CallClasses classes(job, call, times, fully_analytic_class_plan(call.levels));
  classes.run(job, build);
  print_class_times(times, true);
  build.store_whole_results();
}

void correction_mode(JobState& job, const AnalyticCall& call, int iflag,
                     const ComponentPermutation& permutation) {
  LabelBuild build(job, call, iflag, permutation);
  build.LOADUP();
  if (job.zero_integrals_mode == 1) return;
  ClassTimes times;
  CallClasses classes(job, call, times, correction_class_plan(call.levels));
  ClassPlan& plan = classes.plan;
  // One atom has no class beyond itself.
  const bool passes = job.sizes.natoms != 1 && plan.strip_passes;
  // The value is put back into the plan so that the passes and the zero-strip step below decide by
  // the same condition.
  plan.strip_passes = passes;
  // A setting of zero or less leaves the far form as the plan of the levels made it.
  if (job.keycut_settings[KeycutSetting::far_form_accuracy] > 0)
    plan.far_form = aabc_far_form(job.keycut_settings[KeycutSetting::far_form_accuracy]);
  // The plan holds a span into the build's strip list, so `build` must live through run(). Using
  // the store's own strips is also what lets begin_strip find its strip by last atom.
  plan.strip_last_atoms = build.strips().last_atom;
  // ZGHGPINT takes the derivative mode apart: this is the energy mode.
  plan.new_aabc_path = new_aabc_path(classes.molecule.view(), !takes_new_aabc_path(job));
  classes.run(job, build);
  // For iflag 1 the labels already hold the starting matrices, which zeros would wipe out.
  if (!passes && iflag != 1) build.write_zero_strips();
  print_class_times(times, false);
  build.restore_labels();
}

}  // namespace

ComponentPermutation::ComponentPermutation(const JobState& job) : order_(JobMolecule(job).order) {}

// order[i] is the job's index of the function at place i in the integrals' order. With order {2,
// 0, 1}, new element (0, 1) is old element (2, 0). The full copy is needed because writing in
// place would destroy elements still to be read.
void SWAPMAT(const ComponentPermutation& permutation, MatrixView a) {
  const std::span<const int> order = permutation.order();
  const std::size_t n = order.size();
  std::vector<double> copy(n * n);
  for (std::size_t j = 0; j < n; ++j)
    for (std::size_t i = 0; i < n; ++i) copy[i + n * j] = a(to_index(order[i]), to_index(order[j]));
  for (std::size_t j = 0; j < n; ++j)
    for (std::size_t i = 0; i < n; ++i) a(i, j) = copy[i + n * j];
}

// Permutes rows only: the columns are orbitals, not basis functions, and keep their places.
void SWAPEV(const ComponentPermutation& permutation, MatrixView c) {
  const std::span<const int> order = permutation.order();
  std::vector<double> column(order.size());
  for (std::size_t k = 0; k < c.columns(); ++k) {
    for (std::size_t i = 0; i < order.size(); ++i) column[i] = c(to_index(order[i]), k);
    for (std::size_t i = 0; i < order.size(); ++i) c(i, k) = column[i];
  }
}

// The inverse of SWAPMAT: the order now indexes the target instead of the source. With order {2,
// 0, 1}, element (0, 1) returns to (2, 0), so the two calls in turn restore a matrix.
void SWAPBAK(const ComponentPermutation& permutation, MatrixView a) {
  const std::span<const int> order = permutation.order();
  const std::size_t n = order.size();
  std::vector<double> copy(n * n);
  for (std::size_t j = 0; j < n; ++j)
    for (std::size_t i = 0; i < n; ++i) copy[to_index(order[i]) + n * to_index(order[j])] = a(i, j);
  for (std::size_t j = 0; j < n; ++j)
    for (std::size_t i = 0; i < n; ++i) a(i, j) = copy[i + n * j];
}

// Entry (a, b, k) is component k of the vector from atom a to atom b, with a running fastest. For
// two atoms at x = 1.0 and 3.5, dist[2] is 2.5 and dist[1] is -2.5; entries with a equal to b are
// zero.
std::vector<double> MKDIST(const JobState& job) {
  const auto n = to_index(job.sizes.natoms);
  std::vector<double> dist(3 * n * n);
  for (std::size_t k = 0; k < 3; ++k)
    for (std::size_t b = 0; b < n; ++b)
      for (std::size_t a = 0; a < n; ++a)
        dist[a + n * (b + n * k)] = job.atom_geometry.xyz(b + 1, k + 1) - job.atom_geometry.xyz(a + 1, k + 1);
  return dist;
}

void STRIP0(MatrixView a) {
  for (std::size_t j = 0; j < a.columns(); ++j)
    for (std::size_t i = 0; i < a.rows(); ++i) a(i, j) = 0;
}

// Places the atoms one after another in the integrals' order, taking each block's `type` as its
// number of functions. Atoms with blocks {1, 3} and {1} give first = {0, 4}, functions = {4, 1}
// and dimension 4, the largest count.
AtomBlocks atom_blocks_of(const JobState& job) {
  const JobMolecule molecule(job);
  AtomBlocks layout;
  int next = 0;
  for (const std::vector<Block>& blocks : molecule.blocks) {
    int count = 0;
    for (const Block& b : blocks) count += b.type;
    layout.first.push_back(next);
    layout.functions.push_back(count);
    layout.dimension = std::max(layout.dimension, count);
    next += count;
  }
  return layout;
}

// The blocks go in before the symmetrising, so they are doubled with the rest: a diagonal element
// 1.0 with a block value of 0.5 ends as 3.0. Elements 2 and 5 facing each other across the
// diagonal both become 7. Running it twice on one matrix would add and double again.
void KNEAD(const AtomBlocks& layout, std::span<const double> blocks, MatrixView a) {
  for (int t = 0; t < static_cast<int>(layout.first.size()); ++t) {
    const int f0 = layout.first[to_index(t)];
    for (int j = 0; j < layout.functions[to_index(t)]; ++j)
      for (int i = 0; i < layout.functions[to_index(t)]; ++i)
        a(to_index(f0 + i), to_index(f0 + j)) += blocks[layout.at(i, j, t)];
  }
  for (std::size_t i = 0; i < a.rows(); ++i)
    for (std::size_t j = 0; j <= i; ++j) {
      const double t = a(i, j) + a(j, i);
      a(i, j) = t;
      a(j, i) = t;
    }
}

namespace {

/// One line of a statistics table: the text, the two pair types (I4 each) and the sum in the
/// general form of width 22 with 15 significant digits.
void table_line(std::string_view text, int i, int j, double value) {
  const double size = std::abs(value);
  // Fixed form is used where 15 significant digits fit. For 123.456 there are 3 digits before the
  // point, so 12 follow (F18.12); 0.25 has none, giving F18.15; zero counts as one digit. Four
  // blanks fill the width to 22, so these lines align with the E22.15 ones.
  if (value == 0 || (size >= 0.1 && size < 1e15)) {
    const int before = value == 0 ? 1 : static_cast<int>(std::floor(std::log10(size))) + 1;
    const std::string format = "(A,2I4,F18." + std::to_string(15 - std::max(before, 0)) + ",A)";
    out().format(format, text, i, j, value, "    ");
  } else {
    out().format("(A,2I4,E22.15)", text, i, j, value);
  }
}

void class_statistics(const ClassSquareSums& sums, IntegralClass c, std::string_view total_text,
                      std::string_view line_text, int print_level) {
  // The class numbers start at 1, the arrays at 0. The total is printed at every level, the table
  // of 15 by 15 pair types only from level 3 up.
  const auto k = static_cast<std::size_t>(c) - 1;
  out().list(total_text, sums.totals[k]);
  if (print_level < 3) return;
  for (int i = 0; i < 15; ++i)
    for (int j = 0; j < 15; ++j) table_line(line_text, i, j, sums.sums[k][to_index(i)][to_index(j)]);
}

}  // namespace

// `which` 0 prints the one-centre class, which is complete before the strips begin; any other
// value prints the classes on more than one atom.
void SPEWSUM(const ClassSquareSums& sums, int which, int print_level) {
  if (which == 0) {
    class_statistics(sums, IntegralClass::aaaa, " sum of squares of aa|aa integrals ", " s. of s. of aa|aa ",
                     print_level);
    return;
  }
  class_statistics(sums, IntegralClass::aabc_exchange_only, " sum of squares of aa|bc K only terms ",
                   " s. of s. of aa|bc K only terms ", print_level);
  class_statistics(sums, IntegralClass::aabc_coulomb_only, " sum of squares of aa|bc J only terms ",
                   " s. of s. of aa|bc J only terms ", print_level);
  class_statistics(sums, IntegralClass::aabc_both, " sum of squares of aa|bc J & K terms ",
                   " s. of s. of aa|bc J & K terms ", print_level);
  class_statistics(sums, IntegralClass::aabb, " sum of squares of aa|bb integrals ",
                   " s. of s. of aa|bb integrals ", print_level);
  class_statistics(sums, IntegralClass::abab, " sum of squares of ab|ab integrals ",
                   " s. of s. of ab|ab integrals ", print_level);
}

// Replaces `a` with its one-atom Coulomb or exchange matrix by way of the store, overwriting
// labels 5 and 10. The caller's `levels` are changed as well and keep the one-atom values on
// return.
void JKATAN(JobState& job, MatrixView a, JkKind kind, JkLevels& levels) {
  constexpr int result_label = 10;
  JkRequestList list;
  list.add({jkty_density_matrix, kind, result_label, 0, 0});
  levels.jcor = static_cast<std::int32_t>(CoulombLevel::one_atom);
  levels.kcor = static_cast<std::int32_t>(ExchangeLevel::one_atom);
  const int nbf = job.sizes.nbf;
  std::vector<double> d(to_index(nbf) * to_index(nbf));
  // The copy gives contiguous columns of nbf words, as the store routines take them, whatever the
  // spacing of the view's columns.
  for (int j = 0; j < nbf; ++j)
    for (int i = 0; i < nbf; ++i) d[to_index(i) + to_index(nbf) * to_index(j)] = a(to_index(i), to_index(j));
  write_whole(job, analytic_density_label, d);
  // With iflag 0 the old content of the result label does not enter. A single density-matrix
  // request also means that no orbitals are read.
  ZGHGPINT(job, {list, levels, nullptr}, 0);
  d = read_whole(job, result_label);
  for (int j = 0; j < nbf; ++j)
    for (int i = 0; i < nbf; ++i) a(to_index(i), to_index(j)) = d[to_index(i) + to_index(nbf) * to_index(j)];
}

JkRequestList LISTJK(const JobState& job) {
  JkRequestList list;
  int needed = 0;
  const auto request = [&](const JkRequest& r) {
    // Counted before the attempt, so the message includes the request that found no room.
    ++needed;
    // The package's message names half the list's room.
    if (!list.add(r)) fatal(" error in jklist ", needed, 150);
  };
  const int closed = job.orbital_counts.core;
  if (closed > 0) {
    request({jkty_density_matrix, JkKind::coulomb, 1001, 0, 0});
    request({jkty_density_matrix, JkKind::exchange, 1002, 0, 0});
  }
  // Each orbital above the core gets its own pair of requests, with labels set by its shell: shell
  // 2 gives 1003 and 1004, shell 3 gives 1005 and 1006. Shell 1 would give 1001 and 1002, the
  // labels of the core pair above.
  for (int b = closed + 1; b <= job.orbital_counts.occupied; ++b) {
    const int s = job.gvb_shell_tables.shell_of_orbital(to_index(b));
    request({jkty_orbital_range, JkKind::coulomb, 2 * s + 999, b, b});
    request({jkty_orbital_range, JkKind::exchange, 2 * s + 1000, b, b});
  }
  return list;
}

namespace {

// One derivative pass: R under label 5, D of each kind under its request's label (zero for a kind
// with no request), every label read and none written.
void derivative_mode(const JobState& job, const AnalyticCall& call) {
  if (call.gradient == nullptr) fatal(" ghgpint: the derivative mode needs the gradient parts to add into");
  TimePair clock = TIME1();
  const std::size_t n = to_index(job.sizes.nbf) * to_index(job.sizes.nbf);
  const std::vector<double> reference = read_whole(job, analytic_density_label);
  std::vector<double> coulomb(n, 0.0), exchange(n, 0.0);
  bool have_coulomb = false, have_exchange = false;
  for (const JkRequest& r : call.requests.requests()) {
    // Only the first request of each kind is read; later ones of the same kind are passed over. A
    // kind that is not requested enters as a zero matrix.
    bool& have = r.kind == JkKind::coulomb ? have_coulomb : have_exchange;
    if (have) continue;
    (r.kind == JkKind::coulomb ? coulomb : exchange) = read_whole(job, r.strip_label);
    have = true;
  }
  const auto view = [&](const std::vector<double>& a) {
    return ConstMatrixView(a.data(), to_index(job.sizes.nbf), to_index(job.sizes.nbf));
  };
  const DerivativeMatrices matrices{view(reference), view(coulomb), view(exchange)};
  // The matrices are passed on in the order in which they are stored, without the permutation of
  // the energy path.
  if (job.zero_integrals_mode != 1) {
    if (job.jk_mode.fully_analytic == 1)
      exact_gradient_parts(job, matrices, *call.gradient);
    else
      correction_gradient_parts(job, call.levels, matrices, *call.gradient);
  }
  TIME2(clock, "ghgpint   ");
}

}  // namespace

// iflag 1 takes the stored request matrices as starting content, any other value starts from
// zeros. The derivative path does not look at it.
void ZGHGPINT(JobState& job, const AnalyticCall& call, int iflag) {
  if (job.sizes.derivative_flag != 0) {
    derivative_mode(job, call);
    return;
  }
  TimePair clock = TIME1();
  const ComponentPermutation permutation(job);
  if (job.jk_mode.fully_analytic == 1) {
    fully_analytic_mode(job, call, iflag, permutation);
  } else {
    // The strips are checked before any stored matrix is rewritten.
    (void)StoreStrips(job, atom_blocks_of(job));
    // The correction mode reads its strips straight from the store, so the reordering has to
    // happen there; the fully analytic mode permutes its own copies instead.
    permute_stored(job, analytic_density_label, [&](MatrixView a) { SWAPMAT(permutation, a); });
    if (iflag == 1)
      for (const JkRequest& r : call.requests.requests())
        permute_stored(job, r.strip_label, [&](MatrixView a) { SWAPMAT(permutation, a); });
    correction_mode(job, call, iflag, permutation);
  }
  TIME2(clock, "ghgpint   ");
}

}  // namespace torvex
