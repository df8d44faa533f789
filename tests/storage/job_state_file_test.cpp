#include "storage/job_state_file.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "records/process_exit.hpp"
#include "records/units.hpp"
#include "runtime/output.hpp"
#include "state/job_state_walk.hpp"
#include "support/files.hpp"

namespace torvex {
namespace {

namespace fs = std::filesystem;

/// Each test in a fresh directory of its own, where unit 50 is "fort.50" and the output "fort.6".
class JobStateFile : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    directory_ =
        fs::temp_directory_path() / ("torvex-state-" + std::to_string(::getpid()) + "-" + info->name());
    fs::remove_all(directory_);
    fs::create_directories(directory_);
    previous_ = fs::current_path();
    fs::current_path(directory_);
    SETIONUM();
  }
  void TearDown() override {
    close_all_units();
    SETIONUM();
    fs::current_path(previous_);
    fs::remove_all(directory_);
  }

  /// A state with a value of its own in every field and counts that fit the tables.
  static std::unique_ptr<JobState> filled(int natoms, int nbf, int isymm) {
    auto job = make_job_state();
    testing::fill_distinct(*job);
    testing::make_consistent(*job, natoms, nbf, isymm);
    job->io_units.iout = 6;
    job->io_units.iout2 = 7;
    job->io_units.log_unit = 9;
    return job;
  }

  static std::string contents(const std::string& path) { return testing::read_file(path); }

  /// The payload sizes of the file's records, read from its framing alone.
  static std::vector<std::size_t> framing(const std::string& bytes) {
    std::vector<std::size_t> sizes;
    std::size_t at = 0;
    while (at < bytes.size()) {
      std::uint32_t head = 0, tail = 0;
      EXPECT_LE(at + 4, bytes.size());
      std::memcpy(&head, bytes.data() + at, 4);
      EXPECT_LE(at + 8 + head, bytes.size()) << "record cut short";
      if (at + 8 + head > bytes.size()) break;
      std::memcpy(&tail, bytes.data() + at + 4 + head, 4);
      EXPECT_EQ(head, tail);
      sizes.push_back(head);
      at += 8 + head;
    }
    return sizes;
  }

  /// Runs `step`, which must end the run with status 1, and returns the output it printed.
  static std::string fails(const std::function<void()>& step) {
    int status = -1;
    try {
      step();
    } catch (const ProcessExit& exit) {
      status = exit.status;
    }
    EXPECT_EQ(status, 1);
    close_all_units();
    SETIONUM();
    return contents("fort.6");
  }

  fs::path directory_;
  fs::path previous_;
};

// Full tables survive bit for bit; with fewer atoms and functions a second save of the restored
// state gives the same file.
TEST_F(JobStateFile, SaveAndRestoreGiveBackEveryField) {
  struct Case {
    int natoms, nbf, isymm;
  };
  for (const Case c : {Case{200, 5000, 1}, Case{200, 5000, 0}, Case{3, 10, 2}, Case{0, 0, 1}}) {
    SCOPED_TRACE("natoms " + std::to_string(c.natoms) + " nbf " + std::to_string(c.nbf));
    auto saved = filled(c.natoms, c.nbf, c.isymm);
    if (c.isymm <= 0) {
      // Without symmetry the tail is not saved: compare against a state whose tail is as a fresh
      // restore leaves it.
      auto fresh = make_job_state();
      saved->symmetry_group_tables = fresh->symmetry_group_tables;
      saved->symmetry_state = fresh->symmetry_state;
      saved->symmetry_tables.operation_matrix = fresh->symmetry_tables.operation_matrix;
      saved->symmetry_tables.iopmap = fresh->symmetry_tables.iopmap;
      saved->symmetry_tables.character_table = fresh->symmetry_tables.character_table;
      saved->point_group_tables.atom_symmetry_array = fresh->point_group_tables.atom_symmetry_array;
      saved->point_group_tables.isympr = fresh->point_group_tables.isympr;
      saved->point_group_tables.iopspr = fresh->point_group_tables.iopspr;
    }
    SAVEIT(*saved);
    const std::string first = contents("fort.50");
    close_all_units();

    auto restored = make_job_state();
    READIT(*restored);
    if (c.natoms == 200 && c.nbf == 5000) {
      EXPECT_TRUE(testing::byte_image(*restored) == testing::byte_image(*saved));
    }
    SAVEIT(*restored);
    EXPECT_TRUE(contents("fort.50") == first);
    EXPECT_FALSE(fs::exists("fort.50.new"));
    close_all_units();
  }
}

