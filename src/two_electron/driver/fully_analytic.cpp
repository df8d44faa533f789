#include "two_electron/driver/fully_analytic.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "basis/basis_view.hpp"
#include "pseudospectral/setup/near_pairs.hpp"
#include "runtime/fatal.hpp"
#include "two_electron/classes/aabc_builder.hpp"
#include "two_electron/classes/exchange_classes.hpp"
#include "two_electron/classes/gradient_bindings.hpp"
#include "two_electron/jk/jk_consumers.hpp"
#include "two_electron/pairs/pair_cutoffs.hpp"
#include "two_electron/tables/component_orders.hpp"
#include "two_electron/tables/integral_tables.hpp"
#include "two_electron/three_centre/aabc_class.hpp"
#include "two_electron/three_centre/aabc_derivatives.hpp"

namespace torvex {
namespace {

/// Where a build keeps its densities and results: the column strip of the current pass (every
/// column outside the passes), the whole results that the strips are copied into, the atom blocks
/// of the one-centre class, and the consumers' context over them (one J, one K request).
class WholeMatrixBuild {
 public:
  WholeMatrixBuild(const AnalyticMolecule& molecule, ConstMatrixView density, JkLevels levels,
                   bool fully_analytic, const NearPairFlags* near)
      : density_(density) {
    natoms_ = static_cast<int>(molecule.blocks.size());
    for (const std::vector<Block>& blocks : molecule.blocks) {
      int count = 0;
      for (const Block& b : blocks) count += b.type;
      atom_offset_.push_back(nbf_);
      functions_.push_back(count);
      for (int f = 0; f < count; ++f)
        function_atom_.push_back(static_cast<std::int32_t>(atom_offset_.size()));
      nbf_ += count;
    }
    block_ = functions_.empty() ? 0 : *std::max_element(functions_.begin(), functions_.end());
    const auto n = static_cast<std::size_t>(nbf_);
    const auto slab = static_cast<std::size_t>(block_) * static_cast<std::size_t>(block_) *
                      static_cast<std::size_t>(natoms_);
    member_.assign(n, 0);
    atom_density_.assign(slab, 0.0);
    for (int t = 0; t < natoms_; ++t)
      for (int q = 0; q < functions_[static_cast<std::size_t>(t)]; ++q)
        for (int p = 0; p < functions_[static_cast<std::size_t>(t)]; ++p)
          atom_density_[atom_element(p, q, t)] =
              density(static_cast<std::size_t>(atom_offset_[static_cast<std::size_t>(t)] + p),
                      static_cast<std::size_t>(atom_offset_[static_cast<std::size_t>(t)] + q));
    strip_results_.assign(requests_.size() * n * n, 0.0);
    whole_results_.assign(requests_.size() * n * n, 0.0);
    atom_results_.assign(requests_.size() * slab, 0.0);
    scratch_density_.assign(max_batch_quartets * 225, 0.0);
    scratch_result_.assign(max_batch_quartets * 225, 0.0);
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
  const NearPairFlags& near() const { return near_; }
  int atom_offset(int atom) const { return atom_offset_[static_cast<std::size_t>(atom)]; }
  /// The one-centre class: no column in the strip.
  void one_centre_pass() { std::fill(member_.begin(), member_.end(), 0); }
  /// A strip pass over the columns of atoms first..last (0-based).
  void begin_strip(int first_atom, int last_atom) {
    const int offset = atom_offset_[static_cast<std::size_t>(first_atom)];
    const int end = last_atom + 1 < natoms_ ? atom_offset_[static_cast<std::size_t>(last_atom + 1)] : nbf_;
    const auto n = static_cast<std::size_t>(nbf_);
    columns_ = end - offset;
    offset_ = offset;
    for (int f = 0; f < nbf_; ++f) member_[static_cast<std::size_t>(f)] = f >= offset && f < end ? 1 : 0;
    context_.layout.column_offset = offset;
    context_.densities.strip = ConstMatrixView(&density_(0, static_cast<std::size_t>(offset)), n,
                                               static_cast<std::size_t>(columns_), n);
    context_.strip_columns = static_cast<std::size_t>(columns_);
    context_.strip_results =
        std::span(strip_results_).first(requests_.size() * n * static_cast<std::size_t>(columns_));
    std::fill(context_.strip_results.begin(), context_.strip_results.end(), 0.0);
    if (!request_inputs_.empty()) load_request_strip();
  }
  /// Derivative mode: the requests' matrices are inputs, their strips and atom blocks loaded as the
  /// consumers' result areas, where the gradient contraction reads them.
  void load_requests(std::array<ConstMatrixView, 2> matrices) {
    request_inputs_.assign(matrices.begin(), matrices.end());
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
    for (std::size_t r = 0; r < requests_.size(); ++r)
      for (std::size_t c = 0; c < width; ++c)
        for (std::size_t i = 0; i < n; ++i)
          strip_results_[r * n * width + i + n * c] =
              request_inputs_[r](i, static_cast<std::size_t>(offset_) + c);
  }
  /// The strip's results into the whole matrices.
  void end_strip() {
    const auto n = static_cast<std::size_t>(nbf_);
    const auto width = static_cast<std::size_t>(columns_);
    for (std::size_t r = 0; r < requests_.size(); ++r)
      for (std::size_t c = 0; c < width; ++c)
        for (std::size_t i = 0; i < n; ++i)
          whole_results_[r * n * n + i + n * (static_cast<std::size_t>(offset_) + c)] +=
              strip_results_[r * n * width + i + n * c];
  }

  IntegralConsumer consumer(JkConsumer kind) {
    return [this, kind](const IntegralBatch& batch, std::span<double> integrals) {
      consume_batch(kind, batch, integrals, 0, context_);
    };
  }
  AabcConsumer aabc_consumer() {
    return [this](const IntegralBatch& batch, std::span<double> integrals, int code) {
      consume_batch(JkConsumer::aabc, batch, integrals, code, context_);
    };
  }

  /// Request r finished: its atom blocks added, then A + A^T.
  std::vector<double> finished(std::size_t r) const {
    const auto n = static_cast<std::size_t>(nbf_);
    std::vector<double> a(whole_results_.begin() + static_cast<std::ptrdiff_t>(r * n * n),
                          whole_results_.begin() + static_cast<std::ptrdiff_t>((r + 1) * n * n));
    const std::size_t slab = atom_density_.size();
    for (int t = 0; t < natoms_; ++t) {
      const auto f0 = static_cast<std::size_t>(atom_offset_[static_cast<std::size_t>(t)]);
      for (int q = 0; q < functions_[static_cast<std::size_t>(t)]; ++q)
        for (int p = 0; p < functions_[static_cast<std::size_t>(t)]; ++p)
          a[f0 + static_cast<std::size_t>(p) + n * (f0 + static_cast<std::size_t>(q))] +=
              atom_results_[r * slab + atom_element(p, q, t)];
    }
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j <= i; ++j) {
        const double t = a[i + n * j] + a[j + n * i];
        a[i + n * j] = t;
        a[j + n * i] = t;
      }
    return a;
  }

