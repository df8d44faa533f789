/*
 * Records which keywords were given, in a hash table held by the job state. SETUSRIN and ISUSRIN
 * both go through IKEYSLOT, which hashes the key with IKEYHASH and probes from there; the first
 * may add a key, the second only looks. CLEARKEYHASH resets keys, flags and counts together.
 */
#include "restart/keyword_table.hpp"

#include <cmath>
#include <cstdint>
#include <string>

#include "runtime/fatal.hpp"
#include "text/characters.hpp"

namespace torvex {

namespace {

double fraction(double x) {
  return x - std::trunc(x);
}

bool blank(const FixedText<keyword_length>& text) {
  return text.view().find_first_not_of(' ') == std::string_view::npos;
}

}  // namespace

// Trailing blanks do not count, so padded and unpadded spellings share a slot. For "A" with n =
// 128, h = 65, the first fraction is 0.17221, the second 0.78111, and 128 times that gives slot
// 99.
int IKEYHASH(std::string_view key, int n) {
  const int length = LNBLNK(key);
  std::int64_t h = 0;
  for (int i = 0; i < length; ++i)
    h = (127 * h + static_cast<unsigned char>(key[static_cast<std::size_t>(i)])) % 32767;
  constexpr double golden = 0.6180339887498949;  // (sqrt(5) - 1) / 2
  const double f1 = fraction(static_cast<double>(h) * golden);
  const double f2 = fraction(32767.0 * f1);
  return static_cast<int>(std::trunc(n * f2));
}

int IKEYSLOT(JobState& job, std::string_view key, bool create) {
  KeywordTable& table = job.keyword_table;
  const bool trace = job.print_levels[PrintLevel::zmatrix_geometry] >= 4;
  if (trace)
    out().format("(A,A10,$)",
                 "ikeyslot: ", std::string(key.substr(0, std::min<std::size_t>(key.size(), 10))));
  const int length = LNBLNK(key);
  if (length > keyword_length) DIE("keyword too long in ikeyslot (max 10 char)");
  const std::string wanted = padded(key.substr(0, static_cast<std::size_t>(length)), keyword_length);

  const int hash = IKEYHASH(key, keyword_slots);
  ++table.key_lookups;
  int slot = hash;
  int step = 0;
  int probes = 0;
  for (;;) {
    FixedText<keyword_length>& stored = table.keyword_keys[static_cast<std::size_t>(slot)];
    // Keys are never removed one by one, so a blank slot on the probe path proves that the key is
    // absent.
    if (blank(stored)) break;
    if (stored.view() == wanted) {
      if (trace) out().format("(3I6,2X,A)", hash, slot, probes, stored.trimmed());
      return slot;
    }
    if (probes == keyword_slots) return -1;
    ++table.key_probes;
    ++probes;
    // The step grows by one at each probe: from slot 99 the search goes to 100, 102 and 105.
    step = (step + 1) % keyword_slots;
    slot = (slot + step) % keyword_slots;
  }
  int result = -1;
  if (create) {
    ++table.key_count;
    table.keyword_keys[static_cast<std::size_t>(slot)].assign(wanted);
    result = slot;
  }
  if (trace) out().format("(3I6)", hash, result, probes);
  return result;
}

void SETUSRIN(JobState& job, std::string_view key) {
  const int slot = IKEYSLOT(job, key, true);
  if (slot >= 0) {
    job.keyword_table.keyword_slots(to_size(slot + 1)) = 1;
    return;
  }
  GIVEUP();
  out().format("(A,2I6)", " Keyword table is full");
  out().format("(A,2I6)", " mxkywd, nkywd: ", keyword_slots, job.keyword_table.key_count);
  out().format("(A,2I6)", " islot: ", slot);
  SPLAT();
}

bool ISUSRIN(JobState& job, std::string_view key) {
  const int slot = IKEYSLOT(job, key, false);
  return slot >= 0 && job.keyword_table.keyword_slots(to_size(slot + 1)) == 1;
}

void CLEARKEYHASH(JobState& job) {
  KeywordTable& table = job.keyword_table;
  table.key_count = 0;
  table.key_lookups = 0;
  table.key_probes = 0;
  for (auto& key : table.keyword_keys) key.assign("");
  // Storing a key does not reset its flag, so an old 1 left here would mark the next key in that
  // slot as given by the user.
  table.keyword_slots.values.fill(0);
}

}  // namespace torvex
