/*
 * Checks the text POLAROUT prints for a polarizability tensor and a first hyperpolarizability. The
 * fixture fills both so that each value spells out its own indices, which makes a swapped index
 * visible in the output. One test compares the complete text, and the other tries combinations of
 * the two flags that select the parts.
 */
#include "print/polarisability_print.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "support/output_capture.hpp"

namespace torvex {
namespace {

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) (text += line) += '\n';
  return text;
}

class PolarisabilityPrint : public testing::OutputTest {
 protected:
  PolarisabilityPrint() {
    // alpha(i, j) = 10 i + j + 0.125 (i, j = 1..3), stored by columns; beta(i, j, k) = 100 i + 10 j + k.
    for (int j = 0; j < 3; ++j)
      for (int i = 0; i < 3; ++i)
        alpha_[static_cast<std::size_t>(i + 3 * j)] = 10 * (i + 1) + (j + 1) + 0.125;
    // The first index runs fastest, so beta(x, y, z) is at 0 + 3 + 18 = 21 and holds 123.
    for (int k = 0; k < 3; ++k)
      for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i)
          beta_[static_cast<std::size_t>(i + 3 * j + 9 * k)] = 100 * (i + 1) + 10 * (j + 1) + (k + 1);
    // With three decimals this number needs 12 characters but its field has 11, so the printer
    // must fill the field with asterisks.
    alpha_[3] = -1234567.0625;  // alpha(x, y)
  }
  std::array<double, 9> alpha_{};
  std::array<double, 27> beta_{};
};

TEST_F(PolarisabilityPrint, TensorAndHyperpolarisability) {
  // Each sum adds the three elements that start with its direction and end in an equal pair: for
  // x, 111 + 122 + 133 = 366. The flag 2 also brings beta(x,y,z), which enters no sum.
  POLAROUT(1, 2, alpha_, beta_);
  EXPECT_EQ(printed(), joined({
                           " --------polarizability (in AU)-----------",
                           "  ",
                           "alpha(x x)=      11.125  alpha(x y)= ***********  alpha(x z)=      13.125",
                           "alpha(y x)=      21.125  alpha(y y)=      22.125  alpha(y z)=      23.125",
                           "alpha(z x)=      31.125  alpha(z y)=      32.125  alpha(z z)=      33.125",
                           "  ",
                           " ----first hyperpolarizability (in AU)-------",
                           "  ",
                           "beta(x,x,x)=    111.000",
                           "beta(y,y,y)=    222.000",
                           "beta(z,z,z)=    333.000",
                           "beta(x,y,y)=    122.000",
                           "beta(x,z,z)=    133.000",
                           "beta(y,x,x)=    211.000",
                           "beta(y,z,z)=    233.000",
                           "beta(z,x,x)=    311.000",
                           "beta(z,y,y)=    322.000",
                           "beta(x,y,z)=    123.000",
                           "sum beta(x)=    366.000",
                           "sum beta(y)=    666.000",
                           "sum beta(z)=    966.000",
                           "  ",
                       }));
}

TEST_F(PolarisabilityPrint, FlagsSelectTheParts) {
  POLAROUT(0, 0, alpha_, beta_);
  EXPECT_EQ(printed(), "");
  POLAROUT(2, 1, alpha_, beta_);  // only 1 prints the tensor
  std::string text = printed();
  EXPECT_EQ(text.find("--------polarizability"), std::string::npos);
  EXPECT_EQ(text.find("beta(x,y,z)"), std::string::npos);
  // The comparison runs to the end of the text, so nothing may follow the three sums but the
  // closing blank line.
  EXPECT_EQ(text.substr(text.find("sum beta(x)=")),
            "sum beta(x)=    366.000\nsum beta(y)=    666.000\n"
            "sum beta(z)=    966.000\n  \n");
  // A negative second flag leaves out the whole hyperpolarizability, its sums included.
  POLAROUT(1, -1, alpha_, beta_);
  text = printed();
  EXPECT_NE(text.find("alpha(z z)="), std::string::npos);
  EXPECT_EQ(text.find("beta"), std::string::npos);
}

}  // namespace
}  // namespace torvex
