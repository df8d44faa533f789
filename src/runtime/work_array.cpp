/*
 * Hands out named work arrays from the heap and keeps the books on them: slots, an index by
 * handle, usage statistics and optional sentry words around each array. MEMINIT drops all arrays
 * and stores the settings. FMALLOC and FMALLOX check a request, get a block and pass it to
 * enter_array; FFREE and release_work_array_quietly undo that through remove_array. A handle is no
 * address but a position in a synthetic word space, set by the order and sizes of requests and
 * frees; callers reach the storage through the data pointer. One Manager, created at first use,
 * holds the shared state.
 */
#include "runtime/work_array.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "runtime/fatal.hpp"
#include "runtime/output.hpp"

namespace torvex {

namespace {

constexpr int max_arrays = 1000;
constexpr std::int64_t word_bytes = 8;
constexpr std::int64_t block_overhead = 32;  // bytes of every block beyond its array
constexpr std::size_t storage_alignment = 64;
// The largest block asked of the heap; larger requests are reported as no memory available.
constexpr std::int64_t largest_block = std::int64_t{1} << 40;
constexpr std::int32_t integer_fill = -32768;
constexpr double real_fill = -1.0e100;

// The high word of pi followed by 80000000 (hexadecimal): 3.1415929794311523, not pi itself.
constexpr double sentry_value = std::bit_cast<double>(std::uint64_t{0x400921FB80000000});

using Name = std::array<char, 8>;

// Names are cut to 8 characters or padded with blanks and have no terminating null, so they are
// read through text_of, whose view lasts only as long as the Name.
Name fixed_name(std::string_view name) {
  Name fixed;
  fixed.fill(' ');
  std::copy_n(name.begin(), std::min(name.size(), fixed.size()), fixed.begin());
  return fixed;
}

std::string_view text_of(const Name& name) {
  return {name.data(), name.size()};
}

// One heap block: real storage, and its place in the synthetic word space of the prints.
struct Block {
  std::byte* storage = nullptr;  // what the heap returned
  std::byte* aligned = nullptr;  // its first 64-byte boundary
  std::int64_t first_word = 0;   // synthetic word index of the block start
  std::int64_t words = 0;        // synthetic words the block spans
};

// One entry of the array table. The count decides whether it is in use, so an array of zero
// elements is live, while a free slot holds -1.
struct Slot {
  Name name{};
  int element_size = 0;     // 0 when free
  std::int64_t count = -1;  // -1 when free
  WorkHandle handle = 0;    // 0 when free
  Block block;

