/*
 * Checks the set-up of an atomic starting guess on small molecules whose electrons can be counted
 * by hand. KEYGSS0 picks the guess basis from a section of unit 12; SETATINF turns atomic numbers
 * into orbital counts, which FROGFORMAL needs to split the molecule into fragments and occupy
 * them. They share the fixture's job state, so a test sets atoms, bonds and expected totals first.
 * Refused input is recognised by the message that ends the run.
 */
#include "scf/atomic_guess.hpp"

#include <gtest/gtest.h>

#include "support/output_capture.hpp"

namespace torvex {
namespace {

class AtomicGuess : public testing::OutputTest {
 protected:
  /// Atoms of the given atomic numbers, none with a formal charge or spin, bonded as listed.
  void atoms(const std::vector<int>& z, const std::vector<std::pair<int, int>>& bonds) {
    JobState& job = *job_;
    job.sizes.natoms = static_cast<int>(z.size());
    for (std::size_t a = 1; a <= z.size(); ++a) {
      job.atom_geometry.atomic_number(a) = z[a - 1];
      job.atom_table.table(a, 1) = 1;
      // 999 stands for a value not given; a test overwrites it just for the atom it wants to
      // constrain.
      job.atom_charges_spins.formal_charge(a) = 999;
      job.atom_charges_spins.multiplicity(a) = 999;
    }
    // Bonds use 1-based atom numbers and are entered both ways round, which keeps the table
    // symmetric.
    for (const auto& [a, b] : bonds)
      job.fragment_data.forced_near_pairs(to_size(a), to_size(b)) =
          job.fragment_data.forced_near_pairs(to_size(b), to_size(a)) = 1;
  }
  FragmentOccupations fragments() { return FROGFORMAL(*job_, SETATINF(*job_)); }
};

TEST_F(AtomicGuess, GuessBasisFromTheSectionHeader) {
  job_->basis_names.basis_set_name.assign("6-31G*");
  struct Case {
    const char* header;
    const char* basis;
    int project;
  };
  // Without a basgss word the job's own basis is used, in lower case. The # spelling comes back as
  // *, so 6-31g# equals the job's basis and project stays 0, while sto-3g differs and gives 1.
  for (const Case& c : {Case{"$guess basgss 6-31g#\n", "6-31g*", 0}, Case{"&guess\n", "6-31g*", 0},
                        Case{"$guess basgss sto-3g\n", "sto-3g", 1}}) {
    SCOPED_TRACE(c.header);
    write_file("fort.12", std::string("title\n") + c.header + "&\n");
    const GuessBasisChoice choice = KEYGSS0(*job_, 12);
    EXPECT_EQ(choice.basis, std::string(c.basis) + std::string(16 - std::string(c.basis).size(), ' '));
    EXPECT_EQ(choice.project, c.project);
  }
  for (const char* header : {"$guess basis sto-3g\n", "$guess basgss\n"}) {
    SCOPED_TRACE(header);
    write_file("fort.12", std::string(header) + "&\n");
    const std::string text = fatal_output([&] { KEYGSS0(*job_, 12); });
    EXPECT_NE(text.find(" invalid &guess line "), std::string::npos) << text;
  }
  write_file("fort.12", "$basis\n&\n");
  EXPECT_NE(fatal_output([&] { KEYGSS0(*job_, 12); }).find(" start of $guess section not found"),
            std::string::npos);
}

TEST_F(AtomicGuess, CoreAndValenceCountsLessTheCorePotential) {
  atoms({8, 1, 26}, {});
  job_->ecp_atom_data.ecp_count_2(1) = 2;
  // Oxygen has five orbitals, 1s, 2s and three 2p; the core potential's two electrons take away
  // 1s, leaving 0 inner and 4 in inner_valence. Iron has 9 inner orbitals, and five 3d plus 4s
  // make 15.
  const AtomicOrbitalCounts c = SETATINF(*job_);
  EXPECT_EQ(c.inner, (std::vector<int>{0, 0, 9}));
  EXPECT_EQ(c.inner_valence, (std::vector<int>{4, 1, 15}));
  EXPECT_EQ(c.inner_valence_total, 4 + 1 + 15 + 3);  // iron's empty 4p counts in the total only
  EXPECT_EQ(c.transition_metals, (std::vector<int>{3}));
}

TEST_F(AtomicGuess, FragmentOccupationsFromChargesAndSpins) {
  // Water and a separate methylene; no values given: every fragment closed-shell.
  atoms({8, 1, 1, 6, 1, 1}, {{1, 2}, {1, 3}, {4, 5}, {4, 6}});
  // Water's ten electrons fill 5 orbitals and methylene's eight fill 4, hence 9.
  job_->orbital_counts.core = 9;
  FragmentOccupations f = fragments();
  EXPECT_EQ(f.count, 2);
  EXPECT_EQ(f.fragment, (std::vector<int>{1, 1, 1, 2, 2, 2}));
  EXPECT_EQ(f.doubly, (std::vector<int>{5, 4}));

  // Triplet methylene: two singly occupied orbitals, one doubly occupied orbital fewer.
  job_->atom_charges_spins.multiplicity(4) = 3;
  job_->orbital_counts.core = 8;
  job_->orbital_counts.open_shell = 2;
  f = fragments();
  EXPECT_EQ(f.singly, (std::vector<int>{0, 2}));
  EXPECT_EQ(f.doubly, (std::vector<int>{5, 3}));

  // A doublet on an even fragment cannot be.
  job_->atom_charges_spins.multiplicity(4) = 2;
  job_->orbital_counts.core = 9;
  job_->orbital_counts.open_shell = 1;
  EXPECT_NE(fatal_output([&] { fragments(); }).find(" Can't satisfy spin on fragment "), std::string::npos);
}

TEST_F(AtomicGuess, TransitionMetalIsAFragmentOfItsOwn) {
  atoms({26, 6, 8}, {{1, 2}, {2, 3}});  // Fe-C-O
  // Iron is split off despite its bond to carbon: its 26 electrons fill 13 orbitals, the 14 of CO
  // fill 7, together 20.
  job_->orbital_counts.core = 20;
  const FragmentOccupations f = fragments();
  EXPECT_EQ(f.fragment, (std::vector<int>{1, 2, 2}));
  EXPECT_EQ(f.doubly, (std::vector<int>{13, 7}));
}

TEST_F(AtomicGuess, ChargeAndSpinSumsMustMatchTheMolecule) {
  atoms({8, 1, 1}, {{1, 2}, {1, 3}});
  job_->orbital_counts.core = 5;
  job_->atom_charges_spins.formal_charge(1) = -1;
  EXPECT_NE(fatal_output([&] { fragments(); }).find("Sum of formal charge <> total molecular charge"),
            std::string::npos);
  job_->atom_charges_spins.formal_charge(1) = 999;
  // Water needs five doubly occupied orbitals; the charge is back to not given, so the orbital
  // count is what fails.
  job_->orbital_counts.core = 4;
  const std::string text = fatal_output([&] { fragments(); });
  EXPECT_NE(text.find(" Wrong number of occupied orbitals found"), std::string::npos) << text;
  EXPECT_NE(text.find("doubly occ desired "), std::string::npos) << text;
}

}  // namespace
}  // namespace torvex
