/*
 * Runs the shared batch driver with one plan and one batch builder per route, the exact and mixed
 * ones being plain forwards.
 */
#include "two_electron/new_aabc/exchange_builder.hpp"

namespace torvex {

int GTOF5K(const AabcGroup& group, std::int64_t free_words) {
  return GTOF5(group, free_words);
}
int GTOF6K(const AabcGroup& group, std::int64_t free_words) {
  return GTOF6(group, free_words);
}

void AVANTK(const AabcRouteBatch& batch, MatrixView result, TrunkArena& arena) {
  AVANT(batch, result, arena);
}
void GOULASHK(const AabcRouteBatch& batch, MatrixView result, TrunkArena& arena) {
  GOULASH(batch, result, arena);
}

void MKAABCKO(const AabcGroup& group, const AabcItems& items, const AabcBra& bra, const BoysTable& boys,
              std::span<double> trunk, const AabcConsumer& consumer) {
  // The three plans come first (classic, exact, mixed), then the three batch builders in that same
  // order.
  build_aabc_batches(group, items, bra, boys, trunk, consumer,
                     {GTOF4, GTOF5K, GTOF6K, CLASSIC, AVANTK, GOULASHK});
}

}  // namespace torvex
