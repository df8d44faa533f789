#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "records/units.hpp"
#include "unit_fixture.hpp"

namespace torvex {
namespace {

using testing::UnitTest;

class EditOutput : public UnitTest {
 protected:
  /// The text that one formatted write of `items` leaves in a fresh file.
  std::string render(std::string_view edit, const std::vector<FormatItem>& items) {
    OpenOptions options;
    options.file = "out.txt";
    options.status = FileStatus::replace;
    open_unit(20, options);
    unit(20).write_formatted(edit, items);
    close_unit(20);
    return contents("out.txt");
  }
};

struct Case {
  const char* edit;
  std::vector<FormatItem> items;
  const char* expected;  // the whole file, records ended by newlines
};

TEST_F(EditOutput, MatchesHandWrittenLines) {
  const double tiny = 1.2345e-101;
  const std::vector<Case> cases = {
      {"(1X,A,I7)", {"number of charges", 42}, " number of charges     42\n"},
      // Integers: width, minimum digits, overflow.
      {"(I5,I3)", {-42, 1234}, "  -42***\n"},
      {"(I6.4,I4.0,I2)", {7, 0, -7}, "  0007    -7\n"},
      {"(I1)", {-1}, "*\n"},
      // Fixed point: rounding, the optional zero, the sign of a negative value rounding to zero.
      {"(F10.5)", {3.14159265}, "   3.14159\n"},
      {"(F5.3,F4.3,F4.2,F3.3)", {0.5, 0.5, -0.5, 0.5}, "0.500.500-.50***\n"},
      {"(F6.3,F6.3)", {-0.0001, -0.0}, "-0.000-0.000\n"},
      {"(F6.2,F5.0,F3.0)", {12345.0, 3.0, 0.4}, "******   3. 0.\n"},
      {"(F8.3,F6.1)", {999.9996, -99.96}, "1000.000-100.0\n"},
      {"(F5.2)", {123}, "*****\n"},  // an integer item edited as a real
      // Exponent forms: 0.ddd without a scale factor, 1P, E.dEe, D, three-digit exponents.
      {"(E12.5)", {1234.5}, " 0.12345E+04\n"},
      {"(E10.3,E9.3,E8.3)", {-1234.5, -1234.5, -1234.5}, "-0.123E+04-.123E+04********\n"},
      {"(1P,E12.5,1PE12.5)", {1234.5, -0.001}, " 1.23450E+03-1.00000E-03\n"},
      {"(E12.5,E12.5,E11.5)", {1.2345e-100, tiny, tiny}, " 0.12345E-99 0.12345-1000.12345-100\n"},
      {"(1P,E12.5)", {1e100}, " 1.00000+100\n"},
      {"(E12.4E3,D12.5)", {1234.6, 1234.5}, " 0.1235E+004 0.12345D+04\n"},
      {"(E12.5,1P,E11.4)", {0.0, 0.0}, " 0.00000E+00 0.0000E+00\n"},
      {"(E10.3)", {9.9996e9}, " 0.100E+11\n"},
      {"(-1P,E12.4,2P,E10.3)", {1234.5, 1234.6}, "  0.0123E+05 12.35E+02\n"},
      // Rounding is to the nearest, an exact tie of the binary value to even.
      {"(F4.1,F4.1,F5.2)", {0.25, 0.35, 0.125}, " 0.2 0.3 0.12\n"},
      {"(E9.3E1)", {1e10}, "*********\n"},
      // The scale factor stays in force for later F descriptors, and 0P ends it.
      {"(1P,E10.3,F8.3,0P,F8.3)", {1.5, 1.5, 1.5}, " 1.500E+00  15.000   1.500\n"},
      // Texts and literals.
      {"(A5,A2,A)", {"ab", "abcd", "xyz"}, "   ababxyz\n"},
      {"('it''s',\" \"\"q\"\"\",5Hhello)", {}, "it's \"q\"hello\n"},
      {"(2('-'),3HABC)", {}, "--ABC\n"},
      // Positioning: X, T, TL; trailing X adds no blanks.
      {"(1X,F8.3,5X)", {1.0}, "    1.000\n"},
      {"(T5,A,T1,A,TR2,A)", {"x", "y", "z"}, "y  zx\n"},
      {"(L3,L1)", {true, false}, "  TF\n"},
      // Slashes end records; repeated slashes give empty records.
      {"(I2/3X,I2)", {1, 2}, " 1\n    2\n"},
      {"(A,2/A)", {"a", "b"}, "a\n\nb\n"},
      {"(A)", {}, "\n"},
      // Output stops at the first data descriptor without an item; literals before it print.
      {"(' a=',I3,' b=',I3)", {1}, " a=  1 b=\n"},
      {"(3F6.2)", {1.0, 2.0}, "  1.00  2.00\n"},
      {"(I3,:,' tail')", {1}, "  1\n"},
      // Nested groups with repeat counts.
      {"(2(I2,2(1X,A)))", {1, "a", "b", 2, "c", "d"}, " 1 a b 2 c d\n"},
      // Reversion: to the start without inner groups, else to the last top-level group (with
      // its repeat count); each reversion begins a new record.
      {"(' x',2I3)", {1, 2, 3, 4, 5}, " x  1  2\n x  3  4\n x  5\n"},
      {"(' head'/(2I3))", {1, 2, 3, 4, 5}, " head\n  1  2\n  3  4\n  5\n"},
      {"(A,2(I2),(1X,I1))", {"r", 1, 2, 3, 4, 5}, "r 1 2 3\n 4\n 5\n"},
      {"(1X,2(I1,'.'),A)", {1, 2, "end", 3}, " 1.2.end\n3.\n"},
      // Blanks inside the format are ignored, lower case works.
      {" ( 1x , i3 , f6.2 ) ", {5, 2.5}, "   5  2.50\n"},
      // Infinities and NaN.
      {"(F10.3,F4.1,E10.3,F2.0)",
       {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
        std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()},
       "  Infinity-Inf       NaN**\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(render(c.edit, c.items), c.expected) << "format " << c.edit;
  }
}

TEST_F(EditOutput, DollarKeepsTheRecordOpen) {
  OpenOptions options;
  options.file = "out.txt";
  open_unit(20, options);
  unit(20).format("(A,$)", "prompt: ");
  unit(20).format("(A,I2)", "rest", 7);
  close_unit(20);
  EXPECT_EQ(contents("out.txt"), "prompt: rest 7\n");
}

TEST_F(EditOutput, ArraysPrintAsTheirElements) {
  OpenOptions options;
  options.file = "out.txt";
  open_unit(20, options);
  const std::vector<double> values{1.0, 2.0, 3.0};
  unit(20).format("(1X,A,3F5.1)", "v", std::span<const double>(values));
  close_unit(20);
  EXPECT_EQ(contents("out.txt"), " v  1.0  2.0  3.0\n");
}

TEST_F(EditOutput, ListLayout) {
  OpenOptions options;
  options.file = "out.txt";
  open_unit(20, options);
  unit(20).list(" start", 5, 1.5, true, -7);
  unit(20).list();
  std::vector<double> ten(10, -0.25);
  unit(20).list(std::span<const double>(ten));
  close_unit(20);
  const std::string real = " -2.5000000000000000E-001";
  const std::string three = " " + real + real + real + "\n";
  EXPECT_EQ(contents("out.txt"),
            "  start           5  1.5000000000000000E+000 T          -7\n"
            " \n" +
                three + three + three + " " + real + "\n");
}

}  // namespace
}  // namespace torvex
