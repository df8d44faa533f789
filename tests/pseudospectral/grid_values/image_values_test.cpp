// The three Q sources of an image agree when they are fed the same Q.

#include <gtest/gtest.h>

#include "grid_values_job.hpp"
#include "pseudospectral/grid_values/file_q_source.hpp"
#include "pseudospectral/grid_values/image_values.hpp"
#include "records/record_packing.hpp"
#include "records/units.hpp"
#include "storage/work_files.hpp"
#include "support/expect_fatal.hpp"
#include "support/output_capture.hpp"

namespace torvex {
namespace {

// Feeds one Q, equal to the weights times the basis values R, through the ways image_values can
// obtain it, and compares the results. Q mode 2 forms that product directly and serves as the
// reference. Its blocks are written to the Q unit and read back in mode 1, or rebuilt in mode 0
// from a fit set chosen to reproduce them. Both forms use the same unit number, so one must be
// closed and replaced before the other is read. A second test reads the Q file block by block
// through FileQSource, and the last checks settings that end the run.
constexpr int grid_type = 1, grid = 2;
constexpr int q_unit = q_file_unit_base + grid;

class ImageValuesTest : public testing::OutputTest {
 protected:
  void SetUp() override {
    OutputTest::SetUp();
    atoms_ = fixture::three_atoms();
    job_ = fixture::grid_job(atoms_);
    job_->grid_types.grid_number(grid_type) = grid;
    basis_ = std::make_unique<GridBasisSet>(grid_basis_set(*job_, ShellSet::basis));
    points_ = fixture::random_points(90);
  }
  // Every call uses the same points and weights, so results of different modes can be compared row
  // by row.
  ImageValues build(int mode) {
    job_->grid_block_lists.q_mode(grid_type) = 10 + mode;  // only the last digit counts
    ImageValues values(*basis_);
    image_values(*job_, *basis_, fit_context(*job_, *basis_), grid_type, points_.points(), points_.w, values);
    return values;
  }

