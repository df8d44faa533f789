/*
 * Walks the atom pairs of one block image and asks GridJkBuild for their Coulomb and exchange
 * shares. The short functions turn their arguments into atom_terms requests: two atoms, J or K,
 * and a range of slots. The loops above them set the order: Coulomb once per unordered pair,
 * exchange for both orders, and an atom's exchange products after its intermediates are complete.
 * run_image picks the loop and frames it with the begin, values, density, products and end steps.
 * Results gather in the build and task passed through.
 */
#include "pseudospectral/scf_side/atom_pair_loops.hpp"

#include <algorithm>
#include <limits>

#include "runtime/fatal.hpp"
#include "runtime/output.hpp"

namespace torvex {

namespace {

// Used as a slot_count, also beside a first_slot above zero (KSELFNC, KPAIRNCMF), where first_slot
// + slot_count would wrap around.
constexpr std::size_t every_slot = std::numeric_limits<std::size_t>::max();

void refuse_merge(bool merge_flag) {
  if (!merge_flag) return;
  out().list("jkflag 1 in kapirop");
  SPLAT();
}

}  // namespace

void JSELF(GridJkBuild& build, GridTask& task, int a) {
  build.atom_terms(task, {.i = a, .j = a, .coulomb = true, .exchange = false});
}

void JPAIR(GridJkBuild& build, GridTask& task, int a, int b) {
  build.atom_terms(task, {.i = a, .j = b, .coulomb = true, .exchange = false});
}

// The 1-based h becomes a 0-based start with a count of one: h = 2 asks for slot 1 alone.
void JSELFOP(GridJkBuild& build, GridTask& task, int a, int h) {
  build.atom_terms(
      task,
      {.i = a, .j = a, .coulomb = true, .exchange = false, .first_slot = to_size(h - 1), .slot_count = 1});
}

void JPAIROP(GridJkBuild& build, GridTask& task, int a, int b, int h) {
  build.atom_terms(
      task,
      {.i = a, .j = b, .coulomb = true, .exchange = false, .first_slot = to_size(h - 1), .slot_count = 1});
}

// The range starts at slot 0, so its end doubles as its count: slots_end = 2 takes slots 0 and 1,
// and 0 takes none.
void KSELF(GridJkBuild& build, GridTask& task, int a, std::size_t slots_end) {
  build.atom_terms(
      task, {.i = a, .j = a, .coulomb = false, .exchange = true, .first_slot = 0, .slot_count = slots_end});
}

void KPAIR2MF(GridJkBuild& build, GridTask& task, int a, int b, std::size_t slots_end) {
  build.atom_terms(
      task, {.i = a, .j = b, .coulomb = false, .exchange = true, .first_slot = 0, .slot_count = slots_end});
}

void KPAIR2(GridJkBuild& build, GridTask& task, int a, int b) {
  KPAIR2MF(build, task, a, b, every_slot);
}

void KPAIRMF(GridJkBuild& build, GridTask& task, int a, int b) {
  // The first atom of a request receives the intermediates, so the pair is asked for twice with
  // the atoms exchanged.
  KPAIR2MF(build, task, a, b, every_slot);
  KPAIR2MF(build, task, b, a, every_slot);
}

void KPAIRDF(GridJkBuild& build, GridTask& task, int a, int b) {
  KPAIRMF(build, task, a, b);
}

void KSELFNC(GridJkBuild& build, GridTask& task, int a, std::size_t orbital_from) {
  build.atom_terms(task, {.i = a,
                          .j = a,
                          .coulomb = false,
                          .exchange = true,
                          .first_slot = orbital_from,
                          .slot_count = every_slot});
}

void KPAIRNCMF(GridJkBuild& build, GridTask& task, int a, int b, std::size_t orbital_from) {
  build.atom_terms(task, {.i = a,
                          .j = b,
                          .coulomb = false,
                          .exchange = true,
                          .first_slot = orbital_from,
                          .slot_count = every_slot});
}

void KPAIRNC(GridJkBuild& build, GridTask& task, int a, int b, std::size_t orbital_from) {
  KPAIRNCMF(build, task, a, b, orbital_from);
}

// Run for each i, this meets a pair twice. The test j < i keeps its Coulomb term to one visit,
// while exchange needs both: with three atoms and i = 1, J comes from atom 0, K from atoms 0 and
// 2.
void VORNA1BIG(GridJkBuild& build, GridTask& task, int i, int natoms) {
  for (int j = 0; j < natoms; ++j) {
    if (j == i) continue;
    if (j < i) JPAIR(build, task, i, j);
    KPAIR2MF(build, task, i, j, every_slot);
  }
  JSELF(build, task, i);
  KSELF(build, task, i, every_slot);
  build.atom_exchange_products(task, i);
}

void KSELFOP(GridJkBuild& build, GridTask& task, int a, int h) {
  build.atom_terms(
      task,
      {.i = a, .j = a, .coulomb = false, .exchange = true, .first_slot = to_size(h - 1), .slot_count = 1});
}

void KPAIRMFOP(GridJkBuild& build, GridTask& task, int a, int b, int h, bool merge_flag) {
  // Checked before either side is computed; the two calls below then rely on their default flag of
  // false.
  refuse_merge(merge_flag);
  KPAIRMF2OP(build, task, a, b, h);
  KPAIRMF2OP(build, task, b, a, h);
}

void KPAIRMF2OP(GridJkBuild& build, GridTask& task, int a, int b, int h, bool merge_flag) {
  refuse_merge(merge_flag);
  build.atom_terms(
      task,
      {.i = a, .j = b, .coulomb = false, .exchange = true, .first_slot = to_size(h - 1), .slot_count = 1});
}

void VORNAOPBIG(GridJkBuild& build, GridTask& task, int i, int natoms) {
  for (int j = 0; j < natoms; ++j) {
    if (j == i) continue;
    // JPAIR already covers every slot, so it stays outside the loop over h; inside, the pair's
    // Coulomb term would be added twice.
    if (j < i) JPAIR(build, task, i, j);
    for (int h : {1, 2}) KPAIRMF2OP(build, task, i, j, h);
  }
  JSELF(build, task, i);
  for (int h : {1, 2}) KSELFOP(build, task, i, h);
  build.atom_exchange_products(task, i);
}

void VORNAOP(GridJkBuild& build, GridTask& task, int natoms) {
  for (int i = 0; i < natoms; ++i) {
    for (int j = 0; j < i; ++j) {
      JPAIR(build, task, i, j);
      for (int h : {1, 2}) KPAIRMFOP(build, task, i, j, h);
    }
    JSELF(build, task, i);
    for (int h : {1, 2}) KSELFOP(build, task, i, h);
  }
  // A separate loop, because atom i also receives intermediates from later pairs: with three
  // atoms, atom 0 is complete only after pair (2, 0).
  for (int i = 0; i < natoms; ++i) build.atom_exchange_products(task, i);
}

void VORNA2BIG(GridJkBuild& build, GridTask& task, int i, int natoms, bool exchange,
               std::size_t orbital_from) {
  for (int j = 0; j < natoms; ++j) {
    if (j == i) {
      JSELF(build, task, i);
      if (!exchange) continue;
      // The two calls split the slots at orbital_from without overlap: with three slots and
      // orbital_from = 2, KSELF takes slots 0 and 1, KSELFNC slot 2. KPAIR2MF and KPAIRNCMF split
      // them alike.
      KSELF(build, task, i, orbital_from);
      KSELFNC(build, task, i, orbital_from);
      continue;
    }
    if (!exchange && j > i) continue;
    if (j < i) JPAIR(build, task, i, j);
    if (!exchange) continue;
    KPAIR2MF(build, task, i, j, orbital_from);
    KPAIRNCMF(build, task, i, j, orbital_from);
  }
  if (exchange) build.atom_exchange_products(task, i);
}

void VORNA2(GridJkBuild& build, GridTask& task, int natoms, bool exchange, std::size_t orbital_from) {
  for (int i = 0; i < natoms; ++i) VORNA2BIG(build, task, i, natoms, exchange, orbital_from);
}

void run_image(GridJkBuild& build, const GridBlockRecord& image, std::span<const GridJkSlot> slots,
               GridLoopOrder order, std::span<const std::span<const double>> orbitals,
               const ResidentValues* resident) {
  const bool second = order == GridLoopOrder::second || order == GridLoopOrder::second_by_atom;
  GridTask task = build.begin_task(image, slots);
  if (resident != nullptr)
    build.values(task, resident->r, resident->q);
  else
    build.values(task);
  build.density_products(task, second ? orbitals : std::span<const std::span<const double>>());
  const int natoms = build.atom_count();
  // The slot count stands for "no orbital slots" and leaves the orbital range empty. Otherwise the
  // first non-empty column sets the split, and every slot from there on counts as an orbital slot:
  // {empty, empty, c} gives 2.
  std::size_t orbital_from = slots.size();
  for (std::size_t s = 0; second && s < orbitals.size(); ++s)
    if (!orbitals[s].empty()) {
      orbital_from = s;
      break;
    }
  // One slot with exchange columns is enough. Just the second loops take this flag; the other
  // loops here request exchange regardless.
  const bool exchange =
      std::ranges::any_of(slots, [](const GridJkSlot& slot) { return slot.exchange.columns() > 0; });
  switch (order) {
    case GridLoopOrder::live:
      build.potentials(task);
      break;
    case GridLoopOrder::open_shell:
      VORNAOP(build, task, natoms);
      break;
    case GridLoopOrder::by_atom:
      for (int i = 0; i < natoms; ++i) VORNA1BIG(build, task, i, natoms);
      break;
    case GridLoopOrder::open_shell_by_atom:
      for (int i = 0; i < natoms; ++i) VORNAOPBIG(build, task, i, natoms);
      break;
    case GridLoopOrder::second:
      VORNA2(build, task, natoms, exchange, orbital_from);
      break;
    case GridLoopOrder::second_by_atom:
      for (int i = 0; i < natoms; ++i) VORNA2BIG(build, task, i, natoms, exchange, orbital_from);
      break;
  }
  build.products(task);
  build.end_task(task);
}

}  // namespace torvex
