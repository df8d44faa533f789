#include "records/number_edit.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace torvex::edit {

namespace {

void pad_to(std::string& field, std::string_view body, int width) {
  if (width == 0) {
    field.append(body);
  } else if (body.size() > static_cast<std::size_t>(width)) {
    field.append(static_cast<std::size_t>(width), '*');
  } else {
    field.append(width - body.size(), ' ');
    field.append(body);
  }
}

void stars(std::string& field, int width) {
  field.append(static_cast<std::size_t>(width == 0 ? 1 : width), '*');
}

/// NaN and infinities, right-justified as far as the width allows.
void put_special(std::string& field, double value, int width) {
  if (std::isnan(value)) {
    if (width != 0 && width < 3) return stars(field, width);
    return pad_to(field, "NaN", width);
  }
  const bool negative = std::signbit(value);
  std::string body = negative ? "-" : "";
  const int room = width == 0 ? 9 : width - static_cast<int>(body.size());
  if (room >= 8) {
    body += "Infinity";
  } else if (room >= 3) {
    body += "Inf";
  } else {
    return stars(field, width);
  }
  pad_to(field, body, width);
}

}  // namespace

void put_integer(std::string& field, std::int64_t value, int width, int min_digits, bool has_min_digits) {
  char digits[24];
  const std::uint64_t magnitude =
      value < 0 ? ~static_cast<std::uint64_t>(value) + 1 : static_cast<std::uint64_t>(value);
  char* end = std::to_chars(digits, digits + sizeof digits, magnitude).ptr;
  std::string_view text(digits, static_cast<std::size_t>(end - digits));
  if (has_min_digits && min_digits == 0 && value == 0) {  // Iw.0 of zero: blanks
    field.append(static_cast<std::size_t>(width), ' ');
    return;
  }
  char body[64];
  std::size_t n = 0;
  if (value < 0) body[n++] = '-';
  const std::size_t zeros =
      has_min_digits && static_cast<std::size_t>(min_digits) > text.size() ? min_digits - text.size() : 0;
  if (zeros + text.size() + 1 > sizeof body) return stars(field, width);
  for (std::size_t i = 0; i < zeros; ++i) body[n++] = '0';
  for (char c : text) body[n++] = c;
  pad_to(field, std::string_view(body, n), width);
}

void put_fixed(std::string& field, double value, int width, int decimals, int scale) {
  if (!std::isfinite(value)) return put_special(field, value, width);
  if (scale != 0) value *= std::pow(10.0, scale);
  const bool negative = std::signbit(value);
  const double magnitude = std::fabs(value);
  // A value whose integer part alone is wider than the field never fits.
  if (width > 0 && magnitude >= std::pow(10.0, width)) return stars(field, width);
  if (decimals > 400) return stars(field, width);
  char digits[800];
  auto result = std::to_chars(digits, digits + sizeof digits, magnitude, std::chars_format::fixed, decimals);
  if (result.ec != std::errc{}) return stars(field, width);
  std::string_view text(digits, static_cast<std::size_t>(result.ptr - digits));
  char body[820];
  std::size_t n = 0;
  if (negative) body[n++] = '-';
  const bool leading_zero = text.size() >= 1 && text[0] == '0' && (text.size() == 1 || text[1] == '.');
  std::size_t start = 0;
  std::size_t length = (negative ? 1 : 0) + text.size() + (decimals == 0 ? 1 : 0);
  if (leading_zero && width > 0 && length > static_cast<std::size_t>(width) && decimals > 0) {
    start = 1;  // ".500" where "0.500" does not fit
  }
  for (std::size_t i = start; i < text.size(); ++i) body[n++] = text[i];
  if (decimals == 0) body[n++] = '.';
  pad_to(field, std::string_view(body, n), width);
}

