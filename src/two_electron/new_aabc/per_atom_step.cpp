#include "two_electron/new_aabc/per_atom_step.hpp"

#include <algorithm>
#include <numeric>

#include "runtime/fatal.hpp"
#include "runtime/output.hpp"
#include "two_electron/new_aabc/bra_steps.hpp"
#include "two_electron/new_aabc/builder_plans.hpp"
#include "two_electron/new_aabc/exchange_builder.hpp"
#include "two_electron/new_aabc/hermite_routes.hpp"
#include "two_electron/new_aabc/ket_steps.hpp"
#include "two_electron/new_aabc/pmr_contraction.hpp"
#include "two_electron/new_aabc/rm_tables.hpp"
#include "two_electron/tables/integral_tables.hpp"
#include "two_electron/transfer/transfer_dispatch.hpp"

namespace torvex {

namespace {

/// Components of the first and second shell of a batch's pair type (GETN1234).
std::array<int, 2> component_counts(int pair_type) {
  const auto [la, lb] = pair_angular[static_cast<std::size_t>(pair_type)];
  return {cartesian_count(la), cartesian_count(lb)};
}

/// The length check and the Coulomb test of both scatters; true when the batch goes into J.
bool coulomb_wanted(const JkBuildContext& context, const CoulombBatch& batch, int part) {
  if (batch.rows > max_bc_batch) fatal(" batch larger than mxbtaabc: ", batch.rows);
  return context.fully_analytic || part > 1;
}

}  // namespace

void FLOUTAADEB(const CoulombBatch& batch, const StripLayout& layout, std::span<double> atom_blocks) {
  const auto [c1, c2] = component_counts(batch.pair_type);
  const auto m = static_cast<std::size_t>(layout.atom_block_dimension);
  // Row by row: the rows of one atom and pair meet the same elements, each still in row order.
  for (int j = 0; j < batch.rows; ++j) {
    const int f0 = batch.first_row[static_cast<std::size_t>(j)];
    const int g0 = batch.first_column[static_cast<std::size_t>(j)];
    const std::size_t first = layout.atom_element(f0, g0, layout.atom_of(f0));
    for (int o = 0; o < c1; ++o)
      for (int q = 0; q < c2; ++q)
        atom_blocks[first + static_cast<std::size_t>(o) + m * static_cast<std::size_t>(q)] +=
            batch.values(static_cast<std::size_t>(j), static_cast<std::size_t>(o * c2 + q));
  }
}

void FLOUTBCDEB(const CoulombBatch& batch, MatrixView strip, int column_offset) {
  const auto [c1, c2] = component_counts(batch.pair_type);
  for (int o = 0; o < c1; ++o)
    for (int q = 0; q < c2; ++q)
      for (int j = 0; j < batch.rows; ++j)
        strip(
            static_cast<std::size_t>(batch.first_row[static_cast<std::size_t>(j)] + o),
            static_cast<std::size_t>(batch.first_column[static_cast<std::size_t>(j)] + q - column_offset)) +=
            batch.values(static_cast<std::size_t>(j), static_cast<std::size_t>(o * c2 + q));
}

void SEMBLEJAA(const JkBuildContext& context, const CoulombBatch& batch, std::size_t request) {
  FLOUTAADEB(batch, context.layout, context.slab(request).atom_blocks);
}

void SEMBLEJBC(const JkBuildContext& context, const CoulombBatch& batch, std::size_t request) {
  FLOUTBCDEB(batch, context.slab(request).strip, context.layout.column_offset);
}

void AABCFOKW(const JkBuildContext& context, const CoulombBatch& batch, int part) {
  if (!coulomb_wanted(context, batch, part)) return;
  for (std::size_t r = 0; r < context.requests.size(); ++r)
    if (context.requests[r].kind != JkKind::exchange) SEMBLEJAA(context, batch, r);
}

void AABCFOKWB(const JkBuildContext& context, const CoulombBatch& batch, int part) {
  if (!coulomb_wanted(context, batch, part)) return;
  for (std::size_t r = 0; r < context.requests.size(); ++r)
    if (context.requests[r].kind != JkKind::exchange) SEMBLEJBC(context, batch, r);
}

void ADDRT(int entries, int far_products, ConstMatrixView far, ConstMatrixView near, MatrixView out) {
  const auto N = static_cast<std::size_t>(entries), kcl = static_cast<std::size_t>(far_products);
  const std::size_t far_rows = N * kcl, near_rows = out.rows() - far_rows;
  for (std::size_t c = 0; c < 3; ++c) {
    std::copy_n(far.column(c).data(), far_rows, out.column(c).data());
    std::copy_n(near.column(c).data(), near_rows, out.column(c).data() + far_rows);
  }
}

void CLASSP(int value, std::span<int> flags, std::span<const TermTuple> terms) {
  for (const TermTuple& term : terms)
    if (int& flag = flags[static_cast<std::size_t>(term.t)]; flag != 1) flag = value;
}

void PMLOGZER(std::span<int> flags) {
  std::ranges::fill(flags, 0);
}

void NMRLOAD(int components, int lmax, std::span<std::int32_t> out, std::span<const std::int32_t> in,
             int in_orders) {
  for (int r = 0; r < components; ++r)
    for (int m = 1; m <= lmax; ++m) {
      const std::int32_t marker = in[static_cast<std::size_t>(m - 1) +
                                     static_cast<std::size_t>(in_orders) * static_cast<std::size_t>(r)];
      if (marker > lmax + 1) {
        job_log().list(" NM TO LARGE R M NMR lmax+1", r + 1, m, marker, lmax + 1);
        SPLAT();
      }
      out[static_cast<std::size_t>(m - 1) + static_cast<std::size_t>(lmax) * static_cast<std::size_t>(r)] =
          marker;
    }
}

namespace {

/// The sub-list's per-entry data in the order of the steps (GENDATN, GENCLDATN): rows (entry,
/// slot) with the entry fastest, the far slots first.
struct EntryData {
  int N = 0, degree = 0, far = 0;
  std::vector<int> entry;  // sub-list entry at each sorted position
  std::vector<int> atom, first_b, first_c;
  std::vector<double> pa, ubc, term_coefficients, bc_vector, distance;
  /// Per role of the matrices (as given; exchanged): the scaled bc density (rows, W) and the bc
  /// density gamma (N, W).
  std::array<std::vector<double>, 2> scaled_density, bc_density;
  std::vector<double> half_inverse, alpha, beta, pa_squared;  // per row
  std::vector<std::vector<double>> shifted_coefficients;      // derivatives: per shifted bc pair
  std::size_t rows() const { return static_cast<std::size_t>(N) * static_cast<std::size_t>(degree); }
};

EntryData gather_entries(const PerAtomInput& in) {
  EntryData e;
  e.N = static_cast<int>(in.sub.entries.size());
  e.degree = in.pairs.degree;
  e.far = in.cell.far;
  if (e.far * e.N > 21632) fatal("gencldat: Ugh.  kcl*nb > nbcfmxx*npcn. Bad.");
  e.entry.resize(static_cast<std::size_t>(e.N));
  std::iota(e.entry.begin(), e.entry.end(), 0);
  if (e.far > 0)
    std::ranges::stable_sort(e.entry, {},
                             [&](int s) { return in.sub.entries[static_cast<std::size_t>(s)].nearest_far; });
  const std::size_t rows = e.rows(), count = in.bc.category.entries.size();
  const std::size_t W = in.bc.scaled_density.columns(), TB = in.bc.term_coefficients.columns();
  const std::size_t roles = in.bc.roles();
  e.pa.resize(3 * rows), e.ubc.resize(rows), e.term_coefficients.resize(rows * TB);
  e.bc_vector.resize(3 * static_cast<std::size_t>(e.N)), e.distance.resize(static_cast<std::size_t>(e.N));
  for (std::size_t r = 0; r < roles; ++r) {
    e.scaled_density[r].resize(rows * W);
    e.bc_density[r].resize(static_cast<std::size_t>(e.N) * W);
  }
  e.half_inverse.resize(rows), e.alpha.resize(rows), e.beta.resize(rows), e.pa_squared.resize(rows);
  for (const ConstMatrixView& q : in.bc.shifted_coefficients)
    e.shifted_coefficients.emplace_back(rows * q.columns());
  for (int i = 0; i < e.N; ++i) {
    const BcSubList::Entry& s =
        in.sub.entries[static_cast<std::size_t>(e.entry[static_cast<std::size_t>(i)])];
    const BcPairFunctions& f = in.bc.functions[static_cast<std::size_t>(s.category_position)];
    e.atom.push_back(s.atom), e.first_b.push_back(f.first_function_b),
        e.first_c.push_back(f.first_function_c);
    e.distance[static_cast<std::size_t>(i)] = s.nearest_far;
    for (std::size_t x = 0; x < 3; ++x)
      e.bc_vector[static_cast<std::size_t>(i) + static_cast<std::size_t>(e.N) * x] =
          in.coordinates[static_cast<std::size_t>(f.atom_c)][x] -
          in.coordinates[static_cast<std::size_t>(f.atom_b)][x];
    for (std::size_t r = 0; r < roles; ++r)
      for (std::size_t c = 0; c < W; ++c)
        e.bc_density[r][static_cast<std::size_t>(i) + static_cast<std::size_t>(e.N) * c] =
            in.bc.density_of(r)(static_cast<std::size_t>(s.category_position), c);
    const int zero_row = in.zero.row_of_entry[static_cast<std::size_t>(s.cell_index)];
    const std::array<double, 3>& A = in.coordinates[static_cast<std::size_t>(s.atom)];
    for (int slot = 0; slot < e.degree; ++slot) {
      const int k = in.zero.pair_at(zero_row, slot);
      const std::size_t row =
          static_cast<std::size_t>(i) + static_cast<std::size_t>(e.N) * static_cast<std::size_t>(slot);
      const std::array<double, 3> P = in.pairs.P(s.batch_position, k);
      for (std::size_t x = 0; x < 3; ++x) e.pa[row + rows * x] = P[x] - A[x];
      e.ubc[row] = in.sub.factor(e.entry[static_cast<std::size_t>(i)], k);
      const std::size_t at = BcPrimitivePairs::at(s.batch_position, k);
      e.half_inverse[row] = in.pairs.half_inverse[at];
      e.alpha[row] = in.pairs.alpha[at];
      e.beta[row] = in.pairs.beta[at];
      e.pa_squared[row] = in.pairs.distance_squared(s.batch_position, k, A);
      const std::size_t source =
          static_cast<std::size_t>(s.category_position) + count * static_cast<std::size_t>(k);
      for (std::size_t r = 0; r < roles; ++r)
        for (std::size_t c = 0; c < W; ++c)
          e.scaled_density[r][row + rows * c] = in.bc.scaled_density_of(r)(source, c);
      for (std::size_t b = 0; b < TB; ++b)
        e.term_coefficients[row + rows * b] = in.bc.term_coefficients(source, b);
      for (std::size_t t = 0; t < e.shifted_coefficients.size(); ++t) {
        const ConstMatrixView& q = in.bc.shifted_coefficients[t];
        for (std::size_t b = 0; b < q.columns(); ++b)
          e.shifted_coefficients[t][row + rows * b] = q(source, b);
      }
    }
  }
  return e;
}

/// Per aa pair Y: near[Y][X], X = 0..np, the sorted entries within the radius of product X + 1
/// (non-decreasing in X, near[Y][np] = N). Step X takes the entries near[Y][X - 1] .. near[Y][X].
std::vector<std::vector<int>> near_counts(const PerAtomInput& in, const EntryData& e) {
  std::vector<std::vector<int>> table;
  for (const BlockPair& pair : in.kind.pairs) {
    std::vector<int> counts(static_cast<std::size_t>(pair.degree) + 1, e.N);
    if (e.far > 0) {
      const std::span<const double> sigma = in.kind.half_inverses(pair);
      for (int x = 0; x < pair.degree; ++x)
        counts[static_cast<std::size_t>(x)] = static_cast<int>(
            std::ranges::upper_bound(e.distance, SigmaGroups::radius(sigma[static_cast<std::size_t>(x)])) -
            e.distance.begin());
      for (int x = pair.degree; x >= 1; --x)
        counts[static_cast<std::size_t>(x) - 1] =
            std::min(counts[static_cast<std::size_t>(x) - 1], counts[static_cast<std::size_t>(x)]);
    }
    table.push_back(std::move(counts));
  }
  return table;
}

class PerAtomStep {
 public:
  PerAtomStep(const PerAtomInput& in, TrunkArena& arena, const CoulombConsumer& consumer)
      : in_(in),
        arena_(arena),
        consumer_(consumer),
        e_(gather_entries(in)),
        pairing_(in.pairings.plain),
        shifted_pairings_(in.pairings.shifted),
        roles_(in.bc.roles()) {
    for (const bool shifted : in.kind.hermite_degrees.shifted) derivative_marks_.push_back(shifted ? 1 : 0);
    for (const int entry : e_.entry)
      zero_rows_.push_back(in.zero.row_of_entry[static_cast<std::size_t>(
          in.sub.entries[static_cast<std::size_t>(entry)].cell_index)]);
    for (const int atom : e_.atom)
      kind_position_.push_back(
          static_cast<std::size_t>(std::ranges::find(in.kind_atoms, atom) - in.kind_atoms.begin()));
  }