// The file holds exactly the records of the documented table, read back from the framing.
TEST_F(JobStateFile, FileHoldsTheDocumentedRecords) {
  struct Case {
    int natoms, nbf, isymm;
  };
  for (const Case c : {Case{4, 12, 0}, Case{4, 12, 1}, Case{0, 7, 1}, Case{5, 0, 0}}) {
    SCOPED_TRACE("natoms " + std::to_string(c.natoms) + " isymm " + std::to_string(c.isymm));
    SAVEIT(*filled(c.natoms, c.nbf, c.isymm));
    close_all_units();
    EXPECT_EQ(framing(contents("fort.50")), testing::documented_record_sizes(c.natoms, c.nbf, c.isymm > 0));
  }
}

// A save that fails before the new file replaces the old one leaves the old file whole.
TEST_F(JobStateFile, FailedSaveLeavesThePreviousFile) {
  SAVEIT(*filled(2, 5, 1));
  close_all_units();
  const std::string before = contents("fort.50");
  fs::create_directory("fort.50.new");  // the scratch file cannot be written
  fails([] { SAVEIT(*filled(6, 30, 0)); });
  EXPECT_TRUE(contents("fort.50") == before);
}

/// Runs `step` with writes limited to `bytes` per file, as on a full disk: with the signal
/// ignored, a write beyond the limit fails with EFBIG.
void with_file_size_limit(rlim_t bytes, const std::function<void()>& step) {
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit small = saved;
  small.rlim_cur = bytes;
  const auto handler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  struct Restore {
    struct rlimit limit;
    void (*handler)(int);
    ~Restore() {
      ::setrlimit(RLIMIT_FSIZE, &limit);
      std::signal(SIGXFSZ, handler);
    }
  } restore{saved, handler};
  step();
}

// Faults of the failure paths that were mended (docs/robustness.md): each ends the run with its
// message and leaves the folder as it was, with no state file made and no part-written one left.
TEST_F(JobStateFile, OutsideFaultsEndTheRunAndLeaveTheFolderAsItWas) {
  struct Fault {
    const char* name;
    std::function<std::unique_ptr<JobState>()> saved;  // the state saved before the step, if any
    std::function<void()> step;
    const char* message;
  };
  const auto atom_past_nbf = [] {
    auto job = filled(2, 5, 0);
    job->basis_indices.naf(2) += 1;
    return job;
  };
  const Fault faults[] = {
      {"missing state file (was created empty)", nullptr, [] { READIT(*filled(2, 3, 0)); },
       "50 is empty; no data restored"},
      {"save cut short by a full disk (left fort.50.new)", [] { return filled(2, 5, 1); },
       [] {
         out().list(" the output is open, so that the report goes there too");
         with_file_size_limit(100000, [] { SAVEIT(*filled(6, 30, 0)); });
       },
       "file \"fort.50.new\": cannot write: File too large"},
      {"functions of an atom beyond nbf (der1a ran past its matrices)", atom_past_nbf,
       [] { READIT(*make_job_state()); }, " job state: the functions of atom           2 lie outside nbf ="},
  };
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.name);
    fs::remove("fort.50");
    if (f.saved) {
      SAVEIT(*f.saved());
      close_all_units();
    }
    const std::string before = f.saved ? contents("fort.50") : "";
    const std::string output = fails(f.step);
    EXPECT_NE(output.find(f.message), std::string::npos) << output;
    EXPECT_EQ(fs::exists("fort.50"), bool(f.saved));
    if (f.saved) {
      EXPECT_TRUE(contents("fort.50") == before);
    }
    EXPECT_FALSE(fs::exists("fort.50.new"));
    fs::remove("fort.6");
  }
}

