// Whole solvation cycles through the oneelectron executable, from hand-written solver files. The
// SCF runs between the steps are outside this executable; the tests put the energies they would
// leave into the job state.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "gradient/gradient_array.hpp"
#include "records/units.hpp"
#include "solver_files.hpp"
#include "standin/job_builder.hpp"
#include "standin/job_driver.hpp"
#include "standin/job_input.hpp"
#include "standin/orbitals.hpp"
#include "storage/job_state_file.hpp"
#include "storage/strip_store.hpp"
#include "storage/work_files.hpp"

namespace torvex {
namespace {

namespace fs = std::filesystem;
using testing::Force;

// Runs onee, solv, sole, dsolv and der1a on a water job in a temporary folder and checks what they
// leave there: the job state, the stored matrices, out, job.txt and runflags. The steps share
// nothing but that folder, so the tests look at or change the job between them through with_job,
// which loads and saves the state. onee comes first and stores the core Hamiltonian under labels
// 16 and 17. solv then adds the solver's charges to label 17, an SCF energy is put in place, and
// sole tests for convergence; dsolv ends the cycle with the forces.
constexpr double bohr = standin::angstrom_per_bohr;

// The variable may be unset, and a std::string must not be built from a null pointer. The fallback
// "." finds the case files only when the tests run from the source root.
std::string case_file(const std::string& name) {
  const char* source = std::getenv("TORVEX_SOURCE_DIR");
  return std::string(source ? source : ".") + "/tests/data/cases/" + name;
}

// A file that cannot be opened gives an empty string, so a caller's search for text fails instead
// of throwing.
std::string read_text(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A few surface charges with positions of three decimals (angstrom) and charges exact in both
// delphcrg layouts.
struct Charge {
  double x, y, z, q;
};
// The charges add up to zero. Written with the factor 561, the first one becomes 561 * -0.03125 =
// -17.53125, which six decimals hold exactly.
const std::vector<Charge> surface = {
    {3.125, -1.250, 0.500, -0.03125},
    {-2.750, 2.375, 1.125, 0.0625},
    {0.250, 0.125, -3.500, 0.25},
    {-1.500, -2.625, -1.875, -0.28125},
};

// Two header lines, then records by column: the name padded to 30, x, y and z in 8 columns each
// from 31 on, and the charge in 13 columns from 55.
std::string delphcrg_fixed() {
  std::string text = "DelPhi charges\n\n";
  for (const Charge& c : surface) {
    char line[96];
    std::snprintf(line, sizeof line, "%-30s%8.3f%8.3f%8.3f%13.5f\n", "ATOM      1  O   HOH     1", c.x, c.y,
                  c.z, c.q);
    text += line;
  }
  return text;
}

std::string delphcrg_free() {  // the solver's scale: 561 times the charge
  std::string text;
  int k = 0;
  for (const Charge& c : surface) {
    char line[96];
    // The record is broken after y on purpose, as the free layout is read item by item and not
    // line by line. The first item is a running number.
    std::snprintf(line, sizeof line, "%d %.3f %.3f\n  %.3f %.6f\n", ++k, c.x, c.y, c.z, 561.0 * c.q);
    text += line;
  }
  return text;
}

// Three header lines have to come before the records. The records are taken as text, so that a
// whole charges file can be passed in.
std::string zwq_spc(const std::string& records) {
  return "ZWQ surface charges\nx y z q\n----\n" + records;
}

std::string zwq_spc() {
  std::string records;
  for (const Charge& c : surface) {
    char line[96];
    std::snprintf(line, sizeof line, "%.3f %.3f %.3f %.6f\n", c.x, c.y, c.z, c.q);
    records += line;
  }
  return zwq_spc(records);
}

// The Poisson energy stands on the third line and the cavity energy on the sixth, both in kT after
// a one-letter mark.
const char* const zwq_energy_log = "ZWQ\nenergies\nr  -15.25000\n\n\nc    2.50000\n";

class SolvationCycle : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "torvex-solvation-XXXXXX").string();
    // mkdtemp creates the folder and writes its name over the X's, so it needs a writable string,
    // and `pattern` holds the real path afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { fs::remove_all(folder_); }

