#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace torvex::edit {

// The fields of numeric edit descriptors. Output appends exactly `width` characters to `field`
// (asterisks when the value does not fit); width 0 gives the shortest field.

/// Iw and Iw.m (at least m digits; Iw.0 of 0 is all blanks).
void put_integer(std::string& field, std::int64_t value, int width, int min_digits, bool has_min_digits);

/// Fw.d of value * 10^scale. A value below 1 gets its "0" before the point only where the width
/// has room for it. The sign of a negative value that rounds to zero is kept ("-0.000").
void put_fixed(std::string& field, double value, int width, int decimals, int scale);

/// Ew.d, Ew.dEe and Dw.d with the scale factor kP: k digits before the point for k > 0, the
/// 0.ddd form for k = 0. Without Ee, an exponent of three digits replaces the letter (0.12345-100).
void put_exponent(std::string& field, double value, int width, int decimals, int exponent_digits, int scale,
                  char letter);

/// Lw: T or F right-justified.
void put_logical(std::string& field, bool value, int width);

/// The text of a real as Fortran input writes it: optional sign, digits with or without a point,
/// an exponent after e, E, d, D, q, Q or after a bare sign. `implied_decimals` applies when there is
/// no point (Fw.d input); blanks are skipped. Empty or all-blank text is zero.
std::optional<double> parse_real(std::string_view text, int implied_decimals);

/// An optional sign and digits; blanks are skipped. Empty or all-blank text is zero.
std::optional<std::int64_t> parse_integer(std::string_view text);

}  // namespace torvex::edit
