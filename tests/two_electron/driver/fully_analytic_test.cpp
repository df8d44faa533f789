// Exact J and K of the fully analytic build against the plain reference sums over every quartet.

#include "two_electron/driver/fully_analytic.hpp"

#include <sstream>
#include <string>

#include "support/output_capture.hpp"
#include "two_electron/driver/driver_fixture.hpp"

namespace torvex {
namespace {

using namespace testing;
using FullyAnalytic = DriverTest;

// The cases grow the basis step by step: one s function per atom gives n = 4, the sp shells raise
// it to 20, and the d and f shells then go on atoms 0 and 2 only.
TEST_F(FullyAnalytic, CoulombAndExchangeOfEveryQuartetAgainstTheReference) {
  for (const Case c : {Case{"s", 0}, Case{"sp", 1}, Case{"d", 2}, Case{"f", 3}}) {
    SCOPED_TRACE(c.name);
    const ClassMolecule m = four_atoms(c.highest_l);
    // Runs parallel to the kinds 0, 1, 0, 1 of four_atoms, so atoms of one kind are also one
    // element.
    const std::vector<int> elements{8, 1, 8, 1};
    const std::vector<reference::TwoElectronShell> shells = m.shells();
    const int n = reference::function_count(shells);
    const std::vector<double> density =
        testing::symmetric_density(n, 17u + static_cast<unsigned>(c.highest_l));
    const AnalyticMolecule molecule{m.basis.blocks(), m.kinds, m.centres, elements, 5.568327996831708};
    const CoulombExchange got = FULLY(
        molecule, ConstMatrixView(density.data(), static_cast<std::size_t>(n), static_cast<std::size_t>(n)),
        testing::table_boys(), {});
    // The predicate accepts every quartet. The reference must read the same interpolated table as
    // FULLY: with exact_boys the interpolation error could exceed the 1e-10 relative bound of
    // expect_close.
    const reference::CoulombExchange want = testing::restricted_jk(
        shells, density, [](int, int, int, int) { return true; },
        reference::table_boys(testing::table_boys()));
    ASSERT_EQ(got.nbf, n);
    expect_close(got.coulomb, want.coulomb, "J");
    expect_close(got.exchange, want.exchange, "K");
  }
}

// The builders' trunk is a work array of the pool: the memory statistics count its 3,000,000 words.
class FullyAnalyticMemory : public testing::OutputTest {};

// With s shells alone each matrix has 4 x 4 = 16 elements, so a peak in the millions of words must
// come from the trunk.
TEST_F(FullyAnalyticMemory, TheTrunkIsCountedInTheMemoryStatistics) {
  const ClassMolecule m = four_atoms(0);
  const std::vector<int> elements{8, 1, 8, 1};
  const int n = reference::function_count(m.shells());
  const std::vector<double> density = testing::symmetric_density(n, 5u);
  const AnalyticMolecule molecule{m.basis.blocks(), m.kinds, m.centres, elements, 5.568327996831708};
  (void)FULLY(molecule,
              ConstMatrixView(density.data(), static_cast<std::size_t>(n), static_cast<std::size_t>(n)),
              testing::table_boys(), {});
  EXPECT_EQ(live_work_arrays(), 0);
  MEMINFO(0);
  std::istringstream text(printed());
  // Starting at -1 makes both checks below fail if no printed line carries the label.
  std::int64_t current = -1, largest = -1;
  // The label is 20 characters long, so reading resumes just behind it: first the current size,
  // then the largest.
  for (std::string line; std::getline(text, line);)
    if (const auto at = line.find("size in 8 byte words"); at != std::string::npos)
      std::istringstream(line.substr(at + 20)) >> current >> largest;
  EXPECT_EQ(current, 0);
  // A lower bound, since other work arrays may add to the peak.
  EXPECT_GE(largest, 3'000'000);
}

}  // namespace
}  // namespace torvex