  // A water job in 6-31G** in its own folder; `solvation` empty, "delphcrg" or "zwq".
  fs::path make_job(const std::string& name, const std::string& solvation, bool with_charges = false) {
    standin::JobRequest request;
    request.xyz_file = case_file("water.xyz");
    request.basis = "6-31g**";
    request.solvation = solvation;
    if (with_charges) request.point_charge_file = case_file("water.charges");
    fs::path dir = folder_ / name;
    standin::create_job(dir.string(), request);
    with_job(dir, [](JobState& job) { job.print_levels[PrintLevel::progress] = 1; });  // the log lines
    return dir;
  }

  static int run(const fs::path& dir, const std::vector<std::string>& programs) {
    return standin::run_programs(ONEELECTRON_EXECUTABLE, dir.string(), programs);
  }

  // Runs `body` on the job state of `dir`, saving it afterwards.
  static void with_job(const fs::path& dir, const std::function<void(JobState&)>& body) {
    const fs::path home = fs::current_path();
    // The state and work files are opened by relative name, so the current folder has to be the
    // job's while they are in use.
    fs::current_path(dir);
    open_unit(job_state_unit, {.file = "fort.50", .form = FileForm::unformatted});
    auto job = make_job_state();
    READIT(*job);
    // Comes after READIT, because the work file sizes are taken from the state just loaded.
    INITIO(work_file_sizes(*job));
    body(*job);
    // Saved on every call, also when the body only looks at the state. An ASSERT that fails inside
    // the body leaves just the lambda, so the saving and closing still take place.
    SAVEIT(*job);
    // The units must be free again for the next with_job, which opens the same ones; results are
    // dropped because a unit may not be open.
    for (int u : {50, 81, 82, 69, 71, 72, 61}) (void)try_close_unit(u);
    fs::current_path(home);
  }

  static std::vector<double> stored_matrix(const fs::path& dir, int label) {
    std::vector<double> m;
    with_job(dir, [&](JobState& job) {
      // Sized inside the body, since the number of basis functions is known only once the state is
      // loaded.
      m.assign(static_cast<std::size_t>(job.sizes.nbf * job.sizes.nbf), 0.0);
      RDSTRIP(job, job.sizes.nbf, job.sizes.nbf, label, 0, m);
    });
    return m;
  }

  // The tests ask for exactly 0.0 where a step must leave a matrix untouched, and for a small
  // bound where two ways of computing it are compared.
  static double largest_difference(const std::vector<double>& a, const std::vector<double>& b) {
    double d = 0;
    for (std::size_t i = 0; i < a.size(); ++i) d = std::max(d, std::abs(a[i] - b[i]));
    return a.size() == b.size() ? d : INFINITY;
  }

  // The word the last program handed to the job driver (line 3 of runflags).
  static int handed_word(const fs::path& dir) {
    std::ifstream in(dir / "runflags");
    std::string line;
    // If runflags is missing or shorter than three lines, `line` ends up empty and std::stoi
    // throws, which fails the test.
    for (int k = 0; k < 3; ++k) std::getline(in, line);
    return std::stoi(line);
  }

  // The energy the SCF of iteration k would leave.
  static void scf_energy(const fs::path& dir, int k, double e) {
    with_job(dir, [&](JobState& job) {
      // Iteration k belongs in slot k + 1, because the table counts from 1 and starts with the
      // gas-phase energy E(0).
      job.solvation_state.solvation_energies(static_cast<std::size_t>(k + 1)) = e;
    });
  }

  fs::path folder_;
};

TEST_F(SolvationCycle, BothDelphcrgLayoutsAndZwqGiveTheSameChargesAndCoreHamiltonian) {
  struct Layout {
    const char* name;
    const char* solvation;
    int delphcrg_format;
    std::function<void(const fs::path&)> write;
  };
  const Layout layouts[] = {
      {"fixed", "delphcrg", 4, [](const fs::path& d) { std::ofstream(d / "delphcrg") << delphcrg_fixed(); }},
      {"free", "delphcrg", 3, [](const fs::path& d) { std::ofstream(d / "delphcrg") << delphcrg_free(); }},
      {"zwq", "zwq", 0,
       [](const fs::path& d) {
         std::ofstream(d / "zwq.spc") << zwq_spc();
         std::ofstream(d / "zwq.log") << zwq_energy_log;
       }},
  };
  // Keeps the matrix of the first layout, against which the other two are compared.
  std::vector<double> first_h;
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.name);
    const fs::path dir = make_job(layout.name, layout.solvation);
    // Tells solv which delphcrg layout to expect, so it has to be saved before that step runs.
    with_job(dir, [&](JobState& job) { job.ecp_switches.delphcrg_format = layout.delphcrg_format; });
    ASSERT_EQ(run(dir, {"onee"}), 0);
    const std::vector<double> h16 = stored_matrix(dir, 16);
    // Without charges the two labels hold the same matrix to the last bit: 16 is the one that
    // stays free of charges, 17 the one solv changes.
    EXPECT_EQ(largest_difference(h16, stored_matrix(dir, 17)), 0.0);  // no charges yet
    scf_energy(dir, 0, -76.02);

