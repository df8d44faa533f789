#include "pseudospectral/scf_side/atom_pair_loops.hpp"

#include <limits>

#include "runtime/fatal.hpp"
#include "runtime/output.hpp"

namespace torvex {

namespace {

constexpr std::size_t every_slot = std::numeric_limits<std::size_t>::max();

void refuse_merge(bool merge_flag) {
  if (!merge_flag) return;
  out().list("jkflag 1 in kapirop");
  SPLAT();
}

}  // namespace

void JSELF(GridJkBuild& build, int a) {
  build.atom_terms({.i = a, .j = a, .coulomb = true, .exchange = false});
}

void JPAIR(GridJkBuild& build, int a, int b) {
  build.atom_terms({.i = a, .j = b, .coulomb = true, .exchange = false});
}

void JSELFOP(GridJkBuild& build, int a, int h) {
  build.atom_terms(
      {.i = a, .j = a, .coulomb = true, .exchange = false, .first_slot = to_size(h - 1), .slot_count = 1});
}

void JPAIROP(GridJkBuild& build, int a, int b, int h) {
  build.atom_terms(
      {.i = a, .j = b, .coulomb = true, .exchange = false, .first_slot = to_size(h - 1), .slot_count = 1});
}

void KSELF(GridJkBuild& build, int a, std::size_t slots_end) {
  build.atom_terms(
      {.i = a, .j = a, .coulomb = false, .exchange = true, .first_slot = 0, .slot_count = slots_end});
}

void KPAIR2MF(GridJkBuild& build, int a, int b, std::size_t slots_end) {
  build.atom_terms(
      {.i = a, .j = b, .coulomb = false, .exchange = true, .first_slot = 0, .slot_count = slots_end});
}

void KPAIR2(GridJkBuild& build, int a, int b) {
  KPAIR2MF(build, a, b, every_slot);
}

void KPAIRMF(GridJkBuild& build, int a, int b) {
  KPAIR2MF(build, a, b, every_slot);
  KPAIR2MF(build, b, a, every_slot);
}

void KPAIRDF(GridJkBuild& build, int a, int b) {
  KPAIRMF(build, a, b);
}

void KSELFNC(GridJkBuild& build, int a, std::size_t orbital_from) {
  build.atom_terms({.i = a,
                    .j = a,
                    .coulomb = false,
                    .exchange = true,
                    .first_slot = orbital_from,
                    .slot_count = every_slot});
}

void KPAIRNCMF(GridJkBuild& build, int a, int b, std::size_t orbital_from) {
  build.atom_terms({.i = a,
                    .j = b,
                    .coulomb = false,
                    .exchange = true,
                    .first_slot = orbital_from,
                    .slot_count = every_slot});
}

void KPAIRNC(GridJkBuild& build, int a, int b, std::size_t orbital_from) {
  KPAIRNCMF(build, a, b, orbital_from);
}

void VORNA1BIG(GridJkBuild& build, int i, int natoms) {
  for (int j = 0; j < natoms; ++j) {
    if (j == i) continue;
    if (j < i) JPAIR(build, i, j);
    KPAIR2MF(build, i, j, every_slot);
  }
  JSELF(build, i);
  KSELF(build, i, every_slot);
  build.atom_exchange_products(i);
}

void KSELFOP(GridJkBuild& build, int a, int h) {
  build.atom_terms(
      {.i = a, .j = a, .coulomb = false, .exchange = true, .first_slot = to_size(h - 1), .slot_count = 1});
}

void KPAIRMFOP(GridJkBuild& build, int a, int b, int h, bool merge_flag) {
  refuse_merge(merge_flag);
  KPAIRMF2OP(build, a, b, h);
  KPAIRMF2OP(build, b, a, h);
}

void KPAIRMF2OP(GridJkBuild& build, int a, int b, int h, bool merge_flag) {
  refuse_merge(merge_flag);
  build.atom_terms(
      {.i = a, .j = b, .coulomb = false, .exchange = true, .first_slot = to_size(h - 1), .slot_count = 1});
}

void VORNAOPBIG(GridJkBuild& build, int i, int natoms) {
  for (int j = 0; j < natoms; ++j) {
    if (j == i) continue;
    if (j < i) JPAIR(build, i, j);
    for (int h : {1, 2}) KPAIRMF2OP(build, i, j, h);
  }
  JSELF(build, i);
  for (int h : {1, 2}) KSELFOP(build, i, h);
  build.atom_exchange_products(i);
}

void VORNAOP(GridJkBuild& build, int natoms) {
  for (int i = 0; i < natoms; ++i) {
    for (int j = 0; j < i; ++j) {
      JPAIR(build, i, j);
      for (int h : {1, 2}) KPAIRMFOP(build, i, j, h);
    }
    JSELF(build, i);
    for (int h : {1, 2}) KSELFOP(build, i, h);
  }
  for (int i = 0; i < natoms; ++i) build.atom_exchange_products(i);
}

void VORNA2BIG(GridJkBuild& build, int i, int natoms, bool exchange, std::size_t orbital_from) {
  for (int j = 0; j < natoms; ++j) {
    if (j == i) {
      JSELF(build, i);
      if (!exchange) continue;
      KSELF(build, i, orbital_from);
      KSELFNC(build, i, orbital_from);
      continue;
    }
    if (!exchange && j > i) continue;
    if (j < i) JPAIR(build, i, j);
    if (!exchange) continue;
    KPAIR2MF(build, i, j, orbital_from);
    KPAIRNCMF(build, i, j, orbital_from);
  }
  if (exchange) build.atom_exchange_products(i);
}

void VORNA2(GridJkBuild& build, int natoms, bool exchange, std::size_t orbital_from) {
  for (int i = 0; i < natoms; ++i) VORNA2BIG(build, i, natoms, exchange, orbital_from);
}

}  // namespace torvex