  PerAtomReport run() {
    const int type = in_.bc.category.pair_type;
    bc_L_ = pair_angular[static_cast<std::size_t>(type)].L();
    NA_ = static_cast<std::size_t>(pairing_.bra_count());
    orders_ = static_cast<std::size_t>(in_.lmax) + 1;
    H_ = RmTable::components_for(in_.lmax);
    const TrunkArena::Scope scope(arena_);
    // Every quartet's L must lie within the sub-list's orders (before any table is read with it).
    for (const BlockPair& pair : in_.kind.pairs)
      if (in_.lmax < pair_angular[static_cast<std::size_t>(pair.type)].L() + bc_L_) {
        job_log().list(" Lmxabc is wrong");
        SPLAT();
      }
    check_room();
    bra_tables();
    if (e_.far > 0) classical_projection();
    clear_work();
    walk_aa_pairs();

    // The bc side, once for the sub-list, whenever any pair left increments (whichever the last one).
    if (ket_flag_ || ket_word_) {
      if (in_.derivative)
        MKAABCKD();
      else
        MKAABCK();
    }
    report_.ket_finished = ket_flag_ || ket_word_;
    report_.far_products = e_.far;
    return report_;
  }

 private:
  std::size_t table_slots() const {
    return static_cast<std::size_t>(std::max(1, RmTable::slots_for(in_.lmax)));
  }

  // The sub-list's areas: the (r, m) table, pmr_bra and the increments, the classical side.
  void check_room() const {
    const std::size_t rows = e_.rows();
    const std::size_t N = static_cast<std::size_t>(e_.N), far_rows = N * static_cast<std::size_t>(e_.far);
    const std::size_t per_role = 2 * rows * orders_ * NA_ + 2 * N * NA_;
    const std::size_t layout = rows * static_cast<std::size_t>(H_) * table_slots() + roles_ * per_role +
                               far_rows * (orders_ + static_cast<std::size_t>(H_) + 1);
    if (layout > arena_.available()) {
      out().list(" Too much memory asked for in procabc");
      out().list(" Want x trunk is y", static_cast<std::int64_t>(arena_.used() + layout),
                 static_cast<std::int64_t>(arena_.capacity()));
      SPLAT();
    }
  }

  // The (r, m) tables of the sub-list's own P - A (never another cell's), and each role's pmr_bra
  // from them.
  void bra_tables() {
    const std::size_t rows = e_.rows();
    table_ = {static_cast<int>(rows),
              in_.lmax,
              RmTable::slots_for(in_.lmax),
              arena_.take(rows * static_cast<std::size_t>(H_) * table_slots()),
              {}};
    markers_.assign(static_cast<std::size_t>(std::max(1, in_.lmax * H_)), 0);
    table_.markers = markers_;
    CALPMR(ConstMatrixView(e_.pa.data(), rows, 3), table_);

    near_ = near_counts(in_, e_);
    // pmr_bra: the far rows are read by the far-exact pass of any step X < np and by the all-exact
    // entries; fill them whenever one of those has entries.
    bool far_rows_read = false;
    for (std::size_t y = 0; y < near_.size(); ++y) {
      const std::vector<int>& t = near_[y];
      if (t[0] > 0) far_rows_read = true;
      for (std::size_t x = 1; x + 1 < t.size(); ++x)
        if (t[x] > t[x - 1]) far_rows_read = true;
    }
    const std::size_t far_rows = static_cast<std::size_t>(e_.N) * static_cast<std::size_t>(e_.far);
    const std::size_t first_row = far_rows_read ? 0 : far_rows;
    for (std::size_t r = 0; r < roles_; ++r) {
      pmr_bra_[r] = arena_.take_matrix(rows, orders_ * NA_);
      ranges_[r].assign(NA_, {});
      PMRBYUQK(pairing_, every_order_, table_, scaled_density(r), first_row, rows - first_row,
               {pmr_bra_[r], ranges_[r]});
    }
  }

  /// Role r's scaled bc density u over the sub-list's rows.
  ConstMatrixView scaled_density(std::size_t r) const {
    return {e_.scaled_density[r].data(), e_.rows(), in_.bc.scaled_density.columns()};
  }
  /// Role r's bc density gamma over a batch's entries.
  ConstMatrixView bc_density(std::size_t r, int first, int count) const {
    return {e_.bc_density[r].data() + first, static_cast<std::size_t>(count),
            static_cast<std::size_t>(pairing_.ket_count()), static_cast<std::size_t>(e_.N)};
  }

  // Each role's increment areas. work_ is cleared when route 1 first adds to it: a sub-list whose
  // steps all take other routes never reads it.
  void clear_work() {
    for (std::size_t r = 0; r < roles_; ++r) {
      work_[r] = arena_.take_matrix(e_.rows(), orders_ * NA_);
      classic_work_[r] = arena_.take_matrix(static_cast<std::size_t>(e_.N), NA_);
      for (std::size_t c = 0; c < NA_; ++c) std::ranges::fill(classic_work_[r].column(c), 0.0);
    }
  }

  /// Role r's work_ for route 1's increments, every role's cleared at the first of them (ket_flag_
  /// then set). Only the bra components that the ket finish walks are cleared: the orders that
  /// only the raised aa types of a derivative use take no increment and are never read.
  MatrixView increments(std::size_t r) {
    if (!ket_flag_) {
      const std::span<const int> orders = in_.kind.hermite_degrees.degrees;
      for (std::size_t g = 0; g < NA_; ++g) {
        const auto position = static_cast<std::size_t>(
            std::ranges::find(orders, pairing_.bra_order(static_cast<int>(g))) - orders.begin());
        if (in_.derivative && derivative_marks_[position] != 0) continue;
        for (std::size_t role = 0; role < roles_; ++role)
          for (std::size_t m = 0; m < orders_; ++m)
            std::ranges::fill(work_[role].column(m + orders_ * g), 0.0);
      }
    }
    ket_flag_ = true;
    return work_[r];
  }

