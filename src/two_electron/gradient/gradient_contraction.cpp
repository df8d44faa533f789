// The gradient contraction of the derivative classes: per request, the gathers, the kernels and the
// scatter into the class's two parts of the gradient.
#include <algorithm>
#include <initializer_list>
#include <string_view>
#include <utility>

#include "runtime/fatal.hpp"
#include "two_electron/gradient/derivative_assembly.hpp"
#include "two_electron/gradient/gradient_kernels.hpp"
#include "two_electron/tables/corrected_quartets.hpp"

namespace torvex {

namespace {

constexpr std::size_t max_pair_components = 36;

/// Where a term's per-quartet vectors go: the rows of the atoms of one shell, times a factor.
struct Scatter {
  QuartetShell shell;
  double factor;
};

/// The terms of one request: the reference density (the job's, or one orbital's for jkty 1) and
/// the request's matrix, gathered pair block by pair block as the kernels ask for them; a block
/// gathered for an earlier centre of the same quartets is taken as it is. When the context asks
/// for both orders, every kernel also runs with the two matrices in each other's place.
class TermRunner {
 public:
  TermRunner(const DerivativeBatch& batch, const JkBuildContext& context, std::size_t request,
             GradientScratch& scratch)
      : batch_(batch),
        context_(context),
        scratch_(scratch),
        reference_(context.densities),
        both_orders_(context.both_orders) {
    const JkRequest& r = context.requests[request];
    if (r.jkty == jkty_orbital_range) {
      if (both_orders_)
        fatal(" an orbital density takes no exchanged roles: request ", static_cast<int>(request) + 1);
      reference_gather_ = PairGather::orbital;
      reference_.orbital = r.first_orbital - 1;
    }
    const JkResultSlab slab = context.slab(request);
    request_.strip = slab.strip;
    request_.atom_blocks = slab.atom_blocks;
    if (scratch.gathered.size() <= request) scratch.gathered.resize(request + 1);
    gathered_ = &scratch.gathered[request];
    if (!batch.same_quartets) gathered_->forget();
  }

  /// Zero G, gather the kernel's blocks, run it.
  void run(GradientKernel kernel) { run_terms({kernel}); }
  /// Zero G and run the two exchange kernels of a centre in one pass.
  void run(const ExchangeKernelPair& kernels) { run_terms({kernels[0], kernels[1]}); }

  void add(Gradient& part, std::initializer_list<Scatter> scatters, std::span<const std::int32_t> near = {}) {
    const ConstMatrixView g(scratch_.batch_gradient.data(), static_cast<std::size_t>(batch_.shape.quartets),
                            3);
    for (const Scatter& s : scatters) {
      if (near.empty())
        GOUT(batch_.first_of(s.shell), context_.layout.function_atom, part, g, s.factor);
      else
        GOUTK(batch_.first_of(s.shell), context_.layout.function_atom, near, part, g, s.factor);
    }
  }

 private:
  // The kernels' terms, the reference on the X blocks and the request on the Y blocks, then with
  // both orders the same kernels with the matrices exchanged; all in one walk over DI.
  void run_terms(std::initializer_list<GradientKernel> kernels) {
    std::array<KernelTerm, 4> terms{};
    std::size_t count = 0;
    for (const bool exchanged : {false, true}) {
      if (exchanged && !both_orders_) break;
      for (const GradientKernel kernel : kernels) {
        const GradientKernelShape& shape = gradient_kernel_shape(kernel);
        terms.at(count++) = exchanged ? KernelTerm{kernel, request(shape.x), reference(shape.y)}
                                      : KernelTerm{kernel, reference(shape.x), request(shape.y)};
      }
    }
    const MatrixView g(scratch_.batch_gradient.data(), static_cast<std::size_t>(batch_.shape.quartets), 3);
    ZEROT(g);
    contract_gradient(std::span<const KernelTerm>(terms.data(), count), batch_.shape, batch_.integrals, g);
  }

  std::span<const double> reference(const std::array<QuartetShell, 2>& shells) const {
    return gather(0, reference_gather_, reference_, shells);
  }
  std::span<const double> request(const std::array<QuartetShell, 2>& shells) const {
    return gather(1, PairGather::strip_or_atom, request_, shells);
  }

  // The block of matrix 0 (the reference) or 1 (the request) over `shells`. An element that the
  // strip and atom blocks do not hold counts as zero.
  std::span<const double> gather(int matrix, PairGather how, const JkDensities& densities,
                                 const std::array<QuartetShell, 2>& shells) const {
    const auto [block, held] = gathered_->block(matrix, shells);
    const std::span<double> words = block.first(batch_.shape.pair_block(shells[0], shells[1]));
    if (held) return words;
    const PairColumns pair{batch_.shape.quartets, batch_.shape.size(shells[0]), batch_.shape.size(shells[1]),
                           batch_.first_of(shells[0]), batch_.first_of(shells[1])};
    std::fill(words.begin(), words.end(), 0.0);
    gather_pair(how, context_.layout, densities, pair, words);
    return words;
  }

