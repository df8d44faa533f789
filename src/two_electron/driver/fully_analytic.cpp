/*
 * Builds the analytic Coulomb and exchange matrices, or adds their derivative contributions to
 * gradient parts, walking the integral classes one strip of atom columns at a time. The job-level
 * functions permute the matrices into the integrals' order and read thresholds from the job, then
 * call FULLY or PARTLY, which choose a class plan and a quartet screen. A WholeMatrixBuild then
 * owns the densities, work areas and results, and its context shows the consumers the current
 * strip. In an energy build the strips are summed into whole matrices and symmetrised at the end;
 * in a derivative pass the same result areas hold input matrices instead.
 */
#include "two_electron/driver/fully_analytic.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "basis/basis_view.hpp"
#include "runtime/fatal.hpp"
#include "two_electron/classes/aabc_builder.hpp"
#include "two_electron/classes/exchange_classes.hpp"
#include "two_electron/classes/gradient_bindings.hpp"
#include "two_electron/driver/class_passes.hpp"
#include "two_electron/driver/job_molecule.hpp"
#include "two_electron/gradient/derivative_assembly.hpp"
#include "two_electron/jk/jk_consumers.hpp"
#include "two_electron/new_aabc/aabcn_class.hpp"
#include "two_electron/pairs/one_centre_density.hpp"
#include "two_electron/pairs/pair_cutoffs.hpp"
#include "two_electron/tables/component_orders.hpp"
#include "two_electron/tables/integral_tables.hpp"
#include "two_electron/tables/near_pairs.hpp"
#include "two_electron/three_centre/aabc_class.hpp"
#include "two_electron/three_centre/aabc_derivatives.hpp"

namespace torvex {
namespace {

/// Where a build keeps its densities and results: the column strip of the current pass (every
/// column outside the passes), the whole results that the strips are copied into, the atom blocks
/// of the one-centre class, and the consumers' context over them (one J, one K request).
class WholeMatrixBuild final : public ClassPassTarget {
 public:
  // Derives the function layout from the molecule's blocks, copies the atom-diagonal density
  // blocks and sizes the work areas. The density is only viewed, so it must outlive the build. The
  // context points into this object's own vectors and near_, so after construction the vectors
  // must not be resized and the object must not be copied or moved.
  WholeMatrixBuild(const AnalyticMolecule& molecule, ConstMatrixView density, JkLevels levels,
                   bool fully_analytic, const NearPairFlags* near)
      : density_(density) {
    natoms_ = static_cast<int>(molecule.blocks.size());
    for (const std::vector<Block>& blocks : molecule.blocks) {
      int count = 0;
      for (const Block& b : blocks) count += b.type;
      // The offset is stored before nbf_ grows by this atom, so it counts the functions in front
      // of it. Atoms with 5, 9 and 5 functions give offsets 0, 5 and 14, and nbf_ ends at 19.
      atom_offset_.push_back(nbf_);
      functions_.push_back(count);
      // Atom numbers here start at 1, because this atom's offset has already been pushed:
      // functions of the first atom get 1. The offsets themselves are indexed from 0.
      for (int f = 0; f < count; ++f)
        function_atom_.push_back(static_cast<std::int32_t>(atom_offset_.size()));
      nbf_ += count;
    }
    // The test for an empty list is needed because max_element would return the end iterator,
    // which must not be dereferenced.
    block_ = functions_.empty() ? 0 : *std::max_element(functions_.begin(), functions_.end());
    const auto n = static_cast<std::size_t>(nbf_);
    const auto slab = static_cast<std::size_t>(block_) * static_cast<std::size_t>(block_) *
                      static_cast<std::size_t>(natoms_);
    member_.assign(n, 0);
    atom_density_.assign(slab, 0.0);
    // Atoms smaller than the largest one fill only the leading part of their block; the remaining
    // elements keep the zeros assigned above.
    for (int t = 0; t < natoms_; ++t)
      for (int q = 0; q < functions_[static_cast<std::size_t>(t)]; ++q)
        for (int p = 0; p < functions_[static_cast<std::size_t>(t)]; ++p)
          atom_density_[atom_element(p, q, t)] =
              density(to_size(atom_offset_[static_cast<std::size_t>(t)]) + to_size(p),
                      to_size(atom_offset_[static_cast<std::size_t>(t)]) + to_size(q));
    // Sized for the widest possible strip, all n columns. Narrower strips use only the front of
    // this area, so begin_strip never has to reallocate it.
    strip_results_.assign(requests_.size() * n * n, 0.0);
    whole_results_.assign(requests_.size() * n * n, 0.0);
    atom_results_.assign(requests_.size() * slab, 0.0);
    scratch_density_.assign(to_size(max_batch_quartets) * 225, 0.0);
    scratch_result_.assign(to_size(max_batch_quartets) * 225, 0.0);
    // A null pointer means that no pair is treated as far: the flags, indexed from 1, are all set.
    // The given flags are copied, so the caller's object is not needed afterwards.
    if (near != nullptr) {
      near_ = *near;
    } else {
      near_ = NearPairFlags(natoms_);
      for (int i = 1; i <= natoms_; ++i)
        for (int j = 1; j <= natoms_; ++j) near_(i, j) = 1;
    }

    context_.requests = requests_;
    context_.levels = levels;
    context_.fully_analytic = fully_analytic;
    context_.layout = {member_, 0, function_atom_, atom_offset_, block_};
    context_.densities.strip = density_;
    context_.densities.atom_blocks = atom_density_;
    context_.strip_results = strip_results_;
    context_.strip_rows = context_.strip_columns = n;
    context_.atom_block_results = atom_results_;
    context_.near_pairs = &near_;
    context_.scratch = {scratch_density_, scratch_result_};
  }