  // The aa pairs type by type. Type limit and parts: in modes 2 and 3 a hydrogen atom a takes ss
  // aa pairs only, others up to pp; mode 3 builds the exchange part of the rest.
  void walk_aa_pairs() {
    const int mode = in_.cell.mode;
    const int type_limit = (mode == 2 || mode == 3)
                               ? (in_.element_numbers[static_cast<std::size_t>(e_.atom[0])] == 1 ? 0 : 2)
                               : pair_type_count;
    mode_part_ = aabc_part(mode);
    std::vector<int> types;
    for (const BlockPair& p : in_.kind.pairs)
      if (std::ranges::find(types, p.type) == types.end()) types.push_back(p.type);
    for (int t : types)
      for (std::size_t y = 0; y < in_.kind.pairs.size(); ++y) {
        const BlockPair& pair = in_.kind.pairs[y];
        if (pair.type != t) continue;
        int part = mode_part_;
        if (t > type_limit) {
          if (mode != 3) continue;
          part = 1;
        }
        aa_pair(static_cast<int>(y), part);
      }
  }

  void classical_projection() {
    const std::size_t N = static_cast<std::size_t>(e_.N), far_rows = N * static_cast<std::size_t>(e_.far);
    const MatrixView zfar = arena_.take_matrix(far_rows, orders_);
    for (std::size_t m = 0; m < orders_; ++m)
      for (std::size_t f = 0; f < static_cast<std::size_t>(e_.far); ++f)
        for (std::size_t i = 0; i < N; ++i) {
          const int cell_index = in_.sub.entries[static_cast<std::size_t>(e_.entry[i])].cell_index;
          zfar(i + N * f, m) =
              in_.zero.classical_value(in_.zero.row_of_entry[static_cast<std::size_t>(cell_index)],
                                       static_cast<int>(f), static_cast<int>(m)) *
              e_.ubc[i + N * f];
        }
    far_r_ = arena_.take_matrix(far_rows, static_cast<std::size_t>(H_) + 1);
    PMRZEROCL(table_, zfar, far_r_);
    for (std::size_t r = 0; r < roles_; ++r) {
      classic_bra_[r] = arena_.take_matrix(N, NA_);
      CLASPROJ(pairing_, far_r_, scaled_density(r), e_.N, classic_bra_[r]);
    }
  }

  // One aa pair: its steps X = 1..np (mixed or classical) and then its all-exact entries.
  void aa_pair(int y, int part) {
    const BlockPair& pair = in_.kind.pairs[static_cast<std::size_t>(y)];
    const std::vector<int>& t = near_[static_cast<std::size_t>(y)];
    const auto pairs_of_type =
        static_cast<int>(std::ranges::count(in_.kind.pairs, pair.type, &BlockPair::type));
    for (int x = 1; x <= pair.degree; ++x)
      if (const int cnt = t[static_cast<std::size_t>(x)] - t[static_cast<std::size_t>(x) - 1]; cnt > 0)
        step(y, x, t[static_cast<std::size_t>(x) - 1], cnt, part, pairs_of_type);
    if (t[0] > 0) step(y, 0, 0, t[0], part, pairs_of_type);
  }

  void step(int y, int classical, int first, int count, int part, int pairs_of_type) {
    const TrunkArena::Scope scope(arena_);
    const BlockPair& pair = in_.kind.pairs[static_cast<std::size_t>(y)];
    const int S = pair.degree;
    // Derivatives reach one order further.
    const int K = pair_angular[static_cast<std::size_t>(pair.type)].L() + bc_L_ + (in_.derivative ? 1 : 0);
    const int hA = pair_hermite_1c_count[static_cast<std::size_t>(pair.type)];
    const RouteSizes sizes{e_.degree,
                           e_.far,
                           S,
                           classical,
                           RmTable::components_for(K),
                           K,
                           hA,
                           pairing_.ket_count(),
                           static_cast<int>(one_centre_terms(pair.type).size()),
                           static_cast<int>(two_centre_terms(in_.bc.category.pair_type).size()),
                           pairs_of_type,
                           in_.derivative};
    route_ = in_.chooser(sizes, route_);
    if (classical > 0) ++report_.classical_steps;
    if (part != 2 && (in_.derivative ? bool(consumer_.exchange_derivative) : bool(consumer_.exchange)))
      exchange_step(y, classical, first, count, part);
    if (!in_.fully_analytic && part <= 1) return;
    report_.routes.push_back(route_);
    part_ = part;

    // The step's entries in batches that the free trunk holds.
    const int length = step_batch_length(pair, classical, K);
    for (int start = 0; start < count; start += length) {
      if (in_.derivative)
        MKDAABCN(y, classical, first + start, std::min(length, count - start));
      else
        MKAABCN(y, classical, first + start, std::min(length, count - start));
    }
  }

  /// The batch length of a step on the current route: the plan of the builder (GTOF5N when one
  /// exact block or none runs, GTOF6N for two; GTDOF5N and GTDOF6N in derivative mode), never
  /// longer than the builder's own areas hold.
  int step_batch_length(const BlockPair& pair, int classical, int K) const {
    const NewBuilderCounts counts{
        pair.type, in_.bc.category.pair_type, pair.degree, e_.degree, e_.far, classical, route_};
    const bool one_block = variant(pair, classical) != NewBuilderVariant::mixed;
    const auto fill = static_cast<std::int64_t>(arena_.used()),
               size = static_cast<std::int64_t>(arena_.capacity());
    const NewBuilderPlan plan = in_.derivative ? (one_block ? GTDOF5N : GTDOF6N)(counts, fill, size)
                                               : (one_block ? GTOF5N : GTOF6N)(counts, fill, size);
    const BatchWords areas = in_.derivative ? derivative_batch_words(pair, K) : batch_words(pair, K);
    return fitting_batch_length(plan, static_cast<std::int64_t>(areas.words_per_quartet()), fill, size);
  }

  /// The words per entry that a batch of the step takes (at most: every route's areas counted).
  BatchWords batch_words(const BlockPair& pair, int K) const {
    const auto D = static_cast<std::size_t>(e_.degree), S = static_cast<std::size_t>(pair.degree);
    const std::size_t K1 = static_cast<std::size_t>(K) + 1,
                      H1 = static_cast<std::size_t>(RmTable::components_for(K)) + 1;
    const std::size_t TA = one_centre_terms(pair.type).size(),
                      TB = two_centre_terms(in_.bc.category.pair_type).size();
    const auto hA = static_cast<std::size_t>(pair_hermite_1c_count[static_cast<std::size_t>(pair.type)]);
    const auto W = static_cast<std::size_t>(pairing_.ket_count());
    const TransferRoom bra_room =
        pair.type >= 2 ? transfer_room(pair.type, PairCentres::one) : TransferRoom{};
    const TransferRoom ket_room = in_.bc.category.pair_type >= 1
                                      ? transfer_room(in_.bc.category.pair_type, PairCentres::two)
                                      : TransferRoom{};
    BatchWords words;
    words
        .per_quartet(2 * hA + H1 * TA * TB)                       // bra, aa density, combined block
        .per_quartet(D * S * K1 + 2 * S)                          // scaled zero-order values, factor planes
        .per_quartet(std::max(D * K1 * TA, D * S * H1) + D * H1)  // slabs or Hermite values
        .per_quartet(4 + W +
                     static_cast<std::size_t>(bra_room.a_blocks + bra_room.b_blocks + ket_room.a_blocks +
                                              ket_room.b_blocks) +
                     hA + 64);  // moments, transfers
    return words;
  }

  /// The variant of a batch of step `classical` (the plans choose by the same counts).
  NewBuilderVariant variant(const BlockPair& pair, int classical) const {
    return new_builder_variant(pair.degree, classical, e_.far, e_.degree - e_.far);
  }

  /// The weight sums of powers 0..3 of the pair's first `classical` aa products, one column each
  /// over the batch's rows: the moments that the classical pass reads.
  MatrixView classical_moments(const BlockPair& pair, int classical, std::size_t rows) {
    const MatrixView moments = arena_.take_matrix(rows, 4);
    for (std::size_t p = 0; p < 4; ++p)
      std::ranges::fill(
          moments.column(p),
          in_.kind.weight_sums(pair, static_cast<int>(p))[static_cast<std::size_t>(pair.degree - classical)]);
    return moments;
  }

  /// A Coulomb batch in the making: the bra result (nb, hA), the entries' aa densities and, on
  /// routes 2 to 4, the combined block that every exact block of the batch adds to.
  struct CoulombBatchWork {
    int y = 0, classical = 0, first = 0, count = 0, K = 0;
    std::span<const TermTuple> bra_terms;
    MatrixView bra{nullptr, 0, 0}, aa_density{nullptr, 0, 0}, combined{nullptr, 0, 0};
    bool written = false, combined_written = false;
  };

  /// One batch of a step's entries (MKAABCN): the variant's blocks, then the bra result in
  /// Cartesian form to the bra consumer (the ket results went on as their blocks finished).
  void MKAABCN(int y, int classical, int first, int count) {
    const TrunkArena::Scope scope(arena_);
    ++report_.batches;
    const BlockPair& pair = in_.kind.pairs[static_cast<std::size_t>(y)];
    CoulombBatchWork b;
    b.y = y, b.classical = classical, b.first = first, b.count = count;
    b.K = pair_angular[static_cast<std::size_t>(pair.type)].L() + bc_L_;
    const int hA = pair_hermite_1c_count[static_cast<std::size_t>(pair.type)];
    const auto nb = static_cast<std::size_t>(count);
    b.bra_terms = one_centre_terms(pair.type);
    b.bra = arena_.take_matrix(nb, static_cast<std::size_t>(hA));
    b.aa_density = UAADUMP(y, first, count, hA, 0);
    const std::size_t TB = two_centre_terms(in_.bc.category.pair_type).size();
    if (route_ != 1) b.combined = zeroed(nb, combined_columns(b.K, b.bra_terms.size(), TB));
    switch (variant(pair, classical)) {
      case NewBuilderVariant::exact:
        AVANTNEW(b);
        break;
      case NewBuilderVariant::mixed:
        GOULASHNEW(b);
        break;
      case NewBuilderVariant::classic:
        CLASSICNEW(b);
        break;
    }
    if (b.written) hand_on_bra(y, first, count, b.bra, part_);
  }