  std::vector<fixture::AtomInput> atoms_;
  std::unique_ptr<GridBasisSet> basis_;
  fixture::PointColumns points_;
};

TEST_F(ImageValuesTest, FileAndFitGiveTheWeightedValuesTheyWereMadeOf) {
  const ImageValues weighted = build(2);

  // The Q file of that Q, one group.
  int total = 0;
  // Each block becomes a header record and a data record. The header numbers atom and shell from
  // 1: the g shell of the first atom (a = 0, j = 3) gives 1, 4, 15, 0. No presence check is made,
  // so the test relies on mode 2 keeping every block.
  for (int a = 0; a < 3; ++a)
    for (int j = 0; j < weighted.Q.blocks(a); ++j) {
      const ConstMatrixView q = weighted.Q.get(a, j);
      const int mi = static_cast<int>(q.columns());
      RecordWriter head;
      for (int v : {a + 1, j + 1, mi, 0}) head.put(static_cast<std::int32_t>(v));
      unit(q_unit).write_record(head.bytes());
      RecordWriter data;
      // Columns are stored at their full length of 128 rows, although only 90 rows hold points;
      // the block's maximum follows in the same record.
      data.put(std::span<const double>(q.data(), 128 * to_size(mi)));
      data.put(weighted.Q.maximum(a, j));
      unit(q_unit).write_record(data.bytes());
      total += mi;
    }
  // Atom number 0 marks the end of the image's group, and the record carries the sum of the column
  // counts.
  RecordWriter end;
  for (int v : {0, 0, total, 0}) end.put(static_cast<std::int32_t>(v));
  unit(q_unit).write_record(end.bytes());
  close_unit(q_unit);
  const ImageValues read = build(1);

  // A fit whose functions are the basis shells, B = 1 and no damping: Q = w R again.
  fixture::FitSetSpec set;
  const int nbf = job_->sizes.nbf;
  set.nfit = set.nset = nbf;
  set.damping_atom = 4;  // beyond the molecule
  set.B.assign(to_size(nbf * nbf), 0.0);
  // B is stored by columns with nbf rows, so this is the unit matrix: column f of Q picks out fit
  // function f alone.
  for (int f = 0; f < nbf; ++f) set.B[to_size(f + nbf * f)] = 1.0;
  set.entries.resize(3);
  int position = 0;
  for (int a = 0; a < 3; ++a)
    for (const GridShell& shell : basis_->atoms[to_size(a)].shells) {
      // Code 0 copies one column: every position of a shell carries it.
      // The file holds each shell's level as the code l + 1.
      auto add = [&](int l, int reference) {
        // The offset is the running position count from 0, while first rows count from 1. On the
        // first atom the s shell takes position 0, the sp shell 1 for its s part and 2 to 4 for
        // its p part, and the d shell starts at 5 with first row 6.
        set.entries[to_size(a)].push_back({0, 0, l + 1, position, 1, reference});
        for (int m = 0; m < level_components(l); ++m) {
          set.codes.push_back(0);
          set.first_rows.push_back(m == 0 ? position + 1 : 0);
        }
        position += level_components(l);
      };
      // An sp shell needs two entries, s before p to match the order of its basis functions, each
      // pointing at its own primitives.
      if (shell.block.is_sp()) {
        add(0, shell.first_primitive);
        add(1, shell.first_primitive + shell.p_offset);
      } else {
        add(shell.block.l, shell.first_primitive);
      }
    }
  job_->zmatrix_state.fit_set_count = 1;
  job_->sizes.derivative_basis_4 = nbf;
  close_unit(q_unit, true);  // the fit form replaces the Q-matrix form
  set.write(q_unit);
  const ImageValues fitted = build(0);

  for (const ImageValues* other : {&read, &fitted})
    for (int a = 0; a < 3; ++a)
      for (int j = 0; j < weighted.Q.blocks(a); ++j) {
        ASSERT_TRUE(other->Q.has(a, j));
        const ConstMatrixView want = weighted.Q.get(a, j), got = other->Q.get(a, j);
        // Only the 90 rows that hold points are compared. The tolerance is relative for values
        // above 1 and absolute below.
        for (std::size_t m = 0; m < want.columns(); ++m)
          for (std::size_t g = 0; g < 90; ++g)
            EXPECT_NEAR(got(g, m), want(g, m), 1e-15 * std::max(1.0, std::abs(want(g, m))));
        EXPECT_NEAR(other->Q.maximum(a, j), weighted.Q.maximum(a, j), 1e-15);
        // R does not depend on where Q comes from, so its maxima must match exactly.
        EXPECT_EQ(other->R.maximum(a, j), weighted.R.maximum(a, j));
      }
}

TEST_F(ImageValuesTest, TheJkBuildsPerBlockRequestsReadOneImageAtATime) {
  // Two images of Q = w R in the Q file, then the requests of a build, block by block.
  const std::array<fixture::PointColumns, 2> images{fixture::random_points(90, 5),
                                                    fixture::random_points(70, 9)};
  std::array<ImageValues, 2> weighted{ImageValues(*basis_), ImageValues(*basis_)};
  job_->grid_block_lists.q_mode(grid_type) = 2;
  for (std::size_t i = 0; i < 2; ++i) {
    image_values(*job_, *basis_, fit_context(*job_, *basis_), grid_type, images[i].points(), images[i].w,
                 weighted[i]);
    int total = 0;
    for (int a = 0; a < 3; ++a)
      for (int j = 0; j < weighted[i].Q.blocks(a); ++j) {
        const ConstMatrixView q = std::as_const(weighted[i].Q).get(a, j);
        const int mi = static_cast<int>(q.columns());
        RecordWriter head;
        for (int v : {a + 1, j + 1, mi, 0}) head.put(static_cast<std::int32_t>(v));
        unit(q_unit).write_record(head.bytes());
        RecordWriter data;
        data.put(std::span<const double>(q.data(), 128 * to_size(mi)));
        data.put(weighted[i].Q.maximum(a, j));
        unit(q_unit).write_record(data.bytes());
        total += mi;
      }
    RecordWriter end;
    for (int v : {0, 0, total, 0}) end.put(static_cast<std::int32_t>(v));
    // The unit stays open between images, so the second group follows the first in one file.
    unit(q_unit).write_record(end.bytes());
  }
  seal_grid_file(*job_, q_unit);  // as the set-up that writes the file does
  close_unit(q_unit);
  job_->grid_block_lists.q_mode(grid_type) = 1;
  FileQSource source(*job_, grid_type);
  // The images are requested in the order they were written, with 90 and then 70 points.
  for (std::size_t i = 0; i < 2; ++i) {
    const fixture::PointColumns& p = images[i];
    const GridPointSet points{static_cast<int>(p.x.size()), p.x, p.y, p.z, p.w};
    for (int a = 0; a < 3; ++a)
      for (int j = 0; j < weighted[i].Q.blocks(a); ++j) {
        const ConstMatrixView want = std::as_const(weighted[i].Q).get(a, j);
        // The buffer starts at -1 so that entries block_q fails to fill show up as mismatches.
        std::vector<double> q(128 * want.columns(), -1.0);
        source.block_q(a, j, points, want, MatrixView(q.data(), 128, want.columns()));
        // The file holds the doubles themselves, so equality is exact here, unlike for the fitted
        // Q.
        for (std::size_t m = 0; m < want.columns(); ++m)
          for (std::size_t g = 0; g < p.x.size(); ++g) EXPECT_EQ(q[g + 128 * m], want(g, m));
      }
  }
}

TEST_F(ImageValuesTest, ModesWithoutASourceEndTheRun) {
  EXPECT_FATAL(build(0));  // no fit set
  EXPECT_FATAL(build(3));
  // Mode 2 works with grid number 2 in the tests above, so here the grid number 11 is what ends
  // the run.
  job_->grid_types.grid_number(grid_type) = 11;
  EXPECT_FATAL(build(2));
}

}  // namespace
}  // namespace torvex
