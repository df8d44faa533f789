/*
 * Turns the text of an edit format into a flat Format and keeps the results in a table keyed by
 * that text. The parser makes one pass from left to right, appending descriptors to a vector and
 * never backing up. Groups nest through a stack of item indices: an opening parenthesis pushes its
 * index, and the closing one pops it and links the two entries. Malformed text leaves by a thrown
 * FormatError that quotes the whole format, so no half-built Format reaches a caller.
 */
#include "records/edit_format.hpp"

#include <cctype>
#include <memory>
#include <unordered_map>

namespace torvex::edit {

namespace {

class Parser {
 public:
  explicit Parser(std::string_view edit) : s_(edit) {}

  // Good for one call per object: afterwards p_ stands past the text and format_ has been moved
  // out.
  Format run() {
    skip_blanks();
    if (!eat('(')) fail("does not start with '('");
    for (;;) {
      skip_blanks();
      // Must come before peek, which reads without a bounds check. It also catches a group that is
      // still open when the text ends.
      if (at_end()) fail("has no closing ')'");
      const char c = peek();
      if (c == ')') {
        ++p_;
        // The outer parenthesis has no entry in items, so a ')' that finds the stack empty can
        // only be its partner.
        if (opens_.empty()) break;  // the outer parenthesis
        close_group();
      } else if (c == ',') {
        // Commas are merely skipped, so "(1X,A)", "(1X A)" and "(1X,,A)" give the same items.
        ++p_;
      } else if (!punctuation(c)) {
        counted_item();
      }
    }
    skip_blanks();
    if (!at_end()) fail("has text after its closing ')'");
    if (!opens_.empty()) fail("has an unclosed group");
    // Reversion goes to the last group directly inside the outer parentheses. In
    // "(1X,A,I7,3(F10.5))" the items are skip 0, text 1, integer 2, open 3, fixed 4 and close 5,
    // so it is 3. Without such a group the whole format repeats from 0.
    format_.reversion = has_top_group_ ? last_top_open_ : 0;
    // A group repeated by a count keeps its count on reversion; the engine pushes it anew.
    return std::move(format_);
  }

 private:
  void close_group() {
    const std::size_t open = opens_.back();
    opens_.pop_back();
    // The close entry is not appended yet, so the current size is the index it is about to get.
    format_.items[open].match = format_.items.size();
    Descriptor close{Kind::group_close};
    close.match = open;
    format_.items.push_back(close);
    // An empty stack after the pop means the group sat directly in the outer parentheses; a deeper
    // group must not move the reversion point.
    if (opens_.empty()) {
      last_top_open_ = open;
      has_top_group_ = true;
    }
  }

  /// The items that take no count: slash, colon, dollar and a quoted literal.
  bool punctuation(char c) {
    if (c == '\'' || c == '"') {
      format_.items.push_back(literal(c));
      return true;
    }
    Kind kind{};
    if (c == '/')
      kind = Kind::slash;
    else if (c == ':')
      kind = Kind::colon;
    else if (c == '$' || c == '\\')
      kind = Kind::dollar;
    else
      return false;
    ++p_;
    format_.items.push_back(Descriptor{kind});
    return true;
  }