  /// The exact variant: every bc product with every aa product in one block.
  void AVANTNEW(CoulombBatchWork& b) {
    exact_block(b, 0, e_.degree, 0);
    finish_exact_blocks(b);
  }
  /// The mixed variant: the near bc products with every aa product, the far ones with the aa
  /// products past the step's classical ones, then the classical part.
  void GOULASHNEW(CoulombBatchWork& b) {
    exact_block(b, e_.far, e_.degree - e_.far, 0);
    exact_block(b, 0, e_.far, b.classical);
    finish_exact_blocks(b);
    classical_part(b);
  }
  /// The classical variant: every product in the multipole limit.
  void CLASSICNEW(CoulombBatchWork& b) { classical_part(b); }

  /// One exact block: bc slots first_slot.. (`slots` of them) with the aa products from
  /// first_product on. Route 1 finishes the bra at once and leaves the ket increments; routes 2 to
  /// 4 grow the combined block.
  void exact_block(CoulombBatchWork& b, int first_slot, int slots, int first_product) {
    const BlockPair& pair = in_.kind.pairs[static_cast<std::size_t>(b.y)];
    if (slots <= 0 || first_product >= pair.degree) return;
    const BatchRows rows{e_.N, b.first, b.count, first_slot, slots};
    if (route_ == 1) {
      exact_pass(b.y, rows, first_product, b.K, b.bra, b.aa_density, b.written);
      b.written = true;
      return;
    }
    const TrunkArena::Scope pass_scope(arena_);
    const std::size_t TB = two_centre_terms(in_.bc.category.pair_type).size();
    const ScaledZero z = scaled_zero(b.y, rows, first_product, b.K);
    add_combined_block(route_,
                       {table_,
                        ConstMatrixView(e_.term_coefficients.data(), e_.rows(), TB),
                        rows,
                        z.zero,
                        {z.first, z.second},
                        b.bra_terms,
                        b.K},
                       b.combined, arena_);
    b.combined_written = true;
  }

  /// Routes 2 to 4: the bra and the ket result of the summed exact blocks, the ket handed on.
  void finish_exact_blocks(CoulombBatchWork& b) {
    if (!b.combined_written) return;
    const auto nb = static_cast<std::size_t>(b.count);
    const auto W = static_cast<std::size_t>(pairing_.ket_count());
    BRAFIN1A(pairing_, b.bra_terms, in_.bc.category.pair_type, b.K, b.combined,
             bc_density(0, b.first, b.count), b.bra, false);
    b.written = true;
    const MatrixView ket = arena_.take_matrix(nb, W);
    KETFIN1A(pairing_, b.bra_terms, in_.bc.category.pair_type, b.K, b.combined, b.aa_density, ket, false);
    hand_on_ket(b.first, b.count, ket, mode_part_);
  }

  /// The classical part: the far slots with the step's classical aa products, through their
  /// moments, added to the bra result; the ket side goes to the increments.
  void classical_part(CoulombBatchWork& b) {
    if (b.classical == 0 || e_.far == 0) return;
    const BlockPair& pair = in_.kind.pairs[static_cast<std::size_t>(b.y)];
    const MatrixView moments = classical_moments(pair, b.classical, static_cast<std::size_t>(b.count));
    BRAFINCL(pairing_, b.bra_terms, moments, classic_bra_[0], b.aa_density,
             {e_.N, b.first, b.count, 0, e_.far}, b.bra, classic_work_[0], b.written);
    b.written = true;
    ket_word_ = true;
  }

  /// The exchange part of a step: the step's entries as the items of the exchange builder
  /// (MKAABCKO; in derivative mode MKDAABCKO), far products first, the first `classical` aa
  /// products in the multipole form against them.
  void exchange_step(int y, int classical, int first, int count, int part) {
    const BlockPair& pair = in_.kind.pairs[static_cast<std::size_t>(y)];
    const auto M = static_cast<std::size_t>(count), N = static_cast<std::size_t>(e_.N);
    const auto q = static_cast<std::size_t>(e_.degree), kcl = static_cast<std::size_t>(e_.far), nn = q - kcl;
    const int L = pair_angular[static_cast<std::size_t>(pair.type)].L() + bc_L_;
    // The derivative builder's multipole part reads the R-integrals to L + 1.
    const std::size_t U = static_cast<std::size_t>(RmTable::components_for(L + (in_.derivative ? 1 : 0)));
    std::vector<std::int32_t> bra_atom(M), ket_first(2 * M);
    std::vector<double> vector(3 * M), far(M * kcl * 3), near_offsets(M * nn * 3), distance(M * q),
        weight(M * q), half(M * q), factors(2 * M * q), far_zero(M * kcl),
        far_r(M * kcl * std::max<std::size_t>(U, 1));
    for (std::size_t i = 0; i < M; ++i) {
      const std::size_t e = static_cast<std::size_t>(first) + i;
      bra_atom[i] = static_cast<std::int32_t>(kind_position_[e]);
      ket_first[i] = e_.first_b[e], ket_first[i + M] = e_.first_c[e];
      for (std::size_t x = 0; x < 3; ++x) vector[i + M * x] = e_.bc_vector[e + N * x];
      for (std::size_t k = 0; k < q; ++k) {
        const std::size_t row = e + N * k, at = i + M * k;
        for (std::size_t x = 0; x < 3; ++x) {
          const double pa = e_.pa[row + e_.rows() * x];
          if (k < kcl)
            far[i + M * (k + kcl * x)] = pa;
          else
            near_offsets[i + M * (k - kcl + nn * x)] = pa;
        }
        distance[at] = e_.pa_squared[row], weight[at] = e_.ubc[row], half[at] = e_.half_inverse[row];
        factors[at] = e_.alpha[row], factors[at + M * q] = e_.beta[row];
      }
      for (std::size_t f = 0; f < kcl; ++f) {
        far_zero[i + M * f] = far_r_(e + N * f, 0);
        for (std::size_t t = 0; t < U; ++t) far_r[i + M * (f + kcl * t)] = far_r_(e + N * f, t + 1);
      }
    }
    const AabcItems items{count,    bra_atom, ket_first, vector,  far,      near_offsets,
                          distance, weight,   half,      factors, far_zero, far_r};
    AabcGroup group;
    group.items = count, group.first_item = 0, group.ket_prims = e_.degree, group.far_ket_prims = e_.far;
    group.bra_prims = pair.degree, group.far_bra_prims = classical, group.block_pair = y;
    group.kind = in_.kind_index, group.bra_type = pair.type, group.ket_type = in_.bc.category.pair_type;
    group.code = part;
    const TrunkArena::Scope scope(arena_);
    if (!in_.derivative) {
      MKAABCKO(group, items, {in_.kind, pair}, in_.boys, arena_.take(arena_.available()), consumer_.exchange);
      return;
    }
    const ExchangeAuxiliary auxiliary = exchange_auxiliary(y, group, first, L + 2);
    MKDAABCKO(group, items, {in_.kind, pair}, auxiliary.view(), in_.norms, arena_.take(arena_.available()),
              consumer_.exchange_derivative);
  }

  /// The unweighted zero-order values that the exchange derivative builder reads, orders 0..L + 1:
  /// near (item, near slot, aa product) and far (item, far slot, exact aa product); on the exact
  /// route near covers every slot, the far ones first.
  struct ExchangeAuxiliary {
    std::vector<double> near, far;
    std::size_t near_rows = 0, far_rows = 0, orders = 0;
    AabcDerivativeAuxiliary view() const {
      return {ConstMatrixView(near.data(), near_rows, orders), ConstMatrixView(far.data(), far_rows, orders)};
    }
  };
  ExchangeAuxiliary exchange_auxiliary(int y, const AabcGroup& group, int first, int orders) const {
    const auto M = static_cast<std::size_t>(group.items);
    const bool exact = aabc_route(group) == AabcRoute::exact;
    const int far = e_.far, np = group.bra_prims, classic = group.far_bra_prims;
    const int near_first = exact ? 0 : far, near_slots = exact ? e_.degree : e_.degree - far;
    ExchangeAuxiliary out;
    out.orders = static_cast<std::size_t>(orders);
    const auto fill = [&](std::vector<double>& values, std::size_t& rows, int first_slot, int slots,
                          int first_product, int products) {
      rows = M * static_cast<std::size_t>(slots) * static_cast<std::size_t>(products);
      values.assign(rows * out.orders, 0.0);
      for (std::size_t i = 0; i < M; ++i) {
        const std::size_t sorted = static_cast<std::size_t>(first) + i;
        const int cell_index = in_.sub.entries[static_cast<std::size_t>(e_.entry[sorted])].cell_index;
        const int zero_row = in_.zero.row_of_entry[static_cast<std::size_t>(cell_index)];
        for (int b = 0; b < products; ++b) {
          const auto [g, item] =
              in_.groups.product_item[static_cast<std::size_t>(y)]
                                     [static_cast<std::size_t>(first_product) + static_cast<std::size_t>(b)];
          for (int k = 0; k < slots; ++k) {
            const std::size_t row = i + M * (static_cast<std::size_t>(k) +
                                             static_cast<std::size_t>(slots) * static_cast<std::size_t>(b));
            for (int m = 0; m < orders; ++m)
              values[row + rows * static_cast<std::size_t>(m)] =
                  in_.zero.value(g, zero_row, first_slot + k, item, m);
          }
        }
      }
    };
    if (aabc_route(group) == AabcRoute::classic) return out;
    if (near_slots > 0) fill(out.near, out.near_rows, near_first, near_slots, 0, np);
    if (!exact && far > 0 && np > classic) fill(out.far, out.far_rows, 0, far, classic, np - classic);
    return out;
  }