  bool live() const { return count >= 0; }
  std::int64_t bytes() const { return element_size * count; }
  // The words from the handle to the top sentry.
  std::int64_t sentry_distance() const { return bytes() / word_bytes + 1; }
};

// The storage of an array starts one alignment unit into its block, so that the bottom sentry
// word lies in the block and the array stays aligned.
std::byte* array_start(const Block& block) {
  return block.aligned + storage_alignment;
}

double read_word(const std::byte* at) {
  double value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

void write_word(std::byte* at, double value) {
  std::memcpy(at, &value, sizeof value);
}

// The free ranges of the synthetic word space, by start: first fit, neighbours merged.
class WordSpace {
 public:
  void reset() {
    free_.clear();
    free_.emplace(0, std::numeric_limits<std::int64_t>::max() / 2);
  }

  // Takes the words from the front of the first range that is long enough: with everything free,
  // taking 9 returns 0 and leaves a range starting at 9. The map node is reused with a new key,
  // which keeps its place in the order because the start moves up only within the old range.
  std::int64_t take(std::int64_t words) {
    auto range = std::find_if(free_.begin(), free_.end(), [&](const auto& r) { return r.second >= words; });
    const std::int64_t start = range->first;
    auto node = free_.extract(range);
    if (node.mapped() > words) {
      node.mapped() -= words;
      node.key() += words;
      free_.insert(std::move(node));
    }
    return start;
  }

  // A returned range is joined to the free ranges it touches, or the space would break into ever
  // smaller pieces. With words 0-4 and 9-20 free, giving back 4 words from 5 extends the first
  // range to 9 words; that now meets the second, and one range 0-20 remains.
  void give(std::int64_t start, std::int64_t words) {
    auto next = free_.lower_bound(start);
    if (next != free_.begin()) {
      auto previous = std::prev(next);
      if (previous->first + previous->second == start) {
        previous->second += words;
        if (next != free_.end() && previous->first + previous->second == next->first) {
          previous->second += next->second;
          free_.erase(next);
        }
        return;
      }
    }
    // Only the following range touches. Its start is the map key, so the node is taken out, moved
    // down and put back.
    if (next != free_.end() && start + words == next->first) {
      auto node = free_.extract(next);
      node.key() = start;
      node.mapped() += words;
      free_.insert(std::move(node));
      return;
    }
    free_.emplace(start, words);
  }

 private:
  std::map<std::int64_t, std::int64_t> free_;
};

struct MemoryStatistics {
  std::int64_t largest_bytes = 0;
  std::int64_t largest_count = 0;
  std::int64_t count = 0;
  std::int64_t bytes = 0;
};

// The repeated request sizes of FMALLOX.
struct RequestSizes {
  std::array<std::int64_t, 5> requested{};
  std::array<std::int64_t, 5> granted{};
};

// The slots, the free bits and by_handle describe the same arrays and must change together, as
// enter_array and remove_array see to. by_handle refers to slots by number, so a live slot must
// keep its place.
struct Manager {
  MemorySettings settings;
  std::array<Slot, max_arrays> slots;
  std::array<std::uint64_t, (max_arrays + 63) / 64> free_slots{};  // bit set: slot is free
  std::vector<std::pair<WorkHandle, int>> by_handle;               // live arrays, ascending handle
  MemoryStatistics statistics;
  RequestSizes request_sizes;
  WordSpace space;
  std::array<int, 3> element_sizes{1, 4, 8};

  Manager() {
    by_handle.reserve(max_arrays + 1);
    reset();
  }

  // Gives back the storage of every live array and clears the books; the settings and element
  // sizes stay. Handles and data pointers still held by callers are invalid afterwards.
  void reset() {
    for (Slot& slot : slots) {
      if (slot.live()) std::free(slot.block.storage);
      slot = Slot{};
      slot.name.fill(' ');
    }
    free_slots.fill(~std::uint64_t{0});
    by_handle.clear();
    statistics = {};
    request_sizes = {};
    space.reset();
  }

  // Output grows at levels 3, 4 and 5 and stays that way up to 10. Levels 11 and 12 are left out
  // because MEMINFO and enter_array test for them by value.
  bool tracing() const { return settings.memory_print_level >= 3 && settings.memory_print_level <= 10; }
  bool reporting() const { return settings.memory_print_level >= 4 && settings.memory_print_level <= 10; }
  bool sentry_lines() const { return settings.memory_print_level >= 5 && settings.memory_print_level <= 10; }

  int first_free_slot() const {
    for (std::size_t w = 0; w < free_slots.size(); ++w) {
      if (free_slots[w] != 0) {
        const int slot = static_cast<int>(w * 64) + std::countr_zero(free_slots[w]);
        // The 16 words hold 1024 bits and reset sets them all, so bits 1000 to 1023 stay set and
        // would pass for free slots once the table is full.
        return slot < max_arrays ? slot : -1;
      }
    }
    return -1;
  }

  void mark(int slot, bool free) {
    const std::uint64_t bit = std::uint64_t{1} << (slot % 64);
    if (free)
      free_slots[static_cast<std::size_t>(slot / 64)] |= bit;
    else
      free_slots[static_cast<std::size_t>(slot / 64)] &= ~bit;
  }

  int find(WorkHandle handle) const {
    if (handle == 0) return -1;
    // Slot numbers start at 0, so a pair with -1 sorts before the stored pair of the same handle
    // and lower_bound lands on that one.
    auto at = std::lower_bound(by_handle.begin(), by_handle.end(), std::pair<WorkHandle, int>{handle, -1});
    return at != by_handle.end() && at->first == handle ? at->second : -1;
  }

  void insert(WorkHandle handle, int slot) {
    auto at = std::lower_bound(by_handle.begin(), by_handle.end(), std::pair<WorkHandle, int>{handle, -1});
    by_handle.insert(at, {handle, slot});
  }

  void erase(WorkHandle handle) {
    auto at = std::lower_bound(by_handle.begin(), by_handle.end(), std::pair<WorkHandle, int>{handle, -1});
    if (at != by_handle.end() && at->first == handle) by_handle.erase(at);
  }
};

Manager& manager() {
  static Manager instance;
  return instance;
}

// The byte distance between two neighbouring elements of type T.
template <class T>
int element_distance() {
  const std::array<T, 2> pair{};
  return static_cast<int>(reinterpret_cast<const std::byte*>(&pair[1]) -
                          reinterpret_cast<const std::byte*>(&pair[0]));
}

// The heap layer's origin and element sizes: the origin is word 0 of the synthetic word space (no
// array may be live), the sizes are measured on pairs of neighbouring elements.
void init_memory_base() {
  Manager& m = manager();
  m.space.reset();
  m.element_sizes = {element_distance<char>(), element_distance<std::int32_t>(), element_distance<double>()};
}

int element_size(AllocType type) {
  return manager().element_sizes[static_cast<std::size_t>(type)];
}

// The heap layer: one aligned block of the array's bytes and the sentry words, and its place in
// the synthetic word space (bytes + 32, in whole words). No storage: `storage` is null.
Block allocate_block(AllocType type, std::int64_t count) {
  const std::int64_t size = element_size(type);
  // Dividing the limit, rather than multiplying the count, keeps a huge count from overflowing;
  // with 8-byte elements the bound is 2^37 elements.
  if (count > largest_block / size) return {};
  const std::int64_t bytes = size * count;
  // Room for the alignment, the bottom sentry's unit, the array and the words up to the top
  // sentry. A plain allocation aligned by hand is much cheaper than an aligned one.
  const auto real_bytes =
      static_cast<std::size_t>(2 * storage_alignment + (bytes / word_bytes + 2) * word_bytes);
  Block block;
  block.storage = static_cast<std::byte*>(std::malloc(real_bytes));
  if (block.storage == nullptr) return {};
  const auto address = reinterpret_cast<std::uintptr_t>(block.storage);
  // An address 16 bytes past a boundary moves up by 48. The outer remainder turns the step of 64
  // for an already aligned address into 0.
  block.aligned = block.storage + (storage_alignment - address % storage_alignment) % storage_alignment;
  // Rounds up to whole words: 40 bytes span (40 + 32 + 7) / 8 = 9 words. With sentries on, a block
  // at word 0 then has its bottom sentry at index 1, the array from 2 to 6 and the top sentry at
  // 8, the last word of the block.
  block.words = (bytes + block_overhead + word_bytes - 1) / word_bytes;
  // Taken only once malloc has succeeded, so a failed request leaves the word space unchanged.
  block.first_word = manager().space.take(block.words);
  return block;
}

// The count a fresh block holds: the count asked for.
Block allocate_block_count(AllocType type, std::int64_t& count) {
  return allocate_block(type, count);
}

void free_block(Block& block) {
  if (block.storage == nullptr) return;
  std::free(block.storage);
  manager().space.give(block.first_word, block.words);
  block = {};
}

// The handle the heap layer gives a block: the first word after its start.
WorkHandle block_handle(const Block& block) {
  return block.first_word + 1;
}

// Must run before element_size, which uses the type as an index without a check, and before
// allocate_block, whose limit test lets a negative count through.
void check_request(const Name& name, AllocType type, std::int64_t count) {
  const int code = static_cast<int>(type);
  if (code < 0 || code > 2) {
    GIVEUP();
    out().list(" invalid type of array: ", text_of(name));
    out().list(" requested words, type: ", count, code);
    SPLAT();
  }
  if (count < 0) {
    GIVEUP();
    out().list(" negative size requested for array: ", text_of(name));
    out().list(" requested words, type: ", count, code);
    SPLAT();
  }
}

[[noreturn]] void too_many_arrays() {
  GIVEUP();
  out().list(" attempt to use too many arrays ", max_arrays);
  MEMINFO(1);
  SPLAT();
}

[[noreturn]] void no_memory(const Name& name, AllocType type, std::int64_t count, bool explain) {
  Manager& m = manager();
  GIVEUP();
  if (explain) {
    out().list("  Torvex could not obtain enough memory to continue");
    out().list("  with the calculation.  Often this means that too");
    out().list("  many large programs were competing for the available");
    out().list("  memory (swap space).  If so, you should be able to");
    out().list("  restart the job later when the machine is less busy.");
    out().list(" ");
    // Worked out in floating point, so a huge count cannot overflow an integer product. The bytes
    // already held are included, and the unit is a million bytes.
    const float requested = (static_cast<float>(m.statistics.bytes) +
                             static_cast<float>(element_size(type)) * static_cast<float>(count)) *
                            1e-6f;
    out().format("(A,F6.1,A)", "  Total dynamic memory requested: ", requested, " Mb");
  }
  if (!explain || m.settings.memory_print_level >= 2) {
    if (explain) out().list(" ");
    out().list(" no memory available for array: ", text_of(name));
    out().list(" requested words, type: ", count, static_cast<int>(type));
    MEMINFO(1);
  }
  SPLAT();
}

// The line of one sentry word: tag, text, quoted name, ": bw(", index, ") = ", value.
void sentry_line(std::string_view tag, std::string_view text, const Name& name, std::int64_t index,
                 double value, std::string_view value_edit) {
  const std::string edit = "(A6,A,A,A8,A,A,I12,A," + std::string(value_edit) + ")";
  out().format(edit, tag, text, "\"", text_of(name), "\"", ": bw(", index, ") = ", value);
}

// Indices are counted from the handle, so they agree with the offsets MEMINFO lists, while the
// values are read from the real storage.
void sentry_pair(const Slot& slot, std::string_view text, std::string_view value_edit) {
  const std::byte* start = array_start(slot.block);
  const std::int64_t w = slot.sentry_distance();
  sentry_line("bottom", text, slot.name, slot.handle - 1, read_word(start - word_bytes), value_edit);
  sentry_line("   top", text, slot.name, slot.handle + w, read_word(start + w * word_bytes), value_edit);
}

bool sentries_intact(const Slot& slot) {
  const std::byte* start = array_start(slot.block);
  const std::int64_t w = slot.sentry_distance();
  const auto bits = [](double value) { return std::bit_cast<std::uint64_t>(value); };
  return bits(read_word(start - word_bytes)) == bits(sentry_value) &&
         bits(read_word(start + w * word_bytes)) == bits(sentry_value);
}

// The common end of FMALLOC and FMALLOX: statistics, slot, sentries, traces and fill.
WorkHandle enter_array(const Name& name, AllocType type, std::int64_t count, Block block, bool fmallox,
                       void** data) {
  Manager& m = manager();
  const int size = element_size(type);
  MemoryStatistics& stats = m.statistics;
  stats.count += 1;
  stats.bytes += size * count;
  const bool new_maximum = stats.bytes > stats.largest_bytes;
  // The largest count is updated only when the bytes reach a new high. Many small arrays at a
  // lower total do not raise it.
  if (new_maximum) {
    stats.largest_bytes = std::max(stats.largest_bytes, stats.bytes);
    stats.largest_count = std::max(stats.largest_count, stats.count);
  }

  const int index = m.first_free_slot();
  if (index < 0) {
    // The array stays counted, as the report shows; only its storage goes back.
    std::free(block.storage);
    too_many_arrays();
  }

  Slot& slot = m.slots[static_cast<std::size_t>(index)];
  slot.name = name;
  slot.element_size = size;
  slot.count = count;
  slot.block = block;
  slot.handle = block_handle(block);
  std::byte* start = array_start(block);
  if (m.settings.sentry_flag != 0) {
    // The array begins one word later in the word space, as the bottom sentry takes the word
    // before it: a block at word 0 gets handle 2 instead of 1.
    slot.handle += 1;
    // Whole words plus one put the top sentry beyond the array: 5 bytes give w = 1 and a sentry at
    // byte 8, 40 bytes give w = 6 and a sentry at byte 48.
    const std::int64_t w = slot.sentry_distance();
    write_word(start - word_bytes, sentry_value);
    write_word(start + w * word_bytes, sentry_value);
    if (m.sentry_lines()) sentry_pair(slot, " sentry set for ", fmallox ? "F12.6" : "E21.15");
  }
  m.mark(index, false);
  m.insert(slot.handle, index);

  if (m.tracing()) out().list(fmallox ? " fmallox " : " fmalloc ", text_of(name), slot.handle);
  if (m.reporting() || (m.settings.memory_print_level == 12 && new_maximum)) MEMINFO(1);
  // Only a flag of exactly 1 fills, and character arrays keep whatever malloc returned.
  if (m.settings.fill_flag == 1) {
    if (type == AllocType::real) std::fill_n(reinterpret_cast<double*>(start), count, real_fill);
    if (type == AllocType::integer) std::fill_n(reinterpret_cast<std::int32_t*>(start), count, integer_fill);
  }
  *data = start;
  return slot.handle;
}

// The handle finds the index entry and the block leads to the storage, so one is used and the
// other copied before the slot is wiped.
void remove_array(int index) {
  Manager& m = manager();
  Slot& slot = m.slots[static_cast<std::size_t>(index)];
  m.erase(slot.handle);
  Block block = slot.block;
  slot = Slot{};
  slot.name.fill(' ');
  m.mark(index, true);
  free_block(block);
}

}  // namespace

void MEMINIT(const MemorySettings& settings) {
  Manager& m = manager();
  // The old arrays must go before the settings change: FFREE checks sentries by the current flag,
  // and an array made while the flag was 0 has none.
  m.reset();
  m.settings = settings;
  init_memory_base();
}

WorkHandle FMALLOC(std::string_view name, AllocType type, std::int64_t count, void** data) {
  Manager& m = manager();
  const Name fixed = fixed_name(name);
  if (m.tracing()) out().list(" fmalloc ", text_of(fixed));
  check_request(fixed, type, count);
  const Block block = allocate_block(type, count);
  if (block.storage == nullptr) no_memory(fixed, type, count, true);
  return enter_array(fixed, type, count, block, false, data);
}

WorkHandle FMALLOX(std::string_view name, AllocType type, std::int64_t& count, void** data) {
  Manager& m = manager();
  const Name fixed = fixed_name(name);
  if (m.tracing()) out().list(" fmallox ", text_of(fixed));
  if (m.statistics.count >= max_arrays) too_many_arrays();
  check_request(fixed, type, count);

  RequestSizes& sizes = m.request_sizes;
  // Finds the entry of this size or claims the first empty one. A first request for 100 stores 100
  // in entry 0; a second finds it there and takes its granted count; a request for 200 goes to
  // entry 1. Once five different nonzero sizes are stored, a sixth ends in DIE. A zero count
  // matches empty entries without filling them.
  int chosen = -1;
  for (int entry = 0; entry < 5; ++entry) {
    auto& requested = sizes.requested[static_cast<std::size_t>(entry)];
    if (chosen < 0 && requested == 0) {
      requested = count;
      chosen = entry;
    } else if (requested == count) {
      count = sizes.granted[static_cast<std::size_t>(entry)];
      chosen = entry;
    }
  }
  if (chosen < 0) DIE("confusion in fmallox - hang the programmer");

  auto& granted = sizes.granted[static_cast<std::size_t>(chosen)];
  Block block;
  // Nonzero means this size was granted before, and count already holds that grant. Otherwise this
  // request settles the grant that later ones of the same size receive.
  if (granted != 0) {
    block = allocate_block(type, count);
  } else {
    block = allocate_block_count(type, count);
    granted = count;
  }
  if (block.storage == nullptr) no_memory(fixed, type, count, false);
  return enter_array(fixed, type, count, block, true, data);
}

void FFREE(WorkHandle& handle) {
  Manager& m = manager();
  if (m.tracing()) out().list(" ffree ", handle);
  const int index = m.find(handle);
  if (index < 0) {
    GIVEUP();
    out().list(" error in ffree: array not found");
    out().list(" offset ", handle);
    MEMINFO(1);
    SPLAT();
  }
  Slot& slot = m.slots[static_cast<std::size_t>(index)];
  if (m.tracing()) out().list(" ffree ", text_of(slot.name), handle);
  // The array leaves the statistics first, so a sentry report below shows totals without it,
  // although its slot is still live and is listed.
  m.statistics.count -= 1;
  m.statistics.bytes -= slot.bytes();

  if (m.settings.sentry_flag != 0) {
    if (!sentries_intact(slot)) {
      // A positive flag makes damage fatal; a negative one prints the report and goes on to free
      // the array.
      if (m.settings.sentry_flag > 0) GIVEUP();
      SENTRIES();
      MEMINFO(1);
      if (m.settings.sentry_flag > 0) SPLAT();
    } else if (m.sentry_lines()) {
      sentry_pair(slot, " sentry for ", "E21.15");
    }
  }
  remove_array(index);
  // Replaces the caller's copy, since a later array may be given the same handle again.
  handle = freed_work_handle;
  if (m.reporting()) MEMINFO(1);
}

// Frees without trace, sentry check or report. An unknown handle is passed over here, while in
// FFREE it is fatal.
void release_work_array_quietly(WorkHandle& handle) {
  Manager& m = manager();
  const int index = m.find(handle);
  if (index >= 0) {
    m.statistics.count -= 1;
    m.statistics.bytes -= m.slots[static_cast<std::size_t>(index)].bytes();
    remove_array(index);
  }
  handle = freed_work_handle;
}

void SENTRIES() {
  Manager& m = manager();
  bool printed = false;
  for (const Slot& slot : m.slots) {
    if (!slot.live()) continue;
    // With sentry lines off, only damaged arrays are printed, so when there are none the closing
    // report is left out as well.
    if (m.sentry_lines() || !sentries_intact(slot)) {
      sentry_pair(slot, " sentry for ", "E21.15");
      printed = true;
    }
  }
  if (printed) {
    out().format("(35X,A,E21.15)", "... should be ", sentry_value);
    MEMINFO(1);
  }
}

void MEMINFO(int flag) {
  Manager& m = manager();
  const MemoryStatistics& stats = m.statistics;
  // Level 11 turns the report into a leak check: silent while no array is counted, otherwise a
  // warning ahead of the statistics.
  if (m.settings.memory_print_level == 11) {
    if (stats.count == 0) return;
    out().list(" ");
    if (m.settings.log_progress != 0) job_log().list(" WARNING: MEMORY LEAK DETECTED ");
    out().list(" WARNING: MEMORY LEAK DETECTED ");
    out().list(" please report this bug!");
  }
  out().list();
  out().list(" dynamic memory statistics:    current    maximum");
  out().list(" --------------------------    -------    -------");
  out().format("(1X,A,2I11)", " number of arrays          ", stats.count, stats.largest_count);
  out().format("(1X,A,2I11)", " size in 8 byte words      ", stats.bytes / word_bytes,
               stats.largest_bytes / word_bytes);
  out().format("(1X,A,2I11)", " size in bytes             ", stats.bytes, stats.largest_bytes);
  const ElementSizes sizes = get_element_sizes();
  out().format("(1X,A,I1,A,I1,A,I1)", " using real*", sizes.real, ", integer*", sizes.integer,
               ", and character*", sizes.character);

  if (m.by_handle.empty() || flag <= 0) return;
  constexpr std::string_view header = "(5X,A,2X,A,5X,A,7X,A,9X,A,8X,A,8X,A)";
  constexpr std::string_view line = "(2X,I4,2X,A8,4X,I2,2X,I10,2X,I12,2X,I12,2X,I12)";
  out().list();
  out().format(header, "#", "array", "type", "words", "bytes", "offset", " end");
  out().format(header, "-", "-----", "----", "-----", "-----", "------", "------");
  std::int64_t end = 0;  // the first word after the array listed last
  for (const auto& [handle, index] : m.by_handle) {
    const Slot& slot = m.slots[static_cast<std::size_t>(index)];
    // Adjacent blocks whose arrays fill whole words leave exactly 4 words between the end of one
    // array and the next handle: 40 bytes at handle 2 give end = 7, and the next handle is 11. A
    // wider gap gets its own line, but not ahead of the first array, where end is still 0.
    if (handle - end > 4 && end > 0) {
      out().format(line, 0, "UNUSED", 0, handle - end, (handle - end) * word_bytes, end, handle - 1);
    }
    end = handle + slot.bytes() / word_bytes;
    out().format(line, index + 1, text_of(slot.name), slot.element_size, slot.count, slot.bytes(), handle,
                 end - 1);
  }
}

ElementSizes get_element_sizes() {
  const auto& sizes = manager().element_sizes;
  return {sizes[0], sizes[1], sizes[2]};
}

int live_work_arrays() {
  // The index has one entry for each live array, so its size is their number.
  return static_cast<int>(manager().by_handle.size());
}

void FZREAL(std::span<double> values, double value) {
  std::fill(values.begin(), values.end(), value);
}

void FZINT(std::span<std::int32_t> values, std::int32_t value) {
  std::fill(values.begin(), values.end(), value);
}

}  // namespace torvex
