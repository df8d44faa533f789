/*
 * Checks the record lengths with which the openers set up the direct-access work files, and how
 * vectors shorter than, equal to or longer than a record are stored. Lengths count 4-byte words,
 * two to a real, while the sizes on disk are in bytes.
 */
#include "storage/work_files.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <utility>
#include <vector>

#include "support/output_capture.hpp"

namespace torvex {
namespace {

using testing::OutputTest;
using WorkFilesTest = OutputTest;

TEST_F(WorkFilesTest, InitioRecordLengthsFollowTheBasis) {
  job_->sizes.nbf = 10;
  job_->strips.mtrip = 2;
  INITIO(work_file_sizes(*job_));
  // 81 holds nbf * mtrip = 20 reals, 82 one packed triangle of 55.
  const std::vector<std::pair<int, int>> expected = {{81, 40},  {82, 110}, {69, 256},
                                                     {71, 256}, {72, 256}, {61, 746}};
  for (auto [number, length] : expected) EXPECT_EQ(unit(number).record_length(), length) << "unit " << number;
}

// The sizes differ from one another so that a mixed-up one shows. Unit 86 keeps its 33 as given,
// while unit 77 turns 12 into 24.
TEST_F(WorkFilesTest, OpenersDoubleTheirCountUnlessTheyDoNot) {
  WorkFileSizes sizes;
  sizes.nbf = 7;
  sizes.norb = 3;
  sizes.derivative_count = 5;
  sizes.lmp2_io_word = 9;
  IORCUTD(33);
  INITIO6(12);
  EXPECT_EQ(unit(77).record_length(), 24);
  LMPIO(sizes, 4, 6);
  INITIOCPOP(sizes);
  const std::vector<std::pair<int, int>> expected = {
      {86, 33}, {97, 8 * 5 * 6}, {53, 18}, {57, 8}, {75, 2 * 3 * 3}, {76, 2 * 7 * 7}, {79, 2 * 7 * 3}};
  for (auto [number, length] : expected) EXPECT_EQ(unit(number).record_length(), length) << "unit " << number;
}

TEST_F(WorkFilesTest, ShortVectorFillsARecordWithPadding) {
  INITIO2(20);  // unit 80, 20 reals a record
  const std::vector<double> data = {1.5, -2.25, 3.0, 4.0, 5.0, 6.0, 7.125};
  WRVECD(80, data, 1);
  WRVECD(80, data, 2, record_padding(1));

  std::vector<double> back(7);
  RDVECD(80, back, 1);
  EXPECT_EQ(back, data);

  // Asking for all 20 reals, not just the 7 stored, brings the fill at indices 7 to 19 into view.
  std::vector<double> whole(20);
  RDVECD(80, whole, 1);
  for (std::size_t i = 7; i < 20; ++i) EXPECT_EQ(whole[i], 0.0);
  RDVECD(80, whole, 2);
  for (std::size_t i = 7; i < 20; ++i) EXPECT_EQ(whole[i], -1.0e100);
  EXPECT_EQ(record_padding(2), 0.0);  // only the value 1 switches the fill on

  close_all_units();
  EXPECT_EQ(std::filesystem::file_size("fort.80"), 2u * 20u * sizeof(double));
}

TEST_F(WorkFilesTest, FullRecordAndEmptyVector) {
  INITIO2(4);
  WRVECD(80, std::vector<double>{}, 1);  // touches nothing
  close_all_units();
  // The size query needs an existing file, so opening alone must create it, with no bytes in it.
  EXPECT_EQ(std::filesystem::file_size("fort.80"), 0u);

  INITIO2(4);
  const std::vector<double> data = {1, 2, 3, 4};
  // Four values fill the record exactly, leaving no room for padding.
  WRVECD(80, data, 3);
  std::vector<double> back(4);
  RDVECD(80, back, 3);
  EXPECT_EQ(back, data);
}

TEST_F(WorkFilesTest, MoreValuesThanTheRecordHoldsIsFatal) {
  INITIO2(4);
  const std::vector<double> data(5, 1.0);
  std::string printed = fatal_output([&] { WRVECD(80, data, 1); });
  EXPECT_NE(printed.find("wrvecd"), std::string::npos) << printed;
  close_all_units();
  // The refused write must not leave even the four values that would have fitted.
  EXPECT_EQ(std::filesystem::file_size("fort.80"), 0u);
}

}  // namespace
}  // namespace torvex