  /// The one-centre density of aa pair Y on each batch entry's atom (UAADUMP): rho (nb, h), row j
  /// the density blocks of the pair on atom a of entry first + j, of role r's matrix.
  MatrixView UAADUMP(int y, int first, int count, int hA, std::size_t r) {
    const std::span<const double> densities = r == 0 ? in_.aa_densities : in_.exchanged_aa_densities;
    const MatrixView rho = arena_.take_matrix(static_cast<std::size_t>(count), static_cast<std::size_t>(hA));
    for (int j = 0; j < count; ++j) {
      const std::size_t position = kind_position_[static_cast<std::size_t>(first + j)];
      const int offset = in_.kind.atom_pair_hermite_offset[position][static_cast<std::size_t>(y)];
      for (int c = 0; c < hA; ++c)
        rho(static_cast<std::size_t>(j), static_cast<std::size_t>(c)) =
            densities[static_cast<std::size_t>(offset) + static_cast<std::size_t>(c)];
    }
    return rho;
  }

  /// The zero-order values of an exact pass scaled by both pair factors, zero (nb Dn, S (K + 1)),
  /// and the aa products' exponent planes (nb, S).
  struct ScaledZero {
    MatrixView zero, first, second;
  };
  ScaledZero scaled_zero(int y, const BatchRows& rows, int first_product, int K) {
    const BlockPair& pair = in_.kind.pairs[static_cast<std::size_t>(y)];
    const int S = pair.degree - first_product;
    const auto nb = static_cast<std::size_t>(rows.batch), Dn = static_cast<std::size_t>(rows.products);
    const std::size_t zrows = nb * Dn, K1 = static_cast<std::size_t>(K) + 1, Sn = static_cast<std::size_t>(S);
    const MatrixView zero = arena_.take_matrix(zrows, Sn * K1);
    const std::span<const double> weight = in_.kind.weights(pair);
    // The cell's values of the batch's rows (GETZONE), then both pair factors.
    const ZeroBlock block{zero.data(), nb, Dn, Sn};
    factor_scratch_.resize(zrows);
    const std::span<double> factor(factor_scratch_);
    for (std::size_t s = 0; s < Sn; ++s) {
      const std::size_t product = static_cast<std::size_t>(first_product) + s;
      const auto [g, item] = in_.groups.product_item[static_cast<std::size_t>(y)][product];
      GETZONE({zero_rows_, rows.first_entry, rows.batch, item, static_cast<int>(s), rows.first_product,
               rows.products, K},
              group_block(in_.zero, g), block);
      for (std::size_t d = 0; d < Dn; ++d)
        for (std::size_t j = 0; j < nb; ++j)
          factor[j + nb * d] = weight[product] * e_.ubc[rows.row(static_cast<int>(j), static_cast<int>(d))];
      for (std::size_t u = 0; u < K1; ++u) {
        double* __restrict z = zero.column(s + Sn * u).data();
        const double* __restrict f = factor.data();
        for (std::size_t i = 0; i < zrows; ++i) z[i] *= f[i];
      }
    }
    const MatrixView first = arena_.take_matrix(nb, Sn), second = arena_.take_matrix(nb, Sn);
    for (std::size_t s = 0; s < Sn; ++s) {
      std::ranges::fill(first.column(s),
                        in_.kind.first_exponents(pair)[static_cast<std::size_t>(first_product) + s]);
      std::ranges::fill(second.column(s),
                        in_.kind.second_exponents(pair)[static_cast<std::size_t>(first_product) + s]);
    }
    return {zero, first, second};
  }

  void exact_pass(int y, const BatchRows& rows, int first_product, int K, MatrixView bra,
                  ConstMatrixView aa_density, bool add) {
    const TrunkArena::Scope scope(arena_);
    const BlockPair& pair = in_.kind.pairs[static_cast<std::size_t>(y)];
    const std::size_t zrows = static_cast<std::size_t>(rows.batch) * static_cast<std::size_t>(rows.products);
    const std::size_t K1 = static_cast<std::size_t>(K) + 1;
    const ScaledZero z = scaled_zero(y, rows, first_product, K);
    const MatrixView zero = z.zero, first = z.first, second = z.second;
    const std::span<const TermTuple> bra_terms = one_centre_terms(pair.type);
    const MatrixView slab = arena_.take_matrix(zrows, K1 * bra_terms.size());
    ZEROMCONTRA(bra_terms, {first, second}, rows.products, zero, slab);
    BRAFIN(pairing_, bra_terms, pmr_bra_[0], in_.lmax, ranges_[0], rows, K, slab, bra, add);
    KETINCB(pairing_, bra_terms, every_order_, aa_density, in_.lmax, rows, K, slab, increments(0));
  }

  void hand_on_bra(int y, int first, int count, MatrixView bra, int part) {
    const BlockPair& pair = in_.kind.pairs[static_cast<std::size_t>(y)];
    const auto nb = static_cast<std::size_t>(count);
    std::vector<int> rows_first(nb), columns_first(nb);
    for (std::size_t j = 0; j < nb; ++j) {
      const std::size_t position = kind_position_[static_cast<std::size_t>(first) + j];
      rows_first[j] = in_.kind.atom_pair_first_function[position][static_cast<std::size_t>(y)][0];
      columns_first[j] = in_.kind.atom_pair_first_function[position][static_cast<std::size_t>(y)][1];
    }
    const int products = pair_cart_count[static_cast<std::size_t>(pair.type)];
    if (pair.type < 2) {
      consumer_.bra({count, pair.type, rows_first, columns_first,
                     bra.block(0, 0, nb, static_cast<std::size_t>(products))},
                    part);
      return;
    }
    const TransferRoom room = transfer_room(pair.type, PairCentres::one);
    const MatrixView a = arena_.take_matrix(
        nb, static_cast<std::size_t>(
                std::max(room.a_blocks, pair_hermite_1c_count[static_cast<std::size_t>(pair.type)])));
    for (std::size_t c = 0; c < bra.columns(); ++c) std::ranges::copy(bra.column(c), a.column(c).begin());
    const MatrixView b = arena_.take_matrix(nb, static_cast<std::size_t>(std::max(room.b_blocks, products)));
    TRNSFM(a, b, pair.type, PairCentres::one, ConstMatrixView(nullptr, 0, 3));
    consumer_.bra(
        {count, pair.type, rows_first, columns_first, b.block(0, 0, nb, static_cast<std::size_t>(products))},
        part);
  }

  void hand_on_ket(int first, int count, MatrixView ket, int part) {
    const int type = in_.bc.category.pair_type;
    const auto nb = static_cast<std::size_t>(count);
    const std::vector<int> rows_first(e_.first_b.begin() + first, e_.first_b.begin() + first + count);
    const std::vector<int> columns_first(e_.first_c.begin() + first, e_.first_c.begin() + first + count);
    if (type == 0) {
      consumer_.ket({count, type, rows_first, columns_first, ket.block(0, 0, nb, 1)}, part);
      return;
    }
    const TrunkArena::Scope scope(arena_);
    const TransferRoom room = transfer_room(type, PairCentres::two);
    const int products = pair_cart_count[static_cast<std::size_t>(type)];
    const MatrixView a =
        arena_.take_matrix(nb, static_cast<std::size_t>(std::max(room.a_blocks, pairing_.ket_count())));
    for (std::size_t c = 0; c < static_cast<std::size_t>(pairing_.ket_count()); ++c)
      std::copy_n(ket.column(c).data(), nb, a.column(c).data());
    const MatrixView b = arena_.take_matrix(nb, static_cast<std::size_t>(std::max(room.b_blocks, products)));
    TRNSFM(a, b, type, PairCentres::two,
           ConstMatrixView(e_.bc_vector.data() + first, nb, 3, static_cast<std::size_t>(e_.N)));
    consumer_.ket(
        {count, type, rows_first, columns_first, b.block(0, 0, nb, static_cast<std::size_t>(products))},
        part);
  }

  /// The entries of one batch of the ket-side assembly (GTOFKET): per entry the gather table and
  /// pair vectors (7 words), the far products' reduction (TB (H + 1)), the Hermite ket block and the
  /// transfer's output. Not one entry fitting stops the run (" Need to much in gtof5" and the words
  /// that one entry would end at).
  int GTOFKET() const {
    const int type = in_.bc.category.pair_type;
    const auto W = static_cast<std::size_t>(pairing_.ket_count());
    const TransferRoom room = type >= 1 ? transfer_room(type, PairCentres::two) : TransferRoom{1, 1};
    const std::size_t words = in_.bc.term_coefficients.columns() * (static_cast<std::size_t>(H_) + 1) +
                              std::max(W, static_cast<std::size_t>(room.a_blocks)) +
                              std::max(static_cast<std::size_t>(room.b_blocks), cart(type)) + 7;
    if (words > arena_.available()) {
      out().list(" Need to much in gtof5", static_cast<std::int64_t>(arena_.used() + words));
      SPLAT();
    }
    return static_cast<int>(std::min<std::size_t>(max_batch_quartets, arena_.available() / words));
  }

  /// The ket shells' first functions and the pair vectors of a batch (NOIRKET).
  struct KetGather {
    std::vector<int> first_b, first_c;
    ConstMatrixView vectors;
  };
  KetGather NOIRKET(int first, int count) const {
    return {{e_.first_b.begin() + first, e_.first_b.begin() + first + count},
            {e_.first_c.begin() + first, e_.first_c.begin() + first + count},
            ConstMatrixView(e_.bc_vector.data() + first, static_cast<std::size_t>(count), 3,
                            static_cast<std::size_t>(e_.N))};
  }