  /// An item that may follow a count: a scale factor (with its sign), a group, a repeated slash or
  /// literal, a Hollerith text, a skip, or a data or control descriptor.
  void counted_item() {
    bool negative = false;
    if (peek() == '-' || peek() == '+') {
      negative = peek() == '-';
      ++p_;
      skip_blanks();
      if (at_end() || !std::isdigit(static_cast<unsigned char>(peek()))) fail("has a sign without a number");
    }
    // -1 marks an absent count, which must stay distinct from a written 0: a bare group repeats
    // once, while 0 before it is refused.
    int count = -1;
    if (!at_end() && std::isdigit(static_cast<unsigned char>(peek()))) count = number();
    skip_blanks();
    if (at_end()) fail("has no closing ')'");
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(peek())));
    if (letter == 'P') {
      ++p_;
      if (count < 0) fail("has P without a scale factor");
      Descriptor d{Kind::scale};
      d.digits = negative ? -count : count;
      format_.items.push_back(d);
      return;  // a descriptor may follow without a comma
    }
    // P has to be ruled out first, because -2P is valid and -2X is not.
    if (negative) fail("has a sign outside a scale factor");
    if (letter == '\'' || letter == '"') {  // a repeated literal, as some compilers allow
      // literal consumes the opening quote itself, so p_ must still stand on it here. 3'ab'
      // becomes a single entry with the text ababab.
      Descriptor d = literal(letter);
      std::string one = d.text;
      for (int r = 1; r < count; ++r) d.text += one;
      format_.items.push_back(d);
      return;
    }
    ++p_;
    if (letter == '(') {
      Descriptor d{Kind::group_open};
      d.repeat = count < 0 ? 1 : count;
      if (d.repeat == 0) fail("has a group repeated 0 times");
      // Taken before the push, while the size still equals the new entry's position. An index also
      // survives the growth of the vector, which a pointer would not.
      opens_.push_back(format_.items.size());
      format_.items.push_back(d);
    } else if (letter == '/') {
      Descriptor d{Kind::slash};
      d.repeat = count < 0 ? 1 : count;
      format_.items.push_back(d);
    } else if (letter == 'H') {
      if (count <= 0) fail("has H without a count");
      // p_ is at most the size here, so the unsigned subtraction cannot wrap.
      if (s_.size() - p_ < static_cast<std::size_t>(count)) fail("has a Hollerith text past its end");
      Descriptor d{Kind::literal};
      // Taken by length alone, so commas, quotes and parentheses inside are plain characters:
      // 3HA,B gives A,B.
      d.text = std::string(s_.substr(p_, static_cast<std::size_t>(count)));
      p_ += static_cast<std::size_t>(count);
      format_.items.push_back(d);
    } else if (letter == 'X') {
      Descriptor d{Kind::skip};
      d.digits = count < 0 ? 1 : count;
      format_.items.push_back(d);
    } else {
      Descriptor d = descriptor(letter);
      if (is_data(d.kind)) {
        d.repeat = count < 0 ? 1 : count;
        if (d.repeat == 0) fail("has a repeat count of 0");
        format_.has_data = true;
      } else if (count >= 0) {
        fail("has a repeat count before a control descriptor");
      }
      format_.items.push_back(d);
    }
  }

  /// The descriptor of letter (already taken) with its width and digits: A, I, F, E, D, L, T, B.
  Descriptor descriptor(char letter) {
    Descriptor d{Kind::text};
    switch (letter) {
      case 'A':
        d.width = optional_number(0);
        break;
      case 'I':
        d.kind = Kind::integer;
        d.width = required_number("I");
        if (eat('.')) {
          d.digits = required_number("I.m");
          // Tells I5.0 from I5, which both have digits 0. put_integer draws the same line: a zero
          // is written as blanks for the first and as 0 for the second.
          d.has_digits = true;
        }
        break;
      case 'F':
        d.kind = Kind::fixed;
        d.width = required_number("F");
        if (!eat('.')) fail("has F without .d");
        d.digits = required_number("F.d");
        break;
      case 'E':
      case 'D':
        exponent_descriptor(letter, d);
        break;
      case 'L':
        d.kind = Kind::logical;
        d.width = optional_number(2);
        break;
      case 'T': {
        // TL and TR must be told from Tn before a number is read. TRn gives the same kind of entry
        // as nX.
        const char next = upper_next();
        if (next == 'L' || next == 'R') {
          ++p_;
          d.kind = next == 'L' ? Kind::skip_left : Kind::skip;
        } else {
          d.kind = Kind::tab;
        }
        d.digits = required_number("T");
        if (d.kind == Kind::tab && d.digits == 0) fail("has T0");
        break;
      }
      case 'B': {
        const char next = upper_next();
        if (next != 'N' && next != 'Z') fail("uses an unknown descriptor");
        ++p_;
        d.kind = next == 'N' ? Kind::blank_null : Kind::blank_zero;
        break;
      }
      default:
        fail(std::string("uses an unknown descriptor '") + letter + "'");
    }
    return d;
  }