namespace {

// How the exponent of an E or D edit is written: with or without its letter, in `digits` digits.
struct ExponentForm {
  bool letter = true;
  int digits = 2;
};

// Without a digit count (Ew.d) an exponent up to 99 takes the letter and two digits, up to 999
// three digits and no letter; with one (Ew.dEe) it must fit its e digits. Nothing otherwise.
std::optional<ExponentForm> exponent_form(int exponent_digits, int magnitude_exponent) {
  if (exponent_digits == 0) {
    if (magnitude_exponent <= 99) return ExponentForm{true, 2};
    if (magnitude_exponent <= 999) return ExponentForm{false, 3};
    return std::nullopt;
  }
  int limit = 1;
  for (int i = 0; i < exponent_digits && limit <= 1000000; ++i) limit *= 10;
  if (exponent_digits > 9 || magnitude_exponent >= limit) return std::nullopt;
  return ExponentForm{true, exponent_digits};
}

}  // namespace

void put_exponent(std::string& field, double value, int width, int decimals, int exponent_digits, int scale,
                  char letter) {
  if (!std::isfinite(value)) return put_special(field, value, width);
  // Significant digits: d + 1 with k digits before the point, d + k after "0." and -k zeros.
  int significant = 0;
  if (scale > 0) {
    if (scale >= decimals + 2) return stars(field, width);
    significant = decimals + 1;
  } else {
    if (scale <= -decimals) return stars(field, width);
    significant = decimals + scale;
  }
  const bool negative = std::signbit(value);
  const double magnitude = std::fabs(value);
  char sci[64];
  auto result =
      std::to_chars(sci, sci + sizeof sci, magnitude, std::chars_format::scientific, significant - 1);
  if (result.ec != std::errc{}) return stars(field, width);
  // sci is "d.ddde+XX" or "de+XX".
  char mantissa[48];
  std::fill(std::begin(mantissa), std::end(mantissa), '0');
  int count = 0;
  const char* p = sci;
  for (; *p != 'e'; ++p)
    if (*p != '.') mantissa[count++] = *p;
  int exponent10 = 0;
  std::from_chars(p[1] == '+' ? p + 2 : p + 1, result.ptr, exponent10);
  int exponent = magnitude == 0.0 ? 0 : exponent10 + 1 - scale;

  char body[128];
  std::size_t n = 0;
  if (negative) body[n++] = '-';
  const std::size_t zero_position = n;
  if (scale <= 0) {
    body[n++] = '0';
    body[n++] = '.';
    for (int i = 0; i < -scale; ++i) body[n++] = '0';
    for (int i = 0; i < count; ++i) body[n++] = mantissa[i];
  } else {
    for (int i = 0; i < scale; ++i) body[n++] = mantissa[i];
    body[n++] = '.';
    for (int i = scale; i < count; ++i) body[n++] = mantissa[i];
  }
  const int magnitude_exponent = std::abs(exponent);
  const std::optional<ExponentForm> form = exponent_form(exponent_digits, magnitude_exponent);
  if (!form) return stars(field, width);
  if (form->letter) body[n++] = letter;
  body[n++] = exponent < 0 ? '-' : '+';
  char exponent_text[16];
  auto written = std::to_chars(exponent_text, exponent_text + sizeof exponent_text, magnitude_exponent).ptr;
  int length = static_cast<int>(written - exponent_text);
  for (int i = length; i < form->digits; ++i) body[n++] = '0';
  for (int i = 0; i < length; ++i) body[n++] = exponent_text[i];
  std::string_view text(body, n);
  if (scale <= 0 && width > 0 && text.size() > static_cast<std::size_t>(width)) {
    // Drop the optional zero before the point: "-.12345E+04".
    std::string shorter(text.substr(0, zero_position));
    shorter.append(text.substr(zero_position + 1));
    return pad_to(field, shorter, width);
  }
  pad_to(field, text, width);
}

void put_logical(std::string& field, bool value, int width) {
  if (width > 1) field.append(static_cast<std::size_t>(width - 1), ' ');
  field.push_back(value ? 'T' : 'F');
}