  /// The Hermite ket block of a batch from the increments (KETASSEM): the exact part when route 1
  /// left any, then the classical part; false when neither had anything (ket_work_done clear).
  bool KETASSEM(int first, int count, MatrixView ket) {
    const ConstMatrixView q(e_.term_coefficients.data(), e_.rows(), in_.bc.term_coefficients.columns());
    bool done = false;
    if (ket_flag_) {
      KETFIN(pairing_, in_.bc.category.pair_type, table_, q, work_[0], {e_.N, first, count, 0, e_.degree},
             ket, false);
      done = true;
    }
    if (ket_word_) {
      const TrunkArena::Scope scope(arena_);
      const MatrixView reduced = arena_.take_matrix(static_cast<std::size_t>(count),
                                                    (static_cast<std::size_t>(H_) + 1) * q.columns());
      const BatchRows far_rows{e_.N, first, count, 0, e_.far};
      MKDELRQ(far_r_, q, far_rows, e_.far, reduced,
              classical_ket_columns(pairing_, in_.bc.category.pair_type, far_r_.columns()));
      KETFINCL(pairing_, in_.bc.category.pair_type, reduced, classic_work_[0], far_rows, ket, done);
      done = true;
    }
    return done;
  }

  /// The bc side of route 1 and the classical pass, once per sub-list (MKAABCK): batch by batch the
  /// ket block from the increments of every aa pair of the kind, in Cartesian form, into J.
  void MKAABCK() {
    const int type = in_.bc.category.pair_type;
    const auto W = static_cast<std::size_t>(pairing_.ket_count());
    const TransferRoom room = type >= 1 ? transfer_room(type, PairCentres::two) : TransferRoom{1, 1};
    const int length = GTOFKET();
    for (int first = 0; first < e_.N; first += length) {
      const TrunkArena::Scope scope(arena_);
      const int count = std::min(length, e_.N - first);
      const auto nb = static_cast<std::size_t>(count);
      const KetGather gather = NOIRKET(first, count);
      const MatrixView ket =
          arena_.take_matrix(nb, std::max<std::size_t>(W, static_cast<std::size_t>(room.a_blocks)));
      if (!KETASSEM(first, count, ket)) return;
      const std::size_t products = cart(type);
      if (type == 0) {
        consumer_.ket({count, type, gather.first_b, gather.first_c, ket.block(0, 0, nb, 1)}, mode_part_);
        continue;
      }
      const MatrixView b =
          arena_.take_matrix(nb, std::max(static_cast<std::size_t>(room.b_blocks), products));
      TRNSFM(ket, b, type, PairCentres::two, gather.vectors);
      consumer_.ket({count, type, gather.first_b, gather.first_c, b.block(0, 0, nb, products)}, mode_part_);
    }
  }

  // ---- Derivative mode -------------------------------------------------------------------------
  //
  // The derivatives with respect to a come from the aa pair raised and lowered on its atom (its
  // one-centre terms, the lowered ones with (2p)^1 more), met by the plain bc pair with its
  // derivative shift; those with respect to b and c from the aa pair as it is, met by the bc pair
  // with the shell of b or c raised or lowered (shifted_ket_pairs). Every block reaches order
  // K + 1. Route 1 and the classical pass leave the bc side to the ket-side assembly, once per
  // sub-list; routes 2 to 4 finish both sides batch by batch.

  /// One matrix per role (the second empty in one order).
  using RoleDensities = std::array<ConstMatrixView, 2>;

  /// One side of a derivative batch: a shifted term list, its Hermite block per role and, on
  /// routes 2 to 4, its combined block (which holds no density: the roles share it).
  struct DerivativeSide {
    std::span<const TermTuple> terms;
    std::array<MatrixView, 2> block;
    MatrixView combined{nullptr, 0, 0};
    bool written = false;
  };

  /// The words per entry that a derivative batch of the step takes on the current route.
  BatchWords derivative_batch_words(const BlockPair& pair, int Kd) const {
    const auto D = static_cast<std::size_t>(e_.degree), S = static_cast<std::size_t>(pair.degree);
    const std::size_t K1 = static_cast<std::size_t>(Kd) + 1,
                      H1 = static_cast<std::size_t>(RmTable::components_for(Kd)) + 1;
    const DerivativePairTypes& types = derivative_pair_types[static_cast<std::size_t>(pair.type)];
    const std::size_t TA = one_centre_terms(pair.type).size(),
                      TB = two_centre_terms(in_.bc.category.pair_type).size();
    // The bra sides (raised and lowered aa) meet the plain ket, the ket sides the plain aa terms.
    std::size_t blocks = 0, combined = 0, terms = TA, products = 6, room = 0;
    for (const int type : {types.raise_first, types.lower_first}) {
      if (type == DerivativePairTypes::none) continue;
      const int t = std::abs(type);
      blocks += hermite_1c(t) + cart(t);
      terms = std::max(terms, one_centre_terms(t).size());
      combined += H1 * one_centre_terms(t).size() * TB;
      if (t >= 2) {
        const TransferRoom r = transfer_room(t, PairCentres::one);
        room = std::max(room, static_cast<std::size_t>(r.a_blocks + r.b_blocks));
      }
    }
    for (const ShiftedKetPair& s : in_.bc.shifted_pairs) {
      const int t = s.type.pair_type;
      blocks += hermite_2c(t) + cart(t);
      products = std::max(products, cart(t));
      combined += H1 * TA * two_centre_terms(t).size();
      if (t >= 1) {
        const TransferRoom r = transfer_room(t, PairCentres::two);
        room = std::max(room, static_cast<std::size_t>(r.a_blocks + r.b_blocks));
      }
    }
    if (route_ == 1) combined = 0;
    const auto hA = static_cast<std::size_t>(pair_hermite_1c_count[static_cast<std::size_t>(pair.type)]);
    BatchWords words;
    words
        .per_quartet(roles_ * (blocks + hA) + combined)  // blocks, aa densities, combined blocks
        .per_quartet(D * S * K1 + 2 * S)                 // scaled zero-order values, factor planes
        .per_quartet(std::max(D * K1 * terms, D * S * H1) + D * H1)  // slabs or Hermite values
        .per_quartet(4 + room + 6 * products + 3 + 64);              // moments, transfers, assembly, vectors
    return words;
  }

  /// The derivative blocks of one batch: the bra sides (the raised aa pair, and the lowered one
  /// where it exists) and, on the combined routes, the ket sides of the shifted bc pairs.
  struct DerivativeBlocks {
    int Kd = 0;  // the highest Boys order: the quartet's L + 1
    bool combined_route = false;
    bool has_lowered = false;
    std::span<const TermTuple> plain;      // the aa pair's own terms
    std::vector<TermTuple> lowered_terms;  // the lowered pair's, one power of 2p up (the sides read them)
    std::vector<DerivativeSide> bra_sides;
    std::vector<DerivativeSide> ket_sides;
  };

  DerivativeBlocks derivative_blocks(int X, std::size_t nb) {
    DerivativeBlocks d;
    d.Kd = pair_angular[static_cast<std::size_t>(X)].L() + bc_L_ + 1;
    d.combined_route = route_ != 1;
    d.plain = one_centre_terms(X);
    const DerivativePairTypes& types = derivative_pair_types[static_cast<std::size_t>(X)];
    d.has_lowered = types.lower_first != DerivativePairTypes::none;
    const int raised_type = types.raise_first, lowered_type = d.has_lowered ? std::abs(types.lower_first) : 0;
    const ShiftedTerms lowered = SETPNB(one_centre_terms(lowered_type), {0, 0, 1});
    d.lowered_terms.assign(lowered.terms().begin(), lowered.terms().end());
    const std::size_t TB = two_centre_terms(in_.bc.category.pair_type).size();
    const auto role_blocks = [&](std::size_t columns) {
      std::array<MatrixView, 2> blocks;
      for (std::size_t r = 0; r < roles_; ++r) blocks[r] = arena_.take_matrix(nb, columns);
      return blocks;
    };
    const auto add_bra_side = [&](std::span<const TermTuple> terms, int type) {
      DerivativeSide side{terms, role_blocks(hermite_1c(type))};
      if (d.combined_route) side.combined = zeroed(nb, combined_columns(d.Kd, terms.size(), TB));
      d.bra_sides.push_back(side);
    };
    add_bra_side(one_centre_terms(raised_type), raised_type);
    if (d.has_lowered) add_bra_side(d.lowered_terms, lowered_type);
    if (d.combined_route)
      for (const ShiftedKetPair& s : in_.bc.shifted_pairs)
        d.ket_sides.push_back(
            {d.plain, role_blocks(hermite_2c(s.type.pair_type)),
             zeroed(nb, combined_columns(d.Kd, d.plain.size(), two_centre_terms(s.type.pair_type).size()))});
    return d;
  }

  /// One exact pass of a derivative batch: on route 1 each bra side finished at once and the ket
  /// side gathered into the work areas, role by role from the same slabs; on the combined routes
  /// every side's combined block grown.
  void derivative_pass(int y, const BatchRows& rows, int first_product, DerivativeBlocks& d,
                       const RoleDensities& aa_density) {
    const TrunkArena::Scope pass_scope(arena_);
    const ScaledZero z = scaled_zero(y, rows, first_product, d.Kd);
    const AaProductFactors factors{z.first, z.second};
    if (!d.combined_route) {
      const std::size_t slab_rows =
                            static_cast<std::size_t>(rows.batch) * static_cast<std::size_t>(rows.products),
                        K1 = static_cast<std::size_t>(d.Kd) + 1;
      for (DerivativeSide& side : d.bra_sides) {
        const TrunkArena::Scope slab_scope(arena_);
        const MatrixView slab = arena_.take_matrix(slab_rows, K1 * side.terms.size());
        ZEROMCONTRA(side.terms, factors, rows.products, z.zero, slab);
        for (std::size_t r = 0; r < roles_; ++r)
          BRAFIN(pairing_, side.terms, pmr_bra_[r], in_.lmax, ranges_[r], rows, d.Kd, slab, side.block[r],
                 side.written);
        side.written = true;
      }
      const MatrixView slab = arena_.take_matrix(slab_rows, K1 * d.plain.size());
      ZEROMCONTRA(d.plain, factors, rows.products, z.zero, slab);
      for (std::size_t r = 0; r < roles_; ++r)
        KETINCB(pairing_, d.plain, every_order_, aa_density[r], in_.lmax, rows, d.Kd, slab, increments(r));
      return;
    }
    const std::size_t TB = two_centre_terms(in_.bc.category.pair_type).size();
    const ConstMatrixView plain_q(e_.term_coefficients.data(), e_.rows(), TB);
    for (DerivativeSide& side : d.bra_sides) {
      add_combined_block(route_, {table_, plain_q, rows, z.zero, factors, side.terms, d.Kd}, side.combined,
                         arena_);
      side.written = true;
    }
    for (std::size_t t = 0; t < d.ket_sides.size(); ++t) {
      add_combined_block(route_, {table_, shifted_q(t), rows, z.zero, factors, d.plain, d.Kd},
                         d.ket_sides[t].combined, arena_);
      d.ket_sides[t].written = true;
    }
  }

