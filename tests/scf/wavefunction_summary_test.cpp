/*
 * Checks the printed summaries of the wavefunction by searching the captured output for exact
 * pieces of text. SETHAMS derives the orbital counts and shells of a small doublet once per test;
 * the tests then change single switches or the print level and print again. Reading the captured
 * text also empties it, so what is found comes from the latest call alone.
 */
#include "scf/wavefunction_summary.hpp"

#include <gtest/gtest.h>

#include "runtime/output.hpp"
#include "scf/open_shell_setup.hpp"
#include "support/output_capture.hpp"

namespace torvex {
namespace {

// Nine electrons as a doublet give 5 alpha and 4 beta, that is four core orbitals and one open one
// in two shells.
class Summaries : public testing::OutputTest {
 protected:
  /// A doublet of 9 electrons in 20 functions, set up without printing.
  void SetUp() override {
    OutputTest::SetUp();
    JobState& job = *job_;
    job.sizes.natoms = 1;
    job.sizes.nbf = 20;
    job.orbital_counts.total = 20;
    job.atom_table.table(1, 2) = 1;
    job.atom_geometry.electron_count(1) = 9;
    job.gvb_counts.reported_2 = 2;
    SETHAMS(job, run_, 0);
    // Discards what the setup has printed, so that a test sees only its own output.
    printed();
  }
  static bool has(const std::string& text, const std::string& line) {
    // Finds the text anywhere, so callers end it with a newline where the number must close the
    // line.
    return text.find(line) != std::string::npos;
  }
  GvbRun run_;
};

TEST_F(Summaries, CountsOfADoubletAndOfTheZeroIntegralsMode) {
  ORBOUT(*job_, out());
  std::string text = printed();
  EXPECT_TRUE(has(text, " number of electrons.......... " + std::string(9, ' ') + "9\n")) << text;
  EXPECT_TRUE(has(text, " number of alpha electrons.... " + std::string(9, ' ') + "5\n")) << text;
  EXPECT_TRUE(has(text, " number of open shell orbs.... " + std::string(9, ' ') + "1\n")) << text;
  EXPECT_FALSE(has(text, "gvb pairs")) << text;

  // Without electrons the electron, core and occupied counts print as 0 whatever they hold.
  job_->zero_integrals_mode = 1;
  // SETHAMS is not run again: the stored counts are still those of nine electrons, and only the
  // printing changes.
  ORBOUT(*job_, out());
  text = printed();
  EXPECT_TRUE(has(text, " number of electrons.......... " + std::string(9, ' ') + "0\n")) << text;
  EXPECT_TRUE(has(text, " number of core orbitals...... " + std::string(9, ' ') + "0\n")) << text;
  EXPECT_FALSE(has(text, "alpha")) << text;
}

TEST_F(Summaries, TheHamiltonianKindChoosesTheSpinAndOpenShellLines) {
  struct Case {
    int kind;
    bool spins, open, averaged;
  };
  const Case cases[] = {{0, true, true, false},   {1, true, false, true},  {2, true, true, false},
                        {3, false, false, false}, {4, false, false, true}, {5, false, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    // Only the switch changes between cases. The shells stay as set up, which is why the count of
    // 2 is expected for every kind.
    job_->hamiltonian_switches.hamiltonian_kind = c.kind;
    ORBOUT(*job_, out());
    const std::string text = printed();
    EXPECT_EQ(has(text, " number of alpha electrons.... "), c.spins) << text;
    EXPECT_EQ(has(text, " number of beta electrons..... "), c.spins) << text;
    EXPECT_EQ(has(text, " number of open shell orbs.... "), c.open) << text;
    EXPECT_EQ(has(text, " number of average orbitals... "), c.averaged) << text;
    EXPECT_TRUE(has(text, " number of shells............. " + std::string(9, ' ') + "2\n")) << text;
  }
}

TEST_F(Summaries, TheTablesComeOnlyFromLevelThree) {
  HAMOUT(*job_, run_, 2);
  std::string text = printed();
  EXPECT_TRUE(has(text, "Shell     2\n")) << text;
  // The open shell holds one electron in its orbital, half of a full occupation.
  EXPECT_TRUE(has(text, " fi =     0.500000\n")) << text;
  // Column 2 of a: a(1,2) = 2 f(2) = 1, a(2,2) = f(2) = 0.5.
  EXPECT_TRUE(has(text, "    1.000000    0.500000\n")) << text;
  EXPECT_FALSE(has(text, "norbs/shl")) << text;

  HAMOUT(*job_, run_, 3);
  text = printed();
  EXPECT_TRUE(has(text, "nshl = ")) << text;
  // Orbitals 1-4 are the core (shell and Hamiltonian 1), orbital 5 the open shell's.
  EXPECT_TRUE(has(text, "iorb -> ham\n    1    1    1    1    2\n")) << text;
  // Here each shell has its own Hamiltonian, so the map is the identity.
  EXPECT_TRUE(has(text, "iham -> shell\n    1    2\n")) << text;
}

}  // namespace
}  // namespace torvex