    layout.write(dir);
    ASSERT_EQ(run(dir, {"solv"}), 0);
    with_job(dir, [&](JobState& job) {
      EXPECT_EQ(job.ecp_switches.solvation_iteration, 1);
      // The count is asserted before the loop, so the loop does not compare slots that were not
      // filled.
      ASSERT_EQ(job.point_charges.count, 4);
      for (std::size_t k = 1; k <= 4; ++k) {
        const Charge& c = surface[k - 1];
        // The file is in angstrom and the state in bohr: x = 3.125 becomes about 5.905. The array
        // holds all x, then all y, then all z, each block max_point_charges long.
        EXPECT_NEAR(job.point_charges.xyz(k), c.x / bohr, 1e-14);
        EXPECT_NEAR(job.point_charges.xyz(k + 2 * max_point_charges), c.z / bohr, 1e-14);
        // For the free layout this also checks the scaling back: -17.53125 / 561 = -0.03125.
        EXPECT_DOUBLE_EQ(job.point_charges.charge(k), c.q);
      }
    });
    const std::vector<double> h = stored_matrix(dir, 17);
    // The charges must change the matrix visibly, otherwise the agreement between the layouts
    // below would prove nothing.
    EXPECT_GT(largest_difference(h, h16), 1e-4);
    EXPECT_EQ(largest_difference(h16, stored_matrix(dir, 16)), 0.0);  // label 16 is kept
    if (first_h.empty())
      first_h = h;
    else
      EXPECT_LT(largest_difference(h, first_h), 1e-13);

    const std::string out = read_text(dir / "out");
    EXPECT_NE(out.find("  end of program solv\n   \n   \n"), std::string::npos);
    EXPECT_NE(read_text(dir / "job.txt").find("solv (solvation checking) done.\n"), std::string::npos);
  }
}

// The charges of water_in_charges handed over by the solver give the core Hamiltonian that onee
// gives with the same charges as fixed point charges, and the nuclear repulsion of the case.
TEST_F(SolvationCycle, SolvGivesTheCoreHamiltonianOfOneeWithTheSameCharges) {
  const fs::path fixed = make_job("fixed", "", true);
  ASSERT_EQ(run(fixed, {"onee"}), 0);
  const std::vector<double> expected = stored_matrix(fixed, 17);

  const fs::path cycle = make_job("cycle", "zwq");
  ASSERT_EQ(run(cycle, {"onee"}), 0);
  // The same charges file that the fixed job took through its request is passed on here as solver
  // records, so both jobs see identical numbers.
  std::ofstream(cycle / "zwq.spc") << zwq_spc(read_text(case_file("water.charges")));
  std::ofstream(cycle / "zwq.log") << zwq_energy_log;
  ASSERT_EQ(run(cycle, {"solv"}), 0);
  EXPECT_LT(largest_difference(stored_matrix(cycle, 17), expected), 1e-12);

  std::ifstream json(case_file("water_in_charges.json"));
  const std::string text((std::istreambuf_iterator<char>(json)), std::istreambuf_iterator<char>());
  const auto at = text.find("\"nuclear_repulsion\"");
  ASSERT_NE(at, std::string::npos);
  // Takes the number after the first colon behind the key; std::stod skips leading blanks and
  // stops at the first character that is not part of the number.
  const double repulsion = std::stod(text.substr(text.find(':', at) + 1));
  with_job(cycle, [&](JobState& job) {
    EXPECT_EQ(job.point_charges.count, 600);
    EXPECT_NEAR(job.scf_energies.term2, repulsion, 1e-9);
    EXPECT_EQ(job.scf_energies.term4, 0.0);
    const double kt = 298.0 * job.solvation_state.boltzmann_constant;
    EXPECT_DOUBLE_EQ(job.solvation_state.poisson_energy, -15.25 * kt);
    // The log does hold a cavity energy of 2.5 kT, but with the flag at 0 it is not taken over.
    EXPECT_EQ(job.solvation_state.cavity_energy, 0.0);  // cavity_flag 0
  });
}

