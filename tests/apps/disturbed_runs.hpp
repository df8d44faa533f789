#pragma once

// Every step of a job disturbed at chosen moments and run again: the programs of oneelectron and
// lmp2gradient, and the stand-in's orbitals, lmp2 and lmp2 --finish. A step is killed, or meets a
// full disk, as it enters one of its calls that change a file. Afterwards the job holds the old
// state (the step is run again) or the step's whole new state, and from there the step and the
// programs after it give the numbers of a run that was never disturbed: every real of the job
// state, every strip the state names and the work files the step writes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "programs/lmp2/lmp2_chain.hpp"
#include "programs/solvation/solver_files.hpp"
#include "standin/grid_fit_sets.hpp"
#include "state/job_state_fields.hpp"
#include "support/traced_run.hpp"

namespace torvex::testing {

// ---------------------------------------------------------------------------------------------
// The numbers of a job

/// The results a job folder holds, by name: "entry E" the reals of that entry of the state,
/// "label L strip S" a strip record the state names, "file F" a work file read as reals.
using JobResults = std::map<std::string, std::vector<double>>;

/// Collects the reals of the job state entry by entry, through the state's field list.
class StateReals {
 public:
  explicit StateReals(JobResults& into) : into_(into) {}

  void entry(std::string_view label) { entry_ = "entry " + std::string(label); }
  template <class... Items>
  void record(const Items&... items) {
    (take(items), ...);
  }
  template <class Table>
  void nbf_record(int, const Table& table) {
    take(table);
  }
  template <class Table>
  void per_atom(int, const Table& table) {
    take(table);
  }
  template <class Table>
  void block_columns(int, const Table& table) {
    take(table);
  }
  template <class Table>
  void atom_matrix(int, const Table& table) {
    take(table);
  }

 private:
  template <class Item>
  void take(const Item& item) {
    if (entry_ == "entry 67") return;  // the CPU and wall times of the runs
    std::vector<double>& values = into_[entry_];
    if constexpr (std::is_same_v<Item, double>) {
      values.push_back(item);
    } else if constexpr (requires { item.values; }) {
      if constexpr (std::is_same_v<typename decltype(item.values)::value_type, double>)
        values.insert(values.end(), item.values.begin(), item.values.end());
    }
  }

  JobResults& into_;
  std::string entry_;
};

/// The reals of `file`, its bytes taken eight at a time (a short tail as one more value).
inline std::vector<double> file_reals(const fs::path& file) {
  const std::string bytes = read_file(file);
  std::vector<double> values((bytes.size() + 7) / 8, 0.0);
  if (!bytes.empty()) std::memcpy(values.data(), bytes.data(), bytes.size());
  return values;
}

/// Everything the job in `folder` holds that a later step could read, with `files` as reals.
inline JobResults job_results(const fs::path& folder, const std::vector<std::string>& files) {
  JobResults results;
  with_job(folder, [&](JobState& job) {
    StateReals reals(results);
    visit_job_state_main(std::as_const(job), reals);
    const std::int64_t capacity = std::int64_t{job.sizes.nbf} * job.strips.mtrip;
    for (int label = 1; label <= 5000; ++label) {
      const std::int32_t base = job.strips.indnxn(to_size(label));
      if (base < 0) continue;
      for (int k = 1; k <= job.strips.nstrip && base + k <= 10000; ++k) {
        const std::int32_t record = job.strips.inxn(to_size(base + k));
        if (record <= 0) continue;
        std::vector<double>& strip =
            results["label " + std::to_string(label) + " strip " + std::to_string(k)];
        strip.resize(static_cast<std::size_t>(capacity));
        RDVECD(81, strip, record);
      }
    }
  });
  for (const std::string& f : files) results["file " + f] = file_reals(folder / f);
  return results;
}

/// True when `got` is `want` to 1e-10 of its size (at least 1e-10): bit for bit, or within that.
inline bool same_number(double got, double want) {
  if (std::memcmp(&got, &want, sizeof got) == 0) return true;
  return std::abs(got - want) <= 1e-10 * std::max(1.0, std::abs(want));
}

/// Every result of `want` in `got` to 1e-10, and nothing more; the first differences listed.
inline void expect_same_results(const JobResults& got, const JobResults& want) {
  for (const auto& [name, values] : want) {
    const auto found = got.find(name);
    if (found == got.end()) {
      ADD_FAILURE() << name << " is missing";
      continue;
    }
    if (found->second.size() != values.size()) {
      ADD_FAILURE() << name << " holds " << found->second.size() << " numbers, not " << values.size();
      continue;
    }
    int shown = 0;
    for (std::size_t k = 0; k < values.size() && shown < 3; ++k)
      if (!same_number(found->second[k], values[k])) {
        ADD_FAILURE() << name << " [" << k << "] is " << found->second[k] << ", not " << values[k];
        ++shown;
      }
  }
  for (const auto& [name, values] : got)
    if (!want.contains(name)) ADD_FAILURE() << name << " is held, but not by an undisturbed run";
}

// ---------------------------------------------------------------------------------------------
// The jobs the steps start from

/// The folders the steps start from, each made once per test process from the one before it.
/// Water in STO-3G: "new" as `torvex-job new` leaves it, "onee", "solved" with its orbitals; the
/// solvation job ("solvent onee" with the solver's charges and energies, "solvent solv" after solv
/// and the next SCF energy, "solvent der1a" with the solver's forces); the job on the coarse grid
/// ("grid solved", "grid lmp2", "grid lmp2gda", "grid lmp2gdb").
class StartingJobs {
 public:
  const JobFolder& folder(const std::string& stage) {
    auto found = folders_.find(stage);
    if (found != folders_.end()) return *found->second;
    auto made = std::make_unique<JobFolder>();
    make(stage, *made);
    return *folders_.emplace(stage, std::move(made)).first->second;
  }

