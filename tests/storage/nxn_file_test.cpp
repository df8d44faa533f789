/*
 * Checks a store that keeps square matrices as packed triangles on unit 82, where a directory in
 * the job state maps each label to a file record. A write packs the caller's array and picks a
 * record; a read looks the record up and unpacks it. Records named by the saved state are spared
 * while another is free, which ties the write tests to name_nxn_records_on_file.
 */
#include "storage/nxn_file.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storage/work_files.hpp"
#include "support/output_capture.hpp"

namespace torvex {
namespace {

class NxnFileTest : public testing::OutputTest {
 protected:
  void SetUp() override {
    OutputTest::SetUp();
    job_->sizes.nbf = 3;
    // A packed 3 by 3 triangle holds 3*4/2 = 6 values. In the directory, -1 marks a label without
    // a record.
    job_->nxn_directory.nxn_length = 6;
    job_->nxn_directory.record_of.values.fill(-1);
    INITIO(WorkFileSizes{.nbf = 3, .mtrip = 1});
  }
};

// [[1,2,3],[4,5,6],[7,8,9]] by rows, stored by columns.
const std::vector<double> square = {1, 4, 7, 2, 5, 8, 3, 6, 9};

TEST_F(NxnFileTest, PackingKeepsTheUpperTriangle) {
  std::vector<double> a = square;
  TPAC(3, a, 1);
  EXPECT_EQ(std::vector<double>(a.begin(), a.begin() + 6), (std::vector<double>{1, 2, 5, 3, 6, 9}));
  // UPAC expands within the same array and destroys the packed form, so a copy is kept for the
  // other sign. With -1 the lower triangle is negated: element (2,1) becomes -2 while (1,2) stays
  // 2.
  std::vector<double> b = a;
  UPAC(3, a, 1);
  EXPECT_EQ(a, (std::vector<double>{1, 2, 3, 2, 5, 6, 3, 6, 9}));
  UPAC(3, b, -1);
  EXPECT_EQ(b, (std::vector<double>{1, -2, -3, 2, 5, -6, 3, 6, 9}));
}

TEST_F(NxnFileTest, RecordsRoundTripPacked) {
  std::vector<double> a = square;
  WRNXNL(*job_, 7, a, 1);
  EXPECT_EQ(a, (std::vector<double>{1, 2, 3, 2, 5, 6, 3, 6, 9}));  // symmetrised in place
  std::vector<double> b = square;
  WRNXNL(*job_, 2, b, -1);
  // Records are handed out in order of first writing, not by label: 7 got record 1, then 2 got
  // record 2.
  EXPECT_EQ(job_->nxn_directory.record_of(7), 1);
  EXPECT_EQ(job_->nxn_directory.record_of(2), 2);

  std::vector<double> back(9, 0.0);
  RDNXNL(*job_, 7, back, 1);
  EXPECT_EQ(back, a);
  RDNXNL(*job_, 2, back, -1);
  EXPECT_EQ(back, (std::vector<double>{1, -2, -3, 2, 5, -6, 3, 6, 9}));
  std::vector<double> raw(9, 0.0);
  RDNXNL(*job_, 2, raw, 0);  // unpacked: the packed triangle as stored
  EXPECT_EQ(std::vector<double>(raw.begin(), raw.begin() + 6), (std::vector<double>{1, 2, 5, 3, 6, 9}));
}

TEST_F(NxnFileTest, RewritesSucceedAtTheRecordLimit) {
  std::vector<double> a = square;
  WRNXNL(*job_, 7, a, 1);
  name_nxn_records_on_file(*job_);  // record 7 on file record 1, named by the saved state
  // The loop has no step of its own; it ends because give_out moves count on.
  for (std::int32_t count = 1; count < 5000;) job_->ledgers.nxn.give_out(count);  // the rest in use
  job_->nxn_directory.count = 5000;
  WRNXNL(*job_, 7, a, 1);  // no other file record is left: rewritten where it is
  EXPECT_EQ(job_->nxn_directory.record_of(7), 1);
  // Label 8 has no record to fall back on, so here the full file is fatal.
  std::string printed = fatal_output([&] { WRNXNL(*job_, 8, a, 1); });
  EXPECT_NE(printed.find(" Too many records on unit N*(N+1)/2 "), std::string::npos) << printed;
}

// A matrix whose file record the saved state names goes to another record until the next save.
TEST_F(NxnFileTest, RecordsTheSavedStateNamesAreNotRewrittenBeforeTheNextSave) {
  std::vector<double> a = square;
  WRNXNL(*job_, 7, a, 0);
  name_nxn_records_on_file(*job_);
  std::vector<double> b(9, 2.0);
  WRNXNL(*job_, 7, b, 0);
  // The first rewrite moved label 7 from record 1 to 2. This one stays on 2, which the saved state
  // does not name.
  WRNXNL(*job_, 7, b, 0);
  EXPECT_EQ(job_->nxn_directory.record_of(7), 2);
  EXPECT_EQ(job_->nxn_directory.count, 2);
  std::vector<double> back(9, 0.0);
  job_->nxn_directory.record_of(7) = 1;  // the state on file
  RDNXNL(*job_, 7, back, 0);
  EXPECT_EQ(std::vector<double>(back.begin(), back.begin() + 6),
            std::vector<double>(square.begin(), square.begin() + 6));
}

// The file records the directory names are sealed with the state that names them.
TEST_F(NxnFileTest, TheSealRefusesAFileWhoseNamedRecordsChanged) {
  std::vector<double> a = square;
  WRNXNL(*job_, 7, a, 0);
  WRNXNL(*job_, 9, a, 1);
  seal_nxn_file(*job_);
  name_nxn_records_on_file(*job_);
  check_nxn_file(*job_);
  const std::vector<double> zero(6, 0.0);
  // Overwrites the record without touching the directory, so only the changed contents can make
  // the check fail.
  WRVECD(82, zero, job_->nxn_directory.record_of(9));
  const std::string printed = fatal_output([&] { check_nxn_file(*job_); });
  EXPECT_NE(printed.find("does not hold the matrices of this job state"), std::string::npos) << printed;
}

struct Misuse {
  bool writing;
  int irec, ipack;
  const char* message;
};

TEST_F(NxnFileTest, MisuseIsFatal) {
  std::vector<double> a = square;
  // Label 1 must hold a record, or the upac case would stop at the empty-record error instead.
  WRNXNL(*job_, 1, a, 1);
  const std::vector<Misuse> cases = {{true, 5001, 1, " Illegal record number on unit N*(N+1)/2 "},
                                     {false, 0, 1, " Illegal record number on unit N*(N+1)/2 "},
                                     {false, 4, 1, " empty record number on unit N*(N+1)/2 "},
                                     {true, 1, 2, " illegal call to tpac "},
                                     {false, 1, 2, " illegal call to upac "}};
  for (const Misuse& c : cases) {
    SCOPED_TRACE(c.message);
    std::string printed = fatal_output([&] {
      INITIO(WorkFileSizes{.nbf = 3, .mtrip = 1});
      if (c.writing) {
        WRNXNL(*job_, c.irec, a, c.ipack);
      } else {
        RDNXNL(*job_, c.irec, a, c.ipack);
      }
    });
    EXPECT_NE(printed.find(c.message), std::string::npos) << printed;
    // The first two cases expect the same message, so a leftover fort.6 could satisfy the second
    // with the first one's text.
    std::filesystem::remove("fort.6");
  }
}

}  // namespace
}  // namespace torvex
