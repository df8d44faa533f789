// The small routines of the per-atom step and of the bra steps that the builders share.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <vector>

#include "records/units.hpp"
#include "support/expect_fatal.hpp"
#include "support/output_capture.hpp"
#include "two_electron/new_aabc/bra_steps.hpp"
#include "two_electron/new_aabc/per_atom_step.hpp"
#include "two_electron/tables/integral_tables.hpp"

namespace torvex {
namespace {

// The far and near P - A vectors merge far slots first, per entry; the order flags keep a 1.
TEST(PerAtomRoutines, MergedVectorsAndOrderFlags) {
  // Two entries, one far and two near products each: far (2, 3), near (4, 3).
  const std::vector<double> far{1, 2, 10, 20, 100, 200};
  const std::vector<double> near{3, 4, 5, 6, 30, 40, 50, 60, 300, 400, 500, 600};
  std::vector<double> merged(18, -1);
  ADDRT(2, 1, ConstMatrixView(far.data(), 2, 3), ConstMatrixView(near.data(), 4, 3),
        MatrixView(merged.data(), 6, 3));
  EXPECT_EQ(merged,
            (std::vector<double>{1, 2, 3, 4, 5, 6, 10, 20, 30, 40, 50, 60, 100, 200, 300, 400, 500, 600}));

  std::vector<int> flags(15, 7);
  flags[2] = 1;
  CLASSP(0, flags, one_centre_terms(2));  // pp: orders 2 and 0
  EXPECT_EQ(flags[0], 0);
  EXPECT_EQ(flags[2], 1);                 // already 1: kept
  EXPECT_EQ(flags[1], 7);                 // no term of order 1
  CLASSP(1, flags, one_centre_terms(1));  // ps: order 1
  EXPECT_EQ(flags[1], 1);
  PMLOGZER(flags);
  EXPECT_EQ(flags, std::vector<int>(15, 0));
}

// The cell's marker table is copied with its own leading dimension; a marker above lmax + 1 is
// refused with its place on the log.
using MarkerLoad = testing::OutputTest;
TEST_F(MarkerLoad, CopiesAndRefusesMarkersAboveLmaxPlusOne) {
  const int H = 3, lmax = 2, cell_orders = 4;
  std::vector<std::int32_t> cell(static_cast<std::size_t>(cell_orders * H));
  for (std::size_t i = 0; i < cell.size(); ++i) cell[i] = static_cast<std::int32_t>(i % 3);
  std::vector<std::int32_t> markers(static_cast<std::size_t>(lmax * H), -1);
  NMRLOAD(H, lmax, markers, cell, cell_orders);
  for (int r = 0; r < H; ++r)
    for (int m = 1; m <= lmax; ++m)
      EXPECT_EQ(markers[static_cast<std::size_t>(m - 1 + lmax * r)],
                cell[static_cast<std::size_t>(m - 1 + cell_orders * r)]);
  cell[static_cast<std::size_t>(1 + cell_orders * 2)] = lmax + 2;  // r = 3, m = 2
  EXPECT_FATAL(NMRLOAD(H, lmax, markers, cell, cell_orders));
  close_unit(0);
  const std::string log = read_file("fort.0");
  EXPECT_NE(log.find(" NM TO LARGE R M NMR lmax+1"), std::string::npos) << log;
}

// The aa density spread over the bc products takes each column's term weight at (j, d): for the
// pp bra terms (2, 0, 0, 0) and (0, 0, 0, 1), 1 and 2 (a + b).
TEST(BraStepRoutines, DensitySpreadAndCopies) {
  const std::span<const TermTuple> terms = one_centre_terms(2);
  ASSERT_EQ(terms.size(), 2U);
  const int h = pair_hermite_1c_count[2];  // 6 + 1
  const std::size_t nb = 2, Dn = 2;
  const std::vector<double> a{0.5, 1.5, 0.25, 2.0}, b{0.25, 0.5, 0.75, 1.0};  // (nb, Dn)
  std::vector<double> x(nb * static_cast<std::size_t>(h));
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = static_cast<double>(i + 1);
  std::vector<double> spread(nb * Dn * static_cast<std::size_t>(h));
  UPCKPRIME(terms, {ConstMatrixView(a.data(), nb, Dn), ConstMatrixView(b.data(), nb, Dn)},
            ConstMatrixView(x.data(), nb, static_cast<std::size_t>(h)),
            MatrixView(spread.data(), nb * Dn, static_cast<std::size_t>(h)));
  const MatrixView s(spread.data(), nb * Dn, static_cast<std::size_t>(h));
  EXPECT_EQ(s(1 + nb * 1, 3), x[1 + nb * 3]);                      // order-2 term: copied
  EXPECT_EQ(s(1 + nb * 1, 6), x[1 + nb * 6] * 2 * (2.0 + 1.0));    // r^2 term at (j, d) = (1, 1)
  EXPECT_EQ(s(0 + nb * 1, 6), x[0 + nb * 6] * 2 * (0.25 + 0.75));  // at (0, 1)

  std::vector<double> source{1, 2, 3, 4, 5, 6}, target(4, 0.0);
  COPYZ(ConstMatrixView(source.data(), 3, 2), MatrixView(target.data(), 2, 2));
  EXPECT_EQ(target, (std::vector<double>{1, 2, 4, 5}));
  ZEROZ(target);
  EXPECT_EQ(target, std::vector<double>(4, 0.0));
}

}  // namespace
}  // namespace torvex
