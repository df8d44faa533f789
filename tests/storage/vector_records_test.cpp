/*
 * Writes arrays through the record routines, checks the raw file bytes, then reads the values back
 * and compares. A unit number n is matched by a file fort.n. The round trips depend on order:
 * closing all units completes the file before its bytes are read, and reopening starts again at
 * the first record. Two tests also provoke failing reads and look for the fatal message.
 */
#include "storage/vector_records.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <vector>

#include "support/output_capture.hpp"

namespace torvex {
namespace {

using testing::OutputTest;
using VectorRecordsTest = OutputTest;

void open_sequential(int number) {
  OpenOptions options;
  options.form = FileForm::unformatted;
  open_unit(number, options);
}

/// The payloads of the sequential records of a file, each checked for matching length words.
std::vector<std::string> records_of(const std::string& bytes) {
  std::vector<std::string> records;
  std::size_t at = 0;
  while (at < bytes.size()) {
    // A record is a 4-byte length, the payload and the length again, so four doubles take 8 + 32 =
    // 40 bytes.
    std::uint32_t head = 0, tail = 0;
    std::memcpy(&head, bytes.data() + at, 4);
    std::memcpy(&tail, bytes.data() + at + 4 + head, 4);
    EXPECT_EQ(head, tail);
    records.push_back(bytes.substr(at + 4, head));
    at += 8 + head;
  }
  return records;
}

TEST_F(VectorRecordsTest, MatrixColumnsBecomeOneRecordEach) {
  std::vector<double> a(30);
  std::iota(a.begin(), a.end(), 1.0);
  open_sequential(84);
  // Columns start 10 values apart but have 4 rows, so the file gets a[0..3], a[10..13] and
  // a[20..23].
  WRVEC2(84, ConstMatrixView(a.data(), 4, 3, 10));
  close_all_units();

  std::vector<std::string> records = records_of(read_file("fort.84"));
  ASSERT_EQ(records.size(), 3u);
  for (std::size_t j = 0; j < 3; ++j) {
    ASSERT_EQ(records[j].size(), 4 * sizeof(double));
    double first = 0;
    std::memcpy(&first, records[j].data(), sizeof first);
    EXPECT_EQ(first, a[10 * j]);  // a(1), a(11), a(21)
  }

  std::vector<double> back(30, 0.0);
  open_sequential(84);
  RDVEC2(84, MatrixView(back.data(), 4, 3, 10));
  for (std::size_t j = 0; j < 3; ++j) {
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(back[i + 10 * j], a[i + 10 * j]);
  }
  // This element lies between two columns, so the read must leave its zero alone.
  EXPECT_EQ(back[4], 0.0);
}

TEST_F(VectorRecordsTest, IntegerColumnsAndEmptyColumns) {
  std::vector<std::int32_t> ia = {1, 2, 3, -4, 5, 6};
  open_sequential(85);
  WRIVEC2(85, BasicMatrixView<const std::int32_t>(ia.data(), 0, 5, 1));  // no record at all
  WRIVEC2(85, BasicMatrixView<const std::int32_t>(ia.data(), 2, 3, 2));
  WRIVEC(85, std::span<const std::int32_t>(ia).first(1));
  close_all_units();
  // Three columns plus one single vector; the five empty columns add nothing.
  EXPECT_EQ(records_of(read_file("fort.85")).size(), 4u);

  std::vector<std::int32_t> back(6, 0), one(1, 0);
  open_sequential(85);
  RDIVEC2(85, BasicMatrixView<std::int32_t>(back.data(), 2, 3, 2));
  RDIVEC(85, one);
  EXPECT_EQ(back, ia);
  EXPECT_EQ(one[0], 1);
}

TEST_F(VectorRecordsTest, EndOfFileInRdvecDiesWithItsMessage) {
  open_sequential(87);
  std::vector<double> a(3);
  std::string printed = fatal_output([&] { RDVEC(87, a); });
  EXPECT_NE(printed.find("Error reading from unit  87 in subr rdvec"), std::string::npos) << printed;
}

TEST_F(VectorRecordsTest, RotationsOfAnAtomPairComeFromItsRecord) {
  OpenOptions options;
  options.form = FileForm::unformatted;
  options.access = FileAccess::direct;
  options.record_length = pair_rotation_record_length;
  open_unit(61, options);
  std::vector<double> record(373);
  for (int r = 1; r <= 8; ++r) {
    // Entry k of record r is 1000 r + k, so a value tells both its record and its place.
    std::iota(record.begin(), record.end(), 1000.0 * r);
    unit(61).write_direct(r, std::as_bytes(std::span<const double>(record)));
  }
  // Atoms 2 and 3 of 5: record 8; the three leading reals are skipped.
  PairRotation rotation = ROTRD(5, 2, 3);
  // After the three skipped reals come 9 for p, 36 for d, 100 for f and 225 for g, ending at index
  // 372.
  EXPECT_EQ(rotation.p[0], 8003.0);
  EXPECT_EQ(rotation.d[0], 8012.0);
  EXPECT_EQ(rotation.f[0], 8048.0);
  EXPECT_EQ(rotation.g[0], 8148.0);
  EXPECT_EQ(rotation.g[224], 8372.0);
  // The record is (i - 1) * n + j: 1 here, 8 for atoms 2 and 3.
  EXPECT_EQ(ROTRD(5, 1, 1).p[0], 1003.0);

  std::string printed = fatal_output([] { ROTRD(5, 5, 5); });  // record 25 was never written
  EXPECT_NE(printed.find("Error reading from unit 61 in subr rotrd"), std::string::npos) << printed;
}

}  // namespace
}  // namespace torvex
