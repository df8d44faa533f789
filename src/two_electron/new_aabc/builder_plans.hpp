#pragma once

// The trunk plans of the new (aa|bc) builders: how many words one entry of a batch takes, and so
// how many entries a batch holds in the free trunk. Each plan counts per entry the gather table,
// the result blocks and the route's work areas as the builders lay them out; the batch length is
// B = min(128, (trunk_size - trunk_fill) / W). An entry that does not fit at all stops the run with
// one list-directed line, "Need to much in gtof5" and the words trunk_fill + W that it would need
// (every plan of these builders writes that same text), and the abort (no notice first).
//
// The builders' own areas are taken from the bump allocator as their use sizes them; the plans
// give the batch length and the overflow stop, and a builder never runs a batch longer than its
// areas hold.

#include <cstdint>

namespace torvex {

/// What a plan of the Coulomb and derivative builders reads for one call: the aa and bc pair
/// types, the primitive products (S of the aa pair, D of each bc pair, the first `far` of them far),
/// the aa products `classical` taken in the multipole form against the far ones, L = l(aa) + l(bc)
/// and the route (1..4) that the route chooser picked.
struct NewBuilderCounts {
  int aa_type = 0;      // P1
  int bc_type = 0;      // P2
  int aa_products = 0;  // S (naa)
  int bc_products = 0;  // D (nbc, ndeg)
  int far = 0;          // kcl (nfar)
  int classical = 0;    // i (ncl)
  int route = 1;

  int L() const;
  int near() const { return bc_products - far; }
};

/// The variant of a builder's batch, chosen by the counts of the call (CLASSICNEW, AVANTNEW,
/// GOULASHNEW; CLASSICNEWD, AVANTNEWD, GOULASHNEWD in derivative mode): classic when no aa product
/// is exact against the far bc products and there are no near ones (S = i, no near), exact when
/// no product is classical (kcl = 0 or i = 0), mixed otherwise. The exact and the classic call
/// take the plans GTOF5N and GTDOF5N, the mixed GTOF6N and GTDOF6N.
enum class NewBuilderVariant { classic, exact, mixed };
NewBuilderVariant new_builder_variant(int aa_products, int classical, int far, int near);

/// A plan's result: words per entry W and batch length B (1..128).
struct NewBuilderPlan {
  std::int64_t words = 0;
  int length = 0;
};

/// The batch length of W words per entry in a trunk of `trunk_size` words whose first `trunk_fill`
/// are taken: min(128, (trunk_size - trunk_fill) / W); fatal ("Need to much in gtof5", trunk_fill +
/// W) when trunk_size < trunk_fill + W.
NewBuilderPlan plan_new_builder(std::int64_t words, std::int64_t trunk_fill, std::int64_t trunk_size);

/// The batch length that a builder runs: the plan's, shortened to what its own areas of
/// `area_words` per entry hold; the same stop, with trunk_fill + area_words, when they hold none.
int fitting_batch_length(const NewBuilderPlan& plan, std::int64_t area_words, std::int64_t trunk_fill,
                         std::int64_t trunk_size);

/// The Coulomb builder's plans. With K = H(L) (Hermite components of orders 1..L), K1 = K + 1,
/// L1 = L + 1, hA, hB the aa and bc Hermite widths, TA, TB their term counts, Sm = max(S, D):
///   route 1  R = 2S + (L+3) DS + 7 Sm + D L1 TA + 4
///   route 2  R = max(TB TA K1, DS K1) + 7 Sm + 2S + max(K1 D TA, L1 DS) + DS + 4
///   route 3  R = 2S + max(TB K1 S, L1 DS) + 7 Sm + DS + max(TB TA K1, DS K1) + 4
///   route 4  R = max(TB TA K1, D TA L1) + 2S + 2 DS + max(K1 D TA, L1 DS) + 7 Sm + 4
/// and W = hA + hB + 7 + max(hA, hB, cart(P1), cart(P2), R); at L = 0 (no transfer, no powers)
/// W = hA + hB + 11 + (the route's zero-order block, scale block and work block). GTOF5N (exact and
/// classic calls) takes DS = D S; GTOF6N (mixed calls) DS = max((D - kcl) S, kcl (S - i)) and
/// max(D - kcl, kcl) for every other factor D, the two exact blocks sharing one scale block.
NewBuilderPlan GTOF5N(const NewBuilderCounts& counts, std::int64_t trunk_fill, std::int64_t trunk_size);
NewBuilderPlan GTOF6N(const NewBuilderCounts& counts, std::int64_t trunk_fill, std::int64_t trunk_size);

/// The derivative builder's plans. The head holds the gather table, the six shifted blocks (raised
/// and lowered a: h1 each; raised and lowered b and c: h2 each) and the pair vectors; after it the
/// route's work S, which the transfer output and the derivative integrals (5c) reuse:
/// W = 2 h1 + 4 h2 + 7 + max(5c, S), with h1, c1, T1 of the raised aa type, h2, c2, T2 of the
/// raised-c bc type, c = max(c1, c2), Hc the Hermite components of orders 0..L + 1, m = max(S, D):
///   GTDOF5N  route 1  4 + 11m + 2S + (L+4) D S + (L+2) D T1
///            route 2  4 + 11m + 2S + max(T2 T1 Hc, (L+2) D S) + D S + Hc D S + Hc D T1
///            route 4  4 + 11m + 2S + 2 D S + Hc D T1 + (L+2) D S + max(T2 T1 Hc, (L+2) D T1)
///   GTDOF6N  with v = max(nnear S, kcl (S - i)), w = max(kcl, nnear):
///            route 1  4 + 11m + 2S + (L+4) v + (L+2) w T1
///            route 2  4 + 11m + 2S + (L+2) v + v + Hc v + Hc w T1 + 6 T2 T1 Hc
///            route 4  4 + 11m + 2S + (L+2) v + v + Hc D T1 + (L+2) w T1 + 6 T2 T1 Hc
/// Route 3 is not open to the derivative builders; asked for, it is planned as route 2. A pair type
/// above dd is fatal as in the derivative assembly ("invalid type ", the type, " in dassem.").
NewBuilderPlan GTDOF5N(const NewBuilderCounts& counts, std::int64_t trunk_fill, std::int64_t trunk_size);
NewBuilderPlan GTDOF6N(const NewBuilderCounts& counts, std::int64_t trunk_fill, std::int64_t trunk_size);

/// The ket-side derivative assembly's plan for bc type P2 and the sub-list's highest order lmax:
/// W = 4 hB(U) + T(U) (H' + 1) + 5c + 7, U = |raise_second_type(P2)|, H' the Hermite components of
/// orders 1..lmax + 1, c = max(6, cart(U)): the gather table and pair vectors, the far reduction,
/// the four shifted ket blocks, the transfer output and the derivative integrals.
NewBuilderPlan GTOFKETD(int bc_type, int lmax, std::int64_t trunk_fill, std::int64_t trunk_size);

}  // namespace torvex