  /// The combined routes' finish, role by role: each written bra side contracted with the bc
  /// densities, the shifted ket sides with the aa densities and handed on as ket derivatives.
  void finish_combined_derivatives(int first, int count, DerivativeBlocks& d,
                                   const RoleDensities& aa_density) {
    for (std::size_t r = 0; r < roles_; ++r)
      for (DerivativeSide& side : d.bra_sides)
        if (side.written)
          BRAFIN1A(pairing_, side.terms, in_.bc.category.pair_type, d.Kd, side.combined,
                   bc_density(r, first, count), side.block[r], false);
    if (d.ket_sides.empty() || !d.ket_sides.front().written) return;
    for (std::size_t r = 0; r < roles_; ++r) {
      std::vector<MatrixView> blocks;
      for (std::size_t t = 0; t < d.ket_sides.size(); ++t) {
        const ShiftedKetPair& s = in_.bc.shifted_pairs[t];
        KETFIN1A(shifted_pairings_[t], d.plain, s.type.pair_type, d.Kd, d.ket_sides[t].combined,
                 aa_density[r], d.ket_sides[t].block[r], false);
        blocks.push_back(d.ket_sides[t].block[r]);
      }
      ket_derivatives(first, count, blocks, mode_part_, r);
    }
  }

  /// A derivative batch's entries and their aa densities, per role.
  struct DerivativeBatchWork {
    int y = 0, classical = 0, first = 0, count = 0;
    RoleDensities aa_density;
  };

  /// One batch of a step's entries (MKDAABCN): the variant fills the raised and lowered blocks,
  /// then the derivatives with respect to a go to the gradient (those with respect to b and c went
  /// on as the combined routes finished them, or wait for the ket-side assembly).
  void MKDAABCN(int y, int classical, int first, int count) {
    const TrunkArena::Scope scope(arena_);
    ++report_.batches;
    const BlockPair& pair = in_.kind.pairs[static_cast<std::size_t>(y)];
    DerivativeBatchWork b{y, classical, first, count, {}};
    for (std::size_t r = 0; r < roles_; ++r)
      b.aa_density[r] =
          UAADUMP(y, first, count, pair_hermite_1c_count[static_cast<std::size_t>(pair.type)], r);
    DerivativeBlocks d = derivative_blocks(pair.type, static_cast<std::size_t>(count));
    switch (variant(pair, classical)) {
      case NewBuilderVariant::exact:
        AVANTNEWD(b, d);
        break;
      case NewBuilderVariant::mixed:
        GOULASHNEWD(b, d);
        break;
      case NewBuilderVariant::classic:
        CLASSICNEWD(b, d);
        break;
    }
    if (d.bra_sides.front().written)
      for (std::size_t r = 0; r < roles_; ++r)
        aa_derivative(y, first, count, d.bra_sides.front().block[r],
                      d.has_lowered ? d.bra_sides.back().block[r] : MatrixView(nullptr, 0, 0), r);
  }

  /// The exact variant: every bc product with every aa product.
  void AVANTNEWD(const DerivativeBatchWork& b, DerivativeBlocks& d) {
    derivative_block(b, d, 0, e_.degree, 0);
    if (d.combined_route) finish_combined_derivatives(b.first, b.count, d, b.aa_density);
  }
  /// The mixed variant: the near sub-list, the far one (the combined routes carry the near sums
  /// into it and finish once), then the classical part.
  void GOULASHNEWD(const DerivativeBatchWork& b, DerivativeBlocks& d) {
    derivative_block(b, d, e_.far, e_.degree - e_.far, 0);
    derivative_block(b, d, 0, e_.far, b.classical);
    if (d.combined_route) finish_combined_derivatives(b.first, b.count, d, b.aa_density);
    derivative_classical_part(b, d);
  }
  /// The classical variant: the classical part alone.
  void CLASSICNEWD(const DerivativeBatchWork& b, DerivativeBlocks& d) { derivative_classical_part(b, d); }

  void derivative_block(const DerivativeBatchWork& b, DerivativeBlocks& d, int first_slot, int slots,
                        int first_product) {
    if (slots <= 0 || first_product >= in_.kind.pairs[static_cast<std::size_t>(b.y)].degree) return;
    derivative_pass(b.y, {e_.N, b.first, b.count, first_slot, slots}, first_product, d, b.aa_density);
  }

  /// The far slots with the step's classical aa products, through their moments: the raised and
  /// lowered bra blocks (BRAFINCLD) and the classical ket increment (BETAK).
  void derivative_classical_part(const DerivativeBatchWork& b, DerivativeBlocks& d) {
    if (b.classical == 0 || e_.far == 0) return;
    const BlockPair& pair = in_.kind.pairs[static_cast<std::size_t>(b.y)];
    const MatrixView moments = classical_moments(pair, b.classical, static_cast<std::size_t>(b.count));
    const BatchRows rows{e_.N, b.first, b.count, 0, e_.far};
    for (DerivativeSide& side : d.bra_sides) {
      check_moment_powers(side.terms);
      for (std::size_t r = 0; r < roles_; ++r)
        BRAFINCLD(pairing_, side.terms, moments, classic_bra_[r], rows, side.block[r], side.written);
      side.written = true;
    }
    for (std::size_t r = 0; r < roles_; ++r)
      BETAK(pairing_, d.plain, moments, b.aa_density[r], rows, classic_work_[r]);
    ket_word_ = true;
  }

  static void check_moment_powers(std::span<const TermTuple> terms) {
    for (const TermTuple& t : terms)
      if (t.k > 3) fatal(" the aabc multipole form needs a weight-sum power above 3 in a derivative");
  }

  MatrixView zeroed(std::size_t rows, std::size_t columns) {
    const MatrixView m = arena_.take_matrix(rows, columns);
    for (std::size_t c = 0; c < columns; ++c) std::ranges::fill(m.column(c), 0.0);
    return m;
  }
  static std::size_t hermite_1c(int type) {
    return static_cast<std::size_t>(pair_hermite_1c_count[static_cast<std::size_t>(type)]);
  }
  static std::size_t hermite_2c(int type) {
    return static_cast<std::size_t>(pair_hermite_2c_count[static_cast<std::size_t>(type)]);
  }
  static std::size_t cart(int type) {
    return static_cast<std::size_t>(pair_cart_count[static_cast<std::size_t>(type)]);
  }
  ConstMatrixView shifted_q(std::size_t t) const {
    const std::vector<double>& q = e_.shifted_coefficients[t];
    return {q.data(), e_.rows(), q.size() / std::max<std::size_t>(e_.rows(), 1)};
  }

  /// Cartesian products of a pair's Hermite block (nb, its Hermite count) into out's columns from
  /// `column` on: one-centre pairs below pp and the two-centre ss are their own products.
  void to_cartesian(int type, PairCentres centres, ConstMatrixView hermite, ConstMatrixView vectors,
                    MatrixView out, std::size_t column) {
    const std::size_t nb = hermite.rows(), products = cart(type);
    const bool plain = centres == PairCentres::one ? type <= 1 : type == 0;
    if (plain) {
      for (std::size_t c = 0; c < products; ++c)
        std::ranges::copy(hermite.column(c), out.column(column + c).begin());
      return;
    }
    const TrunkArena::Scope scope(arena_);
    const TransferRoom room = transfer_room(type, centres);
    const MatrixView a = arena_.take_matrix(
        nb, std::max<std::size_t>(static_cast<std::size_t>(room.a_blocks), hermite.columns()));
    for (std::size_t c = 0; c < hermite.columns(); ++c)
      std::ranges::copy(hermite.column(c), a.column(c).begin());
    const MatrixView b =
        arena_.take_matrix(nb, std::max<std::size_t>(static_cast<std::size_t>(room.b_blocks), products));
    TRNSFM(a, b, type, centres, vectors);
    for (std::size_t c = 0; c < products; ++c) std::ranges::copy(b.column(c), out.column(column + c).begin());
  }

  /// The derivatives with respect to a of role r: the raised and lowered blocks in Cartesian form,
  /// assembled, into the gradient at atom a.
  void aa_derivative(int y, int first, int count, ConstMatrixView raised, ConstMatrixView lowered,
                     std::size_t r) {
    const TrunkArena::Scope scope(arena_);
    const BlockPair& pair = in_.kind.pairs[static_cast<std::size_t>(y)];
    const int X = pair.type;
    const DerivativePairTypes& types = derivative_pair_types[static_cast<std::size_t>(X)];
    const auto nb = static_cast<std::size_t>(count);
    const std::size_t up = cart(types.raise_first);
    const std::size_t down = lowered.data() == nullptr ? 0 : cart(std::abs(types.lower_first));
    const MatrixView products = arena_.take_matrix(nb, up + down);
    to_cartesian(types.raise_first, PairCentres::one, raised, {}, products, 0);
    if (down > 0) to_cartesian(std::abs(types.lower_first), PairCentres::one, lowered, {}, products, up);
    MatrixView derivative = products;
    if (X > 0) {
      derivative = arena_.take_matrix(nb, 3 * cart(X));
      DASSEM(products, derivative, X, PairDerivative::one_atom(), in_.norms);
    }
    std::vector<std::int32_t> first_a(nb), second_a(nb);
    for (std::size_t j = 0; j < nb; ++j) {
      const std::size_t position = kind_position_[static_cast<std::size_t>(first) + j];
      first_a[j] = in_.kind.atom_pair_first_function[position][static_cast<std::size_t>(y)][0];
      second_a[j] = in_.kind.atom_pair_first_function[position][static_cast<std::size_t>(y)][1];
    }
    consumer_.gradient({count, X, 1, first_a, second_a,
                        std::span<const double>(derivative.data(), nb * 3 * cart(X)), r == 1},
                       part_);
  }

