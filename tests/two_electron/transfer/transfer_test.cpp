#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "support/expect_fatal.hpp"
#include "support/output_capture.hpp"
#include "two_electron/tables/integral_tables.hpp"
#include "two_electron/transfer/raise_plan.hpp"
#include "two_electron/transfer/sparse_maps.hpp"
#include "two_electron/transfer/step_tables.hpp"
#include "two_electron/transfer/transfer_dispatch.hpp"
#include "two_electron/transfer/two_centre_transfer.hpp"

namespace torvex {
namespace {

// Random blocks of `rows` rows.
std::vector<double> random_blocks(std::size_t rows, int blocks, unsigned seed, double scale = 1.0) {
  std::mt19937 engine(seed);
  std::uniform_real_distribution<double> value(-scale, scale);
  std::vector<double> data(rows * static_cast<std::size_t>(blocks));
  for (double& x : data) x = value(engine);
  return data;
}

CartesianPowers step(CartesianPowers p, int d, int by) {
  (d == 0 ? p.x : d == 1 ? p.y : p.z) += by;
  return p;
}

// The independent form of the transfer: the partial products [c, e | T; r, s, k] of one row by the
// raise rule, raising the second shell first and always along its first non-zero direction (the
// kernels expand the closed form instead). [0, 0 | T; r, s, k] is an input block.
struct RaiseReference {
  std::span<const TermTuple> terms;  // the groups of the input, in order
  const double* input;               // one row: block j at input[j * stride]
  std::size_t stride;
  double v[3];

  double block(CartesianPowers T, int r, int s, int k) const {
    int first = 0;
    for (const TermTuple& term : terms) {
      if (term == TermTuple{T.degree(), s, r, k}) return input[(first + standard_position(T)) * stride];
      first += hermite_component_count(term.t);
    }
    ADD_FAILURE() << "group (" << T.degree() << ", " << s << ", " << r << ", " << k
                  << ") is not in the input";
    return 0;
  }

