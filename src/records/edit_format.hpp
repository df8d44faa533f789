#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace torvex::edit {

// An edit format such as "(1X,A,I7,3(F10.5))", parsed once into a flat list of descriptors in
// which every group is bracketed by an open and a close entry that point at each other.

enum class Kind : std::uint8_t {
  text,         // A, Aw
  integer,      // Iw, Iw.m
  fixed,        // Fw.d
  exponent,     // Ew.d, Ew.dEe
  exponent_d,   // Dw.d
  logical,      // Lw
  skip,         // nX and TRn: move right
  skip_left,    // TLn
  tab,          // Tn: to column n
  slash,        // /: end of record
  literal,      // '..', "..", nH..
  dollar,       // $: no end of record after the statement
  colon,        // :: stop when no item is left
  scale,        // kP
  blank_null,   // BN
  blank_zero,   // BZ
  group_open,   // (
  group_close,  // )
};

struct Descriptor {
  explicit Descriptor(Kind k) : kind(k) {}

  Kind kind;
  int repeat = 1;           // data descriptors, slashes and groups
  int width = 0;            // 0: no width given (A) or the minimal width (I0, F0.d)
  int digits = 0;           // d of Fw.d and Ew.d, m of Iw.m, the count of nX, Tn and kP
  int exponent_digits = 0;  // e of Ew.dEe; 0 means the standard layout
  bool has_digits = false;  // Iw.m given
  std::size_t match = 0;    // group_open: index of its close; group_close: index of its open
  std::string text;         // literal
};

inline bool is_data(Kind kind) {
  return kind == Kind::text || kind == Kind::integer || kind == Kind::fixed || kind == Kind::exponent ||
         kind == Kind::exponent_d || kind == Kind::logical;
}

struct Format {
  std::vector<Descriptor> items;
  std::size_t reversion = 0;  // where a format that runs out of descriptors starts again
  bool has_data = false;
};

/// Parses an edit format; a malformed one throws FormatError with the reason.
Format parse(std::string_view edit);

/// The parsed form of `edit`, parsed on first use and kept for the life of the process.
const Format& cached(std::string_view edit);

struct FormatError {
  std::string reason;
};

/// Walks a format over `count` items as a statement does: calls `sink.data(descriptor, index)` for
/// each data descriptor that has an item, `sink.control(descriptor)` for the others and
/// `sink.next_record()` where the format ends a record (a slash, or reversion). Stops at the first
/// data descriptor (or colon) that finds no item left. A format without data descriptors but
/// with items throws FormatError.
template <class Sink>
void run(const Format& format, std::size_t count, Sink& sink) {
  struct Level {
    std::size_t open;
    int remaining;
  };
  Level stack[32];
  int depth = 0;
  std::size_t item = 0;
  std::size_t pc = 0;
  const auto& items = format.items;
  std::size_t item_at_reversion = static_cast<std::size_t>(-1);
  if (count > 0 && !format.has_data) throw FormatError{"no data edit descriptor for the items"};
  for (;;) {
    if (pc == items.size()) {
      if (item == count) return;
      // A pass from the reversion point that takes no item would repeat for ever.
      if (item == item_at_reversion) throw FormatError{"no data edit descriptor after the reversion point"};
      item_at_reversion = item;
      sink.next_record();
      pc = format.reversion;
      depth = 0;
      continue;
    }
    const Descriptor& d = items[pc];
    switch (d.kind) {
      case Kind::group_open:
        if (depth == 32) throw FormatError{"groups nested too deeply"};
        stack[depth++] = Level{pc, d.repeat};
        ++pc;
        break;
      case Kind::group_close:
        if (depth == 0) {  // reached after reversion into a group's middle cannot happen; be safe
          ++pc;
          break;
        }
        if (--stack[depth - 1].remaining > 0) {
          pc = stack[depth - 1].open + 1;
        } else {
          --depth;
          ++pc;
        }
        break;
      case Kind::colon:
        if (item == count) return;
        ++pc;
        break;
      case Kind::slash:
        for (int r = 0; r < d.repeat; ++r) sink.next_record();
        ++pc;
        break;
      default:
        if (is_data(d.kind)) {
          for (int r = 0; r < d.repeat; ++r) {
            if (item == count) return;
            sink.data(d, item++);
          }
        } else {
          sink.control(d);
        }
        ++pc;
        break;
    }
  }
}

}  // namespace torvex::edit