  /// The derivatives with respect to b and c from role r's shifted ket blocks (in shifted_pairs
  /// order), into the gradient at the atoms of b and c.
  void ket_derivatives(int first, int count, std::span<const MatrixView> blocks, int part, std::size_t r) {
    const TrunkArena::Scope scope(arena_);
    const int P2 = in_.bc.category.pair_type;
    const auto nb = static_cast<std::size_t>(count), N = static_cast<std::size_t>(e_.N);
    const MatrixView vectors = arena_.take_matrix(nb, 3);
    const std::span<const std::int32_t> first_b(e_.first_b.data() + first, nb),
        first_c(e_.first_c.data() + first, nb);
    for (int centre = 0; centre < 2; ++centre) {
      const TrunkArena::Scope centre_scope(arena_);
      std::size_t columns = 0;
      std::array<std::size_t, 2> which{};  // raised, lowered positions in shifted_pairs
      int found = 0;
      for (std::size_t t = 0; t < in_.bc.shifted_pairs.size(); ++t)
        if (in_.bc.shifted_pairs[t].centre == centre) {
          which[static_cast<std::size_t>(found++)] = t;
          columns += cart(in_.bc.shifted_pairs[t].type.pair_type);
        }
      const MatrixView products = arena_.take_matrix(nb, columns);
      std::size_t column = 0;
      for (int f = 0; f < found; ++f) {
        const ShiftedKetPair& s = in_.bc.shifted_pairs[which[static_cast<std::size_t>(f)]];
        // The pair vector runs from the stored pair's first shell to its second.
        const double sign = s.type.reversed ? -1.0 : 1.0;
        for (std::size_t x = 0; x < 3; ++x)
          for (std::size_t j = 0; j < nb; ++j)
            vectors(j, x) = sign * e_.bc_vector[static_cast<std::size_t>(first) + j + N * x];
        to_cartesian(s.type.pair_type, PairCentres::two, blocks[which[static_cast<std::size_t>(f)]], vectors,
                     products, column);
        column += cart(s.type.pair_type);
      }
      MatrixView derivative = products;
      if (found == 2) {
        derivative = arena_.take_matrix(nb, 3 * cart(P2));
        DASSEM(products, derivative, P2,
               centre == 0 ? PairDerivative::first_atom() : PairDerivative::second_atom(), in_.norms);
      }
      consumer_.gradient({count, P2, centre + 1, first_b, first_c,
                          std::span<const double>(derivative.data(), nb * 3 * cart(P2)), r == 1},
                         part);
    }
  }

  /// The entries that one batch of the ket-side assembly takes: its plan (GTOFKETD), never longer
  /// than its own areas hold (per entry the shifted blocks, the far reduction, the transfers and
  /// the derivative integrals).
  int ket_assembly_batch() const {
    std::size_t blocks = 0, terms = 1, products = 6, room = 0;
    for (const ShiftedKetPair& s : in_.bc.shifted_pairs) {
      const int type = s.type.pair_type;
      blocks += hermite_2c(type);
      terms = std::max(terms, two_centre_terms(type).size());
      products = std::max(products, cart(type));
      if (type > 0) {
        const TransferRoom r = transfer_room(type, PairCentres::two);
        room = std::max(room, static_cast<std::size_t>(r.a_blocks + r.b_blocks));
      }
    }
    const std::size_t words =
        roles_ * blocks + terms * (static_cast<std::size_t>(H_) + 1) + 5 * products + room + 7;
    const auto fill = static_cast<std::int64_t>(arena_.used()),
               size = static_cast<std::int64_t>(arena_.capacity());
    return fitting_batch_length(GTOFKETD(in_.bc.category.pair_type, in_.lmax, fill, size),
                                static_cast<std::int64_t>(words), fill, size);
  }

  /// The bc side of route 1 and the classical pass (MKAABCKD): batch by batch, the shifted ket
  /// blocks of the entries from the increments that every aa pair of the kind left, then their
  /// derivatives with respect to b and c into the gradient.
  void MKAABCKD() {
    const int length = ket_assembly_batch();
    for (int first = 0; first < e_.N; first += length) {
      const TrunkArena::Scope scope(arena_);
      const int count = std::min(length, e_.N - first);
      const RoleKetBlocks blocks = KETASSEMD(first, count);
      for (std::size_t r = 0; r < roles_; ++r) ket_derivatives(first, count, blocks[r], mode_part_, r);
    }
  }

  /// Per role, the shifted ket blocks of one batch (nb, hB of the shifted type), in shifted_pairs
  /// order: the exact part written first, the classical part added (or written when there is no
  /// exact part).
  using RoleKetBlocks = std::array<std::vector<MatrixView>, 2>;
  RoleKetBlocks KETASSEMD(int first, int count) {
    const auto nb = static_cast<std::size_t>(count);
    RoleKetBlocks blocks;
    for (std::size_t r = 0; r < roles_; ++r)
      for (const ShiftedKetPair& shifted : in_.bc.shifted_pairs)
        blocks[r].push_back(arena_.take_matrix(nb, hermite_2c(shifted.type.pair_type)));
    if (ket_flag_)
      for (std::size_t r = 0; r < roles_; ++r) KETFINDER(first, count, blocks[r], r);
    if (ket_word_)
      for (std::size_t t = 0; t < in_.bc.shifted_pairs.size(); ++t)
        KETFINCLD(t, first, count, blocks, ket_flag_);
    return blocks;
  }

  /// The exact part of every shifted ket block: the route-1 increments through the (r, m) table
  /// with each shifted pair's term coefficients, the orders of the raised aa types passed over.
  /// The blocks share their Hermite components' sums (KETFIN over several kets); role r's
  /// increments.
  void KETFINDER(int first, int count, std::span<const MatrixView> blocks, std::size_t r) const {
    std::vector<KetFinish> kets;
    for (std::size_t t = 0; t < blocks.size(); ++t)
      kets.push_back({shifted_pairings_[t], in_.bc.shifted_pairs[t].type.pair_type, shifted_q(t), blocks[t]});
    KETFIN(kets, table_, work_[r], {e_.N, first, count, 0, e_.degree}, false, derivative_marks_);
  }

  /// The classical part of shifted ket block t of every role: the far products reduced with the
  /// shifted term coefficients (MKDELRQ, once), met by each role's classical increments; added
  /// when `add`.
  void KETFINCLD(std::size_t t, int first, int count, const RoleKetBlocks& blocks, bool add) {
    const TrunkArena::Scope reduction(arena_);
    const ConstMatrixView q = shifted_q(t);
    const BatchRows far_rows{e_.N, first, count, 0, e_.far};
    const MatrixView reduced =
        arena_.take_matrix(static_cast<std::size_t>(count), (static_cast<std::size_t>(H_) + 1) * q.columns());
    MKDELRQ(far_r_, q, far_rows, e_.far, reduced,
            classical_ket_columns(shifted_pairings_[t], in_.bc.shifted_pairs[t].type.pair_type,
                                  far_r_.columns(), derivative_marks_));
    for (std::size_t r = 0; r < roles_; ++r)
      KETFINCL(shifted_pairings_[t], in_.bc.shifted_pairs[t].type.pair_type, reduced, classic_work_[r],
               far_rows, blocks[r][t], add, derivative_marks_);
  }

  const PerAtomInput& in_;
  TrunkArena& arena_;
  const CoulombConsumer& consumer_;
  EntryData e_;
  const ComponentPairing& pairing_;
  const std::vector<ComponentPairing>& shifted_pairings_;  // derivatives: per shifted bc pair
  int bc_L_ = 0, H_ = 0, mode_part_ = 0, route_ = 1, part_ = 0;
  std::size_t NA_ = 0, orders_ = 0;
  RmTable table_;
  std::vector<std::int32_t> markers_;
  std::vector<std::vector<int>> near_;
  std::vector<int> zero_rows_;              // the cell's row of every sorted position
  std::vector<std::size_t> kind_position_;  // the atom's place among the kind's atoms, likewise
  std::size_t roles_ = 1;                   // the matrices' roles contracted: 1, or 2 with both orders
  // Per role: pmr_bra with its order ranges, the route-1 and classical increments, classic_bra.
  std::array<MatrixView, 2> pmr_bra_, work_, classic_work_, classic_bra_;
  std::array<std::vector<OrderRange>, 2> ranges_;
  MatrixView far_r_{nullptr, 0, 0};
  std::vector<int> derivative_marks_;  // 1 at the kind's orders of raised aa types only
  const std::vector<int> every_order_ = std::vector<int>(15, 1);
  std::vector<double> factor_scratch_;  // scaled_zero's pair factors of a batch's rows
  bool ket_flag_ = false, ket_word_ = false;
  PerAtomReport report_;
};

}  // namespace

KindKetPairings kind_ket_pairings(const KindPairs& kind, const BcCategoryData& bc) {
  KindKetPairings pairings{{kind.hermite_degrees.degrees, bc.category.pair_type}, {}};
  for (const ShiftedKetPair& shifted : bc.shifted_pairs)
    pairings.shifted.emplace_back(kind.hermite_degrees.degrees, shifted.type.pair_type);
  return pairings;
}

PerAtomReport PROCABCN(const PerAtomInput& input, TrunkArena& arena, const CoulombConsumer& consumer) {
  PerAtomStep step(input, arena, consumer);
  return step.run();
}

}  // namespace torvex