TEST_F(SolvationCycle, ConvergesToTheFinalEnergyAndAddsTheSolventForces) {
  const fs::path dir = make_job("cycle", "zwq");
  with_job(dir, [](JobState& job) {
    job.solvation_state.cavity_flag = 1;
    job.print_levels[PrintLevel::gradient] = 2;
  });
  ASSERT_EQ(run(dir, {"onee"}), 0);
  const std::vector<double> h16 = stored_matrix(dir, 16);
  std::ofstream(dir / "zwq.spc") << zwq_spc();
  std::ofstream(dir / "zwq.log") << zwq_energy_log;
  scf_energy(dir, 0, -76.0200000);

  // The count is still 0 here, so sole hands over 0 and the cycle goes on.
  ASSERT_EQ(run(dir, {"sole"}), 0);  // before any solv: nothing to test
  EXPECT_EQ(handed_word(dir), 0);
  // The changes are 0.01, 0.001 and 5e-7 hartree, and only the last is small enough to end the
  // cycle.
  const double energies[] = {-76.0300000, -76.0310000, -76.0310005};
  for (int k = 1; k <= 3; ++k) {
    SCOPED_TRACE(k);
    ASSERT_EQ(run(dir, {"solv"}), 0);
    // The order matters: solv raises the count to k, then the energy of iteration k goes into the
    // table, then sole compares it with that of iteration k - 1.
    scf_energy(dir, k, energies[k - 1]);
    ASSERT_EQ(run(dir, {"sole"}), 0);
    EXPECT_EQ(handed_word(dir), k == 3 ? 1 : 0);
  }
  const std::string out = read_text(dir / "out");
  // (E(3) - E(0)) kcal/mol: -0.0110005 hartree
  char sfinal[64];
  // -0.0110005 * 627.5094740631 is -6.9029 kcal/mol.
  std::snprintf(sfinal, sizeof sfinal, "  iterations:   3    sfinal: %11.4f kcal/mol\n",
                -0.0110005 * 627.5094740631);
  EXPECT_NE(out.find(sfinal), std::string::npos) << out.substr(out.rfind("SCRF") - 10);
  // The first and the last match are the same place, so the text occurs once.
  EXPECT_EQ(out.find("sfinal:"), out.rfind("sfinal:"));  // only the last round converged
  const std::string log = read_text(dir / "job.txt");
  EXPECT_NE(log.find("sole (solvation energy) done.\n----------solvation iteration  0 complete---"),
            std::string::npos);
  EXPECT_NE(log.find("sole (solvation energy) done.\n----------solvation iteration  2 complete---"),
            std::string::npos);
  EXPECT_NE(log.find("sole (solvation energy) done.\n----final solvation iteration  3 complete---"),
            std::string::npos);

  // The gradient run of the solver, and a gradient that earlier programs left.
  const std::vector<Force> field{{1.0, -2.0, 0.5}, {0.25, 0.0, -1.0}, {-0.5, 1.5, 2.0}};
  const std::vector<Force> charges{{0.1, 0.2, 0.3}, {-0.5, 0.5, 0.0}, {0.0, 0.0, 0.25}};
  const std::vector<Force> cavity{{3.0, 2.0, 1.0}, {-1.0, -2.0, -3.0}, {0.5, 0.5, 0.5}};
  // Overwrites the energy log with a gradient log. The temporary stream is closed at the end of
  // the statement, so the file is complete before dsolv runs.
  std::ofstream(dir / "zwq.log") << testing::zwq_gradient_log(-15.5, field, charges, &cavity, 2.25);
  double kt = 0;
  with_job(dir, [&](JobState& job) {
    EXPECT_EQ(job.ecp_switches.solvation_iteration, 0);
    kt = 298.0 * job.solvation_state.boltzmann_constant;
    // Gives each component its own value, from 0.04 to 0.12, so that mixed-up atoms or directions
    // would show.
    for (std::size_t a = 1; a <= 3; ++a)
      for (std::size_t d = 1; d <= 3; ++d)
        job.gradient_saved.first(a, d) = 0.01 * static_cast<double>(a + 3 * d);
  });
  ASSERT_EQ(run(dir, {"dsolv"}), 0);
  with_job(dir, [&](JobState& job) {
    const double c = bohr * kt;
    for (std::size_t a = 1; a <= 3; ++a)
      for (std::size_t d = 1; d <= 3; ++d) {
        // For atom 1 along x this is (1.0 + 2 * 0.1 + 3.0) * c = 4.2 * c, which dsolv must add to
        // the 0.04 already there.
        const double solvent = (field[a - 1][d - 1] + 2 * charges[a - 1][d - 1] + cavity[a - 1][d - 1]) * c;
        EXPECT_NEAR(job.gradient_saved.first(a, d), 0.01 * static_cast<double>(a + 3 * d) + solvent, 1e-15);
      }
    EXPECT_DOUBLE_EQ(job.solvation_state.poisson_energy, -15.5 * kt);
    EXPECT_DOUBLE_EQ(job.solvation_state.cavity_energy, 2.25 * kt);
  });
  // dsolv puts the charge-free matrix back under label 17, so it must equal the label 16 matrix
  // read before the cycle.
  EXPECT_EQ(largest_difference(stored_matrix(dir, 17), h16), 0.0);  // the core Hamiltonian without charges
  const std::string dsolv_out = read_text(dir / "out");
  for (const char* title : {"d(pt chrg)", "d(poisson)", "d(cavity )"})
    EXPECT_NE(dsolv_out.find(title), std::string::npos) << title;
  EXPECT_NE(dsolv_out.find("  end of program dsolv\n   \n   \n"), std::string::npos);
}