  int nbf() const { return nbf_; }
  const NearPairFlags& near() const override { return near_; }
  JkBuildContext& context() override { return context_; }
  int atom_offset(int atom) const { return atom_offset_[static_cast<std::size_t>(atom)]; }
  /// The one-centre class: no column in the strip.
  void one_centre_pass() override {
    // Both steps are needed: an earlier strip may have left members marked or every_column true,
    // and either would make functions count as lying in the strip.
    std::fill(member_.begin(), member_.end(), 0);
    context_.layout.every_column = false;
  }
  /// A strip pass over the columns of atoms first..last (0-based).
  void begin_strip(int first_atom, int last_atom) override {
    // With offsets 0, 5, 14 and 19 functions, atoms 1 to 2 give offset 5, end 19 and 14 columns.
    // The last atom has no following offset, so nbf_ closes its strip.
    const int offset = atom_offset_[static_cast<std::size_t>(first_atom)];
    const int end = last_atom + 1 < natoms_ ? atom_offset_[to_size(last_atom) + 1] : nbf_;
    const auto n = static_cast<std::size_t>(nbf_);
    columns_ = end - offset;
    offset_ = offset;
    for (int f = 0; f < nbf_; ++f) member_[static_cast<std::size_t>(f)] = f >= offset && f < end ? 1 : 0;
    context_.layout.column_offset = offset;
    context_.layout.every_column = offset == 0 && end == nbf_;
    // Column 0 of this view is column `offset` of the whole density, while the rows stay complete.
    // The layout's column_offset must therefore change together with the view.
    context_.densities.strip = ConstMatrixView(&density_(0, static_cast<std::size_t>(offset)), n,
                                               static_cast<std::size_t>(columns_), n);
    context_.strip_columns = static_cast<std::size_t>(columns_);
    // The requests are packed by the current width: request r starts at r * n * columns_. With 19
    // functions and 14 columns the exchange part starts at element 266. load_request_strip and
    // end_strip compute the same positions, so all three must agree on the packing.
    context_.strip_results =
        std::span(strip_results_).first(requests_.size() * n * static_cast<std::size_t>(columns_));
    std::fill(context_.strip_results.begin(), context_.strip_results.end(), 0.0);
    // Only derivative mode has request inputs; there the zeros just written are replaced by the
    // columns of the input matrices.
    if (!request_inputs_.empty()) load_request_strip();
  }
  /// Derivative mode: the requests' matrices are inputs, their strips and atom blocks loaded as the
  /// consumers' result areas, where the gradient contraction reads them.
  void load_requests(std::array<ConstMatrixView, 2> matrices) {
    // Only the views are kept, so the matrices must outlive the build. Their order must be that of
    // requests_, Coulomb before exchange. This has to run before the first begin_strip, which
    // otherwise takes the build for an energy build and leaves the strip at zero.
    request_inputs_.assign(matrices.begin(), matrices.end());
    // The density blocks and one request's result blocks have the same layout, so this size is
    // also the step from one request to the next.
    const std::size_t slab = atom_density_.size();
    for (std::size_t r = 0; r < requests_.size(); ++r)
      for (int t = 0; t < natoms_; ++t) {
        const auto f0 = static_cast<std::size_t>(atom_offset_[static_cast<std::size_t>(t)]);
        for (int q = 0; q < functions_[static_cast<std::size_t>(t)]; ++q)
          for (int p = 0; p < functions_[static_cast<std::size_t>(t)]; ++p)
            atom_results_[r * slab + atom_element(p, q, t)] =
                request_inputs_[r](f0 + static_cast<std::size_t>(p), f0 + static_cast<std::size_t>(q));
      }
  }
  const JkBuildContext& context() const { return context_; }
  void load_request_strip() {
    const auto n = static_cast<std::size_t>(nbf_), width = static_cast<std::size_t>(columns_);
    // Whole-matrix column offset_ + c goes to strip column c, the reverse of the copy in
    // end_strip.
    for (std::size_t r = 0; r < requests_.size(); ++r)
      for (std::size_t c = 0; c < width; ++c)
        for (std::size_t i = 0; i < n; ++i)
          strip_results_[r * n * width + i + n * c] =
              request_inputs_[r](i, static_cast<std::size_t>(offset_) + c);
  }
  /// The strip's results into the whole matrices.
  void end_strip() override {
    const auto n = static_cast<std::size_t>(nbf_);
    const auto width = static_cast<std::size_t>(columns_);
    // Adding instead of assigning lets several passes over the same columns accumulate. Strip
    // column c belongs to whole column offset_ + c, so this must run before the next begin_strip
    // changes offset_ and columns_.
    for (std::size_t r = 0; r < requests_.size(); ++r)
      for (std::size_t c = 0; c < width; ++c)
        for (std::size_t i = 0; i < n; ++i)
          whole_results_[r * n * n + i + n * (static_cast<std::size_t>(offset_) + c)] +=
              strip_results_[r * n * width + i + n * c];
  }