  /// Ew.d, Ew.dEe and Dw.d.
  void exponent_descriptor(char letter, Descriptor& d) {
    // Without this check ES and EN would be reported as an E that lacks its number.
    if (letter == 'E' && (upper_next() == 'S' || upper_next() == 'N')) fail("uses an unsupported descriptor");
    d.kind = letter == 'E' ? Kind::exponent : Kind::exponent_d;
    d.width = required_number("E");
    if (!eat('.')) fail("has E or D without .d");
    d.digits = required_number("E.d");
    // E12.4E3 gives 3 exponent digits. Blanks are not skipped before this second E, and D has no
    // such part.
    if (letter == 'E' && upper_next() == 'E') {
      ++p_;
      d.exponent_digits = required_number("E.dE");
      // A stored 0 already means that no exponent width was given, so a written 0 could not be
      // told apart.
      if (d.exponent_digits == 0) fail("has an exponent width of 0");
    }
    if (d.width == 0) fail("has E or D of width 0");
  }

  // Gives '\0' at the end of the text, so callers can compare without testing at_end. The cast to
  // unsigned char keeps toupper defined for bytes above 127.
  char upper_next() const {
    return at_end() ? '\0' : static_cast<char>(std::toupper(static_cast<unsigned char>(peek())));
  }
  [[noreturn]] void fail(const std::string& why) {
    throw FormatError{"edit format \"" + std::string(s_) + "\" " + why};
  }
  bool at_end() const { return p_ >= s_.size(); }
  char peek() const { return s_[p_]; }
  // Blanks are passed even when c does not follow, so "F10 .5" reads like "F10.5".
  bool eat(char c) {
    skip_blanks();
    if (!at_end() && peek() == c) {
      ++p_;
      return true;
    }
    return false;
  }
  void skip_blanks() {
    while (!at_end() && (peek() == ' ' || peek() == '\t')) ++p_;
  }
  int number() {
    long value = 0;
    while (!at_end() && std::isdigit(static_cast<unsigned char>(peek()))) {
      value = value * 10 + (peek() - '0');
      // Tested after each digit, so value stays below about ten million and neither the long nor
      // the cast to int can overflow: 1000000 passes and 1000001 throws.
      if (value > 1'000'000) fail("has a number out of range");
      ++p_;
    }
    return static_cast<int>(value);
  }
  int optional_number(int fallback) {
    skip_blanks();
    if (!at_end() && std::isdigit(static_cast<unsigned char>(peek()))) return number();
    return fallback;
  }
  int required_number(const char* what) {
    skip_blanks();
    if (at_end() || !std::isdigit(static_cast<unsigned char>(peek())))
      fail(std::string("has ") + what + " without its number");
    return number();
  }
  // Starts on the opening quote and ends past the closing one. Blanks are kept, and the other
  // quote character is ordinary text.
  Descriptor literal(char quote) {
    ++p_;
    Descriptor d{Kind::literal};
    for (;;) {
      if (at_end()) fail("has an unclosed literal");
      char c = peek();
      ++p_;
      if (c == quote) {
        if (!at_end() && peek() == quote) {  // a doubled quote stands for one
          d.text += quote;
          ++p_;
          continue;
        }
        break;
      }
      d.text += c;
    }
    return d;
  }

  // Only a view, so the caller's text must outlive the parser; the Format holds its own copies of
  // literals.
  std::string_view s_;
  std::size_t p_ = 0;
  Format format_;
  std::vector<std::size_t> opens_;  // the items of the groups still open
  std::size_t last_top_open_ = 0;
  bool has_top_group_ = false;
};

// Together with std::equal_to<>, is_transparent lets find take a string_view without building a
// std::string for each lookup.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

}  // namespace

Format parse(std::string_view edit) {
  return Parser(edit).run();
}

const Format& cached(std::string_view edit) {
  // Formats are mostly literals used in loops: the last one used is checked first by address.
  static std::unordered_map<std::string, std::unique_ptr<Format>, TextHash, std::equal_to<>> table;
  thread_local const char* last_data = nullptr;
  thread_local std::size_t last_size = 0;
  thread_local const Format* last_format = nullptr;
  if (last_format != nullptr && edit.data() == last_data && edit.size() == last_size &&
      std::string_view(last_data, last_size) == edit) {
    return *last_format;
  }
  auto found = table.find(edit);
  if (found == table.end()) {
    // Parsed before the insertion, so a throw leaves no entry behind for the malformed text.
    auto parsed = std::make_unique<Format>(parse(edit));
    found = table.emplace(std::string(edit), std::move(parsed)).first;
  }
  last_data = edit.data();
  last_size = edit.size();
  last_format = found->second.get();
  return *last_format;
}

}  // namespace torvex::edit