namespace {

// A real field taken apart: sign, the mantissa's digits and point, and the exponent's sign and
// digits; blanks anywhere are ignored.
struct RealField {
  std::string mantissa;
  std::string exponent;
  bool negative = false;
  bool seen_digit = false;
  bool seen_point = false;
  bool in_exponent = false;
};

// Splits a field; the exponent starts at a letter (E, D or Q in either case) or at a sign after a
// digit. Any other character makes the field unreadable.
std::optional<RealField> split_real_field(std::string_view text) {
  RealField f;
  bool exponent_sign_allowed = false;
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    f.negative = text[i] == '-';
    ++i;
  }
  for (; i < text.size(); ++i) {
    const char c = text[i];
    const bool digit = c >= '0' && c <= '9', sign = c == '+' || c == '-';
    if (c == ' ' || c == '\t') continue;
    if (f.in_exponent) {
      if (!digit && !(sign && exponent_sign_allowed)) return std::nullopt;
      f.exponent += c;
      exponent_sign_allowed = false;
    } else if (digit || (c == '.' && !f.seen_point)) {
      f.mantissa += c;
      (digit ? f.seen_digit : f.seen_point) = true;
    } else if (c == 'e' || c == 'E' || c == 'd' || c == 'D' || c == 'q' || c == 'Q') {
      f.in_exponent = true;
      exponent_sign_allowed = true;
    } else if (sign && f.seen_digit) {
      f.in_exponent = true;
      f.exponent += c;
    } else {
      return std::nullopt;
    }
  }
  return f;
}

// The value of an exponent's text, [sign]digits, its magnitude held at 100000.
std::optional<long> exponent_value(std::string_view e) {
  bool negative = false;
  if (!e.empty() && (e[0] == '+' || e[0] == '-')) {
    negative = e[0] == '-';
    e.remove_prefix(1);
  }
  if (e.empty()) return std::nullopt;
  long value = 0;
  for (char c : e) value = std::min<long>(value * 10 + (c - '0'), 100000);
  return negative ? -value : value;
}

}  // namespace

std::optional<double> parse_real(std::string_view text, int implied_decimals) {
  const std::optional<RealField> f = split_real_field(text);
  if (!f) return std::nullopt;
  if (!f->seen_digit) {
    if (f->mantissa.empty() && !f->in_exponent) return f->negative ? -0.0 : 0.0;  // a blank field
    return std::nullopt;
  }
  long exponent = 0;
  if (f->in_exponent) {
    const std::optional<long> e = exponent_value(f->exponent);
    if (!e) return std::nullopt;
    exponent = *e;
  }
  if (!f->seen_point && implied_decimals > 0) exponent -= implied_decimals;
  // Rebuilt in the form from_chars takes: digits[.digits]e[-]digits.
  const std::string number = f->mantissa + 'e' + std::to_string(exponent);
  double value = 0.0;
  auto result = std::from_chars(number.data(), number.data() + number.size(), value);
  if (result.ec == std::errc::result_out_of_range) {
    // from_chars leaves the value alone on range errors: an underflow is zero, an overflow fails.
    if (exponent < 0) return f->negative ? -0.0 : 0.0;
    return std::nullopt;
  }
  if (result.ec != std::errc{} || result.ptr != number.data() + number.size()) return std::nullopt;
  return f->negative ? -value : value;
}

std::optional<std::int64_t> parse_integer(std::string_view text) {
  std::string digits;
  bool negative = false;
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c == ' ' || c == '\t') continue;
    if (c < '0' || c > '9') return std::nullopt;
    digits += c;
  }
  if (digits.empty()) return 0;
  std::uint64_t magnitude = 0;
  auto result = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  if (result.ec != std::errc{}) return std::nullopt;
  const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
  if (magnitude > limit) return std::nullopt;
  return negative ? static_cast<std::int64_t>(~magnitude + 1) : static_cast<std::int64_t>(magnitude);
}

}  // namespace torvex::edit