  /// Request r finished: its atom blocks added, then A + A^T.
  std::vector<double> finished(std::size_t r) const {
    const auto n = static_cast<std::size_t>(nbf_);
    // Works on a copy, so the accumulated results stay as they are and a second call would give
    // the same matrix.
    std::vector<double> a(whole_results_.begin() + static_cast<std::ptrdiff_t>(r * n * n),
                          whole_results_.begin() + static_cast<std::ptrdiff_t>((r + 1) * n * n));
    // The atom blocks go in before the symmetrisation, because they need the same A + A^T step as
    // the strip results.
    const std::size_t slab = atom_density_.size();
    for (int t = 0; t < natoms_; ++t) {
      const auto f0 = static_cast<std::size_t>(atom_offset_[static_cast<std::size_t>(t)]);
      for (int q = 0; q < functions_[static_cast<std::size_t>(t)]; ++q)
        for (int p = 0; p < functions_[static_cast<std::size_t>(t)]; ++p)
          a[f0 + static_cast<std::size_t>(p) + n * (f0 + static_cast<std::size_t>(q))] +=
              atom_results_[r * slab + atom_element(p, q, t)];
    }
    // Running j only up to i visits each pair once; a full loop would add the already updated
    // elements again. Elements 0.3 and 0.1 at mirrored places both become 0.4, and a diagonal 0.5
    // becomes 1.0.
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j <= i; ++j) {
        const double t = a[i + n * j] + a[j + n * i];
        a[i + n * j] = t;
        a[j + n * i] = t;
      }
    return a;
  }

