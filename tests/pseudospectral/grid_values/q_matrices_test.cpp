// Q matrices from the point weights and from the grid Q file.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "grid_values_job.hpp"
#include "pseudospectral/grid_values/q_matrices.hpp"
#include "records/record_packing.hpp"
#include "records/units.hpp"
#include "support/expect_fatal.hpp"
#include "support/output_capture.hpp"

namespace torvex {
namespace {

constexpr int q_unit = q_file_unit_base + 1;

class QMatrices : public testing::OutputTest {
 public:
  // Four 32-bit integers. A group's header holds the atom and the block, both counted from 1, and
  // the block's column count mi. Atom 0 ends an image, and mi is then the total of the columns
  // before it, as in 4 + 6 = 10 below.
  void header(int atom, int block, int mi) {
    RecordWriter w;
    for (int v : {atom, block, mi, 0}) w.put(static_cast<std::int32_t>(v));
    unit(q_unit).write_record(w.bytes());
  }
  /// A data record of 128 x mi values v(g, m) = base + g + 1000 m, then the maximum.
  void data(int mi, double base, double maximum, bool short_record = false) {
    // A full record holds 128 * mi + 1 doubles. The short form leaves out the last value of the
    // last column and still writes the maximum, so for mi = 6 it has 768 doubles instead of 769.
    RecordWriter w;
    for (int m = 0; m < mi; ++m)
      for (int g = 0; g < (short_record && m == mi - 1 ? 127 : 128); ++g) w.put(base + g + 1000.0 * m);
    w.put(maximum);
    unit(q_unit).write_record(w.bytes());
  }
  // Block types, atom by atom. Type 1 goes with one column here, type 4 with four and type 6 with
  // six, and a header must carry that count.
  const std::vector<std::vector<int>> types{{1, 4}, {6}};
};

TEST_F(QMatrices, WeightedValuesAndTheirMaxima) {
  const std::vector<fixture::AtomInput> atoms = {
      {{4.0, 4.0, 4.0}, {{1, {0.8}, {1.0}, {}}, {6, {40.0}, {1.0}, {}}}},
      {{1.1, -0.4, 0.6}, {{4, {1.2}, {1.0}, {0.7}}}}};
  auto job = fixture::grid_job(atoms);
  const GridBasisSet basis = grid_basis_set(*job, ShellSet::basis);
  const fixture::PointColumns p = fixture::random_points(37);
  GridBlockColumns R(basis.blocks_per_atom()), Q(basis.blocks_per_atom());
  ZSETRMAT(basis, p.points(), 1e-3, R);
  ASSERT_FALSE(R.has(0, 1));  // the tight d block is screened out
  // A maximum left over from earlier use: SETRWMAT must set it back to 0 for a block that R does
  // not have.
  Q.maximum(0, 1) = 5.0;
  SETRWMAT(R, p.w, 37, Q);
  EXPECT_FALSE(Q.has(0, 1));
  EXPECT_EQ(Q.maximum(0, 1), 0.0);
  // SETRWMAT measures nothing: a block that is present keeps 10000 as its maximum until QMAXI puts
  // the largest |w R| there.
  EXPECT_EQ(Q.maximum(1, 0), 10000.0);
  QMAXI(Q, 37);
  RMAXI(R, 37);
  double largest = 0;
  for (std::size_t m = 0; m < 4; ++m)
    for (std::size_t g = 0; g < 37; ++g) {
      const double want = p.w[g] * R.get(1, 0)(g, m);
      EXPECT_EQ(Q.get(1, 0)(g, m), want);
      largest = std::max(largest, std::abs(want));
    }
  EXPECT_EQ(Q.maximum(1, 0), largest);
  EXPECT_EQ(R.maximum(0, 1), 0.0);
}

TEST_F(QMatrices, FileGroupsOneImageAfterAnother) {
  header(1, 2, 4);
  data(4, 0.5, 77.0);
  header(2, 1, 6);
  data(6, -3.0, 12.5);
  header(0, 0, 10);
  header(0, 0, 0);  // the second image has no Q block
  close_unit(q_unit);
  GridBlockColumns Q({2, 1});
  INQMAT(q_unit, types, Q);
  ASSERT_TRUE(Q.has(0, 1));
  ASSERT_TRUE(Q.has(1, 0));
  EXPECT_FALSE(Q.has(0, 0));
  // The values themselves reach 0.5 + 127 + 3000 = 3127.5, so 77 can come only from the end of the
  // record.
  EXPECT_EQ(Q.maximum(0, 1), 77.0);  // the file's value, not a measured one
  EXPECT_EQ(Q.maximum(1, 0), 12.5);
  EXPECT_EQ(Q.get(0, 1)(127, 3), 0.5 + 127 + 3000.0);
  EXPECT_EQ(Q.get(1, 0)(5, 2), -3.0 + 5 + 2000.0);
  // Emptied by hand, so that a block found below could come only from the second call, which reads
  // on behind the first terminator.
  Q.clear();
  INQMAT(q_unit, types, Q);
  EXPECT_FALSE(Q.has(0, 1));
  EXPECT_FALSE(Q.has(1, 0));
}

TEST_F(QMatrices, BadGroupsEndTheRun) {
  struct Case {
    const char* what;
    std::function<void(QMatrices&)> write;
  };
  const std::vector<Case> cases = {
      {"count that is not the block's", [](QMatrices& t) { t.header(1, 1, 3); }},
      {"atom beyond the molecule", [](QMatrices& t) { t.header(3, 1, 1); }},
      {"block beyond the atom", [](QMatrices& t) { t.header(1, 3, 1); }},
      {"negative atom", [](QMatrices& t) { t.header(-1, 1, 1); }},
      {"wrong total",
       [](QMatrices& t) {
         t.header(1, 1, 1);
         t.data(1, 0.0, 1.0);
         t.header(0, 0, 2);
       }},
      {"short data record",
       [](QMatrices& t) {
         t.header(2, 1, 6);
         t.data(6, 0.0, 1.0, true);
       }},
      {"missing terminator",
       [](QMatrices& t) {
         // The file ends after a complete group. Without an atom 0 header that must be fatal and
         // not pass for the end of the image.
         t.header(1, 1, 1);
         t.data(1, 0.0, 1.0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.write(*this);
    close_unit(q_unit);
    GridBlockColumns Q({2, 1});
    EXPECT_FATAL(INQMAT(q_unit, types, Q));
    close_unit(q_unit, true);
  }
}

}  // namespace
}  // namespace torvex
