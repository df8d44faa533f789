// The files beside a job state belong to it. A strip store or pair file of another job, another
// basis or another step is refused by every program that opens it, with its message and status
// 1 and the job state unchanged; and the steps of the MP2 gradient refuse to run out of order
// rather than give a wrong gradient.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "lmp2_chain.hpp"

namespace torvex {
namespace {

using namespace testing;

/// Water or methane, fully analytic, solved, with MP2 inputs; then `programs` when given.
void lmp2_job(const JobFolder& folder, const std::string& molecule, const std::string& basis,
              const std::string& programs) {
  standin::JobRequest request;
  request.xyz_file = case_folder() + molecule + ".xyz";
  request.basis = basis;
  solved_job(folder, fully_analytic(request));
  ASSERT_EQ(torvex_job(folder, "lmp2 ."), 0) << read_file(folder.path() / "torvex-job.out");
  if (!programs.empty()) {
    ASSERT_EQ(run_programs(folder, programs), 0) << folder.output();
  }
}

/// The folders the cases start from, made once.
class JobFiles : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    struct Start {
      const char *name, *molecule, *basis, *programs;
    };
    for (const Start& s :
         {Start{"water", "water", "sto-3g", ""}, Start{"water after lmp2gda", "water", "sto-3g", "lmp2gda"},
          Start{"water after lmp2gdb", "water", "sto-3g", "lmp2gda der1a lmp2gdb"},
          Start{"methane", "methane", "sto-3g", ""}, Start{"water 6-31g", "water", "6-31g", ""},
          Start{"water 6-31g**", "water", "6-31g**", ""}}) {
      auto folder = std::make_unique<JobFolder>();
      lmp2_job(*folder, s.molecule, s.basis, s.programs);
      const std::string name = s.name;
      folders()[name] = std::move(folder);
    }
  }
  static void TearDownTestSuite() { folders().clear(); }
  static std::map<std::string, std::unique_ptr<JobFolder>>& folders() {
    static std::map<std::string, std::unique_ptr<JobFolder>> made;
    return made;
  }
  static const JobFolder& start(const std::string& name) { return *folders().at(name); }
};

/// A file of the same size as `file` with every byte 0, or with bytes of a fixed random sequence.
void overwrite(const fs::path& file, bool random) {
  const auto size = fs::file_size(file);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  std::uint64_t word = 0x9e3779b97f4a7c15;
  for (std::uintmax_t at = 0; at < size; at += sizeof word) {
    if (random) word ^= word << 13, word ^= word >> 7, word ^= word << 17;
    const std::uint64_t value = random ? word : 0;
    out.write(reinterpret_cast<const char*>(&value),
              static_cast<std::streamsize>(std::min<std::uintmax_t>(sizeof value, size - at)));
  }
}

const char* const foreign_strips = "does not hold the strips of this job state";
const char* const foreign_pairs = "does not hold the pairs of this job state";

struct ForeignFile {
  const char* name;
  const char* folder;  // the folder the job starts from
  const char* from;    // the folder the foreign file comes from; none: the file is zero-filled
  const char* file;    // fort.50, fort.81 or fort.93
  const char* step;    // a program of the executables, or a torvex-job command
  const char* message;
};

const ForeignFile foreign_files[] = {
    // Before, the 6-31G state read the strips of the 6-31G** job: E2 = -21.8.
    {"a 6-31G state in a 6-31G** folder", "water 6-31g**", "water 6-31g", "fort.50", "lmp2gda",
     foreign_strips},
    // E2 = -3.4e6 before.
    {"methane's strip store in a water job", "water", "methane", "fort.81", "lmp2gda", foreign_strips},
    // The store as it was before lmp2gda lacks the strips that lmp2gda left for lmp2gdb.
    {"the strip store of an earlier step", "water after lmp2gda", "water", "fort.81", "lmp2gdb",
     "was never written"},
    {"methane's pair file taken by lmp2gda", "water", "methane", "fort.93", "lmp2gda", foreign_pairs},
    {"methane's pair file taken by lmp2gdb", "water after lmp2gda", "methane", "fort.93", "lmp2gdb",
     foreign_pairs},
    {"methane's pair file taken by lmp2dip", "water", "methane", "fort.93", "lmp2dip", foreign_pairs},
    {"methane's pair file taken by lmp2 --finish", "water after lmp2gdb", "methane", "fort.93", "--finish",
     foreign_pairs},
    // A zero-filled strip store was taken by eight programs.
    {"a zero-filled strip store taken by onee", "water", nullptr, "fort.81", "onee", foreign_strips},
    {"a zero-filled strip store taken by der1a", "water", nullptr, "fort.81", "der1a", foreign_strips},
    {"a zero-filled strip store taken by der2a", "water", nullptr, "fort.81", "der2a", foreign_strips},
    {"a zero-filled strip store taken by der2nda", "water", nullptr, "fort.81", "der2nda", foreign_strips},
    {"a zero-filled strip store taken by solv", "water", nullptr, "fort.81", "solv", foreign_strips},
    {"a zero-filled strip store taken by sole", "water", nullptr, "fort.81", "sole", foreign_strips},
    {"a zero-filled strip store taken by dsolv", "water", nullptr, "fort.81", "dsolv", foreign_strips},
    {"a zero-filled strip store taken by lmp2gda", "water", nullptr, "fort.81", "lmp2gda", foreign_strips},
    {"a zero-filled strip store taken by lmp2gdb", "water after lmp2gda", nullptr, "fort.81", "lmp2gdb",
     foreign_strips},
    {"a zero-filled strip store taken by lmp2dip", "water", nullptr, "fort.81", "lmp2dip", foreign_strips},
    {"a zero-filled strip store taken by orbitals", "water", nullptr, "fort.81", "orbitals", foreign_strips},
    {"a zero-filled strip store taken by lmp2", "water", nullptr, "fort.81", "lmp2", foreign_strips},
    {"a zero-filled pair file taken by lmp2gda", "water", nullptr, "fort.93", "lmp2gda", foreign_pairs},
};