 private:
  // p runs fastest, then q, then the atom. With block_ = 9, element p = 2, q = 1 of atom 1 lies at
  // 2 + 9 * (1 + 9 * 1) = 92.
  std::size_t atom_element(int p, int q, int t) const {
    const auto m = static_cast<std::size_t>(block_);
    return static_cast<std::size_t>(p) + m * (static_cast<std::size_t>(q) + m * static_cast<std::size_t>(t));
  }

  ConstMatrixView density_;
  int natoms_ = 0, nbf_ = 0, block_ = 0;
  int offset_ = 0, columns_ = 0;  // the current strip
  std::vector<int> functions_;
  std::vector<std::int32_t> atom_offset_, function_atom_, member_;
  std::vector<double> atom_density_, strip_results_, whole_results_, atom_results_, scratch_density_,
      scratch_result_;
  // The order is relied on elsewhere: run_classes returns request 0 as J and request 1 as K, and
  // load_requests takes its matrices in this order.
  std::vector<JkRequest> requests_{{jkty_density_matrix, JkKind::coulomb, 1001, 0, 0},
                                   {jkty_density_matrix, JkKind::exchange, 1002, 0, 0}};
  NearPairFlags near_;
  JkBuildContext context_;
  std::vector<ConstMatrixView> request_inputs_;  // derivative mode: the requests' matrices
};

}  // namespace

namespace {

// The energy build: the passes fill `build`, and finished() then hands out independent copies, so
// the returned matrices do not depend on the build, which ends here.
CoulombExchange run_classes(const AnalyticMolecule& molecule, ConstMatrixView density, const BoysTable& boys,
                            double primitive_threshold, const AtomPairSymmetry& symmetry,
                            std::size_t trunk_words, const ClassPlan& plan, const NearPairFlags* near) {
  WholeMatrixBuild build(molecule, density, plan.levels, plan.fully_analytic, near);
  run_class_passes(molecule, boys, primitive_threshold, symmetry, trunk_words, plan, build);
  return {build.nbf(), build.finished(0), build.finished(1)};
}

}  // namespace

namespace {

/// The component factors of the integrals' transfer, which the derivative assembly divides out.
const ComponentNorms& integral_norms() {
  static const ComponentNorms norms{std::sqrt(3.0), std::sqrt(5.0)};
  return norms;
}

/// The derivative builders of a strip's classes (no one-centre class), their integrals contracted
/// with the densities into the gradient parts.
class DerivativeClasses final : public StripClasses {
 public:
  // context_ refers to the build's own context and is no copy, so the view and offsets that
  // begin_strip sets are visible to consumers made from it later. The build and the parts must
  // outlive this object.
  DerivativeClasses(const ClassWalkShare& walk, WholeMatrixBuild& build, GradientParts& parts)
      : walk_(walk), build_(build), parts_(parts), context_(build.context()) {}

  void begin_strip(int first_atom, int last_atom) override { build_.begin_strip(first_atom, last_atom); }

  void one_centre_pairs(const OneCentrePairData& strip) override {
    const DerivativeIntegralConsumer aabb = aabb_gradient(context_, parts_);
    AABB(
        strip,
        [&](const OneCentrePairData& data, const PairQuartetBatch& batch, TrunkArena& area) {
          MKDAABB(data, batch, area, one_atom_, aabb);
        },
        GTDAABB, walk_.arena);
  }

  void three_centre(const AabcClassInput& strip, bool new_path) override {
    // Both paths add to the same gradient parts, so a strip must take exactly one of them or its
    // contribution would be counted twice.
    if (new_path) {
      new_three_centre(strip);
      return;
    }
    const AabcDerivativeConsumer aabc = aabc_gradient(context_, parts_);
    AABC(
        strip,
        [&](const AabcGroup& group, const AabcItems& items, const AabcBra& bra, std::span<double> free) {
          MKDAABC(group, items, bra, walk_.boys, integral_norms(), free, aabc);
        },
        walk_.trunk);
  }