  const DerivativeBatch& batch_;
  const JkBuildContext& context_;
  GradientScratch& scratch_;
  GatheredBlocks* gathered_ = nullptr;
  JkDensities reference_;
  JkDensities request_;
  PairGather reference_gather_ = PairGather::strip_or_atom;
  bool both_orders_ = false;
};

bool wants_coulomb(const JkBuildContext& context, std::size_t request, const GradientTerms& terms) {
  return context.requests[request].kind == JkKind::coulomb && terms.coulomb;
}
bool wants_exchange(const JkBuildContext& context, std::size_t request, const GradientTerms& terms) {
  return context.requests[request].kind == JkKind::exchange && terms.exchange;
}

/// What each class's entry checks and decides before its request loop.
struct EntryRules {
  std::string_view batch_message;
  std::string_view jkty_message;
  bool skips_coulomb_requests;
};

constexpr EntryRules aabb_rules{" batch too big graabb: ", " unsupported jkty in graabb ", false};
constexpr EntryRules abab_rules{" batch too big grabab: ", " unsupported jkty in grabab ", false};
constexpr EntryRules aabc_rules{" batch too big graabc: ", " unsupported jkty in graabc ", false};
constexpr EntryRules aabc_exchange_rules{" batch too big graabc: ", " unsupported jkty in graabc ", true};

void check_batch(const DerivativeBatch& batch, const EntryRules& rules) {
  if (batch.shape.quartets > max_batch_quartets) fatal(rules.batch_message, batch.shape.quartets);
  const QuartetShape& s = batch.shape;
  for (auto [p, q] :
       {std::pair{0, 1}, std::pair{2, 3}, std::pair{0, 2}, std::pair{1, 3}, std::pair{0, 3}, std::pair{1, 2}})
    if (static_cast<std::size_t>(s.sizes[static_cast<std::size_t>(p)]) *
            static_cast<std::size_t>(s.sizes[static_cast<std::size_t>(q)]) >
        max_pair_components)
      fatal(" shells beyond d in the derivative integrals: pair types ", batch.bra_type, batch.ket_type);
}

/// The request loop of an entry: requests of jkty 0 and 1 go to `per_request`, others are fatal.
template <class PerRequest>
void for_each_request(const JkBuildContext& context, const EntryRules& rules, PerRequest&& per_request) {
  for (std::size_t r = 0; r < context.requests.size(); ++r) {
    const JkRequest& request = context.requests[r];
    if (rules.skips_coulomb_requests && request.kind == JkKind::coulomb) continue;
    if (request.jkty != jkty_density_matrix && request.jkty != jkty_orbital_range)
      fatal(rules.jkty_message, static_cast<int>(r) + 1, request.jkty);
    per_request(r);
  }
}

GradientTerms class_terms(GradientParts& parts, int integral_class, bool coulomb, bool exchange) {
  return {coulomb, exchange, &parts[GradientParts::class_part(integral_class, false)],
          &parts[GradientParts::class_part(integral_class, true)]};
}

/// Runs `body` on the class's scratch of the walk of `context`, or on a scratch of this call alone.
template <class Body>
void with_scratch(const JkBuildContext& context, GradientScratch DerivativeScratch::*which, Body body) {
  if (context.derivative_scratch != nullptr) {
    body(context.derivative_scratch->*which);
    return;
  }
  GradientScratch own;
  body(own);
}

void aabc_entry(const DerivativeBatch& batch, QuartetShell centre, int code, const JkBuildContext& context,
                GradientParts& parts, const EntryRules& rules, GradientScratch& scratch) {
  check_batch(batch, rules);
  const bool coulomb = context.fully_analytic || code >= 2;
  const bool exchange = context.fully_analytic || code != 2;
  const GradientTerms terms = class_terms(parts, 1, coulomb, exchange);
  for_each_request(context, rules,
                   [&](std::size_t r) { GRASSEM(batch, centre, context, r, terms, scratch); });
}

}  // namespace

std::pair<std::span<double>, bool> GatheredBlocks::block(int matrix,
                                                         const std::array<QuartetShell, 2>& shells) {
  for (std::size_t b = 0; b < shells_.size(); ++b)
    if (shells_[b].matrix == matrix && shells_[b].shells == shells) return {blocks_[b], true};
  shells_.push_back({matrix, shells});
  if (blocks_.size() < shells_.size()) blocks_.emplace_back(block_words);
  return {blocks_[shells_.size() - 1], false};
}

void GRASSEM(const DerivativeBatch& batch, QuartetShell centre, const JkBuildContext& context,
             std::size_t request, const GradientTerms& terms, GradientScratch& scratch) {
  using enum QuartetShell;
  TermRunner term(batch, context, request, scratch);
  if (wants_coulomb(context, request, terms)) {
    // The request on the differentiated shell's pair, the reference on the other.
    if (centre == i || centre == j) {
      term.run(GradientKernel::J4321);
      term.add(*terms.coulomb_part, {{centre, 2.0}});
    } else if (centre == k || centre == l) {
      term.run(GradientKernel::J2143M);
      term.add(*terms.coulomb_part, {{centre, 2.0}});
    }
  } else if (wants_exchange(context, request, terms)) {
    const auto c = static_cast<std::size_t>(centre);
    if (c >= exchange_kernel_pairs.size()) return;
    term.run(exchange_kernel_pairs[c]);
    term.add(*terms.exchange_part, {{centre, 1.0}});
  }
}

void GRAABB2(const DerivativeBatch& batch, const JkBuildContext& context, std::size_t request,
             const GradientTerms& terms, std::span<const std::int32_t> near_quartets,
             GradientScratch& scratch) {
  using enum QuartetShell;
  TermRunner term(batch, context, request, scratch);
  if (wants_coulomb(context, request, terms)) {
    term.run(GradientKernel::J4321);
    term.add(*terms.coulomb_part, {{i, 2.0}});
    term.run(GradientKernel::J2143);
    term.add(*terms.coulomb_part, {{k, -2.0}});
  } else if (wants_exchange(context, request, terms)) {
    term.run(GradientKernel::K2413);
    term.add(*terms.exchange_part, {{i, 1.0}, {k, -1.0}}, near_quartets);
    term.run(GradientKernel::K2314);
    term.add(*terms.exchange_part, {{i, 1.0}}, near_quartets);
    term.run(GradientKernel::K1423);
    term.add(*terms.exchange_part, {{k, -1.0}}, near_quartets);
  }
}

void GRAABB(const DerivativeBatch& batch, const JkBuildContext& context, GradientParts& parts) {
  with_scratch(context, &DerivativeScratch::aabb, [&](GradientScratch& scratch) {
    check_batch(batch, aabb_rules);
    const CorrectedQuartets quartets(context.levels);
    const bool coulomb = quartets.one_atom_pairs_coulomb();
    const bool exchange = quartets.one_atom_pairs_exchange();
    std::array<std::int32_t, max_batch_quartets> near{};
    const std::span<std::int32_t> flags(near.data(), static_cast<std::size_t>(batch.shape.quartets));
    if (exchange) {
      const IntegralBatch quartet_batch{batch.shape, batch.bra_type, batch.ket_type, {}, batch.first};
      CRAPOLA(quartet_batch, context.layout.function_atom, *context.near_pairs, flags);
    }
    const GradientTerms terms = class_terms(parts, 0, coulomb, exchange);
    for_each_request(context, aabb_rules,
                     [&](std::size_t r) { GRAABB2(batch, context, r, terms, flags, scratch); });
  });
}

void GRABAB(const DerivativeBatch& batch, QuartetShell centre, const JkBuildContext& context,
            GradientParts& parts) {
  with_scratch(context, &DerivativeScratch::abab, [&](GradientScratch& scratch) {
    check_batch(batch, abab_rules);
    const CorrectedQuartets quartets(context.levels);
    const bool coulomb = quartets.same_pairs_coulomb_derivative();
    const bool exchange = quartets.same_pairs_exchange_derivative();
    const GradientTerms terms = class_terms(parts, 2, coulomb, exchange);
    for_each_request(context, abab_rules,
                     [&](std::size_t r) { GRASSEM(batch, centre, context, r, terms, scratch); });
  });
}

void GRAABC(const DerivativeBatch& batch, QuartetShell centre, int code, const JkBuildContext& context,
            GradientParts& parts) {
  with_scratch(context, &DerivativeScratch::aabc, [&](GradientScratch& scratch) {
    aabc_entry(batch, centre, code, context, parts, aabc_rules, scratch);
  });
}

void GRAABCK(const DerivativeBatch& batch, QuartetShell centre, int code, const JkBuildContext& context,
             GradientParts& parts) {
  with_scratch(context, &DerivativeScratch::aabc_exchange, [&](GradientScratch& scratch) {
    aabc_entry(batch, centre, code, context, parts, aabc_exchange_rules, scratch);
  });
}

}  // namespace torvex