// With the stand-in's SCF between the steps: the gas phase, then the charges of water_in_charges
// twice. The second round repeats the first, so the cycle converges there, and the solvation
// energy is that of the two reference energies. der1a's gradient then takes the solvent forces.
TEST_F(SolvationCycle, ScfCycleGivesTheReferenceSolvationEnergyAndTheForcesFollowDer1a) {
  const fs::path dir = make_job("scf", "zwq");
  auto scf = [&dir] {
    ::testing::internal::CaptureStdout();
    const int status = standin::solve_job_orbitals(dir.string(), standin::OrbitalRequest{.jk = "standin"});
    (void)::testing::internal::GetCapturedStdout();
    return status;
  };
  ASSERT_EQ(run(dir, {"onee"}), 0);
  ASSERT_EQ(scf(), 0);
  // The solver files stay the same for both rounds, so the second SCF sees the same charges as the
  // first.
  std::ofstream(dir / "zwq.spc") << zwq_spc(read_text(case_file("water.charges")));
  std::ofstream(dir / "zwq.log") << zwq_energy_log;
  for (int k = 1; k <= 2; ++k) {
    SCOPED_TRACE(k);
    ASSERT_EQ(run(dir, {"solv"}), 0);
    ASSERT_EQ(scf(), 0);
    ASSERT_EQ(run(dir, {"sole"}), 0);
    // The first round cannot converge whatever its energy, since the test needs two iterations
    // after the gas phase.
    EXPECT_EQ(handed_word(dir), k == 2 ? 1 : 0);
  }
  auto expected_energy = [](const std::string& name) {
    std::ifstream json(case_file(name + ".json"));
    const std::string text((std::istreambuf_iterator<char>(json)), std::istreambuf_iterator<char>());
    const auto at = text.find("\"rhf_energy\"");
    return std::stod(text.substr(text.find(':', at) + 1));
  };
  const double reference = (expected_energy("water_in_charges") - expected_energy("water")) * 627.5094740631;
  const std::string out = read_text(dir / "out");
  const auto at = out.find("sfinal: ");
  ASSERT_NE(at, std::string::npos);
  // The number starts 8 characters after the match, behind "sfinal: ", and is 11 columns wide. The
  // tolerance allows 5e-6 hartree for each of the two energies, together about 0.0063 kcal/mol.
  EXPECT_NEAR(std::stod(out.substr(at + 8, 11)), reference, 2 * 5e-6 * 627.5094740631);

  ASSERT_EQ(run(dir, {"der1a"}), 0);
  Gradient one_electron;
  // Copied before dsolv runs, because dsolv adds its forces to the same array.
  with_job(dir, [&](JobState& job) {
    for (int a = 0; a < 3; ++a)
      for (int d = 0; d < 3; ++d)
        one_electron(a, d) =
            job.gradient_saved.first(static_cast<std::size_t>(a + 1), static_cast<std::size_t>(d + 1));
  });
  const std::vector<Force> field{{1.0, -2.0, 0.5}, {0.25, 0.0, -1.0}, {-0.5, 1.5, 2.0}};
  const std::vector<Force> charges{{0.1, 0.2, 0.3}, {-0.5, 0.5, 0.0}, {0.0, 0.0, 0.25}};
  std::ofstream(dir / "zwq.log") << testing::zwq_gradient_log(-15.5, field, charges);
  ASSERT_EQ(run(dir, {"dsolv"}), 0);
  with_job(dir, [&](JobState& job) {
    const double c = bohr * 298.0 * job.solvation_state.boltzmann_constant;
    for (int a = 0; a < 3; ++a)
      for (int d = 0; d < 3; ++d) {
        const auto sa = static_cast<std::size_t>(a), sd = static_cast<std::size_t>(d);
        EXPECT_NEAR(job.gradient_saved.first(sa + 1, sd + 1),
                    one_electron(a, d) + (field[sa][sd] + 2 * charges[sa][sd]) * c, 1e-15);
      }
  });
}