 private:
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
  std::vector<JkRequest> requests_{{jkty_density_matrix, JkKind::coulomb, 1001, 0, 0},
                                   {jkty_density_matrix, JkKind::exchange, 1002, 0, 0}};
  NearPairFlags near_;
  JkBuildContext context_;
  std::vector<ConstMatrixView> request_inputs_;  // derivative mode: the requests' matrices
};

}  // namespace

namespace {

/// Which classes a build runs and on what terms: the levels the consumers read, the near pairs,
/// the ket-pair screening and, for the pairs on two atom pairs, the four-centre class (ABCD, every
/// atom pair) or the same-pair class (ABAB, near pairs only).
struct ClassPlan {
  JkLevels levels;
  bool fully_analytic = false;
  bool one_centre = true;
  bool one_centre_pairs = true;  // (aa|bb)
  bool three_centre = true;      // (aa|bc)
  bool same_pairs = false;       // (ab|ab) alone
  bool four_centre = true;       // (ab|cd), (ab|ab) included
  const NearPairFlags* near = nullptr;
  KetPairScreening screening;
  std::span<const int> strip_last_atoms;  // 0-based last atom of each strip; empty: one strip
};

ExactCoulombExchange run_classes(const AnalyticMolecule& molecule, ConstMatrixView density,
                                 const BoysTable& boys, double primitive_threshold,
                                 const AtomPairSymmetry& symmetry, std::size_t trunk_words,
                                 const ClassPlan& plan) {
  const PairBasis basis = pair_basis(molecule.blocks, molecule.kinds, molecule.overlap_constant);
  const AtomPairLists lists = ATPR(basis);
  PrimitivePairCutoffs cutoffs = SETAPCUT(primitive_threshold, basis);
  EQUIVAP(cutoffs, basis, lists);

  WholeMatrixBuild build(molecule, density, plan.levels, plan.fully_analytic, plan.near);
  std::vector<double> trunk(trunk_words);
  TrunkArena arena(trunk);
  const int natoms = static_cast<int>(molecule.blocks.size());
  const OneCentrePairData one_centre{basis, lists, molecule.centres, boys, symmetry, 0, natoms - 1};

  build.one_centre_pass();
  if (plan.one_centre) AAAA(one_centre, arena, build.consumer(JkConsumer::aaaa));
  if (natoms == 1) return {build.nbf(), build.finished(0), build.finished(1)};

  const std::vector<int> every_atom{natoms - 1};
  const std::span<const int> strips =
      plan.strip_last_atoms.empty() ? std::span<const int>(every_atom) : plan.strip_last_atoms;
  const IntegralConsumer aabb = build.consumer(JkConsumer::aabb);
  const AabcConsumer aabc = build.aabc_consumer();
  const IntegralConsumer abab = build.consumer(JkConsumer::abab);
  const std::vector<ExchangeAtom> atoms =
      plan.same_pairs || plan.four_centre
          ? exchange_atoms(molecule.blocks, molecule.elements, molecule.kinds, molecule.centres, false)
          : std::vector<ExchangeAtom>{};
  for (int first = 0; const int last : strips) {
    build.begin_strip(first, last);
    OneCentrePairData strip_data = one_centre;
    strip_data.strip_first_atom = first;
    strip_data.strip_last_atom = last;
    if (plan.one_centre_pairs)
      AABB(
          strip_data,
          [&](const OneCentrePairData& data, const PairQuartetBatch& batch, TrunkArena& area) {
            MKAABB(data, batch, area, aabb);
          },
          GTAABB, arena);
    if (plan.three_centre) {
      const AabcClassInput three_centre{
          basis,    lists,          molecule.centres, molecule.elements, cutoffs, build.near(),
          symmetry, plan.screening, plan.levels,      AteiMode::energy,  first,   last};
      AABC(
          three_centre,
          [&](const AabcGroup& group, const AabcItems& items, const AabcBra& bra, std::span<double> free) {
            MKAABC(group, items, bra, boys, free, aabc);
          },
          trunk);
    }
    if (plan.same_pairs || plan.four_centre) {
      const ExchangeClassInput pairs{
          atoms, cutoffs, &build.near(), symmetry,   boys, molecule.overlap_constant,
          first, last,    false,         trunk_words};
      const ExchangeBuilder builder = [&](const ExchangeBatch& batch) { MKABAB(batch, boys, arena, abab); };
      if (plan.four_centre)
        ABCD(pairs, GTABAB, builder, arena);
      else
        ABAB(pairs, GTABAB, builder, arena);
    }
    build.end_strip();
    first = last + 1;
  }
  return {build.nbf(), build.finished(0), build.finished(1)};
}

}  // namespace

namespace {

/// The component factors of the integrals' transfer, which the derivative assembly divides out.
const ComponentNorms& integral_norms() {
  static const ComponentNorms norms{std::sqrt(3.0), std::sqrt(5.0)};
  return norms;
}

/// One derivative pass over the classes of the plan, strip by strip (run_classes' derivative twin:
/// no one-centre class, the derivative builders and the gradient contraction as consumers).
void run_derivative_classes(const AnalyticMolecule& molecule, const DerivativeMatrices& matrices,
                            const BoysTable& boys, double primitive_threshold,
                            const AtomPairSymmetry& symmetry, std::size_t trunk_words, const ClassPlan& plan,
                            GradientParts& parts) {
  // The derivative assembly stops at dd pairs: a shell beyond d ends the run before any class.
  for (const std::vector<Block>& blocks : molecule.blocks)
    for (const Block& b : blocks)
      if (b.l > 2) fatal("invalid type ", pair_type_of(b.l, 0), " in dassem.");
  const int natoms = static_cast<int>(molecule.blocks.size());
  if (natoms <= 1) return;
  PairBasis basis = pair_basis(molecule.blocks, molecule.kinds, molecule.overlap_constant);
  basis.derivative_mode = true;
  const AtomPairLists lists = ATPR(basis);
  PrimitivePairCutoffs cutoffs = SETAPCUT(primitive_threshold, basis);
  EQUIVAP(cutoffs, basis, lists);

  WholeMatrixBuild build(molecule, matrices.reference, plan.levels, plan.fully_analytic, plan.near);
  build.load_requests({matrices.coulomb, matrices.exchange});
  std::vector<double> trunk(trunk_words);
  TrunkArena arena(trunk);
  const OneCentrePairData one_centre{basis, lists, molecule.centres, boys, symmetry, 0, natoms - 1};
  const ComponentNorms& norms = integral_norms();
  const JkBuildContext& context = build.context();
  const OneAtomPairAssembly one_atom = one_atom_pair_assembly(norms);
  const TwoAtomPairAssembly two_atoms = two_atom_pair_assembly(norms);
  const DerivativeIntegralConsumer aabb = aabb_gradient(context, parts);
  const AabcDerivativeConsumer aabc = aabc_gradient(context, parts);
  const CentreDerivativeConsumer abab = abab_gradient(context, parts);
  const std::vector<ExchangeAtom> atoms =
      plan.same_pairs || plan.four_centre
          ? exchange_atoms(molecule.blocks, molecule.elements, molecule.kinds, molecule.centres, true)
          : std::vector<ExchangeAtom>{};

  const std::vector<int> every_atom{natoms - 1};
  const std::span<const int> strips =
      plan.strip_last_atoms.empty() ? std::span<const int>(every_atom) : plan.strip_last_atoms;
  for (int first = 0; const int last : strips) {
    build.begin_strip(first, last);
    OneCentrePairData strip_data = one_centre;
    strip_data.strip_first_atom = first;
    strip_data.strip_last_atom = last;
    if (plan.one_centre_pairs)
      AABB(
          strip_data,
          [&](const OneCentrePairData& data, const PairQuartetBatch& batch, TrunkArena& area) {
            MKDAABB(data, batch, area, one_atom, aabb);
          },
          GTDAABB, arena);
    if (plan.three_centre) {
      const AabcClassInput three_centre{
          basis,    lists,          molecule.centres, molecule.elements,    cutoffs, build.near(),
          symmetry, plan.screening, plan.levels,      AteiMode::derivative, first,   last};
      AABC(
          three_centre,
          [&](const AabcGroup& group, const AabcItems& items, const AabcBra& bra, std::span<double> free) {
            MKDAABC(group, items, bra, boys, norms, free, aabc);
          },
          trunk);
    }
    if (plan.same_pairs || plan.four_centre) {
      const ExchangeClassInput pairs{
          atoms, cutoffs, &build.near(), symmetry,   boys, molecule.overlap_constant,
          first, last,    true,          trunk_words};
      const ExchangeBuilder builder = [&](const ExchangeBatch& batch) {
        MKDABAB(batch, boys, arena, two_atoms, abab);
      };
      if (plan.four_centre)
        ABCD(pairs, GTDABAB, builder, arena);
      else
        ABAB(pairs, GTDABAB, builder, arena);
    }
    first = last + 1;
  }
}

/// Which classes PARTLY runs at its levels.
ClassPlan correction_plan(const CorrectionSettings& settings) {
  const JkLevels& l = settings.levels;
  const bool beyond_one_centre = l.jcor > 1 || l.kcor > 1;
  ClassPlan plan;
  plan.levels = l;
  plan.one_centre = l.jcor != 0 || l.kcor != 0;
  plan.one_centre_pairs = beyond_one_centre && (l.jcor >= 2 || l.kcor >= 2);
  plan.three_centre = beyond_one_centre && (l.jcor >= 4 || l.kcor >= 2);
  plan.same_pairs = beyond_one_centre && (l.jcor >= 5 || l.kcor >= 2);
  plan.four_centre = false;
  plan.near = &settings.near;
  plan.screening = settings.screening;
  plan.strip_last_atoms = settings.strip_last_atoms;
  return plan;
}

}  // namespace

void FULLY(const AnalyticMolecule& molecule, const DerivativeMatrices& matrices, const BoysTable& boys,
           const FullyAnalyticSettings& settings, GradientParts& parts) {
  ClassPlan plan;
  plan.levels = {5, 2, 0};
  plan.fully_analytic = true;
  run_derivative_classes(molecule, matrices, boys, settings.primitive_threshold, settings.symmetry,
                         settings.trunk_words, plan, parts);
}

void PARTLY(const AnalyticMolecule& molecule, const DerivativeMatrices& matrices, const BoysTable& boys,
            const CorrectionSettings& settings, GradientParts& parts) {
  run_derivative_classes(molecule, matrices, boys, settings.primitive_threshold, settings.symmetry,
                         settings.trunk_words, correction_plan(settings), parts);
}

ExactCoulombExchange FULLY(const AnalyticMolecule& molecule, ConstMatrixView density, const BoysTable& boys,
                           const FullyAnalyticSettings& settings) {
  ClassPlan plan;
  plan.levels = {5, 2, 0};
  plan.fully_analytic = true;
  return run_classes(molecule, density, boys, settings.primitive_threshold, settings.symmetry,
                     settings.trunk_words, plan);
}

ExactCoulombExchange PARTLY(const AnalyticMolecule& molecule, ConstMatrixView density, const BoysTable& boys,
                            const CorrectionSettings& settings) {
  const JkLevels& l = settings.levels;
  const bool beyond_one_centre = l.jcor > 1 || l.kcor > 1;
  ClassPlan plan;
  plan.levels = l;
  plan.one_centre = l.jcor != 0 || l.kcor != 0;
  // (aa|bb) runs for its exchange too: the grid side counts the near pairs' (aa|bb) exchange as
  // corrected whenever kcor >= 2, whatever jcor is (its Coulomb part stays off below jcor 2).
  plan.one_centre_pairs = beyond_one_centre && (l.jcor >= 2 || l.kcor >= 2);
  plan.three_centre = beyond_one_centre && (l.jcor >= 4 || l.kcor >= 2);
  plan.same_pairs = beyond_one_centre && (l.jcor >= 5 || l.kcor >= 2);
  plan.four_centre = false;
  plan.near = &settings.near;
  plan.screening = settings.screening;
  plan.strip_last_atoms = settings.strip_last_atoms;
  return run_classes(molecule, density, boys, settings.primitive_threshold, settings.symmetry,
                     settings.trunk_words, plan);
}

namespace {

/// Per function of the job (0-based): the job's function that holds the same component in the
/// integrals' order, shell by shell (d and f reordered, s, p, sp and g as they are).
std::vector<int> integral_order_of(std::span<const std::vector<Block>> blocks) {
  std::vector<int> order;
  for (const std::vector<Block>& atom : blocks)
    for (const Block& b : atom) {
      const int first = static_cast<int>(order.size());
      const bool reordered = b.l == 2 || b.l == 3;
      for (int c = 0; c < b.type; ++c)
        order.push_back(first + (reordered ? to_job_order(b.l, IntegralComponent{c}).index : c));
    }
  return order;
}

/// A job's molecule as the analytic integrals see it, with the permutation between its order and
/// theirs.
struct JobMolecule {
  std::vector<std::vector<Block>> blocks;
  std::vector<int> kinds, elements;
  std::vector<std::array<double, 3>> centres;
  std::vector<int> order;
  double overlap_constant = 0;

