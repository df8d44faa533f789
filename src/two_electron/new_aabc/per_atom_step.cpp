#include "two_electron/new_aabc/per_atom_step.hpp"

#include <algorithm>
#include <numeric>

#include "runtime/fatal.hpp"
#include "runtime/output.hpp"
#include "two_electron/new_aabc/bra_steps.hpp"
#include "two_electron/new_aabc/hermite_routes.hpp"
#include "two_electron/new_aabc/ket_steps.hpp"
#include "two_electron/new_aabc/pmr_contraction.hpp"
#include "two_electron/new_aabc/rm_tables.hpp"
#include "two_electron/tables/integral_tables.hpp"
#include "two_electron/transfer/transfer_dispatch.hpp"

namespace torvex {

void AABCFOKW2(const CoulombBatch& batch, int part, bool fully_analytic, MatrixView coulomb,
               int column_offset) {
  if (batch.rows > max_bc_batch) fatal(" batch larger than mxbtaabc: ", batch.rows);
  if (!fully_analytic && part <= 1) return;
  const auto [la, lb] = pair_angular[static_cast<std::size_t>(batch.pair_type)];
  const int c1 = cartesian_count(la), c2 = cartesian_count(lb);
  for (int o = 0; o < c1; ++o)
    for (int q = 0; q < c2; ++q)
      for (int j = 0; j < batch.rows; ++j)
        coulomb(
            static_cast<std::size_t>(batch.first_row[static_cast<std::size_t>(j)] + o),
            static_cast<std::size_t>(batch.first_column[static_cast<std::size_t>(j)] + q - column_offset)) +=
            batch.values(static_cast<std::size_t>(j), static_cast<std::size_t>(o * c2 + q));
}

namespace {

/// The sub-list's per-entry data in the order of the steps (GENDATN, GENCLDATN): rows (entry,
/// slot) with the entry fastest, the far slots first.
struct EntryData {
  int N = 0, degree = 0, far = 0;
  std::vector<int> entry;  // sub-list entry at each sorted position
  std::vector<int> atom, first_b, first_c;
  std::vector<double> pa, ubc, scaled_density, term_coefficients, bc_vector, distance;
  std::vector<double> bc_density;                             // (N, W)
  std::vector<double> half_inverse, alpha, beta, pa_squared;  // per row
  std::size_t rows() const { return static_cast<std::size_t>(N) * static_cast<std::size_t>(degree); }
};

EntryData gather_entries(const PerAtomInput& in) {
  EntryData e;
  e.N = static_cast<int>(in.sub.entries.size());
  e.degree = in.pairs.degree;
  e.far = in.cell.far;
  e.entry.resize(static_cast<std::size_t>(e.N));
  std::iota(e.entry.begin(), e.entry.end(), 0);
  if (e.far > 0)
    std::ranges::stable_sort(e.entry, {},
                             [&](int s) { return in.sub.entries[static_cast<std::size_t>(s)].nearest_far; });
  const std::size_t rows = e.rows(), count = in.bc.category.entries.size();
  const std::size_t W = in.bc.scaled_density.columns(), TB = in.bc.term_coefficients.columns();
  e.pa.resize(3 * rows), e.ubc.resize(rows), e.scaled_density.resize(rows * W),
      e.term_coefficients.resize(rows * TB);
  e.bc_vector.resize(3 * static_cast<std::size_t>(e.N)), e.distance.resize(static_cast<std::size_t>(e.N));
  e.bc_density.resize(static_cast<std::size_t>(e.N) * W);
  e.half_inverse.resize(rows), e.alpha.resize(rows), e.beta.resize(rows), e.pa_squared.resize(rows);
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
    for (std::size_t c = 0; c < W; ++c)
      e.bc_density[static_cast<std::size_t>(i) + static_cast<std::size_t>(e.N) * c] =
          in.bc.density(static_cast<std::size_t>(s.category_position), c);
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
      for (std::size_t c = 0; c < W; ++c) e.scaled_density[row + rows * c] = in.bc.scaled_density(source, c);
      for (std::size_t b = 0; b < TB; ++b)
        e.term_coefficients[row + rows * b] = in.bc.term_coefficients(source, b);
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
        pairing_(in.kind.hermite_degrees.degrees, in.bc.category.pair_type) {}

  PerAtomReport run() {
    const int type = in_.bc.category.pair_type;
    bc_L_ = pair_angular[static_cast<std::size_t>(type)].L();
    NA_ = static_cast<std::size_t>(pairing_.bra_count());
    orders_ = static_cast<std::size_t>(in_.lmax) + 1;
    const std::size_t rows = e_.rows();
    const TrunkArena::Scope scope(arena_);

    // The sub-list's areas: the (r, m) table, pmr_bra and the increments, the classical side.
    H_ = RmTable::components_for(in_.lmax);
    const auto slots = static_cast<std::size_t>(std::max(1, RmTable::slots_for(in_.lmax)));
    const std::size_t N = static_cast<std::size_t>(e_.N), far_rows = N * static_cast<std::size_t>(e_.far);
    const std::size_t layout = rows * static_cast<std::size_t>(H_) * slots + 2 * rows * orders_ * NA_ +
                               N * NA_ + far_rows * (orders_ + static_cast<std::size_t>(H_) + 1) + N * NA_;
    if (layout > arena_.available()) {
      out().list(" Too much memory asked for in procabc");
      fatal(" Want x trunk is y ", static_cast<std::int64_t>(arena_.used() + layout), " ",
            static_cast<std::int64_t>(arena_.capacity()));
    }

    // The (r, m) tables of the sub-list's own P - A (never another cell's).
    table_ = {static_cast<int>(rows),
              in_.lmax,
              RmTable::slots_for(in_.lmax),
              arena_.take(rows * static_cast<std::size_t>(H_) * slots),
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
    pmr_bra_ = arena_.take_matrix(rows, orders_ * NA_);
    ranges_.assign(NA_, {});
    const std::vector<int> every_order(15, 1);
    const std::size_t first_row = far_rows_read ? 0 : far_rows;
    PMRBYUQK(pairing_, every_order, table_,
             ConstMatrixView(e_.scaled_density.data(), rows, in_.bc.scaled_density.columns()), first_row,
             rows - first_row, {pmr_bra_, ranges_});

    // The classical side of the far products.
    if (e_.far > 0) classical_projection();
    work_ = arena_.take_matrix(rows, orders_ * NA_);
    for (std::size_t c = 0; c < work_.columns(); ++c) std::ranges::fill(work_.column(c), 0.0);
    classic_work_ = arena_.take_matrix(static_cast<std::size_t>(e_.N), NA_);
    for (std::size_t c = 0; c < NA_; ++c) std::ranges::fill(classic_work_.column(c), 0.0);

    // Type limit and parts: in modes 2 and 3 a hydrogen atom a takes ss aa pairs only, others up
    // to pp; mode 3 builds the exchange part of the rest.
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

    // The bc side, once for the sub-list, whenever any pair left increments (whichever the last one).
    if (ket_flag_ || ket_word_) finish_ket();
    report_.ket_finished = ket_flag_ || ket_word_;
    report_.far_products = e_.far;
    return report_;
  }

 private:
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
    classic_bra_ = arena_.take_matrix(N, NA_);
    CLASPROJ(pairing_, far_r_,
             ConstMatrixView(e_.scaled_density.data(), e_.rows(), in_.bc.scaled_density.columns()), e_.N,
             classic_bra_);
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
    const int S = pair.degree, K = pair_angular[static_cast<std::size_t>(pair.type)].L() + bc_L_;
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
                           false};
    route_ = in_.chooser(sizes, route_);
    if (classical > 0) ++report_.classical_steps;
    if (part != 2 && consumer_.exchange) exchange_step(y, classical, first, count, part);
    if (!in_.fully_analytic && part <= 1) return;
    report_.routes.push_back(route_);
    part_ = part;

    // The step's entries in batches that the free trunk holds.
    const int length = plan_batch_length(batch_words(pair, K), arena_.available(), " Need to much in gtof5");
    for (int start = 0; start < count; start += length)
      batch(y, classical, first + start, std::min(length, count - start));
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

  void batch(int y, int classical, int first, int count) {
    const TrunkArena::Scope scope(arena_);
    ++report_.batches;
    const BlockPair& pair = in_.kind.pairs[static_cast<std::size_t>(y)];
    const int S = pair.degree, K = pair_angular[static_cast<std::size_t>(pair.type)].L() + bc_L_;
    const int hA = pair_hermite_1c_count[static_cast<std::size_t>(pair.type)];
    const int near = e_.degree - e_.far;
    const auto nb = static_cast<std::size_t>(count);
    const std::span<const TermTuple> bra_terms = one_centre_terms(pair.type);
    const MatrixView bra = arena_.take_matrix(nb, static_cast<std::size_t>(hA));
    const MatrixView aa_density = gather_aa_density(y, first, count, hA);
    // The passes: with no classical aa product every slot meets every product exactly; otherwise
    // the near slots do, the far slots meet the products past the classical ones exactly and the
    // classical ones through their moments.
    // Routes 2 to 4 gather both exact passes in one combined block and finish once.
    bool written = false, combined_written = false;
    const std::size_t TB = two_centre_terms(in_.bc.category.pair_type).size();
    const MatrixView combined = route_ == 1
                                    ? MatrixView(nullptr, 0, 0)
                                    : arena_.take_matrix(nb, combined_columns(K, bra_terms.size(), TB));
    for (std::size_t c = 0; c < combined.columns(); ++c) std::ranges::fill(combined.column(c), 0.0);
    const auto pass = [&](int first_slot, int slots, int first_product) {
      if (slots <= 0 || first_product >= S) return;
      const BatchRows rows{e_.N, first, count, first_slot, slots};
      if (route_ == 1) {
        exact_pass(y, rows, first_product, K, bra, aa_density, written);
        written = true;
        return;
      }
      const TrunkArena::Scope pass_scope(arena_);
      const ScaledZero z = scaled_zero(y, rows, first_product, K);
      add_combined_block(route_,
                         {table_,
                          ConstMatrixView(e_.term_coefficients.data(), e_.rows(), TB),
                          rows,
                          z.zero,
                          {z.first, z.second},
                          bra_terms,
                          K},
                         combined, arena_);
      combined_written = true;
    };
    if (classical == 0) {
      pass(0, e_.degree, 0);
    } else {
      pass(e_.far, near, 0);
      pass(0, e_.far, classical);
    }
    if (combined_written) {
      const auto W = static_cast<std::size_t>(pairing_.ket_count());
      const ConstMatrixView density(e_.bc_density.data() + first, nb, W, static_cast<std::size_t>(e_.N));
      BRAFIN1A(pairing_, bra_terms, in_.bc.category.pair_type, K, combined, density, bra, false);
      written = true;
      const MatrixView ket = arena_.take_matrix(nb, W);
      KETFIN1A(pairing_, bra_terms, in_.bc.category.pair_type, K, combined, aa_density, ket, false);
      hand_on_ket(first, count, ket, mode_part_);
    }
    // The classical pass: the far slots with the step's classical aa products, through their moments.
    if (classical > 0 && e_.far > 0) {
      const MatrixView moments = arena_.take_matrix(nb, 4);
      for (std::size_t p = 0; p < 4; ++p) {
        const double value =
            in_.kind.weight_sums(pair, static_cast<int>(p))[static_cast<std::size_t>(S - classical)];
        std::ranges::fill(moments.column(p), value);
      }
      BRAFINCL(pairing_, bra_terms, moments, classic_bra_, aa_density, {e_.N, first, count, 0, e_.far}, bra,
               classic_work_, written);
      written = true;
      ket_word_ = true;
    }
    if (!written) return;
    hand_on_bra(y, first, count, bra, part_);
  }

  /// The exchange part of a step (MKAABCKO): the step's quartets in full by the classic transfer,
  /// handed to the exchange consumer. The old path's builder does exactly this for its items, so the
  /// step's entries are handed to it as items: far products first, the first `classical` aa products
  /// in the multipole form against them.
  void exchange_step(int y, int classical, int first, int count, int part) {
    const BlockPair& pair = in_.kind.pairs[static_cast<std::size_t>(y)];
    const auto M = static_cast<std::size_t>(count), N = static_cast<std::size_t>(e_.N);
    const auto q = static_cast<std::size_t>(e_.degree), kcl = static_cast<std::size_t>(e_.far), nn = q - kcl;
    const int L = pair_angular[static_cast<std::size_t>(pair.type)].L() + bc_L_;
    const std::size_t U = static_cast<std::size_t>(RmTable::components_for(L));
    std::vector<std::int32_t> bra_atom(M), ket_first(2 * M);
    std::vector<double> vector(3 * M), far(M * kcl * 3), near_offsets(M * nn * 3), distance(M * q),
        weight(M * q), half(M * q), factors(2 * M * q), far_zero(M * kcl),
        far_r(M * kcl * std::max<std::size_t>(U, 1));
    for (std::size_t i = 0; i < M; ++i) {
      const std::size_t e = static_cast<std::size_t>(first) + i;
      bra_atom[i] =
          static_cast<std::int32_t>(std::ranges::find(kind_atoms(), e_.atom[e]) - kind_atoms().begin());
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
    MKAABC(group, items, {in_.kind, pair}, in_.boys, arena_.take(arena_.available()), consumer_.exchange);
  }

  MatrixView gather_aa_density(int y, int first, int count, int hA) {
    const MatrixView rho = arena_.take_matrix(static_cast<std::size_t>(count), static_cast<std::size_t>(hA));
    for (int j = 0; j < count; ++j) {
      const int atom = e_.atom[static_cast<std::size_t>(first + j)];
      const auto position =
          static_cast<std::size_t>(std::ranges::find(kind_atoms(), atom) - kind_atoms().begin());
      const int offset = in_.kind.atom_pair_hermite_offset[position][static_cast<std::size_t>(y)];
      for (int c = 0; c < hA; ++c)
        rho(static_cast<std::size_t>(j), static_cast<std::size_t>(c)) =
            in_.aa_densities[static_cast<std::size_t>(offset + c)];
    }
    return rho;
  }
  std::span<const int> kind_atoms() const { return in_.kind_atoms; }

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
    for (std::size_t s = 0; s < Sn; ++s) {
      const std::size_t product = static_cast<std::size_t>(first_product) + s;
      const auto [g, item] = in_.groups.product_item[static_cast<std::size_t>(y)][product];
      for (std::size_t u = 0; u < K1; ++u)
        for (std::size_t d = 0; d < Dn; ++d)
          for (std::size_t j = 0; j < nb; ++j) {
            const std::size_t sorted = static_cast<std::size_t>(rows.first_entry) + j;
            const int cell_index = in_.sub.entries[static_cast<std::size_t>(e_.entry[sorted])].cell_index;
            const int slot = rows.first_product + static_cast<int>(d);
            zero(j + nb * d, s + Sn * u) =
                weight[product] * e_.ubc[rows.row(static_cast<int>(j), static_cast<int>(d))] *
                in_.zero.value(g, in_.zero.row_of_entry[static_cast<std::size_t>(cell_index)], slot, item,
                               static_cast<int>(u));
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
    BRAFIN(pairing_, bra_terms, pmr_bra_, in_.lmax, ranges_, rows, K, slab, bra, add);
    const std::vector<int> every_order(15, 1);
    KETINCB(pairing_, bra_terms, every_order, aa_density, in_.lmax, rows, K, slab, work_);
    ket_flag_ = true;
  }

  void hand_on_bra(int y, int first, int count, MatrixView bra, int part) {
    const BlockPair& pair = in_.kind.pairs[static_cast<std::size_t>(y)];
    const auto nb = static_cast<std::size_t>(count);
    std::vector<int> rows_first(nb), columns_first(nb);
    for (std::size_t j = 0; j < nb; ++j) {
      const int atom = e_.atom[static_cast<std::size_t>(first) + j];
      const auto position =
          static_cast<std::size_t>(std::ranges::find(kind_atoms(), atom) - kind_atoms().begin());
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

  void finish_ket() {
    const int type = in_.bc.category.pair_type;
    const auto N = static_cast<std::size_t>(e_.N), W = static_cast<std::size_t>(pairing_.ket_count());
    const std::size_t TB = in_.bc.term_coefficients.columns();
    const ConstMatrixView q(e_.term_coefficients.data(), e_.rows(), TB);
    const TransferRoom room = type >= 1 ? transfer_room(type, PairCentres::two) : TransferRoom{1, 1};
    const MatrixView ket =
        arena_.take_matrix(N, std::max<std::size_t>(W, static_cast<std::size_t>(room.a_blocks)));
    bool written = false;
    if (ket_flag_) {
      KETFIN(pairing_, type, table_, q, work_, {e_.N, 0, e_.N, 0, e_.degree}, ket, false);
      written = true;
    }
    if (ket_word_) {
      const MatrixView reduced = arena_.take_matrix(N, (static_cast<std::size_t>(H_) + 1) * TB);
      MKDELRQ(far_r_, q, {e_.N, 0, e_.N, 0, e_.far}, e_.far, reduced);
      KETFINCL(pairing_, type, reduced, classic_work_, {e_.N, 0, e_.N, 0, e_.far}, ket, written);
    }
    const int products = pair_cart_count[static_cast<std::size_t>(type)];
    std::vector<int> rows_first(e_.first_b), columns_first(e_.first_c);
    if (type == 0) {
      consumer_.ket({e_.N, type, rows_first, columns_first, ket.block(0, 0, N, 1)}, mode_part_);
      return;
    }
    const MatrixView b = arena_.take_matrix(N, static_cast<std::size_t>(std::max(room.b_blocks, products)));
    TRNSFM(ket, b, type, PairCentres::two, ConstMatrixView(e_.bc_vector.data(), N, 3));
    consumer_.ket(
        {e_.N, type, rows_first, columns_first, b.block(0, 0, N, static_cast<std::size_t>(products))},
        mode_part_);
  }

  const PerAtomInput& in_;
  TrunkArena& arena_;
  const CoulombConsumer& consumer_;
  EntryData e_;
  ComponentPairing pairing_;
  int bc_L_ = 0, H_ = 0, mode_part_ = 0, route_ = 1, part_ = 0;
  std::size_t NA_ = 0, orders_ = 0;
  RmTable table_;
  std::vector<std::int32_t> markers_;
  std::vector<std::vector<int>> near_;
  MatrixView pmr_bra_{nullptr, 0, 0}, work_{nullptr, 0, 0}, classic_work_{nullptr, 0, 0};
  MatrixView far_r_{nullptr, 0, 0}, classic_bra_{nullptr, 0, 0};
  std::vector<OrderRange> ranges_;
  bool ket_flag_ = false, ket_word_ = false;
  PerAtomReport report_;
};

}  // namespace

PerAtomReport PROCABCN(const PerAtomInput& input, TrunkArena& arena, const CoulombConsumer& consumer) {
  PerAtomStep step(input, arena, consumer);
  return step.run();
}

}  // namespace torvex