  double value(CartesianPowers c, CartesianPowers e, CartesianPowers T, int r, int s, int k) const {
    const bool second = e.degree() > 0;
    if (!second && c.degree() == 0) return block(T, r, s, k);
    const CartesianPowers raised = second ? e : c;
    const int d = raised.x > 0 ? 0 : raised.y > 0 ? 1 : 2;
    const CartesianPowers lower = step(raised, d, -1);
    const CartesianPowers c1 = second ? c : lower, e1 = second ? lower : e;
    double sum = value(c1, e1, step(T, d, 1), r, s, k);
    if (T[d] > 0) sum += T[d] * value(c1, e1, step(T, d, -1), r, s, k + 1);
    if (v[d] != 0.0)
      sum += second ? -v[d] * value(c1, e1, T, r, s + 1, k) : v[d] * value(c1, e1, T, r + 1, s, k);
    return sum;
  }
};

double ratio_product(int la, int ia, int lb, int ib) {
  return integral_tables.cart_norm_ratio(ia, la) * integral_tables.cart_norm_ratio(ib, lb);
}

// Every product of every pair type through TRNSFM against the raise rule, on both sides of the
// centre count, for a few rows of random input and pair vector.
TEST(Trnsfm, EveryTypeAgainstTheRaiseRule) {
  constexpr std::size_t rows = 3;
  for (int type = 1; type < pair_type_count; ++type)
    for (PairCentres centres : {PairCentres::one, PairCentres::two}) {
      if (type == 1 && centres == PairCentres::one) continue;
      const auto [la, lb] = pair_angular[type];
      const TransferRoom room = transfer_room(type, centres);
      std::vector<double> a = random_blocks(rows, room.a_blocks, 11u + static_cast<unsigned>(type));
      const std::vector<double> input = a;
      std::vector<double> b = random_blocks(rows, room.b_blocks, 99u);  // garbage that must not matter
      const std::vector<double> v = random_blocks(rows, 3, 7u + static_cast<unsigned>(type), 1.5);
      TRNSFM(MatrixView(a.data(), rows, static_cast<std::size_t>(room.a_blocks)),
             MatrixView(b.data(), rows, static_cast<std::size_t>(room.b_blocks)), type, centres,
             ConstMatrixView(v.data(), rows, 3));
      const bool one = centres == PairCentres::one;
      if (one) {
        EXPECT_EQ(a, input) << "the one-centre path leaves A alone";
      }
      const int nb = hermite_component_count(lb);
      for (std::size_t row = 0; row < rows; ++row) {
        RaiseReference reference{
            one ? one_centre_terms(type) : two_centre_terms(type),
            input.data() + row,
            rows,
            {one ? 0.0 : v[row], one ? 0.0 : v[rows + row], one ? 0.0 : v[2 * rows + row]}};
        for (int ia = 0; ia < hermite_component_count(la); ++ia)
          for (int ib = 0; ib < nb; ++ib) {
            const double expected =
                ratio_product(la, ia, lb, ib) *
                reference.value(standard_component(la, ia), standard_component(lb, ib), {}, 0, 0, 0);
            const double got = b[static_cast<std::size_t>(ia * nb + ib) * rows + row];
            EXPECT_NEAR(got, expected, 1e-12 * std::max(1.0, std::abs(expected)))
                << "type " << type << (one ? " one centre" : " two centres") << " product " << ia << ","
                << ib;
          }
      }
    }
}

// Rows are independent: a batch of two chunks and a part gives, row by row, the bits of one-row
// calls (the part goes through a padded chunk, the rows before it straight from the arrays); so
// does a batch of a whole run of the closed form (256 rows) and a rest.
TEST(Trnsfm, BatchEqualsItsRowsOneByOne) {
  for (const std::size_t rows : {std::size_t{19}, std::size_t{261}})
    for (int type = 1; type <= 8; ++type) {
      const auto inputs = static_cast<std::size_t>(pair_hermite_2c_count[type]);
      const auto outputs = static_cast<std::size_t>(pair_cart_count[type]);
      std::vector<double> a = random_blocks(rows, static_cast<int>(inputs), 5u + static_cast<unsigned>(type));
      const std::vector<double> v = random_blocks(rows, 3, 17u + static_cast<unsigned>(type), 1.5);
      std::vector<double> batch(rows * outputs);
      TRNSFM(MatrixView(a.data(), rows, inputs), MatrixView(batch.data(), rows, outputs), type,
             PairCentres::two, ConstMatrixView(v.data(), rows, 3));
      for (std::size_t row = 0; row < rows; ++row) {
        std::vector<double> one(inputs), one_out(outputs, 7.0);
        for (std::size_t j = 0; j < inputs; ++j) one[j] = a[j * rows + row];
        const double one_v[3] = {v[row], v[rows + row], v[2 * rows + row]};
        TRNSFM(MatrixView(one.data(), 1, inputs), MatrixView(one_out.data(), 1, outputs), type,
               PairCentres::two, ConstMatrixView(one_v, 1, 3));
        for (std::size_t o = 0; o < outputs; ++o)
          ASSERT_EQ(batch[o * rows + row], one_out[o])
              << "type " << type << " row " << row << " product " << o;
      }
    }
}

TEST(Trnsfm, WorkedValues) {
  // ds on two centres, xx: A[0] + A[9] + 2 Vx A[6] + Vx^2 A[10]; xy carries sqrt 3.
  std::vector<double> a(11, 0.0), b(6, 0.0);
  a[0] = 1, a[9] = 2, a[6] = 3, a[10] = 5, a[1] = 7, a[7] = 11;
  const std::vector<double> v = {0.5, -2.0, 0.25};
  DS2C(ConstMatrixView(a.data(), 1, 11), MatrixView(b.data(), 1, 6), ConstMatrixView(v.data(), 1, 3));
  EXPECT_DOUBLE_EQ(b[0], 1 + 2 + 2 * 0.5 * 3 + 0.25 * 5);
  EXPECT_DOUBLE_EQ(b[1], std::sqrt(3.0) * (7 + (-2.0) * 3 + 0.5 * 11 + 0.5 * -2.0 * 5));
  // fd with only H0 rA^3 rB^2 (block 79): output (c, e) = F (-1)^2 V^(c + e); xyz with yz (28)
  // carries 3 sqrt 5.
  std::vector<double> fd_in(145, 0.0), fd_out(60, 0.0);
  fd_in[79] = 1;
  FD2C(ConstMatrixView(fd_in.data(), 1, 145), MatrixView(fd_out.data(), 1, 60),
       ConstMatrixView(v.data(), 1, 3));
  EXPECT_NEAR(fd_out[0], std::pow(0.5, 5), 1e-15);
  EXPECT_NEAR(fd_out[28], 3 * std::sqrt(5.0) * 0.5 * 4.0 * 0.0625, 1e-14);
  // Only block 144 (H0 rB h^2): output 0 is -6 Vx.
  std::ranges::fill(fd_in, 0.0);
  fd_in[144] = 1;
  FD2C(ConstMatrixView(fd_in.data(), 1, 145), MatrixView(fd_out.data(), 1, 60),
       ConstMatrixView(v.data(), 1, 3));
  EXPECT_NEAR(fd_out[0], -6 * 0.5, 1e-15);
  // One-centre dd: (xy, xy) takes 3 xxyy and (xy, xx) sqrt 3 xxxy.
  std::vector<double> dd(22, 0.0), out(36, 0.0);
  dd[3] = 1;  // xxyy of level 0
  TRNSFM(MatrixView(dd.data(), 1, 22), MatrixView(out.data(), 1, 36), 5, PairCentres::one, ConstMatrixView());
  EXPECT_EQ(out[7], 3.0);
  EXPECT_EQ(out[0 * 6 + 3], 1.0);  // (xx, yy)
  EXPECT_EQ(out[3 * 6 + 0], 1.0);  // (yy, xx)
}

// The fd transfer's seven pieces: their sizes and the values each hands on to the next.
TEST(Fd2c, PiecesFollowTheSchedule) {
  constexpr RaisePlan plan = raise_plan<8>;
  ASSERT_TRUE(plan.complete);
  ASSERT_EQ(plan.piece_count, 7);
  const int steps[] = {68, 74, 74, 75, 100, 46, 180};
  // Values formed by a piece or before it and read after it (the last piece leaves none).
  const int live[] = {68, 65, 74, 149, 149, 170, 0};
  for (int piece = 0; piece < 7; ++piece) {
    const int end = plan.piece_first[static_cast<std::size_t>(piece) + 1];
    EXPECT_EQ(end - plan.piece_first[static_cast<std::size_t>(piece)], steps[piece]) << "piece " << piece;
    int count = 0;
    for (int slot = 0; slot < plan.slot_count; ++slot) {
      bool written_before = false;
      for (int i = 0; i < end; ++i) {
        const RaisePlace target = plan.steps[static_cast<std::size_t>(i)].target;
        written_before = written_before || (target.kind == RaisePlace::Kind::scratch && target.index == slot);
      }
      // The slot's first access after the piece: a read means that its value is handed on.
      for (int i = end; i < plan.step_count && written_before; ++i) {
        const RaiseStep& step = plan.steps[static_cast<std::size_t>(i)];
        const auto names = [&](RaisePlace place) {
          return place.kind == RaisePlace::Kind::scratch && place.index == slot;
        };
        if (names(step.up) || names(step.same) || (step.down_factor != 0 && names(step.down))) {
          ++count;
          break;
        }
        if (names(step.target)) break;
      }
    }
    EXPECT_EQ(count, live[piece]) << "piece " << piece;
  }
  EXPECT_EQ(plan.step_count, 617);
}

// fd with one input block set: xxxxx alone gives (xxx, xx) alone and zzzzz (zzz, zz); with
// H0 rA^3 rB^2 and V = (1, 1, 1) each product is its factor: 1 (9 of them), sqrt 3 (9), sqrt 5
// (18), sqrt 15 (21) and 3 sqrt 5 (3, xyz with a mixed d); with V = 0 product 0 is
// A[0] + 10 A[36] + 15 A[52].
TEST(Fd2c, UnitInputsAndFactors) {
  const std::vector<double> ones = {1.0, 1.0, 1.0}, zeros = {0.0, 0.0, 0.0};
  const auto products = [](const std::vector<double>& in, const std::vector<double>& v) {
    std::vector<double> out(60, -7.0);
    FD2C(ConstMatrixView(in.data(), 1, 145), MatrixView(out.data(), 1, 60), ConstMatrixView(v.data(), 1, 3));
    return out;
  };
  for (const auto& [block, product] : {std::pair{0, 0}, std::pair{20, 59}}) {
    std::vector<double> in(145, 0.0);
    in[static_cast<std::size_t>(block)] = 1;
    const std::vector<double> out = products(in, ones);
    for (int o = 0; o < 60; ++o) EXPECT_EQ(out[static_cast<std::size_t>(o)], o == product ? 1.0 : 0.0) << o;
  }
  std::vector<double> in(145, 0.0);
  in[79] = 1;
  const std::vector<double> out = products(in, ones);
  const double factors[] = {1, std::sqrt(3.0), std::sqrt(5.0), std::sqrt(15.0), 3 * std::sqrt(5.0)};
  const int expected_counts[] = {9, 9, 18, 21, 3};
  for (int f = 0; f < 5; ++f)
    EXPECT_EQ(std::ranges::count_if(out, [&](double x) { return std::abs(x - factors[f]) < 1e-14; }),
              expected_counts[f])
        << "factor " << factors[f];
  EXPECT_NEAR(out[28], 3 * std::sqrt(5.0), 1e-14);  // xyz with yz
  const std::vector<double> random = random_blocks(1, 145, 23u);
  EXPECT_NEAR(products(random, zeros)[0], random[0] + 10 * random[36] + 15 * random[52], 1e-14);
}

TEST(Trnsfm, EmptyBatchAndBadTypes) {
  std::vector<double> a(4, 1.0), b(3, 2.0);
  PS2C(ConstMatrixView(a.data(), 0, 4), MatrixView(b.data(), 0, 3), ConstMatrixView(a.data(), 0, 3));
  EXPECT_EQ(b, std::vector<double>(3, 2.0));
  // No rows: every type on either centre count reads and writes nothing.
  std::vector<double> words(8, 5.0);
  for (int type = 1; type < pair_type_count; ++type)
    for (PairCentres centres : {PairCentres::one, PairCentres::two}) {
      if (type == 1 && centres == PairCentres::one) continue;
      const TransferRoom room = transfer_room(type, centres);
      TRNSFM(MatrixView(words.data(), 0, static_cast<std::size_t>(room.a_blocks)),
             MatrixView(words.data() + 4, 0, static_cast<std::size_t>(room.b_blocks)), type, centres,
             ConstMatrixView(words.data(), 0, 3));
      EXPECT_EQ(words, std::vector<double>(8, 5.0)) << "type " << type;
    }
}

using TrnsfmFailure = testing::OutputTest;

TEST_F(TrnsfmFailure, OneCentrePsAndUnknownTypesAreFatal) {
  std::vector<double> a(1000), b(1000);
  const MatrixView va(a.data(), 1, 1000), vb(b.data(), 1, 1000);
  EXPECT_FATAL(TRNSFM(va, vb, 1, PairCentres::one, ConstMatrixView()));
  EXPECT_NE(printed().find("what are you calling me for?"), std::string::npos);
  for (int type : {0, 15})
    for (PairCentres centres : {PairCentres::one, PairCentres::two}) {
      EXPECT_FATAL(TRNSFM(va, vb, type, centres, ConstMatrixView()));
      const std::string text = printed();
      EXPECT_NE(text.find("invalid type "), std::string::npos);
      EXPECT_NE(text.find(std::to_string(type) + " in trnsfm."), std::string::npos) << text;
    }
}

TEST(OneCentreKernels, LastLevelAndFirstLevel) {
  // Only the degree-0 level of L = 8: 105 for x^8, 9 for x^4 y^4, 3 for x^4 y^2 z^2, 0 when odd.
  std::vector<double> in(95, 0.0), out(45, -1.0);
  in[94] = 1;
  KS1C(ConstMatrixView(in.data(), 1, 95), MatrixView(out.data(), 1, 45));
  EXPECT_EQ(out[0], 105.0);
  EXPECT_EQ(out[standard_position({4, 4, 0})], 9.0);
  EXPECT_EQ(out[standard_position({4, 2, 2})], 3.0);
  EXPECT_EQ(out[standard_position({5, 3, 0})], 0.0);
  // Only level 0 of L = 5: each output is its own input block.
  std::vector<double> in5 = random_blocks(1, 34, 5u), out5(21);
  std::fill(in5.begin() + 21, in5.end(), 0.0);
  HS1C(ConstMatrixView(in5.data(), 1, 34), MatrixView(out5.data(), 1, 21));
  EXPECT_TRUE(std::equal(out5.begin(), out5.end(), in5.begin()));
}

TEST(StepTables, CountsBuffersAndThePrintedTables) {
  const int steps[] = {56, 16, 35, 61, 93, 133};
  const int first[] = {414, 66, 204, 456, 870, 1506};
  const int second[] = {435, 72, 207, 435, 792, 1320};
  const bool in_first[] = {true, true, false, true, false, true};
  for (int t = 0; t < 6; ++t) {
    const StepTable table = transfer_step_table(9 + t);
    EXPECT_EQ(static_cast<int>(table.steps.size()), steps[t]);
    EXPECT_EQ(table.first_buffer_blocks, first[t]);
    EXPECT_EQ(table.second_buffer_blocks, second[t]);
    EXPECT_EQ(table.ends_in_first(), in_first[t]);
    EXPECT_EQ(pair_transfer_work_count[static_cast<std::size_t>(9 + t)], std::max(first[t], second[t]));
  }
  const TransferStep swap{};
  const std::vector<TransferStep> gs = {{100, 69, 0, 40, 44},
                                        {100, 66, 0, 37, 43},
                                        {101, 57, 45, 31, 40},
                                        {101, 48, 44, 25, 37},
                                        {102, 30, 40, 15, 25},
                                        {103, 0, 31, 0, 15},
                                        swap,
                                        {200, 60, 0, 57, 69},
                                        {200, 54, 0, 48, 66},
                                        {201, 36, 69, 30, 48},
                                        {202, 0, 57, 0, 30},
                                        swap,
                                        {300, 30, 0, 36, 54},
                                        {301, 0, 60, 0, 36},
                                        swap,
                                        {400, 0, 0, 0, 30}};
  const StepTable gs_table = transfer_step_table(10);
  EXPECT_TRUE(std::ranges::equal(gs_table.steps, gs));
  const std::vector<TransferStep> ff_tail = {swap,
                                             {310, 300, 0, 190, 230},
                                             {310, 270, 0, 160, 220},
                                             {311, 180, 230, 100, 160},
                                             {312, 0, 190, 0, 100},
                                             swap,
                                             {320, 180, 0, 180, 270},
                                             {321, 0, 300, 0, 180},
                                             swap,
                                             {330, 0, 0, 0, 180}};
  const StepTable ff = transfer_step_table(9);
  EXPECT_TRUE(std::ranges::equal(ff.steps.last(10), ff_tail));
}

// The second-centre step carries -V: with only the tuple (L-1, 1, 0, 0) non-zero every product is
// -sum_d beta_d V_d input(alpha + beta - 1_d).
TEST(StepTables, SecondCentreSign) {
  const int type = 11;  // gp
  const TransferRoom room = transfer_room(type, PairCentres::two);
  std::vector<double> a(static_cast<std::size_t>(room.a_blocks), 0.0),
      b(static_cast<std::size_t>(room.b_blocks), 0.0);
  // The group (4, 1, 0, 0) follows H5 (21 blocks).
  ASSERT_EQ(two_centre_terms(type)[1], (TermTuple{4, 1, 0, 0}));
  const std::vector<double> group = random_blocks(1, 15, 3u);
  std::copy(group.begin(), group.end(), a.begin() + 21);
  const std::vector<double> v = {0.3, -0.7, 1.1};
  RUNSTEPS(MatrixView(a.data(), 1, a.size()), MatrixView(b.data(), 1, b.size()),
           ConstMatrixView(v.data(), 1, 3), 2);
  for (int ia = 0; ia < 15; ++ia)
    for (int ib = 0; ib < 3; ++ib) {
      const CartesianPowers alpha = standard_component(4, ia);
      const double expected =
          -v[static_cast<std::size_t>(ib)] * group[static_cast<std::size_t>(standard_position(alpha))];
      EXPECT_NEAR(b[static_cast<std::size_t>(ia * 3 + ib)], expected, 1e-15);
    }
}

// Each map is the transpose of its transfer: applied forward it gives TRNSFM's products.
TEST(SparseMaps, ForwardEqualsTheTransfer) {
  constexpr std::size_t rows = 4;
  for (int type = 1; type <= 5; ++type)
    for (PairCentres centres : {PairCentres::one, PairCentres::two}) {
      const bool one = centres == PairCentres::one;
      const int blocks = one ? pair_hermite_1c_count[type] : pair_hermite_2c_count[type];
      const int products = pair_cart_count[type];
      const std::vector<double> input = random_blocks(rows, blocks, 31u + static_cast<unsigned>(type));
      const std::vector<double> v = random_blocks(rows, 3, 41u + static_cast<unsigned>(type), 1.2);
      std::vector<double> expected(rows * static_cast<std::size_t>(products));
      if (one && type == 1) {
        expected = input;
      } else {
        std::vector<double> a = input;
        const TransferRoom room = transfer_room(type, centres);
        std::vector<double> b(rows * static_cast<std::size_t>(room.b_blocks));
        TRNSFM(MatrixView(a.data(), rows, static_cast<std::size_t>(blocks)),
               MatrixView(b.data(), rows, static_cast<std::size_t>(room.b_blocks)), type, centres,
               ConstMatrixView(v.data(), rows, 3));
        std::copy_n(b.begin(), expected.size(), expected.begin());
      }
      const std::size_t max_entries = 50;
      const std::size_t ld = static_cast<std::size_t>(blocks) + 3;  // leading dimension beyond the blocks
      std::vector<std::int32_t> count(static_cast<std::size_t>(blocks), -1), index(ld * max_entries, -7);
      std::vector<double> coefficients(rows * ld * max_entries, -7.0);
      if (one)
        one_centre_map(type, {static_cast<int>(ld), count, index, coefficients});
      else
        two_centre_map(
            type, ConstMatrixView(v.data(), rows, 3),
            {count, index,
             MatrixView(coefficients.data(), rows, static_cast<std::size_t>(blocks) * max_entries)});
      const std::size_t stride = one ? ld : static_cast<std::size_t>(blocks);
      std::vector<double> forward(expected.size(), 0.0);
      int total = 0;
      for (int j = 0; j < blocks; ++j) {
        total += count[static_cast<std::size_t>(j)];
        for (int e = 0; e < count[static_cast<std::size_t>(j)]; ++e) {
          const std::size_t at = static_cast<std::size_t>(e) * stride + static_cast<std::size_t>(j);
          const int product = index[at] - 1;
          ASSERT_GE(product, 0);
          for (std::size_t row = 0; row < rows; ++row) {
            const double c = one ? coefficients[at] : coefficients[at * rows + row];
            forward[static_cast<std::size_t>(product) * rows + row] +=
                c * input[static_cast<std::size_t>(j) * rows + row];
          }
        }
      }
      for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(forward[i], expected[i], 1e-12 * std::max(1.0, std::abs(expected[i])))
            << "type " << type << (one ? " one centre" : " two centres");
      const int totals[2][6] = {{0, 3, 12, 9, 33, 93}, {0, 6, 39, 24, 159, 645}};
      EXPECT_EQ(total, totals[one ? 0 : 1][type]) << "type " << type;
      if (one) {
        // Positions between the blocks and the leading dimension are left alone.
        EXPECT_EQ(index[static_cast<std::size_t>(blocks)], -7);
      }
    }
}

TEST(SparseMaps, PrintedCountsOrdersAndEntries) {
  const std::vector<std::int32_t> dd1c = {1, 2, 2, 3, 4, 3, 2, 4, 4, 2, 1, 2, 3, 2, 1, 7, 8, 8, 7, 8, 7, 12};
  EXPECT_TRUE(std::ranges::equal(map_counts(5, 1), dd1c));
  const std::vector<std::int32_t> dp2c = {1, 2, 2, 2, 3, 2, 1, 2, 2, 1, 3, 6, 6, 3, 6, 3, 5,
                                          5, 5, 6, 6, 6, 9, 3, 3, 3, 3, 3, 3, 9, 9, 9, 9, 18};
  EXPECT_TRUE(std::ranges::equal(map_counts(4, 2), dp2c));
  const std::vector<std::int32_t> dd2c = {
      1,  2,  2, 3, 4, 3, 2, 4, 4,  2,  1,  2,  3,  2, 1, 3, 6,  6,  6, 9,  6,  3,  6,  6,  3,  7,
      8,  8,  7, 8, 7, 3, 6, 6, 6,  9,  6,  3,  6,  6, 3, 9, 17, 17, 9, 17, 9,  15, 15, 15, 15, 15,
      15, 12, 6, 6, 6, 6, 6, 6, 18, 18, 18, 18, 24, 6, 6, 6, 6,  6,  6, 18, 18, 18, 18, 36};
  EXPECT_TRUE(std::ranges::equal(map_counts(5, 2), dd2c));

  // DD1CM block 21 (H0 h^2) in its fixed order, 3 where the product is of two equal mixed d's.
  std::vector<std::int32_t> count(22), index(22 * 12);
  std::vector<double> coefficients(22 * 12);
  DD1CM({22, count, index, coefficients});
  const std::vector<int> block21 = {1, 22, 36, 4, 8, 19, 15, 31, 6, 24, 34, 29};
  for (int e = 0; e < 12; ++e)
    EXPECT_EQ(index[static_cast<std::size_t>(e * 22 + 21)], block21[static_cast<std::size_t>(e)]);
  EXPECT_EQ(coefficients[0 * 22 + 21], 3.0);
  EXPECT_EQ(coefficients[4 * 22 + 21], 3.0);  // product 8: xy with xy
  EXPECT_EQ(coefficients[3 * 22 + 21], 1.0);  // product 4: xx with yy
  std::vector<std::int32_t> dp_count(13), dp_index(13 * 5);
  std::vector<double> dp_coefficients(13 * 5);
  DP1CM({13, dp_count, dp_index, dp_coefficients});
  const int block10[] = {1, 10, 5, 16, 9};
  const double coef10[] = {3, 1, std::sqrt(3.0), 1, std::sqrt(3.0)};
  for (int e = 0; e < 5; ++e) {
    EXPECT_EQ(dp_index[static_cast<std::size_t>(e * 13 + 10)], block10[e]);
    EXPECT_DOUBLE_EQ(dp_coefficients[static_cast<std::size_t>(e * 13 + 10)], coef10[e]);
  }

  // DD2CM block 65 (0-based 64): 1: -4 X^2; 2: -sqrt 12 X Y; 8: -3 (X^2 + Y^2).
  const std::vector<double> v = {0.7, -0.4, 1.3};
  std::vector<std::int32_t> c2(76), i2(76 * 36);
  std::vector<double> f2(76 * 36, 0.0);
  DD2CM(ConstMatrixView(v.data(), 1, 3), {c2, i2, MatrixView(f2.data(), 1, 76 * 36)});
  ASSERT_EQ(c2[64], 24);
  const auto coefficient_of = [&](int block, int product) {
    for (int e = 0; e < c2[static_cast<std::size_t>(block)]; ++e)
      if (i2[static_cast<std::size_t>(e * 76 + block)] == product)
        return f2[static_cast<std::size_t>(e * 76 + block)];
    return std::nan("");
  };
  EXPECT_NEAR(coefficient_of(64, 1), -4 * 0.49, 1e-15);
  EXPECT_NEAR(coefficient_of(64, 2), -std::sqrt(12.0) * 0.7 * -0.4, 1e-15);
  EXPECT_NEAR(coefficient_of(64, 8), -3 * (0.49 + 0.16), 1e-15);
  // Entries ascend within every block of a two-centre map.
  for (int j = 0; j < 76; ++j)
    for (int e = 1; e < c2[static_cast<std::size_t>(j)]; ++e)
      EXPECT_LT(i2[static_cast<std::size_t>((e - 1) * 76 + j)], i2[static_cast<std::size_t>(e * 76 + j)]);

  // No rows: the counts and products are complete and no coefficient is written.
  std::vector<double> untouched(4 * 3, 5.0);
  std::vector<std::int32_t> pc(4), pi(4 * 3);
  PS2CM(ConstMatrixView(v.data(), 0, 3), {pc, pi, MatrixView(untouched.data(), 0, 12)});
  EXPECT_EQ(pc, (std::vector<std::int32_t>{1, 1, 1, 3}));
  EXPECT_EQ(untouched, std::vector<double>(12, 5.0));
}

}  // namespace
}  // namespace torvex
