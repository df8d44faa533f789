/*
 * Reads small text files through numbered units and checks which values come back. Formatted reads
 * cut a record into columns given by an edit string, while list-directed reads split it at blanks
 * and commas. Each test writes its input to disk, opens a unit on it and reads records in file
 * order, so every read depends on where the previous one stopped. The plain reads are used where
 * success is expected, the try forms where a status is to be inspected. The last test writes its
 * own file and reads it back through the same unit.
 */
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "records/process_exit.hpp"
#include "records/units.hpp"
#include "unit_fixture.hpp"

namespace torvex {
namespace {

using testing::UnitTest;

class EditInput : public UnitTest {
 protected:
  // Rewrites in.txt and opens it on unit 21; a caller that wants a second input closes that unit
  // first, as the loop over the cases does.
  Unit& input(const std::string& text) {
    put_file("in.txt", text);
    OpenOptions options;
    options.file = "in.txt";
    options.status = FileStatus::old;
    open_unit(21, options);
    return unit(21);
  }
};

TEST_F(EditInput, RealFieldsTakeImpliedDecimalsExponentsAndBlanksAsZeros) {
  struct Case {
    const char* edit;
    const char* line;
    double expected;
  };
  // The blanks inside a field count as digits here unless BN is given. In the last row no point is
  // present, so d = 4 turns -1234567 into -123.4567.
  const Case cases[] = {
      {"(F10.3)", "     12345", 12.345},    // no point: the last d digits are decimals
      {"(F10.3)", "   1.2345 ", 1.2345},    // a point overrides d; the trailing blank is a zero
      {"(F10.2)", "   -314159", -3141.59},  // the sign stays
      {"(F10.3)", "     1.5e2", 150.0},     // e exponent
      {"(F10.3)", "    1.5d-3", 1.5e-3},    // d exponent
      {"(F10.3)", "    15E+3 ", 1.5e28},    // 0.015E+30: implied decimals, exponent, blank as zero
      {"(F10.3)", "   1.5-003", 1.5e-3},    // a signed exponent without its letter
      {"(F10.0)", "    12345.", 12345.0},
      {"(F10.3)", "          ", 0.0},       // a blank field is zero
      {"(F10.3)", "  12", 0.012},           // a short line is not padded with zeros
      {"(BN,F10.3)", "  1 2     ", 0.012},  // BN ignores blanks
      {"(5X,F5.3)", "1234567890", 67.89},   // X skips columns
      {"(E12.4)", "  0.1234E+04", 1234.0},
      {"(D12.4)", "  0.1234D+04", 1234.0},
      {"(E12.4)", "    -1234567", -123.4567},
  };
  for (const Case& c : cases) {
    Unit& in = input(std::string(c.line) + "\n");
    // Starts at a value that no row expects, so the blank field has to store its 0.0 rather than
    // leave the variable alone.
    double value = -1.0;
    in.read(c.edit, value);
    EXPECT_DOUBLE_EQ(value, c.expected) << c.edit << " '" << c.line << "'";
    close_unit(21);
  }
}

TEST_F(EditInput, IntegerTextAndRecordFields) {
  Unit& in = input(" 1 2 -7 xy\nabcdefgh\n  4\n");
  std::int32_t a = 0, b = 0;
  std::string text, head, tail;
  // I4 takes " 1 2", I3 takes " -7", 1X skips the blank and A2 takes "xy"; the slash then moves to
  // the second record for A3 and A.
  in.read("(I4,I3,1X,A2/A3,A)", a, b, text, head, tail);
  EXPECT_EQ(a, 102);  // a blank inside the field is a zero
  EXPECT_EQ(b, -7);
  EXPECT_EQ(text, "xy");
  EXPECT_EQ(head, "abc");
  EXPECT_EQ(tail, "defgh");  // A without a width takes the rest of the record
  std::int64_t c = 0;
  in.read("(I3)", c);
  EXPECT_EQ(c, 4);
}

TEST_F(EditInput, AwPadsAShortRecordAndEveryReadStartsANewRecord) {
  Unit& in = input("ab\nline two\n");
  std::string word;
  in.read("(A5)", word);
  EXPECT_EQ(word, "ab   ");
  std::string line;
  ASSERT_TRUE(in.try_read_line(line).ok());
  EXPECT_EQ(line, "line two");
  EXPECT_TRUE(in.try_read_line(line).end_of_file());
}

TEST_F(EditInput, BadFieldsAndEndOfFileAreReported) {
  Unit& in = input("  1x\n");
  std::int32_t value = 0;
  // The x is no digit, so I4 fails. The record counts as read all the same, which is why the next
  // attempt meets the end of the file.
  IoStatus status = in.try_read("(I4)", value);
  EXPECT_GT(status.code, 0);
  EXPECT_NE(status.cause.find("1x"), std::string::npos);
  EXPECT_TRUE(in.try_read("(I4)", value).end_of_file());
}

TEST_F(EditInput, ListDirectedReadsGoOnAcrossLines) {
  Unit& in = input(
      "  1, 2.5d0\n"
      "\n"
      "   'it''s' , 3*7\n"
      "\"two words\" -4 /  99\n"
      "5 6\n");
  std::int32_t a = 0;
  double b = 0.0;
  std::string c, e;
  std::int64_t d[3] = {0, 0, 0};
  std::int32_t f = -1, g = -1;
  // One call crosses four lines: the empty line yields no value, 3*7 fills all of d, and a doubled
  // apostrophe inside quotes stands for one.
  in.read_list(a, b, c, d, e, f);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2.5);
  EXPECT_EQ(c, "it's");
  EXPECT_EQ(d[0], 7);
  EXPECT_EQ(d[2], 7);
  EXPECT_EQ(e, "two words");
  EXPECT_EQ(f, -4);
  // What the last line held after the last value is dropped.
  in.read_list(f, g);
  EXPECT_EQ(f, 5);
  EXPECT_EQ(g, 6);
  EXPECT_TRUE(in.try_read_list(f).end_of_file());
}

TEST_F(EditInput, ListDirectedNullsSlashAndRepeatedNulls) {
  Unit& in = input("1,,3 / 4\n2*, 8\n");
  // The -1 marks elements that the read leaves untouched, which is what a null value must do.
  std::int32_t v[4] = {-1, -1, -1, -1};
  // Nothing between the two commas is a null for v[1]; the slash ends the read, so v[3] keeps its
  // -1 and the 4 is not taken.
  in.read_list(v);
  EXPECT_EQ(v[0], 1);
  EXPECT_EQ(v[1], -1);
  EXPECT_EQ(v[2], 3);
  EXPECT_EQ(v[3], -1);
  std::int32_t w[3] = {-1, -1, -1};
  // 2* stands for two nulls, so the 8 lands in the third element.
  in.read_list(w);
  EXPECT_EQ(w[0], -1);
  EXPECT_EQ(w[1], -1);
  EXPECT_EQ(w[2], 8);
  // The repeat count does not fit in 64 bits; it must come back as an error status, not as a
  // wrapped count.
  put_file("bad.txt", "99999999999999999999999*1\n");
  OpenOptions options;
  options.file = "bad.txt";
  open_unit(23, options);
  EXPECT_GT(unit(23).try_read_list(w).code, 0);
}

TEST_F(EditInput, ListDirectedRealsReadBackBitForBit) {
  std::mt19937_64 random(12345);
  std::vector<double> values = {0.0,
                                -0.0,
                                1.0 / 3.0,
                                -2.0 / 3.0,
                                std::numeric_limits<double>::min(),
                                std::numeric_limits<double>::denorm_min(),
                                std::numeric_limits<double>::max(),
                                -std::numeric_limits<double>::max(),
                                std::numeric_limits<double>::epsilon(),
                                1e-300,
                                123456789012345678.0};
  for (int i = 0; i < 500; ++i) {
    // The mask clears the sign and the lowest exponent bit. The exponent field then cannot be all
    // ones, the pattern of infinities and NaN.
    values.push_back(std::bit_cast<double>(random() & 0x7FEFFFFFFFFFFFFFull));  // finite reals
    // The top 53 random bits scaled by 2^-53 give a value in [0, 1), spread over powers from 1e-20
    // to 1e19.
    values.push_back(std::ldexp(static_cast<double>(random() >> 11), -53) * std::pow(10.0, i % 40 - 20));
  }
  OpenOptions options;
  options.file = "list.txt";
  open_unit(22, options);
  unit(22).list(std::span<const double>(values));
  unit(22).rewind();
  std::vector<double> back(values.size(), 99.0);
  unit(22).read_list(back);
  for (std::size_t i = 0; i < values.size(); ++i) {
    // Comparing bits tells -0.0 from 0.0, which == would call equal.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(back[i]), std::bit_cast<std::uint64_t>(values[i]))
        << "value " << values[i];
  }
}

}  // namespace
}  // namespace torvex
