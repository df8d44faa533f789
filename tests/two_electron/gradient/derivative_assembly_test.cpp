#include "two_electron/gradient/derivative_assembly.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "support/expect_fatal.hpp"
#include "support/output_capture.hpp"
#include "support/two_electron_reference.hpp"
#include "two_electron/tables/integral_tables.hpp"

namespace torvex {
namespace {

using reference::Point;
using reference::TwoElectronShell;

const ComponentNorms package_norms{std::sqrt(3.0), std::sqrt(5.0)};

// A one-primitive shell in the integrals' component order with a bare coefficient: every component
// is `coefficient` times its monomial times its factor sqrt((2l-1)!!/...), as the blocks hold them.
TwoElectronShell primitive(int atom, const Point& centre, int l, double exponent, double coefficient) {
  TwoElectronShell shell;
  shell.atom = atom;
  shell.centre = centre;
  shell.l = l;
  shell.exponents = {exponent};
  shell.coefficients = {coefficient};
  for (int p = 0; p < hermite_component_count(l); ++p) {
    const CartesianPowers c = standard_component(l, p);
    shell.components.push_back({c.x, c.y, c.z});
  }
  return shell;
}

// The integrals of (a b | c d) as a pair block of (a, b): rows are the ket products (k, l), column
// u n_v + v with u the shell of larger l, a on a tie.
void append_block(const TwoElectronShell& a, const TwoElectronShell& b, const TwoElectronShell& c,
                  const TwoElectronShell& d, std::vector<double>& columns, std::size_t rows) {
  const std::vector<double> q = reference::quartet(a, b, c, d, reference::exact_boys());
  const int na = a.functions(), nb = b.functions();
  const bool a_slow = a.l >= b.l;
  const std::size_t start = columns.size();
  columns.resize(start + rows * static_cast<std::size_t>(na * nb));
  for (int i = 0; i < na; ++i)
    for (int j = 0; j < nb; ++j) {
      const int column = a_slow ? i * nb + j : j * na + i;
      for (std::size_t r = 0; r < rows; ++r)
        columns[start + rows * static_cast<std::size_t>(column) + r] =
            q[static_cast<std::size_t>(i + na * j) + static_cast<std::size_t>(na * nb) * r];
    }
}

struct Case {
  int pair_type;
  PairDerivative centre;
};

// Every assembled case against the derivative of exact integrals: the raised and lowered blocks
// are exact integrals over shells of l + 1 (coefficient times twice the exponent) and l - 1, so
// only the assembly's own arithmetic separates the two sides.
TEST(Dassem, EveryCaseAgainstTheDerivativeOfExactIntegrals) {
  const Point A{0.31, -0.22, 0.17}, B{-0.9, 0.74, 1.13}, C{1.2, 0.4, -0.6}, D{-0.35, -1.1, 0.52};
  const double alpha = 0.83, beta = 1.37, coefficient = 0.7;
  const TwoElectronShell c = primitive(2, C, 2, 0.61, 1.0), d = primitive(3, D, 1, 1.9, 1.0);
  const std::size_t rows = static_cast<std::size_t>(c.functions() * d.functions());
  const std::vector<Case> cases = {{1, PairDerivative::one_atom()},    {1, PairDerivative::first_atom()},
                                   {2, PairDerivative::one_atom()},    {2, PairDerivative::first_atom()},
                                   {2, PairDerivative::second_atom()}, {3, PairDerivative::one_atom()},
                                   {3, PairDerivative::first_atom()},  {4, PairDerivative::one_atom()},
                                   {4, PairDerivative::first_atom()},  {4, PairDerivative::second_atom()},
                                   {5, PairDerivative::one_atom()},    {5, PairDerivative::first_atom()},
                                   {5, PairDerivative::second_atom()}};
  for (const Case& test : cases) {
    const int la = pair_angular[static_cast<std::size_t>(test.pair_type)].la;
    const int lb = pair_angular[static_cast<std::size_t>(test.pair_type)].lb;
    const bool one_atom = test.centre.centre_count == 1;
    const bool second = test.centre.centre_flag != 1 && !one_atom;
    const Point& b_centre = one_atom ? A : B;
    const TwoElectronShell a = primitive(0, A, la, alpha, coefficient);
    const TwoElectronShell b = primitive(one_atom ? 0 : 1, b_centre, lb, beta, 1.1);
    // d/dR of the product: twice the differentiated exponent (the sum on one atom) on the raised side.
    const double raise = 2 * (one_atom ? alpha + beta : second ? beta : alpha);
    std::vector<double> blocks;
    if (second) {
      append_block(a, primitive(1, b_centre, lb + 1, beta, 1.1 * raise), c, d, blocks, rows);
      append_block(a, primitive(1, b_centre, lb - 1, beta, 1.1), c, d, blocks, rows);
    } else {
      append_block(primitive(0, A, la + 1, alpha, coefficient * raise), b, c, d, blocks, rows);
      append_block(primitive(0, A, la - 1, alpha, coefficient), b, c, d, blocks, rows);
    }
    const DerivativeBlockColumns columns = derivative_block_columns(test.pair_type, test.centre);
    ASSERT_EQ(blocks.size(), rows * static_cast<std::size_t>(columns.raised + columns.lowered));

    const int na = a.functions(), nb = b.functions();
    std::vector<double> out(rows * static_cast<std::size_t>(3 * na * nb));
    DASSEM(ConstMatrixView(blocks.data(), rows, blocks.size() / rows),
           MatrixView(out.data(), rows, static_cast<std::size_t>(3 * na * nb)), test.pair_type, test.centre,
           package_norms);

    const auto derivatives = reference::quartet_derivatives(a, b, c, d, reference::exact_boys());
    double largest = 0, error = 0;
    for (int i = 0; i < na; ++i)
      for (int j = 0; j < nb; ++j)
        for (int k = 0; k < 3; ++k)
          for (std::size_t r = 0; r < rows; ++r) {
            const std::size_t e =
                static_cast<std::size_t>(i + na * j) + static_cast<std::size_t>(na * nb) * r;
            double expected = derivatives[static_cast<std::size_t>(second ? 3 + k : k)][e];
            if (one_atom) expected += derivatives[static_cast<std::size_t>(3 + k)][e];
            const double got = out[rows * static_cast<std::size_t>(3 * (i * nb + j) + k) + r];
            largest = std::max(largest, std::abs(expected));
            error = std::max(error, std::abs(got - expected));
          }
    EXPECT_GT(largest, 1e-3);
    EXPECT_LT(error, 1e-13 * largest) << "type " << test.pair_type << " centre count "
                                      << test.centre.centre_count << " flag " << test.centre.centre_flag;
  }
}

// Blocks whose every entry is its own two factors (bare value 1) give c(i) c(j) (1 - n), n the
// lowering coefficient: this exercises each factor and coefficient one by one, including the xyz
// entries, whose factor is the product of the other two.
TEST(Dassem, UnitBareValuesGiveTheLoweringCoefficients) {
  auto factor = [](CartesianPowers c) { return std::sqrt(cart_norm_ratio_squared(c)); };
  for (int type = 1; type <= 5; ++type)
    for (PairDerivative centre :
         {PairDerivative::one_atom(), PairDerivative::first_atom(), PairDerivative::second_atom()}) {
      const int la = pair_angular[static_cast<std::size_t>(type)].la,
                lb = pair_angular[static_cast<std::size_t>(type)].lb;
      const bool second = centre.centre_count == 2 && centre.centre_flag != 1;
      if (second && lb == 0) continue;
      const int ra = second ? la : la + 1, rb = second ? lb + 1 : lb;
      const int wa = second ? la : la - 1, wb = second ? lb - 1 : lb;
      std::vector<double> blocks;
      for (auto [ga, gb] : {std::pair{ra, rb}, std::pair{wa, wb}}) {
        const int slow = ga >= gb ? ga : gb, fast = ga >= gb ? gb : ga;
        for (int u = 0; u < hermite_component_count(slow); ++u)
          for (int v = 0; v < hermite_component_count(fast); ++v)
            blocks.push_back(factor(standard_component(slow, u)) * factor(standard_component(fast, v)));
      }
      const int na = hermite_component_count(la), nb = hermite_component_count(lb);
      std::vector<double> out(static_cast<std::size_t>(3 * na * nb));
      DASSEM(ConstMatrixView(blocks.data(), 1, blocks.size()), MatrixView(out.data(), 1, out.size()), type,
             centre, package_norms);
      for (int i = 0; i < na; ++i)
        for (int j = 0; j < nb; ++j)
          for (int k = 0; k < 3; ++k) {
            const CartesianPowers ci = standard_component(la, i), cj = standard_component(lb, j);
            const int n = centre.centre_count == 1 ? ci[k] + cj[k] : second ? cj[k] : ci[k];
            EXPECT_NEAR(out[static_cast<std::size_t>(3 * (i * nb + j) + k)],
                        factor(ci) * factor(cj) * (1 - n), 1e-14)
                << "type " << type << " component " << i << ", " << j << " direction " << k;
          }
    }
}

// Rows of each named case written out by hand: output column, the raised entry and its factor, the
// lowered entry, its coefficient and factor (columns 0-based, the lowered block after the raised).
// Random blocks, so that a row reading any other entry shows; on one atom, entries of equal summed
// powers are interchangeable, and the rows chosen there have only the one entry.
TEST(Dassem, EachNamedCaseReadsItsEntries) {
  enum Factor { one, rd, rf, d, d_rf };
  struct Row {
    const char* name;
    int output;
    int raised;
    Factor raised_factor;
    int lowered = -1;
    int coefficient = 0;
    Factor lowered_factor = one;
  };
  const Row rows[] = {
      {"DASSEM", 0, 0, one, 6, 1},         // (x, s; x) = R(xx; s) - L(s; s)
      {"DASSEM", 1, 1, rd},                // (x, s; y) = r_d R(xy; s)
      {"DASSEM1", 0, 0, one, 18, 2},       // (x, x; x) = R(xx; x) - 2 L(s; x)
      {"DASSEM1", 4, 4, rd, 18, 1},        // (x, y; y) = r_d R(xy; y) - L(s; x)
      {"DASSEM4", 0, 0, one, 18, 1},       // (x, x; x) = R(xx; x) - L(s; x)
      {"DASSEM4", 4, 4, rd},               // (x, y; y) = r_d R(xy; y)
      {"DASSEM8", 0, 0, one, 18, 1},       // (x, x; x) = R(x; xx) - L(x; s)
      {"DASSEM8", 1, 3, rd},               // (x, x; y) = r_d R(x; xy)
      {"DASSEM5", 0, 0, one, 10, 2},       // (xx, x) = R(xxx) - 2 L(x)
      {"DASSEM5", 3, 1, d_rf, 11, 1, d},   // (xy, x) = d (r_f R(xxy) - L(y))
      {"DASSEM5", 5, 4, rf},               // (xy, z) = r_f R(xyz)
      {"DASSEM5", 8, 5, d_rf, 10, 1, d},   // (xz, z) = d (r_f R(xzz) - L(x))
      {"DASSEM5", 10, 6, one, 11, 2},      // (yy, y) = R(yyy) - 2 L(y)
      {"DASSEM2", 0, 0, one, 30, 3},       // (xx, x; x) = R(xxx; x) - 3 L(x; x)
      {"DASSEM2", 9, 3, d_rf, 33, 2, d},   // (xy, x; x) = d (r_f R(xxy; x) - 2 L(y; x))
      {"DASSEM2", 17, 14, rf, 31, 1, d},   // (xy, z; z) = r_f R(xyz; z) - d L(x; y)
      {"DASSEM6", 0, 0, one, 30, 2},       // (xx, x; x) = R(xxx; x) - 2 L(x; x)
      {"DASSEM6", 4, 4, rf},               // (xx, y; y) = r_f R(xxy; y)
      {"DASSEM9", 0, 0, one, 36, 1},       // (xx, x; x) = R(xx; xx) - L(xx; s)
      {"DASSEM9", 10, 7, rd},              // (xy, x; y) = r_d R(xy; xy)
      {"DASSEM3", 0, 0, one, 60, 4},       // (xx, xx; x) = R(xxx; xx) - 4 L(x; xx)
      {"DASSEM3", 72, 24, rf, 72, 2},      // (yz, xx; x) = r_f R(xyz; xx) - 2 L(x; yz)
      {"DASSEM7", 0, 0, one, 60, 2},       // (xx, xx; x) = R(xxx; xx) - 2 L(x; xx)
      {"DASSEM7", 18, 6, d_rf, 61, 1, d},  // (xy, xx; x) = d (r_f R(xxy; xx) - L(y; xx))
      {"DASSEM10", 0, 0, one, 60, 2},      // (xx, xx; x) = R(xx; xxx) - 2 L(xx; x)
      {"DASSEM10", 3, 6, d_rf, 61, 1, d},  // (xx, xy; x) = d (r_f R(xx; xxy) - L(xx; y))
  };
  const double root3 = std::sqrt(3.0), root5 = std::sqrt(5.0);
  const std::array<double, 5> factor = {1.0, 1 / root3, 1 / root5, root3, root3 / root5};
  const AssemblyFactors factors{root3, 1 / root3, 1 / root5};
  std::vector<double> blocks(78 * 3), out(108 * 3);
  for (std::size_t e = 0; e < blocks.size(); ++e) blocks[e] = std::sin(1.7 * static_cast<double>(e) + 0.3);
  for (const Row& row : rows) {
    const auto found = std::ranges::find(assembly_cases, std::string_view(row.name), &AssemblyCase::name);
    ASSERT_NE(found, assembly_cases.end()) << row.name;
    found->kernel(ConstMatrixView(blocks.data(), 3, 78), MatrixView(out.data(), 3, 108), factors);
    for (std::size_t n = 0; n < 3; ++n) {
      const auto at = [&](int column) { return blocks[n + 3 * static_cast<std::size_t>(column)]; };
      double expected = factor[row.raised_factor] * at(row.raised);
      if (row.lowered >= 0) expected -= row.coefficient * factor[row.lowered_factor] * at(row.lowered);
      EXPECT_NEAR(out[n + 3 * static_cast<std::size_t>(row.output)], expected, 1e-14)
          << row.name << " output column " << row.output;
    }
  }
}

// DASSEM takes the named case of each pair type and centre.
TEST(Dassem, DispatchByCentreAndPairType) {
  struct Dispatch {
    PairDerivative centre;
    std::array<const char*, 5> names;  // ps .. dd
  };
  for (const Dispatch& d :
       {Dispatch{PairDerivative::one_atom(), {"DASSEM", "DASSEM1", "DASSEM5", "DASSEM2", "DASSEM3"}},
        Dispatch{PairDerivative::first_atom(), {"DASSEM", "DASSEM4", "DASSEM5", "DASSEM6", "DASSEM7"}},
        Dispatch{PairDerivative::second_atom(), {nullptr, "DASSEM8", nullptr, "DASSEM9", "DASSEM10"}}})
    for (int type = 1; type <= 5; ++type) {
      const char* name = d.names[static_cast<std::size_t>(type - 1)];
      if (name == nullptr) continue;
      const AssemblyCase& c = assembly_case(type, d.centre);
      EXPECT_EQ(c.name, name);
      EXPECT_EQ(c.pair_type, type);
    }
}

TEST(Dassem, FlagAndEmptyBatch) {
  std::vector<double> blocks(4 * 78, 0.5), first(4 * 108, -1.0), other(4 * 108, -2.0);
  for (std::size_t e = 0; e < blocks.size(); ++e) blocks[e] = std::sin(0.37 * static_cast<double>(e));
  const ConstMatrixView in(blocks.data(), 4, 78);
  // A one-atom pair ignores the flag; on two atoms every flag but 1 means the second atom.
  DASSEM(in, MatrixView(first.data(), 4, 108), 5, {1, 1}, package_norms);
  DASSEM(in, MatrixView(other.data(), 4, 108), 5, {1, 7}, package_norms);
  EXPECT_EQ(first, other);
  DASSEM(in, MatrixView(first.data(), 4, 108), 5, {2, 2}, package_norms);
  for (int flag : {0, 3}) {
    DASSEM(in, MatrixView(other.data(), 4, 108), 5, {2, flag}, package_norms);
    EXPECT_EQ(first, other);
  }
  std::vector<double> untouched(108, 9.0);
  DASSEM(ConstMatrixView(blocks.data(), 0, 78), MatrixView(untouched.data(), 0, 108), 5, {2, 1},
         package_norms);
  EXPECT_EQ(untouched, std::vector<double>(108, 9.0));
}

using DassemFailure = testing::OutputTest;

TEST_F(DassemFailure, SShellDerivativesOtherTypesAndCentreCountsAreFatal) {
  std::vector<double> blocks(1000), out(1000);
  const ConstMatrixView in(blocks.data(), 1, 1000);
  const MatrixView result(out.data(), 1, 1000);
  EXPECT_FATAL(DASSEM(in, result, 1, PairDerivative::second_atom(), package_norms));
  EXPECT_NE(printed().find("hit 210 in dassem."), std::string::npos);
  EXPECT_FATAL(DASSEM(in, result, 3, PairDerivative::second_atom(), package_norms));
  EXPECT_NE(printed().find("hit 220 in dassem."), std::string::npos);
  // An f or g pair (an f basis with the derivative classes on) stops before any table is read.
  for (int type : {0, 6, 9, 14})
    for (PairDerivative centre : {PairDerivative::one_atom(), PairDerivative::first_atom()}) {
      EXPECT_FATAL(DASSEM(in, result, type, centre, package_norms));
      const std::string text = printed();
      EXPECT_NE(text.find("invalid type "), std::string::npos);
      EXPECT_NE(text.find(std::to_string(type) + " in dassem."), std::string::npos) << text;
    }
  EXPECT_FATAL(DASSEM(in, result, 2, PairDerivative{3, 1}, package_norms));
  const std::string text = printed();
  EXPECT_NE(text.find("invalid center count "), std::string::npos);
  EXPECT_NE(text.find("3 in dassem."), std::string::npos);
}

}  // namespace
}  // namespace torvex