  explicit JobMolecule(const JobState& job) : overlap_constant(job.math_constants.norm_const) {
    const BasisView view(job);
    for (int a = 0; a < view.atoms(); ++a) {
      blocks.push_back(view.blocks(a));
      const auto atom = static_cast<std::size_t>(a + 1);
      kinds.push_back(job.basis_primitives.atom_kind(atom) - 1);
      elements.push_back(job.atom_geometry.atomic_number(atom));
      centres.push_back(
          {job.atom_geometry.xyz(atom, 1), job.atom_geometry.xyz(atom, 2), job.atom_geometry.xyz(atom, 3)});
    }
    order = integral_order_of(blocks);
  }
  AnalyticMolecule view() const { return {blocks, kinds, centres, elements, overlap_constant}; }

  std::vector<double> to_integral_order(ConstMatrixView density) const {
    const std::size_t n = order.size();
    std::vector<double> permuted(n * n);
    for (std::size_t j = 0; j < n; ++j)
      for (std::size_t i = 0; i < n; ++i)
        permuted[i + n * j] = density(static_cast<std::size_t>(order[i]), static_cast<std::size_t>(order[j]));
    return permuted;
  }
  ExactCoulombExchange to_job_order(const ExactCoulombExchange& built) const {
    const std::size_t n = order.size();
    ExactCoulombExchange out{built.nbf, std::vector<double>(n * n), std::vector<double>(n * n)};
    for (std::size_t j = 0; j < n; ++j)
      for (std::size_t i = 0; i < n; ++i) {
        const std::size_t to = static_cast<std::size_t>(order[i]) + n * static_cast<std::size_t>(order[j]);
        out.coulomb[to] = built.coulomb[i + n * j];
        out.exchange[to] = built.exchange[i + n * j];
      }
    return out;
  }
};

const BoysTable& boys_table() {
  static const BoysTable table = FNU();
  return table;
}

}  // namespace

ExactCoulombExchange exact_coulomb_exchange(const JobState& job, ConstMatrixView density) {
  const JobMolecule molecule(job);
  const std::vector<double> d = molecule.to_integral_order(density);
  const std::size_t n = molecule.order.size();
  FullyAnalyticSettings settings;
  settings.primitive_threshold = job.keycut_settings[KeycutSetting::contraction_cutoff];
  return molecule.to_job_order(
      FULLY(molecule.view(), ConstMatrixView(d.data(), n, n), boys_table(), settings));
}

ExactCoulombExchange analytic_corrections(const JobState& job, const JkLevels& levels,
                                          ConstMatrixView density) {
  const JobMolecule molecule(job);
  const std::vector<double> d = molecule.to_integral_order(density);
  const std::size_t n = molecule.order.size();
  const NearPairFlags near = SPREAD(job);
  KetPairScreening screening;
  screening.first_threshold = job.keycut_settings[KeycutSetting::bc_pair_1];
  screening.second_threshold = job.keycut_settings[KeycutSetting::bc_pair_2];
  const CorrectionSettings settings{levels,    near,
                                    screening, job.keycut_settings[KeycutSetting::contraction_cutoff],
                                    {},        TrunkBounds::words};
  return molecule.to_job_order(
      PARTLY(molecule.view(), ConstMatrixView(d.data(), n, n), boys_table(), settings));
}

namespace {

/// A job's derivative matrices in the integrals' order (kept alive by the returned vectors).
struct PermutedMatrices {
  std::array<std::vector<double>, 3> values;
  DerivativeMatrices view;
};

PermutedMatrices permuted(const JobMolecule& molecule, const DerivativeMatrices& matrices) {
  const std::size_t n = molecule.order.size();
  PermutedMatrices out{
      {molecule.to_integral_order(matrices.reference), molecule.to_integral_order(matrices.coulomb),
       molecule.to_integral_order(matrices.exchange)},
      {}};
  out.view = {ConstMatrixView(out.values[0].data(), n, n), ConstMatrixView(out.values[1].data(), n, n),
              ConstMatrixView(out.values[2].data(), n, n)};
  return out;
}

}  // namespace

void exact_gradient_parts(const JobState& job, const DerivativeMatrices& matrices, GradientParts& parts) {
  if (job.zero_integrals_mode == 1) return;  // no class runs, nothing is added
  const JobMolecule molecule(job);
  const PermutedMatrices m = permuted(molecule, matrices);
  FullyAnalyticSettings settings;
  settings.primitive_threshold = job.keycut_settings[KeycutSetting::contraction_cutoff];
  FULLY(molecule.view(), m.view, boys_table(), settings, parts);
}

void correction_gradient_parts(const JobState& job, const JkLevels& levels,
                               const DerivativeMatrices& matrices, GradientParts& parts) {
  if (job.zero_integrals_mode == 1) return;
  const JobMolecule molecule(job);
  const PermutedMatrices m = permuted(molecule, matrices);
  const NearPairFlags near = SPREAD(job);
  KetPairScreening screening;
  screening.first_threshold = job.keycut_settings[KeycutSetting::bc_pair_1];
  screening.second_threshold = job.keycut_settings[KeycutSetting::bc_pair_2];
  const CorrectionSettings settings{levels,    near,
                                    screening, job.keycut_settings[KeycutSetting::contraction_cutoff],
                                    {},        TrunkBounds::words};
  PARTLY(molecule.view(), m.view, boys_table(), settings, parts);
}

}  // namespace torvex
