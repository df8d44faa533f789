/*
 * Feeds finished integral batches of each class to the J and K build. A table of rules per class
 * drives one common routine, which checks the batch, applies weights, decides whether J and K are
 * formed, and then runs SEMBLE for every request the class serves, with statistics and dumps last.
 * The public entry points only select a table row and pass the batch code. The context carries the
 * requests, switches, densities, scratch and result storage, and its job switches must be set
 * before batches arrive.
 */
#include "two_electron/jk/jk_consumers.hpp"

#include <algorithm>
#include <numeric>

#include "runtime/fatal.hpp"
#include "two_electron/jk/integral_dumps.hpp"
#include "two_electron/tables/integral_tables.hpp"

namespace torvex {

namespace {

// What the consumer of each class does. A switch decides, from the levels of the build, the
// fully-analytic flag and the batch's aabc code, whether the class forms J (or K) at all.
using Switch = bool (*)(const JkLevels&, bool fully_analytic, int code);

// The fixed traits of one consumer. A row with near_exchange must also set checks_batch, because
// the near flags are held in an array of max_batch_quartets entries.
struct ConsumerRules {
  std::string_view name;
  std::string_view jkty_message;
  Switch coulomb;
  Switch exchange;
  JkRoutes routes;                 // for densities of jkty 0
  bool near_exchange;              // exchange only for quartets on near atom pairs
  bool checks_batch;               // at most max_batch_quartets
  bool gvb_weighted;               // the aaaa class with GVB weights
  bool exchange_only;              // serves no J request
  std::size_t dump;                // which of the dump switches
  IntegralClass statistics_class;  // the aabc classes take the code instead
  bool class_by_code;
};

// Both Coulomb pairs lie in atom blocks, but the exchange pairs combine a bra shell with a ket
// shell and so take the general route.
constexpr JkRoutes one_atom{PairGather::atom_block,  PairGather::atom_block,  PairGather::strip_or_atom,
                            PairScatter::atom_block, PairScatter::atom_block, PairScatter::strip_or_atom};
// The initializers follow the member order of JkRoutes, in which the gathers name the ket first
// and the scatters the bra first. The bra pair thus uses the atom block and the ket pair the strip
// column, both for reading D and for adding J.
constexpr JkRoutes aabc_routes{PairGather::strip_column,  PairGather::atom_block,
                               PairGather::strip_or_atom, PairScatter::atom_block,
                               PairScatter::strip_column, PairScatter::strip_or_atom};
constexpr JkRoutes anywhere{};

// Indexed by the value of JkConsumer, so the rows must keep the order of its enumerators. Unless
// the build is fully analytic, an aabc batch of code 1 forms K only, code 2 J only and code 3
// both; a fully analytic build forms both for every code.
constexpr std::array<ConsumerRules, 5> consumer_rules{{
    {"AAAAFOK", " unsupported jkty in aaaafok ",
     [](const JkLevels& l, bool, int) { return CorrectedQuartets(l).one_atom_coulomb(); },
     [](const JkLevels& l, bool, int) { return CorrectedQuartets(l).one_atom_exchange(); }, one_atom, false,
     true, true, false, 0, IntegralClass::aaaa, false},
    {"AABBFOK", " unsupported jkty in aabbfok ",
     [](const JkLevels& l, bool, int) { return CorrectedQuartets(l).one_atom_pairs_coulomb(); },
     [](const JkLevels& l, bool, int) { return CorrectedQuartets(l).one_atom_pairs_exchange(); }, one_atom,
     true, true, false, false, 1, IntegralClass::aabb, false},
    {"AABCFOK", " unsupported jkty in aabcfok ",
     [](const JkLevels&, bool full, int code) { return full || code > 1; },
     [](const JkLevels&, bool full, int code) { return full || code != 2; }, aabc_routes, false, true, false,
     false, 2, IntegralClass::aabc_both, true},
    {"AABCKFOK", " unsupported jkty in aabcfok ",
     [](const JkLevels&, bool full, int code) { return full || code > 1; },
     [](const JkLevels&, bool full, int code) { return full || code != 2; }, aabc_routes, false, true, false,
     true, 2, IntegralClass::aabc_both, true},
    {"ABABFOK", " unsupported jkty in ababfok ",
     [](const JkLevels& l, bool, int) { return CorrectedQuartets(l).same_pairs_coulomb(); },
     [](const JkLevels& l, bool, int) { return CorrectedQuartets(l).same_pairs_exchange(); }, anywhere, false,
     false, false, false, 3, IntegralClass::abab, false},
}};

// A one-orbital density reaches every pair through the orbitals.
constexpr JkRoutes through_orbitals(const JkRoutes& routes) {
  // Only the gathers change; results still go where the class keeps its pairs.
  JkRoutes r = routes;
  r.coulomb_ket = r.coulomb_bra = r.exchange = PairGather::orbital;
  return r;
}

double sum_of_squares(std::span<const double> values) {
  return std::accumulate(values.begin(), values.end(), 0.0, [](double s, double x) { return s + x * x; });
}

}  // namespace

PairSizes GETN1234(int pair_type) {
  const PairAngular p = pair_angular[static_cast<std::size_t>(pair_type)];
  return {cartesian_count(p.la), cartesian_count(p.lb)};
}

QuartetShape quartet_shape(int quartets, int bra_type, int ket_type) {
  const PairSizes bra = GETN1234(bra_type), ket = GETN1234(ket_type);
  return {quartets, {bra.first, bra.second, ket.first, ket.second}};
}

// Flags each quartet by whether its two atoms are near. The first atom is that of shell i, the
// second the first different one met in the order j, k, l: atoms (5, 5, 7, 7) test the pair (5,
// 7). `flags` needs room for one entry per quartet.
void CRAPOLA(const IntegralBatch& batch, std::span<const std::int32_t> function_atom,
             const NearPairFlags& near, std::span<std::int32_t> flags) {
  auto atom = [&](QuartetShell s, std::size_t n) {
    return function_atom[static_cast<std::size_t>(batch.first_of(s)[n])];
  };
  for (std::size_t n = 0; n < static_cast<std::size_t>(batch.shape.quartets); ++n) {
    const int a = atom(QuartetShell::i, n);
    int b = atom(QuartetShell::j, n);
    if (b == a) b = atom(QuartetShell::k, n);
    if (b == a) b = atom(QuartetShell::l, n);
    // All four shells share one atom, so there is no pair to test; the quartet is printed with
    // 1-based numbers before SPLAT.
    if (b == a) {
      GIVEUP();
      out().list(" this is a diatomic integral???");
      out().list(static_cast<int>(n) + 1, batch.shape.quartets, batch.first_of(QuartetShell::i)[n] + 1,
                 batch.first_of(QuartetShell::j)[n] + 1, batch.first_of(QuartetShell::k)[n] + 1,
                 batch.first_of(QuartetShell::l)[n] + 1);
      out().list(a, atom(QuartetShell::j, n), atom(QuartetShell::k, n), atom(QuartetShell::l, n));
      SPLAT();
    }
    flags[n] = near.near(a, b) ? 1 : 0;
  }
}

StripLayout strip_layout_of(const AteiDriverState& state, const JobState& job) {
  StripLayout layout;
  layout.strip_member = state.strip.member;
  layout.column_offset = state.strip.column_offset;
  layout.function_atom = state.grad_atom_map;
  // A view of the job's own array, so the job must outlive the layout.
  layout.atom_function_offset = {job.basis_indices.nast.values.data(), to_size(job.sizes.natoms)};
  layout.atom_block_dimension = job.derivative_counts.max_atom_functions;
  return layout;
}

void set_job_switches(const JobState& job, JkBuildContext& context) {
  const PrintLevels& p = job.print_levels;
  context.statistics = p[PrintLevel::strip_debug] >= 2;
  // The order is the one that ConsumerRules::dump indexes; both aabc consumers use entry 2.
  context.dumps = {p[PrintLevel::aaaa_integral_dump] >= 2, p[PrintLevel::aabb_integral_dump] >= 2,
                   p[PrintLevel::aabc_integral_dump] >= 2, p[PrintLevel::abab_integral_dump] >= 2};
  context.fully_analytic = job.jk_mode.fully_analytic == 1;
  // Cleared first so that weights of an earlier setup do not linger; an empty view switches the
  // weighting off.
  context.gvb_weights = {};
  if (job.carried.gvb_weight_switch > 0)
    context.gvb_weights = {job.carried.gvb_function_weights.values.data(), to_size(job.sizes.nbf)};
}

JkResultSlab JkBuildContext::slab(std::size_t request) const {
  const std::size_t strip_words = strip_rows * strip_columns;
  // The atom block storage is shared out equally, request after request: 3000 words for 3 requests
  // give request 2 the words 2000 to 2999. The maximum with 1 avoids a division by zero when there
  // are no requests.
  const std::size_t atom_words = atom_block_results.size() / std::max<std::size_t>(requests.size(), 1);
  return {MatrixView(strip_results.data() + request * strip_words, strip_rows, strip_columns),
          atom_block_results.subspan(request * atom_words, atom_words)};
}

// True when consume_batch would do work beyond J and K for this class; the two conditions must
// stay in step with those at its end.
bool counts_batches(JkConsumer consumer, const JkBuildContext& context) {
  const ConsumerRules& rules = consumer_rules[static_cast<std::size_t>(consumer)];
  return (context.statistics && context.square_sums != nullptr) || context.dumps[rules.dump];
}

void consume_batch(JkConsumer consumer, const IntegralBatch& batch, std::span<double> integrals,
                   int aabc_code, JkBuildContext& context) {
  const ConsumerRules& rules = consumer_rules[static_cast<std::size_t>(consumer)];
  const int N = batch.shape.quartets;
  if (rules.checks_batch && N > max_batch_quartets) fatal(" batch larger than mxbtaabc: ", N);
  if (rules.class_by_code && (aabc_code < 1 || aabc_code > 3))
    fatal(" invalid aabc batch code in ", rules.name, ": ", aabc_code);
  // Done once, ahead of the request loop, since a second pass would apply the weights twice.
  // SEMBLE reads batch.integrals, so `integrals` must be the writable view of the same values for
  // the weights to reach J and K.
  if (rules.gvb_weighted && !context.gvb_weights.empty())
    DOMGVB(batch.shape, batch.first, integrals, context.gvb_weights);

  const bool coulomb = rules.coulomb(context.levels, context.fully_analytic, aabc_code);
  const bool exchange = rules.exchange(context.levels, context.fully_analytic, aabc_code);
  std::array<std::int32_t, max_batch_quartets> near_flags{};
  // Left empty for classes without the near-pair rule, which makes SEMBLE scatter exchange for all
  // quartets.
  std::span<const std::int32_t> exchange_near;
  // near_pairs is dereferenced only under this condition, so it must be set whenever such a class
  // forms K.
  if (rules.near_exchange && exchange) {
    CRAPOLA(batch, context.layout.function_atom, *context.near_pairs,
            std::span<std::int32_t>(near_flags.data(), static_cast<std::size_t>(N)));
    exchange_near = std::span<const std::int32_t>(near_flags.data(), static_cast<std::size_t>(N));
  }

  for (std::size_t r = 0; r < context.requests.size(); ++r) {
    const JkRequest& request = context.requests[r];
    // This skip comes before the jkty test, so a J request passed over here is not checked for its
    // density type.
    if (rules.exchange_only && request.kind == JkKind::coulomb) continue;
    JkRoutes routes = rules.routes;
    if (request.jkty == jkty_orbital_range) {
      routes = through_orbitals(rules.routes);
      // Requests number orbitals from 1, the gather from 0. The value stays in the shared context,
      // so each orbital request has to set it before its SEMBLE call.
      context.densities.orbital = request.first_orbital - 1;
    } else if (request.jkty != jkty_density_matrix) {
      fatal(rules.jkty_message, static_cast<int>(r) + 1, request.jkty);
    }
    SEMBLE(batch, request.kind, coulomb, exchange, routes, context.layout, context.densities, context.slab(r),
           exchange_near, context.scratch);
  }

  // The sums are taken after any weighting. For the aabc classes the batch code itself is the
  // IntegralClass value, which ties codes 1 to 3 to that enumeration.
  if (context.statistics && context.square_sums != nullptr) {
    const IntegralClass c =
        rules.class_by_code ? static_cast<IntegralClass>(aabc_code) : rules.statistics_class;
    context.square_sums->add(c, batch.bra_type, batch.ket_type,
                             sum_of_squares(batch.integrals.first(batch.shape.integral_count())));
  }
  if (context.dumps[rules.dump]) DMPINT(batch);
}

void AAAAFOK(const IntegralBatch& batch, std::span<double> integrals, JkBuildContext& context) {
  // The code 0 is a placeholder: the switches of this class ignore it, and the range test applies
  // only to rows with class_by_code.
  consume_batch(JkConsumer::aaaa, batch, integrals, 0, context);
}

void AABBFOK(const IntegralBatch& batch, std::span<double> integrals, JkBuildContext& context) {
  consume_batch(JkConsumer::aabb, batch, integrals, 0, context);
}

void ABABFOK(const IntegralBatch& batch, std::span<double> integrals, JkBuildContext& context) {
  consume_batch(JkConsumer::abab, batch, integrals, 0, context);
}

void AABCFOK2(const IntegralBatch& batch, std::span<double> integrals, int aabc_code,
              JkBuildContext& context) {
  consume_batch(JkConsumer::aabc, batch, integrals, aabc_code, context);
}

void AABCKFOK2(const IntegralBatch& batch, std::span<double> integrals, int aabc_code,
               JkBuildContext& context) {
  consume_batch(JkConsumer::aabc_exchange, batch, integrals, aabc_code, context);
}

namespace {

// Copies the batch description and points its four function lists into one array, stored shell by
// shell in the order i, j, k, l. With N = 8, shell k reads entries 16 to 23. The array must hold 4
// N entries and outlive the returned batch.
IntegralBatch with_index_columns(const IntegralBatch& batch, std::span<const std::int32_t> index_columns) {
  IntegralBatch out = batch;
  // A negative count is raised to 0 before the cast, which would otherwise turn it into a huge
  // size.
  const auto N = static_cast<std::size_t>(std::max(batch.shape.quartets, 0));
  for (std::size_t s = 0; s < 4; ++s) out.first[s] = index_columns.subspan(s * N, N);
  return out;
}

}  // namespace

void AABCFOK(const IntegralBatch& batch, std::span<const std::int32_t> index_columns,
             std::span<double> integrals, int aabc_code, JkBuildContext& context) {
  AABCFOK2(with_index_columns(batch, index_columns), integrals, aabc_code, context);
}

void AABCKFOK(const IntegralBatch& batch, std::span<const std::int32_t> index_columns,
              std::span<double> integrals, int aabc_code, JkBuildContext& context) {
  AABCKFOK2(with_index_columns(batch, index_columns), integrals, aabc_code, context);
}

}  // namespace torvex
