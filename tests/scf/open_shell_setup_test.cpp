/*
 * Checks how SETHAMS turns electron count, multiplicity, pair count and Hamiltonian kind into
 * orbitals, shells and Hamiltonians, with occupations f and coupling coefficients a (Coulomb) and
 * b (exchange). Each test describes one atom through molecule(), runs SETHAMS and reads the job's
 * tables. Kinds 3 and 5 take the shells from the $ham section of fort.12, which has to be written
 * before the call. Descriptions that cannot be met must end in a fatal message.
 */
#include "scf/open_shell_setup.hpp"

#include <gtest/gtest.h>

#include "scf/ham_section.hpp"
#include "support/output_capture.hpp"

namespace torvex {
namespace {

class HamiltonianSetup : public testing::OutputTest {
 protected:
  /// One atom of `electrons` electrons (atomic number z), nbf functions, and the given counts.
  void molecule(int electrons, int multip, int pairs, int kind = 0, int z = 0) {
    // Sets just these fields. Options such as convergence_method or int_options(301) keep their
    // values between two calls in one test.
    JobState& job = *job_;
    job.sizes.natoms = 1;
    job.sizes.nbf = 20;
    job.orbital_counts.total = 20;
    job.atom_table.table(1, 2) = 1;
    job.atom_geometry.electron_count(1) = electrons;
    job.atom_geometry.atomic_number(1) = z;
    job.gvb_counts.reported_2 = multip;
    job.gvb_counts.npairs = pairs;
    job.hamiltonian_switches.hamiltonian_kind = kind;
  }
  double a(int s, int t) const { return job_->shell_coupling.a(to_size(s), to_size(t)); }
  double b(int s, int t) const { return job_->shell_coupling.b(to_size(s), to_size(t)); }
  double f(int s) const { return job_->shell_coupling.f(to_size(s)); }
  int shell(int i) const { return shell_of_orbital(*job_, i); }
  int ham(int i) const { return hamiltonian_of_orbital(*job_, i); }
  GvbRun run_;
};

TEST_F(HamiltonianSetup, ClosedShellIsOneShellAndOneHamiltonian) {
  molecule(10, 1, 0);
  job_->scf_sizes.convergence_method = 1;
  SETHAMS(*job_, run_, 0);
  EXPECT_EQ(job_->orbital_counts.core, 5);
  EXPECT_EQ(job_->orbital_counts.occupied, 5);
  EXPECT_EQ(job_->orbital_counts.virtual_count, 15);
  EXPECT_EQ(job_->gvb_shell_tables.nshells, 1);
  EXPECT_EQ(hamiltonian_count(*job_), 1);
  // A full shell has f = 1, a = 2 f f = 2 and b = -f f = -1.
  EXPECT_EQ(f(1), 1.0);
  EXPECT_EQ(a(1, 1), 2.0);
  EXPECT_EQ(b(1, 1), -1.0);
  EXPECT_EQ(job_->orbital_occupations.occupations(5), 1.0);
  EXPECT_EQ(job_->orbital_occupations.occupations(6), 0.0);
  EXPECT_EQ(job_->scf_sizes.convergence_method, 1);
}

TEST_F(HamiltonianSetup, HighSpinOpenShellsShareOneShellWithAHamiltonianEach) {
  molecule(9, 2, 0);
  SETHAMS(*job_, run_, 0);
  EXPECT_EQ(job_->orbital_counts.core, 4);
  EXPECT_EQ(job_->gvb_shell_tables.nshells, 2);
  EXPECT_EQ(hamiltonian_count(*job_), 2);
  EXPECT_EQ(f(2), 0.5);
  // Core and open shell follow the same products: a = 2 * 1 * 0.5 = 1 and b = -1 * 0.5 = -0.5.
  // Within the open shell b is -0.5 and not -0.25, because the open electrons have equal spin.
  EXPECT_EQ(a(1, 2), 1.0);
  EXPECT_EQ(a(2, 1), 1.0);
  EXPECT_EQ(a(2, 2), 0.5);
  EXPECT_EQ(b(1, 2), -0.5);
  EXPECT_EQ(b(2, 2), -0.5);
  EXPECT_EQ(job_->ham_shell_counts.alpha_count, 5);
  EXPECT_EQ(job_->ham_shell_counts.beta_count, 4);
  EXPECT_EQ(job_->scf_sizes.convergence_method, 3);

  // This option drops the coupling of the open shell with itself. For a single open orbital the
  // energy stays the same, since its Coulomb and exchange integrals with itself are equal and 0.5
  // and -0.5 cancel.
  job_->int_options(301) = -1;
  SETHAMS(*job_, run_, 0);
  EXPECT_EQ(a(2, 2), 0.0);
  EXPECT_EQ(b(2, 2), 0.0);

  // Eight electrons with two unpaired give three core orbitals; orbitals 4 and 5 share shell 2 but
  // have Hamiltonians 2 and 3.
  molecule(8, 3, 0);
  SETHAMS(*job_, run_, 0);
  EXPECT_EQ(hamiltonian_count(*job_), 3);
  EXPECT_EQ(shell(4), 2);
  EXPECT_EQ(shell(5), 2);
  EXPECT_EQ(ham(4), 2);
  EXPECT_EQ(ham(5), 3);
}

TEST_F(HamiltonianSetup, TheCoreHamiltonianBelongsToShellOneWithoutCoreOrbitals) {
  molecule(2, 3, 0);  // triplet H2: two open orbitals, no core
  SETHAMS(*job_, run_, 0);
  EXPECT_EQ(job_->orbital_counts.core, 0);
  EXPECT_EQ(hamiltonian_count(*job_), 3);
  // Hamiltonian 1 is kept for the core even when the core is empty. No orbital can tell its shell
  // then, so the shell has to be set directly.
  EXPECT_EQ(shell_of_hamiltonian(*job_, 1), 1);
  molecule(2, 1, 1);  // one pair of H2
  SETHAMS(*job_, run_, 0);
  EXPECT_EQ(shell_of_hamiltonian(*job_, 1), 1);
}

TEST_F(HamiltonianSetup, TheTwoHamiltonianSchemeReplacesTheOpenShellHamiltonians) {
  molecule(9, 2, 0);
  job_->scf_sizes.iurohf_input = 1;
  SETHAMS(*job_, run_, 0);
  EXPECT_EQ(job_->hamiltonian_switches.iurohf, 1);
  EXPECT_EQ(hamiltonian_count(*job_), 2);
  EXPECT_EQ(a(1, 2), 1.0);
  // The coupling is not symmetric in this scheme, so the order of the two shell indices matters
  // here.
  EXPECT_EQ(a(2, 1), 0.5);
  EXPECT_EQ(b(2, 2), 0.0);
  EXPECT_EQ(job_->scf_sizes.convergence_method, 0);
}

TEST_F(HamiltonianSetup, OpenShellSingletAndGvbPair) {
  molecule(6, 1, 0, 2);
  SETHAMS(*job_, run_, 0);
  EXPECT_EQ(job_->gvb_shell_tables.nshells, 3);
  EXPECT_EQ(f(2), 0.5);
  EXPECT_EQ(f(3), 0.5);
  EXPECT_EQ(a(2, 3), 0.5);
  // The exchange between the two open orbitals is positive in the singlet, against -0.5 in the
  // high-spin case. That is why each needs a shell of its own.
  EXPECT_EQ(b(2, 3), 0.5);
  EXPECT_EQ(a(2, 2), 0.0);

  molecule(4, 1, 1);
  // SETHAMS computes the pair's occupations from these coefficients, so they are set first.
  pair_coefficient(*job_, 1, 1) = 0.99;
  pair_coefficient(*job_, 1, 2) = -0.14;
  job_->scf_sizes.convergence_method = 1;
  SETHAMS(*job_, run_, 1);
  const int s1 = shell(2), s2 = shell(3);
  EXPECT_EQ(pair_orbital(*job_, 1, 1), 2);
  EXPECT_EQ(pair_orbital(*job_, 1, 2), 3);
  // The occupations are the squares 0.99^2 and 0.14^2. Within an orbital a + b = 2 c1^2 - c1^2 =
  // c1^2, and between the two only the exchange c1 c2 = -0.1386 remains.
  EXPECT_DOUBLE_EQ(f(s1), 0.9801);
  EXPECT_DOUBLE_EQ(f(s2), 0.0196);
  EXPECT_DOUBLE_EQ(a(s1, s1), 1.9602);
  EXPECT_DOUBLE_EQ(b(s1, s1), -0.9801);
  EXPECT_EQ(a(s1, s2), 0.0);
  EXPECT_DOUBLE_EQ(b(s1, s2), -0.1386);
  EXPECT_EQ(job_->scf_sizes.convergence_method, 4);
  // The summaries that iprint > 0 asks for, with the pair table.
  const std::string text = printed();
  EXPECT_NE(text.find(" number of gvb pairs.......... " + std::string(9, ' ') + "1"), std::string::npos)
      << text;
  // The pair table shows the overlap of the two pair orbitals, (c1 + c2) / (c1 - c2) = 0.85 /
  // 1.13.
  EXPECT_NE(text.find("0.752212389"), std::string::npos) << text;
}

TEST_F(HamiltonianSetup, AveragedAtoms) {
  molecule(6, 1, 0, 1, 6);  // carbon, open subshell average
  SETHAMS(*job_, run_, 0);
  EXPECT_EQ(job_->orbital_counts.core, 2);
  EXPECT_EQ(job_->orbital_counts.open_shell, 3);
  EXPECT_EQ(job_->ham_shell_counts.alpha_count, 4);
  EXPECT_EQ(job_->ham_shell_counts.beta_count, 2);
  // Two electrons in three orbitals fill 2 of 6 places. With equal spins, two given orbitals are
  // both filled in 2 * 1 / (3 * 2) = 1/3 of the cases, and half of that is the 1/6 below.
  EXPECT_DOUBLE_EQ(f(2), 1.0 / 3);
  EXPECT_DOUBLE_EQ(a(2, 2), 1.0 / 6);
  EXPECT_DOUBLE_EQ(b(2, 2), -1.0 / 6);

  molecule(6, 1, 0, 4, 6);  // carbon, all valence subshells: 2s (1 orbital) and 2p (3)
  SETHAMS(*job_, run_, 0);
  EXPECT_EQ(job_->orbital_counts.core, 1);
  EXPECT_EQ(job_->gvb_shell_tables.nshells, 3);
  EXPECT_EQ(job_->gvb_shell_tables.shell_orbital_count(2), 1);
  EXPECT_EQ(job_->gvb_shell_tables.shell_orbital_count(3), 3);
  // The four valence electrons are spread over 2s and 2p together: 4 of 8 places, so both shells
  // get 0.5 and 2s is not full.
  EXPECT_EQ(f(2), 0.5);
  EXPECT_EQ(f(3), 0.5);
  const std::string text = printed();
  EXPECT_NE(text.find(" AVGDIF "), std::string::npos);

  // The 2p shell is full, so the kind falls back to 0 and the result is the ordinary closed shell.
  molecule(10, 1, 0, 1, 10);  // neon: nothing to average
  SETHAMS(*job_, run_, 0);
  EXPECT_EQ(job_->hamiltonian_switches.hamiltonian_kind, 0);
  EXPECT_EQ(job_->orbital_counts.core, 5);
}

TEST_F(HamiltonianSetup, StopsBeforeFillingImpossibleDescriptions) {
  struct Case {
    const char* name;
    int electrons, multip, pairs, kind;
    const char* message;
  };
  // Several cases break more than one limit, and the message tells which check comes first. With
  // 501 pairs the shell limit is exceeded as well, and 80 pairs need 160 pair orbitals although
  // the basis has only 20 functions.
  const Case cases[] = {
      {"odd closed shell", 9, 1, 0, 0, " Odd number of electrons in closed-shell orbitals"},
      {"too high a multiplicity", 2, 5, 0, 0, " gvbinit: nocc count incorrect"},
      {"pairs with an average", 6, 1, 1, 1, " Can not do Average Hamiltonian "},
      {"triplet singlet", 6, 3, 0, 2, " Can do Open shell singlet Hamiltonian "},
      {"more Hamiltonians than 150", 200, 1, 80, 0, " too many shells or hamiltonians "},
      {"more pairs than 500", 1200, 1, 501, 0, " too many gvb pairs "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    molecule(c.electrons, c.multip, c.pairs, c.kind);
    const std::string text = fatal_output([&] { SETHAMS(*job_, run_, 0); });
    EXPECT_NE(text.find(c.message), std::string::npos) << text;
  }
}

TEST_F(HamiltonianSetup, NoElectronsGiveTheZeroIntegralsMode) {
  molecule(0, 1, 0);
  SETHAMS(*job_, run_, 0);
  // One core orbital remains although there is nothing to fill it, so the orbital and shell tables
  // are not empty.
  EXPECT_EQ(job_->zero_integrals_mode, 1);
  EXPECT_EQ(job_->orbital_counts.occupied, 1);
  EXPECT_EQ(job_->orbital_counts.core, 1);
}

TEST_F(HamiltonianSetup, AddedHamiltoniansTakeTheLastCoreOrbitals) {
  molecule(8, 3, 0);
  SETHAMS(*job_, run_, 0);
  // The three core orbitals shrink to one, and orbitals 2 and 3 get Hamiltonians 2 and 3. The open
  // orbitals move up from 2 and 3 to 4 and 5, which makes five in all. The moved orbitals stay in
  // shell 1, as they are still doubly occupied.
  ADDHAM(*job_, 2);
  EXPECT_EQ(job_->orbital_counts.core, 1);
  EXPECT_EQ(job_->orbital_counts.open_shell, 4);
  EXPECT_EQ(hamiltonian_count(*job_), 5);
  EXPECT_EQ(ham(2), 2);
  EXPECT_EQ(ham(3), 3);
  EXPECT_EQ(ham(4), 4);
  EXPECT_EQ(shell(2), 1);
  EXPECT_EQ(shell_of_hamiltonian(*job_, 4), 2);
}

// The $ham section of the job's input file.
class HamSection : public HamiltonianSetup {
 protected:
  void input(const std::string& text) { write_file("fort.12", text); }
};

TEST_F(HamSection, OrbitalListsOfADoublet) {
  molecule(9, 1, 0, 5);
  // One list with one orbital, number 5, follows the four core orbitals of the other eight
  // electrons. The last two numbers go unchanged into a(2,2) and b(2,2); the couplings with the
  // core are derived from f.
  input("$title\n$ham\n1 1\n    1\n    5\n  0.5000000E+00\n -0.2500000E+00\n$end\n");
  SETHAMS(*job_, run_, 0);
  EXPECT_EQ(job_->orbital_counts.core, 4);
  EXPECT_EQ(job_->orbital_counts.open_shell, 1);
  EXPECT_EQ(job_->orbital_counts.occupied, 5);
  EXPECT_EQ(hamiltonian_count(*job_), 2);
  EXPECT_EQ(f(2), 0.5);
  EXPECT_EQ(a(2, 1), 1.0);
  EXPECT_EQ(b(2, 1), -0.5);
  EXPECT_EQ(a(2, 2), 0.5);
  EXPECT_EQ(b(2, 2), -0.25);
  EXPECT_EQ(shell_of_hamiltonian(*job_, 2), 2);
}

TEST_F(HamSection, SequentialShellsEndAtTheNextSection) {
  molecule(0, 1, 0, 3);
  // Three core orbitals come first, then for each shell its orbital count and occupation, a row of
  // a and a row of b. A row runs from shell 2 to the shell itself, so shell 3 has two values in
  // each. The electron count comes from the section, not from the atom, which has none.
  input("$ham\n3\n1 0.5\n0.5\n-0.5\n1 0.75\n0.2 0.3\n-0.2 -0.3\n$end\n");
  SETHAMS(*job_, run_, 0);
  EXPECT_EQ(job_->orbital_counts.occupied, 5);
  EXPECT_EQ(hamiltonian_count(*job_), 3);
  // 6 + 1 + 1.5 electrons, cut to 8.
  EXPECT_EQ(job_->ham_shell_counts.electron_count, 8);
  // The section gives this value once, in the row of shell 3, and it has to appear in both orders
  // of the indices.
  EXPECT_EQ(a(2, 3), 0.2);
  EXPECT_EQ(a(3, 2), 0.2);
  EXPECT_EQ(b(3, 3), -0.3);
  EXPECT_EQ(shell(4), 2);
  EXPECT_EQ(shell(5), 3);
}

// No core and no shell (found by the fuzzer: orbital 1 then had no shell, and its occupation was
// read from shell 0): one empty core orbital, as without the section.
TEST_F(HamSection, ASectionWithoutOrbitalsLeavesOneCoreOrbital) {
  molecule(0, 1, 0, 3);
  input("$ham\n0\n$end\n");
  SETHAMS(*job_, run_, 0);
  EXPECT_EQ(job_->orbital_counts.occupied, 1);
  EXPECT_EQ(job_->orbital_counts.core, 1);
  EXPECT_EQ(shell(1), 1);
  EXPECT_EQ(job_->zero_integrals_mode, 1);
}

TEST_F(HamSection, ReadersStopOnBadSections) {
  struct Case {
    const char* name;
    int electrons, kind;
    std::string text;
    const char* message;
  };
  // Shells 2 to 150, each with one orbital and rows of k - 1 zeros. The rows are complete, so that
  // the number of shells is what stops the reader.
  const std::string shells149 = [] {
    std::string s = "$ham\n0\n";
    for (int k = 2; k <= 150; ++k) {
      s += "1 0.5\n";
      for (int j = 2; j <= k; ++j) s += "0.0 ";
      s += "\n";
      for (int j = 2; j <= k; ++j) s += "0.0 ";
      s += "\n";
    }
    return s;
  }();
  // The numbers sit just past a rule where possible: 4999 + 2 orbitals against tables of 5000, and
  // 18 + 3 = 21 against 20 functions. In the gap case nine electrons leave four core orbitals, so
  // the open one must be 5 and not 6.
  const Case cases[] = {
      {"header in capitals", 9, 5, "$HAM\n1 1\n", " start of $ham section not found"},
      {"orbital in two shells", 8, 5, "$ham\n1 2\n    1    1\n    5\n    0.5\n   -0.5\n    5\n",
       " illegal value for nelshl "},
      {"a gap in the open orbitals", 9, 5, "$ham\n1 1\n    1\n    6\n    0.5\n   -0.5\n",
       " Need to have all open orbital contiguous "},
      {"a core orbital listed", 9, 5, "$ham\n1 1\n    1\n    2\n    0.5\n   -0.5\n",
       " Need to have all core orbital contiguous "},
      {"orbital number beyond 5000", 9, 5, "$ham\n1 1\n    1\n 5001\n", " illegal value for iorb "},
      {"an odd closed-shell count", 10, 5, "$ham\n1 1\n    1\n    5\n    0.5\n   -0.5\n",
       "   Number of closed-shell electrons:    9"},
      {"too many shells", 9, 5, "$ham\n1 150\n", " Nread or Inshl too big "},
      {"negative list length", 9, 5, "$ham\n-1 1\n", " Nread or Inshl too big "},
      {"negative core count", 0, 3, "$ham\n-2\n", " core orbital count out of range "},
      {"core count past the tables", 0, 3, "$ham\n5001\n", " core orbital count out of range "},
      {"orbitals past the tables", 0, 3, "$ham\n4999\n2 0.5\n", " orbital count of shell out of range "},
      {"149 shells after the core", 0, 3, shells149, " Too many shells "},
      // Within the tables but beyond the 20 functions of the basis (found by the fuzzer).
      {"more core orbitals than functions", 0, 3, "$ham\n35\n",
       " more occupied orbitals than basis functions "},
      {"open orbitals beyond the functions", 0, 3, "$ham\n18\n3 0.5\n0.5\n-0.5\n",
       " more occupied orbitals than basis functions "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    molecule(c.electrons, 1, 0, c.kind);
    // Each case replaces fort.12, so no section carries over into the next.
    input(c.text);
    const std::string text = fatal_output([&] { SETHAMS(*job_, run_, 0); });
    EXPECT_NE(text.find(c.message), std::string::npos) << text.substr(0, 2000);
  }
}

}  // namespace
}  // namespace torvex