TEST_F(SolvationCycle, PrintOnlyModeLeavesTheGradientAndTheCoreHamiltonian) {
  const fs::path dir = make_job("print", "zwq");
  ASSERT_EQ(run(dir, {"onee"}), 0);
  std::ofstream(dir / "zwq.spc") << zwq_spc();
  std::ofstream(dir / "zwq.log") << zwq_energy_log;
  ASSERT_EQ(run(dir, {"solv"}), 0);
  // Taken after solv, so this matrix contains the charges, and the check at the end shows that
  // mode 1 does not remove them.
  const std::vector<double> h17 = stored_matrix(dir, 17);
  const std::vector<Force> f{{1.0, 1.0, 1.0}, {2.0, 2.0, 2.0}, {3.0, 3.0, 3.0}};
  std::ofstream(dir / "zwq.log") << testing::zwq_gradient_log(-1.0, f, f);
  with_job(dir, [](JobState& job) {
    job.int_options[IntOption::solvation_gradient_mode] = 1;
    // A marker in one component; together with the zero in (1, 1) it shows that no force from the
    // log was added.
    job.gradient_saved.first(2, 2) = 0.125;
  });
  ASSERT_EQ(run(dir, {"dsolv"}), 0);
  with_job(dir, [](JobState& job) {
    EXPECT_EQ(job.gradient_saved.first(2, 2), 0.125);
    EXPECT_EQ(job.gradient_saved.first(1, 1), 0.0);
    // The cycle is closed in this mode too, although the gradient is left alone.
    EXPECT_EQ(job.ecp_switches.solvation_iteration, 0);
  });
  EXPECT_EQ(largest_difference(stored_matrix(dir, 17), h17), 0.0);
}

// A solver file that is not there stops the step; the job state keeps what the step before saved.
TEST_F(SolvationCycle, AMissingSolverFileStopsTheStep) {
  const fs::path dir = make_job("missing", "delphcrg");
  ASSERT_EQ(run(dir, {"onee"}), 0);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(run(dir, {"solv"}), 1);
  (void)::testing::internal::GetCapturedStderr();
  EXPECT_NE(read_text(dir / "out").find(" Error opening file delphcrg in subr delps"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "delphcrg"));
  // The failed solv must not have saved anything: the count and the number of charges are still
  // those that onee left.
  with_job(dir, [](JobState& job) {
    EXPECT_EQ(job.ecp_switches.solvation_iteration, 0);
    EXPECT_EQ(job.point_charges.count, 0);
  });
}

}  // namespace
}  // namespace torvex