  void exchange_pairs(const ExchangeClassInput& strip, bool four_centre) override {
    const CentreDerivativeConsumer abab = abab_gradient(context_, parts_);
    const ExchangeBuilder builder = [&](const ExchangeBatch& batch) {
      MKDABAB(batch, walk_.boys, walk_.arena, two_atoms_, abab);
    };
    exchange_class(strip, four_centre, GTDABAB, builder, walk_.arena);
  }

 private:
  void new_three_centre(const AabcClassInput& strip) {
    AabcnSettings settings = walk_.new_path(context_);
    // The derivative flag and the component norms are set on top of the walk's common settings.
    // The norms are the same ones the other classes' assemblies use, which keeps their
    // contributions on one scale.
    settings.derivative = true;
    settings.norms = integral_norms();
    const CoulombConsumer consumer{
        {},
        {},
        {},
        [this](const CoulombDerivativeBatch& batch, int part) { GRAABCNZ(batch, part, context_, parts_); },
        aabc_exchange_gradient(context_, parts_)};
    AABCN(strip, settings, walk_.arena, consumer);
  }

  ClassWalkShare walk_;
  WholeMatrixBuild& build_;
  GradientParts& parts_;
  const JkBuildContext& context_;
  // Both assemblies are made once for the object and reused by reference in the builders'
  // callbacks.
  const OneAtomPairAssembly one_atom_ = one_atom_pair_assembly(integral_norms());
  const TwoAtomPairAssembly two_atoms_ = two_atom_pair_assembly(integral_norms());
};

/// One derivative pass over the classes of the plan, strip by strip.
void run_derivative_classes(const AnalyticMolecule& molecule, const DerivativeMatrices& matrices,
                            const BoysTable& boys, double primitive_threshold,
                            const AtomPairSymmetry& symmetry, std::size_t trunk_words, const ClassPlan& plan,
                            const NearPairFlags* near, GradientParts& parts) {
  // The derivative assembly stops at dd pairs: a shell beyond d ends the run before any class.
  for (const std::vector<Block>& blocks : molecule.blocks)
    for (const Block& b : blocks)
      if (b.l > 2) fatal("invalid type ", pair_type_of(b.l, 0), " in dassem.");
  const int natoms = static_cast<int>(molecule.blocks.size());
  // With one atom all four centres move together, so the integrals do not change and there is no
  // gradient to add. The shell check above still applies to a single atom.
  if (natoms <= 1) return;
  const ClassPairData pairs = class_pair_data(molecule, primitive_threshold, true);

  // The reference matrix takes the density's place, and the Coulomb and exchange matrices go in as
  // the requests. The contraction thus finds both factors in the same strip layout that an energy
  // build uses.
  WholeMatrixBuild build(molecule, matrices.reference, plan.levels, plan.fully_analytic, near);
  build.load_requests({matrices.coulomb, matrices.exchange});
  build.context().both_orders = matrices.both_orders;
  // The context keeps only a pointer to this scratch, so it has to stay alive until the walk is
  // over.
  DerivativeScratch scratch;  // the contraction's gathered blocks, for this walk only
  build.context().derivative_scratch = &scratch;
  // The builders write every word they read; NaN makes a word read before it is written spoil the
  // gradient instead of passing for zero.
  WorkArray<double> trunk = take_trunk(trunk_words, std::numeric_limits<double>::quiet_NaN());
  // The arena and the plain trunk span handed to the classes cover the same memory. The old
  // (aa|bc) path works on the span and other classes on the arena, so nothing in the arena may be
  // expected to survive an old-path call.
  TrunkArena arena(trunk.span());
  // The Schwarz tables must be complete before the walk, since the screen bounds quartets with
  // them. They use pair data of their own, built with the last argument false where the pass
  // itself uses true.
  if (plan.screen != nullptr)
    fill_schwarz_tables(molecule, class_pair_data(molecule, primitive_threshold, false), boys, trunk_words,
                        arena, *plan.screen);
  DerivativeClasses classes(
      {static_cast<std::size_t>(natoms), pairs, boys, trunk_words, plan, trunk.span(), arena}, build, parts);
  walk_strips(plan, {molecule, pairs, boys, symmetry, build.near(), trunk_words, AteiMode::derivative},
              classes);
}

/// Whether two matrices of one shape hold the same elements.
bool same_elements(ConstMatrixView a, ConstMatrixView b) {
  // The comparison is exact, without a tolerance. A NaN makes two matrices differ even from their
  // own copy, while 0.0 and -0.0 count as equal.
  if (a.rows() != b.rows() || a.columns() != b.columns()) return false;
  for (std::size_t c = 0; c < a.columns(); ++c)
    if (!std::ranges::equal(a.column(c), b.column(c))) return false;
  return true;
}

/// Which classes PARTLY runs at its levels, in either mode.
ClassPlan correction_plan(const CorrectionSettings& settings) {
  // The levels alone select the classes; the remaining assignments only say how these are screened
  // and split into strips. The quartet screen and the (aa|bc) path are left for PARTLY to set.
  ClassPlan plan = correction_class_plan(settings.levels);
  plan.screening = settings.screening;
  plan.far_form = settings.far_form;
  plan.strip_last_atoms = settings.strip_last_atoms;
  plan.times = settings.times;
  return plan;
}

}  // namespace