 private:
  void copy_of(const std::string& stage, const JobFolder& into) {
    fs::copy(folder(stage).path(), into.path(),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  }
  static void must(int status, const JobFolder& f, const std::string& what) {
    ASSERT_EQ(status, 0) << what << "\n" << f.output() << read_file(f.path() / "torvex-job.out");
  }
  // The job's fit sets written again, as `torvex-job run` writes them before each program of
  // lmp2gradient: the steps start those programs themselves, from this folder. lmp2gda leaves its
  // function sets in the fit sets' words.
  static void fit_sets_as_before_a_grid_program(const JobFolder& f) {
    standin::refresh_fit_sets(f.path().string());
  }
  // The SCF energy of solvation round k, which the outside SCF would leave.
  static void scf_energy(const JobFolder& f, int k, double e) {
    with_job(
        f.path(), [&](JobState& job) { job.solvation_state.solvation_energies(to_size(k + 1)) = e; }, true);
  }

  void make(const std::string& stage, const JobFolder& f) {
    standin::JobRequest water;
    water.xyz_file = case_folder() + "water.xyz";
    water.basis = "sto-3g";
    if (stage == "new") {
      make_job(f, water);
    } else if (stage == "onee") {
      copy_of("new", f);
      must(run_programs(f, "onee"), f, "onee");
    } else if (stage == "solved") {
      copy_of("onee", f);
      must(torvex_job(f, "orbitals . --jk standin"), f, "orbitals");
    } else if (stage == "solvent onee") {
      water.solvation = "zwq";
      make_job(f, water);
      must(run_programs(f, "onee"), f, "onee");
      std::ofstream(f.path() / "zwq.spc") << "ZWQ surface charges\nx y z q\n----\n"
                                             "3.125 -1.250 0.500 -0.031250\n-2.750 2.375 1.125 0.062500\n"
                                             "0.250 0.125 -3.500 0.250000\n";
      std::ofstream(f.path() / "zwq.log") << "ZWQ\nenergies\nr  -15.25000\n\n\nc    2.50000\n";
      scf_energy(f, 0, -74.96);
    } else if (stage == "solvent solv") {
      copy_of("solvent onee", f);
      must(run_programs(f, "solv"), f, "solv");
      scf_energy(f, 1, -74.97);
    } else if (stage == "solvent der1a") {
      copy_of("solvent solv", f);
      must(torvex_job(f, "orbitals . --jk standin"), f, "orbitals");
      must(run_programs(f, "der1a"), f, "der1a");
      const std::vector<Force> field{{1.0, -2.0, 0.5}, {0.25, 0.0, -1.0}, {-0.5, 1.5, 2.0}};
      const std::vector<Force> charges{{0.1, 0.2, 0.3}, {-0.5, 0.5, 0.0}, {0.0, 0.0, 0.25}};
      std::ofstream(f.path() / "zwq.log") << zwq_gradient_log(-15.5, field, charges);
    } else if (stage == "grid solved") {
      water.grid = "coarse";
      solved_job(f, water);
    } else if (stage == "grid lmp2") {
      copy_of("grid solved", f);
      must(torvex_job(f, "lmp2 ."), f, "lmp2");
      fit_sets_as_before_a_grid_program(f);
    } else if (stage == "grid lmp2gda") {
      copy_of("grid lmp2", f);
      must(run_programs(f, "lmp2gda"), f, "lmp2gda");
      fit_sets_as_before_a_grid_program(f);
    } else if (stage == "grid lmp2gdb") {
      copy_of("grid lmp2gda", f);
      must(run_programs(f, "lmp2gdb"), f, "lmp2gdb");
    } else {
      FAIL() << "no starting job " << stage;
    }
  }

  std::map<std::string, std::unique_ptr<JobFolder>> folders_;
};

// ---------------------------------------------------------------------------------------------
// The steps

struct Step {
  const char* name;
  const char* start;                   // the starting job (StartingJobs)
  const char* executable;              // in the build's bin folder
  std::vector<std::string> arguments;  // after the executable; a program's job path for the executables
  const char* nextex;                  // the program's key, or null for a stand-in step
  const char* then;                    // torvex-job commands after the step, "" for none
  std::vector<std::string> files;      // work files the step writes whose numbers count
  bool next_round = false;             // run again, the step is the next round of a cycle
};

inline const std::vector<Step>& steps() {
  const std::vector<std::string> program = {"*PATH*job"};
  static const std::vector<Step> all = {
      {"onee", "new", "oneelectron", program, "onee", "", {}},
      {"der1a", "solved", "oneelectron", program, "der1a", "", {}},
      {"der2a", "solved", "oneelectron", program, "der2a", "", {"fort.77", "fort.78"}},
      {"der2nda", "solved", "oneelectron", program, "der2nda", "", {"fort.89"}},
      {"solv", "solvent onee", "oneelectron", program, "solv", "", {}, true},
      {"sole", "solvent solv", "oneelectron", program, "sole", "", {}},
      {"dsolv", "solvent der1a", "oneelectron", program, "dsolv", "", {}},
      {"lmp2gda", "grid lmp2", "lmp2gradient", program, "lmp2ga", "run . lmp2gdb", {}},
      {"lmp2gdb", "grid lmp2gda", "lmp2gradient", program, "lmp2gb", "", {}},
      {"lmp2dip", "grid lmp2", "lmp2gradient", program, "lmp2dip", "", {}},
      {"orbitals", "onee", "torvex-job", {"orbitals", ".", "--jk", "standin"}, nullptr, "", {}},
      {"lmp2", "grid solved", "torvex-job", {"lmp2", "."}, nullptr, "", {"fort.93"}},
      {"lmp2 --finish", "grid lmp2gdb", "torvex-job", {"lmp2", ".", "--finish"}, nullptr, "", {}},
  };
  return all;
}

/// A step as a test prints it: its name.
inline void PrintTo(const Step& step, std::ostream* os) {
  *os << step.name;
}

/// The step run in `folder`, disturbed at `moment` (never when 0).
inline TracedRun run_step(const Step& step, const JobFolder& folder, Disturbance disturbance, int moment) {
  if (step.nextex != nullptr) std::ofstream(folder.path() / "nextex") << step.nextex << '\n';
  std::vector<std::string> argv{binary_dir() + "/bin/" + step.executable};
  for (const std::string& a : step.arguments)
    argv.push_back(a == "*PATH*job" ? "*PATH*" + (folder.path() / "job").string() : a);
  return traced_run(folder.path(), argv, disturbance, moment);
}

/// What a step left in a folder, and what it said.
inline std::string run_report(const JobFolder& folder) {
  std::string text = read_file(folder.path() / "stderr") + read_file(folder.path() / "stdout");
  const std::string out = folder.output();
  return text + out.substr(out.size() > 2000 ? out.size() - 2000 : 0);
}

/// The moments at which a run of `calls` is disturbed: the first call and `count` spread over the
/// run, always with the last write before the state's rename, the rename itself and the last
/// call; every moment when `count` is 0.
inline std::vector<int> moments_of(const std::vector<long>& calls, int count) {
  const int n = static_cast<int>(calls.size());
  std::set<int> moments;
  if (count == 0) {
    for (int m = 1; m <= n; ++m) moments.insert(m);
  } else {
    if (n > 0) moments.insert(1);
    for (int k = 1; k <= count; ++k) moments.insert(std::max(1, k * n / (count + 1)));
    for (int m = n; m >= 1; --m)
      if (is_rename(calls[to_size(m - 1)])) {
        moments.insert(m);
        if (m > 1) moments.insert(m - 1);
        break;
      }
    if (n > 0) moments.insert(n);
  }
  return {moments.begin(), moments.end()};
}

/// The file-size limits at which a step is disturbed: `count` spread below the largest file but
/// the state that the step wrote (from `start` to `done`), and one byte below its new state (so
/// that the save itself fails).
inline std::vector<int> limits_of(const fs::path& start, const fs::path& done, int count) {
  std::uintmax_t largest = 0;
  for (const fs::directory_entry& e : fs::directory_iterator(done))
    if (e.is_regular_file() && e.path().filename() != "fort.50" &&
        read_file(e.path()) != read_file(start / e.path().filename()))
      largest = std::max(largest, e.file_size());
  std::set<int> limits{static_cast<int>(fs::file_size(done / "fort.50")) - 1};
  for (int k = 1; k <= count; ++k)
    limits.insert(
        static_cast<int>(largest * static_cast<std::uintmax_t>(k) / static_cast<std::uintmax_t>(count + 1)));
  return {limits.begin(), limits.end()};
}

inline const char* name_of(Disturbance d) {
  switch (d) {
    case Disturbance::kill:
      return "killed";
    case Disturbance::full_disk:
      return "full disk";
    case Disturbance::file_size_limit:
      return "file-size limit";
    default:
      return "undisturbed";
  }
}

/// The stand-in commands that follow `step` run in `folder`; true when there are none or they ran.
inline bool run_then(const Step& step, const JobFolder& folder) {
  if (*step.then == '\0') return true;
  const int status = torvex_job(folder, step.then);
  EXPECT_EQ(status, 0) << step.then << ":\n" << read_file(folder.path() / "torvex-job.out");
  return status == 0;
}

/// Disturbs `step` at `count` moments spread over its run (every moment when 0), or at `count`
/// file-size limits, by `disturbance`:
/// after each, the step is run again when the job kept its old state, the steps after it run, and
/// the job then holds the numbers of an undisturbed run.
inline void expect_undisturbed_numbers(StartingJobs& jobs, const Step& step, Disturbance disturbance,
                                       int count) {
  SCOPED_TRACE(std::string(step.name) + ", " + name_of(disturbance));
  const JobFolder& start = jobs.folder(step.start);
  if (::testing::Test::HasFatalFailure()) return;
  const std::string old_state = read_file(start.path() / "fort.50");

  JobFolder undisturbed;
  copy_folder(start, undisturbed);
  const TracedRun whole = run_step(step, undisturbed, Disturbance::none, 0);
  ASSERT_EQ(whole.status, 0) << run_report(undisturbed);
  ASSERT_TRUE(read_file(undisturbed.path() / "fort.50") != old_state) << "the step saved no new state";
  ASSERT_TRUE(run_then(step, undisturbed));
  const JobResults want = job_results(undisturbed.path(), step.files);

  const bool limited = disturbance == Disturbance::file_size_limit;
  for (int moment :
       limited ? limits_of(start.path(), undisturbed.path(), count) : moments_of(whole.calls, count)) {
    SCOPED_TRACE(limited ? "files up to " + std::to_string(moment) + " bytes"
                         : "at call " + std::to_string(moment) + " of " + std::to_string(whole.calls.size()));
    JobFolder folder;
    copy_folder(start, folder);
    const TracedRun disturbed = run_step(step, folder, disturbance, moment);
    const std::string state = read_file(folder.path() / "fort.50");
    if (disturbance == Disturbance::full_disk) {
      // A refused write ends the step with status 1 and its report; none refused, it ends normally.
      EXPECT_EQ(disturbed.status, disturbed.refused_writes > 0 ? 1 : 0) << run_report(folder);
    }
    if (limited) {
      // A write cut short ends the step with status 1; the numbers below tell whether it went
      // unnoticed.
      EXPECT_TRUE(disturbed.status == 0 || disturbed.status == 1)
          << disturbed.status << ": " << run_report(folder);
      EXPECT_FALSE(fs::exists(folder.path() / "fort.50.new"));
    }
    // The state is the step's commit: the old one, and the step is run again; the new one, whole,
    // and the step is done.
    if (state == old_state) {
      const TracedRun again = run_step(step, folder, Disturbance::none, 0);
      ASSERT_EQ(again.status, 0) << "run again: " << run_report(folder);
    } else {
      ASSERT_TRUE(state_restores(folder.path()));
    }
    if (!run_then(step, folder)) continue;
    expect_same_results(job_results(folder.path(), step.files), want);
  }
}

/// Kills `step` after it has saved its new state (at every call between the state's rename and
/// its end) and runs it again on that state, as a user does who saw no end: the rerun either
/// refuses with status 1 and leaves the state as it was, or ends normally; either way the job then
/// holds the numbers of one undisturbed run.
inline void expect_one_run_after_a_rerun(StartingJobs& jobs, const Step& step) {
  SCOPED_TRACE(std::string(step.name) + ", killed after its save and run again");
  const JobFolder& start = jobs.folder(step.start);
  if (::testing::Test::HasFatalFailure()) return;
  JobFolder undisturbed;
  copy_folder(start, undisturbed);
  const TracedRun whole = run_step(step, undisturbed, Disturbance::none, 0);
  ASSERT_EQ(whole.status, 0) << run_report(undisturbed);
  ASSERT_TRUE(run_then(step, undisturbed));
  const JobResults want = job_results(undisturbed.path(), step.files);

  int renamed = 0;  // the call that put the new state in place
  for (int m = static_cast<int>(whole.calls.size()); m >= 1 && renamed == 0; --m)
    if (is_rename(whole.calls[to_size(m - 1)])) renamed = m;
  ASSERT_GT(renamed, 0) << "the step renamed no file";
  for (int moment = renamed + 1; moment <= static_cast<int>(whole.calls.size()) + 1; ++moment) {
    SCOPED_TRACE("killed at call " + std::to_string(moment) + " of " + std::to_string(whole.calls.size()));
    JobFolder folder;
    copy_folder(start, folder);
    (void)run_step(step, folder, Disturbance::kill, moment);
    const std::string saved = read_file(folder.path() / "fort.50");
    const TracedRun again = run_step(step, folder, Disturbance::none, 0);
    ASSERT_TRUE(again.status == 0 || again.status == 1) << again.status << ": " << run_report(folder);
    if (again.status == 1) {
      EXPECT_EQ(read_file(folder.path() / "fort.50"), saved) << "refused, yet saved";
    }
    if (!run_then(step, folder)) continue;
    expect_same_results(job_results(folder.path(), step.files), want);
  }
}

/// The steps that, run again on their own new state, must leave the numbers of one run.
inline std::vector<Step> steps_run_once() {
  std::vector<Step> once;
  for (const Step& step : steps())
    if (!step.next_round) once.push_back(step);
  return once;
}

inline void PrintTo(Disturbance d, std::ostream* os) {
  *os << name_of(d);
}

/// A step and how it is disturbed: the parameter of the disturbed-step tests.
using DisturbedCase = std::tuple<Step, Disturbance>;

inline std::vector<DisturbedCase> every_disturbed_step() {
  std::vector<DisturbedCase> cases;
  for (const Step& step : steps())
    for (Disturbance d : {Disturbance::kill, Disturbance::full_disk, Disturbance::file_size_limit})
      cases.emplace_back(step, d);
  return cases;
}

/// The test name of a case: the step's name and the disturbance in letters and digits
/// ("lmp2 --finish" on a full disk is lmp2finish_fulldisk).
inline std::string letters_and_digits(const std::string& text) {
  std::string name;
  for (const char c : text)
    if (std::isalnum(static_cast<unsigned char>(c)) != 0) name += c;
  return name;
}

inline std::string disturbed_case_name(const ::testing::TestParamInfo<DisturbedCase>& info) {
  return letters_and_digits(std::get<0>(info.param).name) + "_" +
         letters_and_digits(name_of(std::get<1>(info.param)));
}

/// The test name of a step: its name in letters and digits.
inline std::string step_name(const ::testing::TestParamInfo<Step>& info) {
  return letters_and_digits(info.param.name);
}

}  // namespace torvex::testing
