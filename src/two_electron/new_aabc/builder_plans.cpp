/*
 * Turns the counts of a builder call into words per batch entry and from these into a batch
 * length. The Coulomb plans share coulomb_words and differ in the product counts they feed it; the
 * derivative plans take their block widths from DerivativeSizes and add the route's work. Each
 * plan ends in plan_new_builder, which compares the words with the free trunk and either stops the
 * run or returns the length. The formulas have to follow the builders' storage layout, so a change
 * to a work area there needs the matching change here. No state is kept between calls.
 */
#include "two_electron/new_aabc/builder_plans.hpp"

#include <algorithm>
#include <cstdlib>
#include <initializer_list>

#include "runtime/fatal.hpp"
#include "runtime/output.hpp"
#include "two_electron/jk/quartet_batch.hpp"
#include "two_electron/tables/integral_tables.hpp"
#include "two_electron/three_centre/aabc_derivatives.hpp"

namespace torvex {

namespace {

using Words = std::int64_t;

Words max_of(std::initializer_list<Words> values) {
  return std::max(values);
}
std::size_t at(int type) {
  return static_cast<std::size_t>(type);
}
Words one_centre_term_count(int type) {
  return static_cast<Words>(one_centre_terms(type).size());
}
Words two_centre_term_count(int type) {
  return static_cast<Words>(two_centre_terms(type).size());
}

/// The Coulomb plan with DS in place of every product D S and Df of every other factor D.
Words coulomb_words(const NewBuilderCounts& c, Words DS, Words Df) {
  const Words L = c.L(), S = c.aa_products, Sm = std::max<Words>(c.aa_products, c.bc_products);
  // The count takes in order 0 as well: for L = 2 it is 1 + 3 + 6 = 10.
  const Words K1 = hermite_cumulative_count(c.L() + 1), L1 = L + 1;  // H(L) + 1
  const Words hA = pair_hermite_1c_count[at(c.aa_type)], hB = pair_hermite_2c_count[at(c.bc_type)];
  const Words TA = one_centre_term_count(c.aa_type), TB = two_centre_term_count(c.bc_type);
  const Words widest = max_of({hA, hB, pair_cart_count[at(c.aa_type)], pair_cart_count[at(c.bc_type)]});
  // At L = 0 the areas for transfer and powers drop out. For route 1 with hA = hB = TA = 1, S = 4
  // and D = 3, an exact call takes 13 + 12 + max(3, 12) = 37 words.
  if (L == 0) {
    const Words head = hA + hB + 11;
    switch (c.route) {
      case 1:
        return head + Df * L1 * S + std::max(Df * TA * L1, DS);
      case 2:
        return head + std::max(K1 * Df * TA, L1 * DS) + DS + std::max(TB * TA * K1, DS * K1);
      case 3:
        return head + std::max(TB * K1 * S, L1 * DS) + DS + std::max(TB * TA * K1, DS * K1);
      // Any route outside 1..3 is planned as route 4, here and in the switch below.
      default:
        return head + std::max(K1 * Df * TA, L1 * DS) + DS + std::max(TB * TA * K1, Df * TA * L1);
    }
  }
  Words route_area = 0;
  switch (c.route) {
    case 1:
      route_area = 2 * S + (L + 3) * DS + 7 * Sm + Df * L1 * TA + 4;
      break;
    case 2:
      route_area =
          std::max(TB * TA * K1, DS * K1) + 7 * Sm + 2 * S + std::max(K1 * Df * TA, L1 * DS) + DS + 4;
      break;
    case 3:
      route_area = 2 * S + std::max(TB * K1 * S, L1 * DS) + 7 * Sm + DS + std::max(TB * TA * K1, DS * K1) + 4;
      break;
    default:
      route_area = std::max(TB * TA * K1, Df * TA * L1) + 2 * S + 2 * DS + std::max(K1 * Df * TA, L1 * DS) +
                   7 * Sm + 4;
      break;
  }
  // The larger of the two figures is taken, not their sum, so the widest block and the route's
  // area are counted as sharing the same words.
  return hA + hB + 7 + std::max(widest, route_area);
}

/// The sizes of a derivative plan: the raised aa type and the raised-c bc type size the head.
struct DerivativeSizes {
  Words h1, h2, c, T1, T2, Hc, m, L;