void FULLY(const AnalyticMolecule& molecule, const DerivativeMatrices& matrices, const BoysTable& boys,
           const FullyAnalyticSettings& settings, GradientParts& parts) {
  // The plan keeps only the address of the screen, a local variable here, so the plan must not be
  // used after this function returns. The null near flags make the build treat all atom pairs as
  // near.
  ClassPlan plan = fully_analytic_class_plan(highest_levels);
  QuartetScreen screen = QuartetScreen::derivative(molecule.blocks, matrices.reference, matrices.coulomb,
                                                   matrices.exchange, settings.derivative_quartet_threshold);
  screen.counts = settings.quartet_counts;
  plan.screen = &screen;
  run_derivative_classes(molecule, matrices, boys, settings.primitive_threshold, settings.symmetry,
                         settings.trunk_words, plan, nullptr, parts);
}

void PARTLY(const AnalyticMolecule& molecule, const DerivativeMatrices& matrices, const BoysTable& boys,
            const CorrectionSettings& settings, GradientParts& parts) {
  // Both orders share one walk when the two requests take one matrix: the screen is then the same
  // in either order, and the new (aa|bc) path has one matrix to contract in the reference's place.
  if (matrices.both_orders && !same_elements(matrices.coulomb, matrices.exchange))
    fatal(" the correction gradient takes both orders only with one request matrix.");
  ClassPlan plan = correction_plan(settings);
  // The path is settled from the molecule's shells as well as from the setting, so an f shell
  // forces the old path even when the caller allows the new one.
  plan.new_aabc_path = new_aabc_path(molecule, settings.old_aabc_path);
  plan.aabc_routes = settings.aabc_routes;
  QuartetScreen screen = QuartetScreen::derivative(molecule.blocks, matrices.reference, matrices.coulomb,
                                                   matrices.exchange, settings.derivative_quartet_threshold);
  screen.counts = settings.quartet_counts;
  plan.screen = &screen;
  run_derivative_classes(molecule, matrices, boys, settings.primitive_threshold, settings.symmetry,
                         settings.trunk_words, plan, &settings.near, parts);
}

CoulombExchange FULLY(const AnalyticMolecule& molecule, ConstMatrixView density, const BoysTable& boys,
                      const FullyAnalyticSettings& settings) {
  // Same plan as the derivative form, but the screen takes its bounds from the single density and
  // asks for both J and K.
  ClassPlan plan = fully_analytic_class_plan(highest_levels);
  QuartetScreen screen =
      QuartetScreen::energy(molecule.blocks, density, true, true, settings.quartet_threshold);
  screen.counts = settings.quartet_counts;
  plan.screen = &screen;
  return run_classes(molecule, density, boys, settings.primitive_threshold, settings.symmetry,
                     settings.trunk_words, plan, nullptr);
}