TEST_F(JobStateFile, EmptyFileRestoresNothing) {
  std::ofstream("fort.50").close();
  auto job = filled(2, 3, 0);
  const auto image = testing::byte_image(*job);
  const std::string output = fails([&] { READIT(*job); });
  EXPECT_NE(output.find(" unit "), std::string::npos);
  EXPECT_NE(output.find("50 is empty; no data restored"), std::string::npos) << output;
  EXPECT_TRUE(testing::byte_image(*job) == image);
}

// Counts beyond the stored tables are refused when reading, before anything indexes past them,
// and when saving for the counts that shape the file.
TEST_F(JobStateFile, CountsBeyondTheTablesAreFatal) {
  struct Case {
    const char* what;
    std::function<void(JobState&)> spoil;
  };
  const Case cases[] = {
      {"number of symmetry operations", [](JobState& job) { job.basis_label_tables.nsymop = 121; }},
      {"number of point charges", [](JobState& job) { job.point_charges.count = 20001; }},
      {"number of hand-off lines", [](JobState& job) { job.handoff.line_count = 101; }},
      {"number of blocks of an atom", [](JobState& job) { job.shell_table.nsbl1(2) = 37; }},
      {"number of subgroups", [](JobState& job) { job.symmetry_group_tables.subgroup_count = 121; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto job = filled(3, 8, 1);
    c.spoil(*job);
    SAVEIT(*job);
    close_all_units();
    auto restored = make_job_state();
    EXPECT_NE(fails([&] { READIT(*restored); }).find(c.what), std::string::npos);
  }

  // Atoms and functions shape the file: a saved count above the limit is refused by both.
  for (const auto& [what, word] :
       {std::pair{"number of atoms", 0}, std::pair{"number of basis functions", 1}}) {
    auto job = filled(3, 8, 0);
    SAVEIT(*job);
    close_all_units();
    std::string bytes = contents("fort.50");
    const std::int32_t huge = word == 0 ? 201 : 5001;
    // Entry 3 (molecule counts) is the third record, entry 4 (basis sizes) the fourth.
    const std::size_t payload = (4 + 4 + 4) + (4 + 8 + 4) + (4 + 28 + 4) * word + 4;
    std::memcpy(bytes.data() + payload, &huge, 4);
    std::ofstream("fort.50", std::ios::binary) << bytes;
    auto restored = make_job_state();
    EXPECT_NE(fails([&] { READIT(*restored); }).find(what), std::string::npos);

    if (word == 0) job->sizes.natoms = 201;
    if (word == 1) job->sizes.nbf = 5001;
    EXPECT_NE(fails([&] { SAVEIT(*job); }).find(what), std::string::npos);
  }
}

TEST_F(JobStateFile, HfreadCopiesTheSavedScf) {
  auto job = filled(2, 10, 0);
  HFREAD(*job);
  const HfSavedState& saved = job->hf_saved_state;
  EXPECT_TRUE(job->orbital_energies.values.values == saved.orbital_energies.values);
  EXPECT_EQ(job->scf_energies.term4, saved.energy_4);
  EXPECT_NE(job->scf_energies.term5, saved.energy_4);
  EXPECT_EQ(job->orbital_counts.core, saved.count_1);
  EXPECT_EQ(job->orbital_counts.kept_orbitals, saved.count_7);
  EXPECT_EQ(job->sizes.density_count, saved.density_count);
}

}  // namespace
}  // namespace torvex
