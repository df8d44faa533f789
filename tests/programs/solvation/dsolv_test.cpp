// The solvent forces of a gradient run's zwq.log.

#include "programs/solvation/dsolv.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "solver_files.hpp"
#include "support/output_capture.hpp"

namespace torvex {
namespace {

using testing::Force;
using testing::zwq_gradient_log;

// Feeds hand-made zwq.log texts to DZWQPS and compares the two gradients, the two energies and the
// printout with values worked out here from the same numbers. SetUp gives the shared job three
// atoms, and atom 2 is marked as missing from the log, so the two records of each force list
// belong to gradient rows 0 and 2. The fatal cases damage a good log in one place at a time. The
// last test goes through DSOLV in mode 2, with no log at all.
class SolventForceLog : public testing::OutputTest {
 protected:
  void SetUp() override {
    OutputTest::SetUp();
    JobState& job = *job_;
    job.sizes.natoms = 3;
    for (std::size_t a = 1; a <= 3; ++a)
      for (std::size_t c = 1; c <= 4; ++c) job.atom_table.table(a, c) = 1;
    job.atom_table.table(2, 4) = 0;  // atom 2 has no record in the log
    job.solvation_state.angstrom_per_bohr = 0.529177210903;
    job.solvation_state.boltzmann_constant = 3.166811563e-6;
  }
  // The log gives energies in kT; this is kT in hartree at 298 K: 298 * 3.166811563e-6, about
  // 9.437e-4.
  double kt() const { return 298.0 * job_->solvation_state.boltzmann_constant; }