CoulombExchange PARTLY(const AnalyticMolecule& molecule, ConstMatrixView density, const BoysTable& boys,
                       const CorrectionSettings& settings) {
  ClassPlan plan = correction_plan(settings);
  plan.new_aabc_path = new_aabc_path(molecule, settings.old_aabc_path);
  plan.aabc_routes = settings.aabc_routes;
  // Both matrices' bounds whatever the levels: a class that corrects one of them only keeps what
  // the other would need as well, never less.
  QuartetScreen screen =
      QuartetScreen::energy(molecule.blocks, density, true, true, settings.quartet_threshold);
  screen.counts = settings.quartet_counts;
  plan.screen = &screen;
  // The near flags are passed by address but copied by the build.
  return run_classes(molecule, density, boys, settings.primitive_threshold, settings.symmetry,
                     settings.trunk_words, plan, &settings.near);
}

bool new_aabc_path(const AnalyticMolecule& molecule, bool old_path) {
  // The caller's wish for the old path wins; otherwise a single f shell (l = 3) on one atom
  // decides for the whole molecule.
  if (old_path) return false;
  for (const std::vector<Block>& blocks : molecule.blocks)
    for (const Block& b : blocks)
      if (b.l == 3) return false;
  return true;
}

bool takes_new_aabc_path(const JobState& job) {
  // The job-level test is stricter than new_aabc_path: more than one density or a GVB pair also
  // rules the new path out, whatever the shells are.
  if (job.sizes.density_count > 1 || job.gvb_counts.npairs > 0) return false;
  const auto& codes = job.function_atom_map.function_type_code;
  for (int i = 0; i < job.sizes.nbf; ++i) {
    // The type codes are indexed from 1. One function with a code from 11 to 19 is enough to
    // reject the new path; 10 or 20 is not.
    const int code = codes(static_cast<std::size_t>(i) + 1);
    if (code >= 11 && code <= 19) return false;
  }
  return true;
}

CoulombExchange exact_coulomb_exchange(const JobState& job, ConstMatrixView density) {
  const JobMolecule molecule(job);
  // `d` holds the permuted density and FULLY sees only a view of it, so it must live until the
  // call returns. The result is permuted back, so callers meet only the job's own order.
  const std::vector<double> d = molecule.to_integral_order(density);
  const std::size_t n = molecule.order.size();
  FullyAnalyticSettings settings;
  settings.primitive_threshold = job.keycut_settings[KeycutSetting::contraction_cutoff];
  return molecule.to_job_order(
      FULLY(molecule.view(), ConstMatrixView(d.data(), n, n), analytic_boys_table(), settings));
}

CoulombExchange exact_coulomb_exchange(const JobState& job, ConstMatrixView density,
                                       const ScfSymmetry& symmetry) {
  const JobMolecule molecule(job);
  const std::vector<double> d = molecule.to_integral_order(density);
  const std::size_t n = molecule.order.size();
  // The settings take only a view of the symmetry, so `pairs` must stay in scope through the FULLY
  // call.
  const JobPairSymmetry pairs = job_pair_symmetry(job, symmetry);
  FullyAnalyticSettings settings;
  settings.primitive_threshold = job.keycut_settings[KeycutSetting::contraction_cutoff];
  settings.symmetry = pairs.view;
  return molecule.to_job_order(
      FULLY(molecule.view(), ConstMatrixView(d.data(), n, n), analytic_boys_table(), settings));
}

namespace {

/// The correction settings that both modes read from the job: the ket-pair thresholds, the
/// primitive cut-off and which (aa|bc) path the job takes. `near` must outlive the settings.
CorrectionSettings job_correction_settings(const JobState& job, const JkLevels& levels,
                                           const NearPairFlags& near) {
  KetPairScreening screening;
  screening.first_threshold = job.keycut_settings[KeycutSetting::bc_pair_1];
  screening.second_threshold = job.keycut_settings[KeycutSetting::bc_pair_2];
  CorrectionSettings settings{levels,    near,
                              screening, job.keycut_settings[KeycutSetting::contraction_cutoff],
                              {},        TrunkBounds::words};
  // The job's verdict is stored inverted, as a demand for the old path; PARTLY still checks the
  // shells itself.
  settings.old_aabc_path = !takes_new_aabc_path(job);
  return settings;
}

}  // namespace