  // The type test has to come first, since the types index the derivative tables right after it.
  // Widths and term counts come from the raised types, but L stays that of the call's own types;
  // the + 2 in the Hermite count supplies the extra order.
  explicit DerivativeSizes(const NewBuilderCounts& counts) {
    for (const int type : {counts.aa_type, counts.bc_type})
      if (type > 5) fatal("invalid type ", type, " in dassem.");
    const int raised_aa = derivative_pair_types[at(counts.aa_type)].raise_first;
    // raise_second can carry a sign, which has to be dropped before the value serves as a table
    // index.
    const int raised_c = std::abs(derivative_pair_types[at(counts.bc_type)].raise_second);
    h1 = pair_hermite_1c_count[at(raised_aa)];
    h2 = pair_hermite_2c_count[at(raised_c)];
    c = std::max(pair_cart_count[at(raised_aa)], pair_cart_count[at(raised_c)]);
    T1 = one_centre_term_count(raised_aa);
    T2 = two_centre_term_count(raised_c);
    Hc = hermite_cumulative_count(counts.L() + 2);
    m = std::max(counts.aa_products, counts.bc_products);
    L = counts.L();
  }
  Words words(Words route_work) const { return 2 * h1 + 4 * h2 + 7 + std::max(5 * c, route_work); }
};

}  // namespace

// Both types must be valid indices of pair_angular; DerivativeSizes tests their upper limit before
// it asks for L.
int NewBuilderCounts::L() const {
  return pair_angular[at(aa_type)].L() + pair_angular[at(bc_type)].L();
}

NewBuilderVariant new_builder_variant(int aa_products, int classical, int far, int near) {
  // The order of the tests matters: with all aa products classical and no near ones the result is
  // classic, even if far is zero. For S = 4 and classical = 4, near = 0 gives classic, while near
  // = 2 with far = 3 gives mixed.
  if (aa_products == classical && near == 0) return NewBuilderVariant::classic;
  if (far == 0 || classical == 0) return NewBuilderVariant::exact;
  return NewBuilderVariant::mixed;
}

NewBuilderPlan plan_new_builder(Words words, Words trunk_fill, Words trunk_size) {
  // An exact fit passes and gives a batch of one. The stop also protects the division below, which
  // would otherwise yield zero or a negative length.
  if (trunk_size < trunk_fill + words) {
    out().list("Need to much in gtof5", trunk_fill + words);
    SPLAT();
  }
  // The max avoids a division by zero for a plan of no words, and the cap is applied in 64 bits
  // before the cast to int. With 9000 words free, 300 per entry give a length of 30, while 50 per
  // entry would give 180 and are cut to the cap.
  const Words entries = (trunk_size - trunk_fill) / std::max<Words>(words, 1);
  return {words, static_cast<int>(std::min<Words>(entries, max_batch_quartets))};
}

int fitting_batch_length(const NewBuilderPlan& plan, Words area_words, Words trunk_fill, Words trunk_size) {
  // The second plan can only shorten the batch, never lengthen it: a plan of 100 whose areas fit
  // 60 entries runs 60. It can also stop the run by itself, when area_words does not fit even
  // once.
  return std::min(plan.length, plan_new_builder(area_words, trunk_fill, trunk_size).length);
}

NewBuilderPlan GTOF5N(const NewBuilderCounts& c, Words trunk_fill, Words trunk_size) {
  const Words D = c.bc_products;
  return plan_new_builder(coulomb_words(c, D * c.aa_products, D), trunk_fill, trunk_size);
}

NewBuilderPlan GTOF6N(const NewBuilderCounts& c, Words trunk_fill, Words trunk_size) {
  // With S = 4, D = 10, far = 6 and classical = 3, near is 4, so E = max(4 * 4, 6 * 1) = 16 where
  // the full product would be 40. Dm is max(4, 6) = 6, here from the far block although E came
  // from the near one.
  const Words E = std::max<Words>(c.near() * c.aa_products, c.far * (c.aa_products - c.classical));
  const Words Dm = std::max(c.near(), c.far);
  return plan_new_builder(coulomb_words(c, E, Dm), trunk_fill, trunk_size);
}

NewBuilderPlan GTDOF5N(const NewBuilderCounts& c, Words trunk_fill, Words trunk_size) {
  const DerivativeSizes s(c);
  const Words S = c.aa_products, D = c.bc_products, L = s.L, DS = D * S, shared = 4 + 11 * s.m + 2 * S;
  Words work = 0;
  // Route 1 with S = 4, D = 3, L = 2 and T1 = 2 has m = 4 and shared = 4 + 44 + 8 = 56, so work =
  // 56 + 6 * 12 + 4 * 3 * 2 = 152. The last branch takes route 2 and every value other than 1 and
  // 4.
  if (c.route == 1)
    work = shared + (L + 4) * DS + (L + 2) * D * s.T1;
  else if (c.route == 4)
    work =
        shared + 2 * DS + s.Hc * D * s.T1 + (L + 2) * DS + std::max(s.T2 * s.T1 * s.Hc, (L + 2) * D * s.T1);
  else
    work = shared + std::max(s.T2 * s.T1 * s.Hc, (L + 2) * DS) + DS + s.Hc * DS + s.Hc * D * s.T1;
  return plan_new_builder(s.words(work), trunk_fill, trunk_size);
}

NewBuilderPlan GTDOF6N(const NewBuilderCounts& c, Words trunk_fill, Words trunk_size) {
  const DerivativeSizes s(c);
  const Words S = c.aa_products, D = c.bc_products, L = s.L, shared = 4 + 11 * s.m + 2 * S;
  const Words v = std::max<Words>(c.near() * S, c.far * (S - c.classical)),
              w = std::max<Words>(c.far, c.near());
  const Words accumulation = 6 * s.T2 * s.T1 * s.Hc;  // the six areas that carry the near sums on
  Words work = 0;
  if (c.route == 1)
    work = shared + (L + 4) * v + (L + 2) * w * s.T1;
  else if (c.route == 4)
    work = shared + (L + 2) * v + v + s.Hc * D * s.T1 + (L + 2) * w * s.T1 + accumulation;
  else
    work = shared + (L + 2) * v + v + s.Hc * v + s.Hc * w * s.T1 + accumulation;
  return plan_new_builder(s.words(work), trunk_fill, trunk_size);
}

NewBuilderPlan GTOFKETD(int bc_type, int lmax, Words trunk_fill, Words trunk_size) {
  if (bc_type > 5) fatal("invalid type ", bc_type, " in dassem.");
  const int U = std::abs(derivative_pair_types[at(bc_type)].raise_second);
  // Order 0 is taken off here and put back as H + 1 in the words below. For lmax = 1, H = 3 + 6 =
  // 9 and each term takes 10 words.
  const Words H = hermite_cumulative_count(lmax + 2) - 1;  // orders 1..lmax + 1
  const Words c = std::max(6, pair_cart_count[at(U)]);     // 6: the products of ds
  const Words words = 4 * pair_hermite_2c_count[at(U)] + two_centre_term_count(U) * (H + 1) + 5 * c + 7;
  return plan_new_builder(words, trunk_fill, trunk_size);
}

}  // namespace torvex