  const std::vector<Force> field{{1.0, -2.0, 0.5}, {0.25, 0.0, -1.0}};
  const std::vector<Force> charges{{0.1, 0.2, 0.3}, {-0.5, 0.5, 0.0}};
  const std::vector<Force> cavity{{3.0, 2.0, 1.0}, {-1.0, -2.0, -3.0}};
};

TEST_F(SolventForceLog, ForcesOfTheListedAtomsInHartreePerBohr) {
  job_->solvation_state.cavity_flag = 1;
  job_->print_levels[PrintLevel::gradient] = 2;
  write_file("zwq.log", zwq_gradient_log(-20.5, field, charges, &cavity, 4.75));
  Gradient g_field, g_cavity;
  // Row 1 is atom 2, which no record reaches, so the 99s can go only if DZWQPS clears the arrays
  // itself.
  g_field(1, 0) = g_cavity(1, 0) = 99.0;  // zeroed first
  DZWQPS(*job_, g_field, g_cavity);

  // Turns kT per angstrom into hartree per bohr: 0.529177 * 9.437e-4 is about 4.994e-4.
  const double c = job_->solvation_state.angstrom_per_bohr * kt();
  const int atoms[] = {0, 2};
  for (int i = 0; i < 2; ++i)
    for (int d = 0; d < 3; ++d) {
      const auto s = static_cast<std::size_t>(i), sd = static_cast<std::size_t>(d);
      // The point-charge force enters twice: atom 1 along x gives (1.0 + 2 * 0.1) * c, or 1.2 * c.
      EXPECT_NEAR(g_field(atoms[i], d), (field[s][sd] + 2 * charges[s][sd]) * c, 1e-18);
      EXPECT_NEAR(g_cavity(atoms[i], d), cavity[s][sd] * c, 1e-18);
    }
  for (int d = 0; d < 3; ++d) EXPECT_EQ(g_field(1, d) + g_cavity(1, d), 0.0);
  EXPECT_DOUBLE_EQ(job_->solvation_state.poisson_energy, -20.5 * kt());
  EXPECT_DOUBLE_EQ(job_->solvation_state.cavity_energy, 4.75 * kt());
  // The point-charge term is printed as a gradient of -t: its forces are t itself.
  const std::string shown = printed();
  EXPECT_NE(shown.find("d(pt chrg)"), std::string::npos) << shown;
}

TEST_F(SolventForceLog, WithoutTheCavityTermTheLogEndsAfterThePointCharges) {
  job_->solvation_state.cavity_flag = 0;
  job_->solvation_state.cavity_energy = 0.0;
  // Without a cavity list the text stops after the dashes and blank line that follow the charge
  // records; with cavity_flag 0 that end is no error.
  write_file("zwq.log", zwq_gradient_log(1.0, field, charges));
  Gradient g_field, g_cavity;
  DZWQPS(*job_, g_field, g_cavity);
  for (int a = 0; a < 3; ++a)
    for (int d = 0; d < 3; ++d) EXPECT_EQ(g_cavity(a, d), 0.0);
  EXPECT_EQ(job_->solvation_state.cavity_energy, 0.0);
  EXPECT_EQ(printed(), "   \n");  // below gradient print level 2 only the blank line
}

TEST_F(SolventForceLog, WrongMarksAndShortLogsAreFatal) {
  job_->solvation_state.cavity_flag = 1;
  const std::string good = zwq_gradient_log(-20.5, field, charges, &cavity, 4.75);
  // Changes the first match in a copy, so the good log serves every case. The text in `from` must
  // occur in it, otherwise std::string::replace throws out_of_range.
  auto replace = [&good](const std::string& from, const std::string& to) {
    std::string text = good;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  struct Case {
    const char* name;
    std::string log;
    const char* expected;
  };
  // A wrong mark, even one in the wrong case, gives the illegal-read message, and so does an empty
  // log. A log that stops later or a number that does not parse gives the other message. The last
  // case is cut just before the dashes that follow the charge records.
  const Case cases[] = {
      {"empty", "", " Illegal read from zwq.log file"},
      {"p for P", replace("PB reaction", "pB reaction"), " Illegal read from zwq.log file"},
      {"energy mark", replace("p  -20.5", "q  -20.5"), " Illegal read from zwq.log file"},
      {"dedq", replace("dedq reaction", "dEdq reaction"), " Illegal read from zwq.log file"},
      {"H", replace("Hydrophobic", "hydrophobic"), " Illegal read from zwq.log file"},
      {"cavity dedq", replace("dedq cavity", "ddq cavity"), " Illegal read from zwq.log file"},
      {"ends after line 2", "PB\n----\n", " Error while reading zwq.log file"},
      {"bad energy", replace("p  -20.50000", "p  -20.5x000"), " Error while reading zwq.log file"},
      {"ends in the last skip", good.substr(0, good.find("\n\n----\n\n") + 2),
       " Error while reading zwq.log file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file("zwq.log", c.log);
    Gradient g_field, g_cavity;
    const std::string shown = fatal_output([&] { DZWQPS(*job_, g_field, g_cavity); });
    EXPECT_NE(shown.find(c.expected), std::string::npos) << shown;
  }

  std::filesystem::remove("zwq.log");
  Gradient g_field, g_cavity;
  const std::string shown = fatal_output([&] { DZWQPS(*job_, g_field, g_cavity); });
  EXPECT_NE(shown.find(" Error opening file zwq.log in subr dzwqps"), std::string::npos) << shown;
  // The failed open must not leave an empty zwq.log behind.
  EXPECT_FALSE(std::filesystem::exists("zwq.log"));
}

TEST_F(SolventForceLog, ModeTwoReadsNothingButClosesTheCycle) {
  job_->int_options[IntOption::solvation_gradient_mode] = 2;
  job_->ecp_switches.solvation_iteration = 4;
  // Nonzero start values, so that the zeros expected below can come only from DSOLV.
  job_->solvation_state.poisson_energy = job_->solvation_state.cavity_energy = -1.0;
  job_->gradient_saved.first(1, 1) = 0.5;
  DSOLV(*job_);  // no zwq.log exists
  EXPECT_EQ(job_->ecp_switches.solvation_iteration, 0);
  EXPECT_EQ(job_->solvation_state.poisson_energy, 0.0);
  EXPECT_EQ(job_->solvation_state.cavity_energy, 0.0);
  // The gradient left by earlier programs stays as it was: no solvent force is added in this mode.
  EXPECT_EQ(job_->gradient_saved.first(1, 1), 0.5);
  EXPECT_EQ(printed(), "");
}

}  // namespace
}  // namespace torvex