CoulombExchange analytic_corrections(const JobState& job, const JkLevels& levels, ConstMatrixView density) {
  const JobMolecule molecule(job);
  const std::vector<double> d = molecule.to_integral_order(density);
  const std::size_t n = molecule.order.size();
  // The settings refer to these flags, so they are kept in a local that lives past the PARTLY
  // call.
  const NearPairFlags near = SPREAD(job);
  CorrectionSettings settings = job_correction_settings(job, levels, near);
  const PairScreeningFile estimates(job);
  settings.screening.estimate = estimates.estimate();
  // An accuracy of zero or below leaves the far form at its default.
  if (job.keycut_settings[KeycutSetting::far_form_accuracy] > 0)
    settings.far_form = aabc_far_form(job.keycut_settings[KeycutSetting::far_form_accuracy]);
  return molecule.to_job_order(
      PARTLY(molecule.view(), ConstMatrixView(d.data(), n, n), analytic_boys_table(), settings));
}

namespace {

/// A job's derivative matrices in the integrals' order (kept alive by the returned vectors).
struct PermutedMatrices {
  // The views below point into these vectors' buffers. Moving the struct keeps them valid because
  // a vector's buffer moves with it; a copy would still look at the source's buffers.
  std::array<std::vector<double>, 3> values;
  DerivativeMatrices view;
};

PermutedMatrices permuted(const JobMolecule& molecule, const DerivativeMatrices& matrices) {
  const std::size_t n = molecule.order.size();
  PermutedMatrices out{
      {molecule.to_integral_order(matrices.reference), molecule.to_integral_order(matrices.coulomb),
       molecule.to_integral_order(matrices.exchange)},
      {}};
  // Set only after the vectors are filled, since a later resize would leave the views dangling.
  // The three matrices get the same permutation, so equal Coulomb and exchange matrices stay equal
  // and pass PARTLY's both_orders check.
  out.view = {ConstMatrixView(out.values[0].data(), n, n), ConstMatrixView(out.values[1].data(), n, n),
              ConstMatrixView(out.values[2].data(), n, n), matrices.both_orders};
  return out;
}

}  // namespace

void exact_gradient_parts(const JobState& job, const DerivativeMatrices& matrices, GradientParts& parts) {
  if (job.zero_integrals_mode == 1) return;  // no class runs, nothing is added
  // The reference and request matrices are permuted, but the gradient parts are handed on
  // unchanged and only added to, so the caller must have initialised them.
  const JobMolecule molecule(job);
  const PermutedMatrices m = permuted(molecule, matrices);
  FullyAnalyticSettings settings;
  settings.primitive_threshold = job.keycut_settings[KeycutSetting::contraction_cutoff];
  FULLY(molecule.view(), m.view, analytic_boys_table(), settings, parts);
}

void correction_gradient_parts(const JobState& job, const JkLevels& levels,
                               const DerivativeMatrices& matrices, GradientParts& parts) {
  if (job.zero_integrals_mode == 1) return;
  const JobMolecule molecule(job);
  const PermutedMatrices m = permuted(molecule, matrices);
  const NearPairFlags near = SPREAD(job);
  // This must precede the far-form choice below, which depends on the path flag it sets.
  CorrectionSettings settings = job_correction_settings(job, levels, near);
  const PairScreeningFile estimates(job);
  settings.screening.estimate = estimates.estimate();
  // The new path has a multipole form in derivative mode too; the old one has none.
  if (!settings.old_aabc_path && job.keycut_settings[KeycutSetting::far_form_accuracy] > 0)
    settings.far_form = aabc_far_form(job.keycut_settings[KeycutSetting::far_form_accuracy]);
  PARTLY(molecule.view(), m.view, analytic_boys_table(), settings, parts);
}

}  // namespace torvex