/// The step as torvex-job runs it: a program of the executables, or one of the stand-in's.
int run_step(const JobFolder& folder, const std::string& step) {
  if (step == "orbitals") return torvex_job(folder, "orbitals .");
  if (step == "lmp2") return torvex_job(folder, "lmp2 .");
  if (step == "--finish") return torvex_job(folder, "lmp2 . --finish");
  return run_programs(folder, step);
}

TEST_F(JobFiles, AFileOfAnotherJobBasisOrStepIsRefused) {
  for (const ForeignFile& f : foreign_files) {
    SCOPED_TRACE(f.name);
    JobFolder folder;
    copy_folder(start(f.folder), folder);
    if (f.from != nullptr) {
      fs::copy_file(start(f.from).path() / f.file, folder.path() / f.file,
                    fs::copy_options::overwrite_existing);
    } else {
      overwrite(folder.path() / f.file, false);
    }
    const std::string before = read_file(folder.path() / "fort.50");
    EXPECT_EQ(run_step(folder, f.step), 1);
    EXPECT_NE(said(folder).find(f.message), std::string::npos) << said(folder);
    EXPECT_EQ(read_file(folder.path() / "fort.50"), before);
  }
}

// The state's own files pass the same checks: every step of the road runs on them.
TEST_F(JobFiles, TheJobsOwnFilesAreTaken) {
  JobFolder folder;
  copy_folder(start("water"), folder);
  ASSERT_EQ(run_programs(folder, "lmp2gda der1a lmp2gdb"), 0) << folder.output();
  ASSERT_EQ(torvex_job(folder, "lmp2 . --finish"), 0) << said(folder);
}

// --finish with a strip store of random bytes printed a -nan gradient and saved NaN in entry 78.
TEST_F(JobFiles, FinishRefusesAStripStoreOfRandomBytes) {
  JobFolder folder;
  copy_folder(start("water after lmp2gdb"), folder);
  overwrite(folder.path() / "fort.81", true);
  const std::string before = read_file(folder.path() / "fort.50");
  EXPECT_EQ(torvex_job(folder, "lmp2 . --finish"), 1);
  EXPECT_NE(said(folder).find(foreign_strips), std::string::npos) << said(folder);
  EXPECT_EQ(said(folder).find("nan"), std::string::npos);
  EXPECT_EQ(read_file(folder.path() / "fort.50"), before);
}

/// The matrices the LMP2 programs read, the pair file and the line of E2.
struct Lmp2Inputs {
  std::map<int, std::vector<double>> labels;
  std::string pair_file, e2_line;
};

Lmp2Inputs lmp2_inputs(const JobFolder& folder) {
  Lmp2Inputs inputs;
  with_job(folder.path(), [&](JobState& job) {
    const int n = job.sizes.nbf;
    for (int label : {strip::orbitals, strip::canonical_orbitals, strip::lmp2_projector_input,
                      strip::lmp2_projected_overlap_input, strip::lmp2_projected_fock_input, strip::ao_fock,
                      strip::lmp2_response, strip::energy_weighted_density}) {
      const int columns = label == strip::lmp2_response ? job.hf_saved_state.count_4 : n;
      std::vector<double>& a = inputs.labels[label];
      a.resize(to_size(n * columns));
      RDSTRIP(job, n, columns, label, 0, a);
    }
  });
  inputs.pair_file = read_file(folder.path() / "fort.93");
  const std::string out = read_file(folder.path() / "torvex-job.out");
  inputs.e2_line = out.substr(out.rfind(" E2 "));
  return inputs;
}

