#include "storage/strip_store.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <numeric>
#include <string>
#include <vector>

#include "storage/work_files.hpp"
#include "support/output_capture.hpp"

namespace torvex {
namespace {

/// nbf 4, two columns a strip (cap 8 reals), two strips a label of two columns each.
class StripStoreTest : public testing::OutputTest {
 protected:
  void SetUp() override {
    OutputTest::SetUp();
    prepare(*job_);
  }

  static void prepare(JobState& job) {
    job.sizes.nbf = 4;
    job.strips.mtrip = 2;
    job.strips.nstrip = 2;
    job.strips.strip_columns(1) = 2;
    job.strips.strip_columns(2) = 2;
    job.strips.indnxn.values.fill(-1);
    job.nxn_directory.record_of.values.fill(-1);
    INITIO(WorkFileSizes{.nbf = 4, .mtrip = 2});
  }

  static std::vector<double> matrix(int nrow, int ncol, double first = 1.0) {
    std::vector<double> a(static_cast<std::size_t>(nrow * ncol));
    std::iota(a.begin(), a.end(), first);
    return a;
  }

  void write(int nrow, int ncol, int label, int irec, const std::vector<double>& a) {
    WRSTRIP(*job_, nrow, ncol, label, irec, a);
  }
  std::vector<double> read(int nrow, int ncol, int label, int irec) {
    std::vector<double> a(static_cast<std::size_t>(nrow * ncol), -7.0);
    RDSTRIP(*job_, nrow, ncol, label, irec, a);
    return a;
  }
};

struct RoundTrip {
  int nrow, ncol, write_mode, read_mode, strips;
};

TEST_F(StripStoreTest, EveryModeReadsBackWhatItWrote) {
  // Strip by strip, full-size strips, a single strip, and a write and a read in different modes.
  const std::vector<RoundTrip> cases = {{4, 4, 0, 0, 2},  {4, 4, 0, -1, 2}, {4, 4, -1, -1, 2},
                                        {4, 4, -1, 0, 2}, {4, 3, 0, 0, 2},  {4, 2, 1, 1, 1},
                                        {3, 2, 2, 2, 1},  {4, 3, -1, -1, 2}};
  for (int memory : {0, 1}) {
    job_->int_options[IntOption::strip_memory] = memory;
    int label = 30 + 20 * memory;
    for (const RoundTrip& c : cases) {
      SCOPED_TRACE(::testing::Message() << "memory " << memory << " label " << label);
      const std::vector<double> a = matrix(c.nrow, c.ncol, 10.0 * label);
      write(c.nrow, c.ncol, label, c.write_mode, a);
      EXPECT_EQ(read(c.nrow, c.ncol, label, c.read_mode), a);
      ++label;
    }
    const int labels = static_cast<int>(cases.size());
    EXPECT_EQ(job_->strips.nxnlook, (memory + 1) * 2 * labels);
  }
  // Only the disk pass took records: 2 + 2 + 2 + 2 + 2 + 1 + 1 + 2.
  EXPECT_EQ(job_->strips.numnxn, 14);
}

// A strip that the state on file names is never rewritten in place: a run that stops before its
// save leaves that state's matrices whole. Its record is free again once a save names another.
TEST_F(StripStoreTest, RecordsTheSavedStateNamesAreNotRewrittenBeforeTheNextSave) {
  const std::vector<double> saved = matrix(4, 4, 1.0);
  write(4, 4, 3, 0, saved);
  write(4, 4, 7, 0, matrix(4, 4, 50.0));
  name_strip_records_on_file(*job_);  // as a save or a restore does
  const Strips on_file = job_->strips;

  write(4, 4, 3, 0, matrix(4, 4, 100.0));
  write(4, 4, 3, 0, matrix(4, 4, 200.0));  // this run's own records are rewritten in place
  EXPECT_EQ(job_->strips.numnxn, 6);
  EXPECT_EQ(read(4, 4, 3, 0), matrix(4, 4, 200.0));
  const Strips changed = job_->strips;
  job_->strips = on_file;  // the run stops: the state on file still reads as it was saved
  EXPECT_EQ(read(4, 4, 3, 0), saved);
  EXPECT_EQ(read(4, 4, 7, 0), matrix(4, 4, 50.0));

  // After the save the records of the replaced strips are taken again, and the file stops growing.
  job_->strips = changed;
  name_strip_records_on_file(*job_);
  write(4, 4, 3, 0, matrix(4, 4, 300.0));
  EXPECT_EQ(job_->strips.inxn(1), 1);
  EXPECT_EQ(job_->strips.inxn(2), 2);
  EXPECT_EQ(job_->strips.numnxn, 6);
  EXPECT_EQ(read(4, 4, 3, 0), matrix(4, 4, 300.0));
}

// The seal ties the store to the state: it holds whatever a later run wrote to records the state
// does not name, and refuses a record the state names that was changed since.
TEST_F(StripStoreTest, TheSealRefusesAStoreWhoseNamedStripsChanged) {
  // The check ends the run, which closes every unit: the store is opened again after it.
  const auto refused = [this] {
    const std::string printed = fatal_output([&] { check_strip_store(*job_); });
    INITIO(WorkFileSizes{.nbf = 4, .mtrip = 2});
    return printed.find("does not hold the strips of this job state") != std::string::npos;
  };
  check_strip_store(*job_);  // nothing named: seal 0
  job_->carried.work_file_seals(1) = 5;
  EXPECT_TRUE(refused());
  job_->carried.work_file_seals(1) = 0;

  write(4, 4, 3, 0, matrix(4, 4, 1.0));
  write(4, 3, 7, 0, matrix(4, 3, 50.0));
  seal_strip_store(*job_);
  name_strip_records_on_file(*job_);  // as a save does
  const auto saved = make_job_state();
  *saved = *job_;
  check_strip_store(*job_);

  // A run that stops before its save: its strips went to records the saved state does not name.
  write(4, 4, 3, 0, matrix(4, 4, 100.0));
  *job_ = *saved;
  check_strip_store(*job_);

  // The same values in another order, a value changed, the padding changed, a record zeroed.
  const std::vector<std::vector<double>> records = {{5, 6, 7, 8, 1, 2, 3, 4},
                                                    {50, 51, 52, 53, 54, 55, 56, 58},
                                                    {58, 59, 60, 61, 0, 0, 0, 1e-300},
                                                    std::vector<double>(8)};
  const std::vector<int> record_of = {1, 3, 4, 2};
  for (std::size_t k = 0; k < records.size(); ++k) {
    SCOPED_TRACE(k);
    std::vector<double> kept(8);
    RDVECD(81, kept, record_of[k]);
    WRVECD(81, records[k], record_of[k]);
    EXPECT_TRUE(refused());
    WRVECD(81, kept, record_of[k]);
    check_strip_store(*job_);
  }
}

TEST_F(StripStoreTest, StripsAreWholeRecordsOfTheStripFile) {
  // A 4 x 3 matrix strip by strip: 8 values, then 4 padded to a whole record.
  write(4, 3, 7, 0, matrix(4, 3));
  EXPECT_EQ(job_->strips.indnxn(7), 0);
  EXPECT_EQ(job_->strips.inxn(1), 1);
  EXPECT_EQ(job_->strips.inxn(2), 2);
  std::vector<double> record(8);
  RDVECD(81, record, 2);
  EXPECT_EQ(record, (std::vector<double>{9, 10, 11, 12, 0, 0, 0, 0}));

  // Rewriting reuses the label's slots and records.
  write(4, 3, 7, 0, matrix(4, 3, 100.0));
  EXPECT_EQ(job_->strips.numnxn, 2);
  EXPECT_EQ(job_->strips.nxnlook, 2);
  EXPECT_EQ(read(4, 3, 7, 0), matrix(4, 3, 100.0));
}

TEST_F(StripStoreTest, MemoryOptionSparesTheDiskLabels) {
  job_->int_options[IntOption::strip_memory] = 1;
  write(4, 2, 6, 1, matrix(4, 2));  // label 6 always goes to unit 81
  EXPECT_EQ(job_->strips.numnxn, 1);
  const int arrays = live_work_arrays();
  write(4, 2, 5, 1, matrix(4, 2, 50.0));  // label 5 to memory: one array, second slot untouched
  EXPECT_EQ(live_work_arrays(), arrays + 1);
  EXPECT_EQ(job_->strips.numnxn, 1);
  EXPECT_EQ(job_->strips.indnxn(5), 2);
  EXPECT_NE(job_->strips.inxn(3), 0);
  EXPECT_EQ(job_->strips.inxn(4), 0);
  EXPECT_EQ(read(4, 2, 5, 1), matrix(4, 2, 50.0));
  EXPECT_EQ(read(4, 2, 6, 1), matrix(4, 2));
  for (int label : {1, 2, 3, 6, 11, 17, 24}) EXPECT_TRUE(strip_label_on_disk(label)) << label;
  for (int label : {4, 5, 10, 18, 23, 25}) EXPECT_FALSE(strip_label_on_disk(label)) << label;
}

TEST_F(StripStoreTest, ZeroIntegralsModeReadsZeros) {
  job_->zero_integrals_mode = 1;
  int nrow = 0, ncol = 3;
  WRSTRIP(*job_, nrow, ncol, 8, 0, std::vector<double>{1, 2, 3});
  EXPECT_EQ(nrow, 1);  // the caller's variable changes
  EXPECT_EQ(read(2, 3, 8, 0), std::vector<double>(6, 0.0));
  EXPECT_EQ(read(2, 3, 9, 0), std::vector<double>(6, 0.0));  // never written
}

TEST_F(StripStoreTest, NeverWrittenLabelIsEmpty) {
  write(4, 4, 7, 0, matrix(4, 4));
  // Label 8 was never written; label 9, written as one single strip, has no record in strip 2.
  write(4, 2, 9, 1, matrix(4, 2));
  for (auto [label, irec] : {std::pair{8, 0}, std::pair{8, -1}, std::pair{8, 1}, std::pair{9, 2}}) {
    std::string printed = fatal_output([&, label = label, irec = irec] { read(4, 2, label, irec); });
    char expected[64];
    std::snprintf(expected, sizeof expected, "\n  Record %6d of IO unit  81 (ionbyn) is empty\n", label);
    EXPECT_NE(printed.find(expected), std::string::npos) << printed;
    std::filesystem::remove("fort.6");
    prepare(*job_);
    write(4, 2, 9, 1, matrix(4, 2));
  }
}

struct BadInput {
  int nrow, ncol, label, irec;
  const char* what;
};

TEST_F(StripStoreTest, BadInputIsReportedBeforeAnythingIsStored) {
  const std::vector<BadInput> cases = {
      {4, 4, 5001, 0, "label above 5000"},
      {4, 4, 0, 0, "label 0"},
      {0, 4, 5, 0, "no rows"},
      {4, 1, 5, 3, "strip above nstrip"},
      {4, 3, 5, 1, "strip above cap"},
      {4, 5, 5, 0, "strips drop the fifth column"},
      {4, 5, 5, -1, "three full strips"},
  };
  for (const char* routine : {"wrstrip", "rdstrip"}) {
    for (const BadInput& c : cases) {
      SCOPED_TRACE(::testing::Message() << routine << ": " << c.what);
      std::string printed = fatal_output([&] {
        if (std::string(routine) == "wrstrip") {
          write(c.nrow, c.ncol, c.label, c.irec, matrix(c.nrow, c.ncol));
        } else {
          write(4, 1, 5, 0, matrix(4, 1));
          read(c.nrow, c.ncol, c.label, c.irec);
        }
      });
      EXPECT_NE(printed.find(std::string(" bad input to ") + routine + ": "), std::string::npos) << printed;
      EXPECT_NE(printed.find("nrow,ncol,ias,irec,irec"), std::string::npos);
      if (std::string(routine) == "wrstrip") {
        EXPECT_EQ(job_->strips.nxnlook, 0);
        EXPECT_EQ(job_->strips.numnxn, 0);
      }
      std::filesystem::remove("fort.6");
      prepare(*job_);
    }
  }
}

TEST_F(StripStoreTest, TooLargeAMatrixForFullStrips) {
  job_->strips.nstrip = 30;
  std::string printed = fatal_output([&] { write(8, 21, 5, -1, matrix(8, 21)); });  // 21 x cap
  EXPECT_NE(printed.find(" attempt to write too large a matrix to ionbyn"), std::string::npos) << printed;
  EXPECT_NE(printed.find("160"), std::string::npos);
}

TEST_F(StripStoreTest, TooManySlots) {
  job_->strips.nxnlook = 9999;
  std::string printed = fatal_output([&] { write(4, 2, 5, 1, matrix(4, 2)); });
  EXPECT_NE(printed.find(" too many strips stored on ionbyn."), std::string::npos) << printed;
}

TEST_F(StripStoreTest, CheckSumsAndHistogram) {
  job_->print_levels[PrintLevel::strip_debug] = 2;
  write(4, 2, 5, 1, {3, 4, 0, 0, 0, 0, 0, 0});
  job_->print_levels[PrintLevel::strip_debug] = 11;
  read(4, 2, 5, 1);
  close_all_units();
  EXPECT_EQ(read_file("fort.6"),
            " wrstrip      5  sum of elements**2:          25.000000000000\n"
            " rdstrip      5  sum of elements**2:          25.000000000000\n"
            "  rdstrip: element sizes,record            5           8\n"
            "  <e-12  >e-12  >e-10   >e-8   >e-6   >e-4   >e-2     >1   >100\n"
            "      6      2      2      2      2      2      2      2      0\n");
}

TEST_F(StripStoreTest, DumpListsTheFirstLabelToo) {
  write(4, 2, 7, 1, matrix(4, 2));
  write(4, 4, 9, 0, matrix(4, 4));
  DUMPNXN(*job_);
  close_all_units();
  std::string printed = read_file("fort.6");
  EXPECT_NE(printed.find(" user label; indnxn; actual records:           7           0"), std::string::npos)
      << printed;
  EXPECT_NE(printed.find("   1   0\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("   2   3\n"), std::string::npos) << printed;
}

TEST_F(StripStoreTest, UsageListsLabelsAndNxnRecords) {
  write(4, 2, 7, 1, matrix(4, 2));
  write(4, 2, 12, 1, matrix(4, 2));
  job_->nxn_directory.record_of(3) = 1;
  STRIPRT(*job_);
  close_all_units();
  EXPECT_EQ(read_file("fort.6"),
            " \n"
            "  Nfb*Nfb strip used            2\n"
            "    7   12\n"
            "  Nfb*(Nfb+1)/2 strip used            1\n"
            "    3\n"
            " \n");
}

/// Runs `body` in a child process and returns its exit status.
template <class Body>
int in_child(Body&& body) {
  std::fflush(nullptr);
  pid_t child = fork();
  if (child == 0) {
    int status = 0;
    try {
      body();
      close_all_units();
    } catch (...) {
      status = 2;
    }
    _exit(status);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(StripStoreTest, NextProcessFindsDiskStripsButNotMemoryStrips) {
  close_all_units();
  // The first program writes label 3 (always on disk) and label 5 (in memory) and saves the
  // directory; the next program restores it.
  ASSERT_EQ(in_child([] {
              auto job = make_job_state();
              prepare(*job);
              job->int_options[IntOption::strip_memory] = 1;
              int nrow = 4, ncol = 4;
              WRSTRIP(*job, nrow, ncol, 3, 0, matrix(4, 4, 3.0));
              WRSTRIP(*job, nrow, ncol, 5, 0, matrix(4, 4, 5.0));
              std::FILE* saved = std::fopen("strips.bin", "wb");
              std::fwrite(&job->strips, sizeof job->strips, 1, saved);
              std::fclose(saved);
            }),
            0);
  INITIO(WorkFileSizes{.nbf = 4, .mtrip = 2});
  std::FILE* saved = std::fopen("strips.bin", "rb");
  ASSERT_NE(saved, nullptr);
  ASSERT_EQ(std::fread(&job_->strips, sizeof job_->strips, 1, saved), 1u);
  std::fclose(saved);
  job_->int_options[IntOption::strip_memory] = 1;

  EXPECT_EQ(read(4, 4, 3, 0), matrix(4, 4, 3.0));
  EXPECT_NE(job_->strips.inxn(3), 0);  // a handle of the earlier process
  std::string printed = fatal_output([&] { read(4, 4, 5, 0); });
  EXPECT_NE(printed.find("Record      5 of IO unit  81 (ionbyn) is empty"), std::string::npos) << printed;

  // Writing label 5 again in this process gives it arrays of its own.
  close_all_units();
  std::filesystem::remove("fort.6");
  INITIO(WorkFileSizes{.nbf = 4, .mtrip = 2});
  write(4, 4, 5, 0, matrix(4, 4, 55.0));
  EXPECT_EQ(read(4, 4, 5, 0), matrix(4, 4, 55.0));
}

}  // namespace
}  // namespace torvex