// A second lmp2 took the localised orbitals it had left in label 6 for the canonical ones: E2
// moved from -0.198857706525 to -0.200006158318 in 6-31G**, and the gradient by 0.18.
TEST_F(JobFiles, Lmp2RunTwiceGivesTheSameInputs) {
  JobFolder folder;
  copy_folder(start("water"), folder);
  ASSERT_EQ(torvex_job(folder, "lmp2 ."), 0);
  const Lmp2Inputs once = lmp2_inputs(folder);
  ASSERT_EQ(torvex_job(folder, "lmp2 ."), 0);
  const Lmp2Inputs twice = lmp2_inputs(folder);
  EXPECT_EQ(twice.e2_line, once.e2_line);
  EXPECT_TRUE(twice.pair_file == once.pair_file);
  for (const auto& [label, values] : once.labels) {
    SCOPED_TRACE(label);
    EXPECT_EQ(twice.labels.at(label), values);
  }
}

// --finish on a state from before lmp2gdb, in a folder where lmp2gdb ran, looked at nextex and
// printed a total gradient without the terms of lmp2gdb. It judges from the state now; and that
// state, whose strips the later run left alone, still gives lmp2gdb and --finish.
TEST_F(JobFiles, FinishJudgesFromTheStateWhetherLmp2gdbRan) {
  JobFolder folder;
  copy_folder(start("water after lmp2gda"), folder);
  ASSERT_EQ(run_programs(folder, "der1a"), 0) << folder.output();
  const std::string before_lmp2gdb = read_file(folder.path() / "fort.50");
  ASSERT_EQ(run_programs(folder, "lmp2gdb"), 0) << folder.output();
  std::ofstream(folder.path() / "fort.50", std::ios::binary | std::ios::trunc) << before_lmp2gdb;
  EXPECT_EQ(torvex_job(folder, "lmp2 . --finish"), 1);
  EXPECT_NE(said(folder).find("run lmp2gdb first"), std::string::npos) << said(folder);
  EXPECT_EQ(read_file(folder.path() / "fort.50"), before_lmp2gdb);
  ASSERT_EQ(run_programs(folder, "lmp2gdb"), 0) << folder.output();
  EXPECT_EQ(torvex_job(folder, "lmp2 . --finish"), 0) << said(folder);
}

// Each term is added to the saved gradient once: lmp2gdb and --finish run again are refused until
// der1a has stored a gradient afresh.
TEST_F(JobFiles, TheTermsOfTheGradientAreAddedOnce) {
  JobFolder folder;
  copy_folder(start("water after lmp2gdb"), folder);
  std::string state = read_file(folder.path() / "fort.50");
  EXPECT_EQ(run_programs(folder, "lmp2gdb"), 1);
  EXPECT_NE(said(folder).find("the saved gradient holds the terms of lmp2gdb already"), std::string::npos)
      << said(folder);
  EXPECT_EQ(read_file(folder.path() / "fort.50"), state);
  ASSERT_EQ(torvex_job(folder, "lmp2 . --finish"), 0) << said(folder);
  state = read_file(folder.path() / "fort.50");
  EXPECT_EQ(torvex_job(folder, "lmp2 . --finish"), 1);
  EXPECT_NE(said(folder).find("holds the MP2 pair term already"), std::string::npos) << said(folder);
  EXPECT_EQ(read_file(folder.path() / "fort.50"), state);
}

// Orbitals solved again after lmp2 (or after lmp2gda) made the later steps give a wrong gradient;
// they refuse the old inputs now, and lmp2 run again makes them afresh.
TEST_F(JobFiles, OrbitalsSolvedAgainMakeTheLaterStepsRefuseUntilLmp2RunsAgain) {
  const char* const stale = "the lmp2 inputs are not those of these orbitals";
  for (const char* start_from : {"water", "water after lmp2gda"}) {
    SCOPED_TRACE(start_from);
    JobFolder folder;
    copy_folder(start(start_from), folder);
    ASSERT_EQ(torvex_job(folder, "orbitals ."), 0) << said(folder);
    const std::string state = read_file(folder.path() / "fort.50");
    for (const char* program : {"lmp2gda", "lmp2gdb", "lmp2dip"}) {
      SCOPED_TRACE(program);
      EXPECT_EQ(run_programs(folder, program), 1);
      EXPECT_NE(said(folder).find(stale), std::string::npos) << said(folder);
      EXPECT_EQ(read_file(folder.path() / "fort.50"), state);
    }
    EXPECT_NE(said(folder).find("the orbitals were solved after torvex-job lmp2: run it again"),
              std::string::npos);
    EXPECT_EQ(torvex_job(folder, "lmp2 . --finish"), 1);
    ASSERT_EQ(torvex_job(folder, "lmp2 ."), 0) << said(folder);
    EXPECT_EQ(run_programs(folder, "lmp2gda der1a lmp2gdb"), 0) << folder.output();
  }
}

}  // namespace
}  // namespace torvex
