// The rules a restored job state must meet before a program uses it, tried on the state that
// `torvex-job new` builds for water in 6-31G** (a real basis with sp, d and derivative blocks):
// the state meets them all, and each row spoils one word and names the line that refuses it.

#include "storage/job_state_rules.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <string_view>

#include "reference_case.hpp"
#include "standin/job_builder.hpp"
#include "storage/work_files.hpp"
#include "support/expect_fatal.hpp"

namespace torvex::standin {
namespace {

// Builds a new state on each call, so a test or row may spoil its own without touching another's.
// The limits in the expected lines rest on this molecule and basis: 25 functions, of which atom 1
// has 1 to 15, atom 2 has 16 to 20 and atom 3 has 21 to 25. Another case or basis would change
// many of those lines.
std::unique_ptr<JobState> water_state() {
  JobRequest request = testing::case_request(testing::read_case("water"));
  // Replaces the basis that the reference case asks for, and must come before build_job, which
  // lays out the tables from the request.
  request.basis = "6-31g**";
  return std::move(build_job(request).state);
}

/// Sound LMP2 tables on the water state: two correlated orbitals after one core orbital, domains
/// {1, 16} and {21} (functions of atoms 1, 2 and 3), the pair records of orbital 2 after 3 records.
void with_lmp2_tables(JobState& j) {
  // These two counts set limits for the words below. With 5 occupied and 2 correlated orbitals the
  // offset may be at most 5 - 2 = 3, and the value 1 leaves room.
  j.orbital_counts.total = j.sizes.nbf;
  j.orbital_counts.occupied = 5;
  j.lmp2_pair_domains.correlated_count = 2;
  j.lmp2_controls.occupied_offset = 1;
  // Has to equal the number of basis functions, 25 here; the rule allows no other value.
  j.lmp2_sizes.projected_virtual_count = j.sizes.nbf;
  j.lmp2_sizes.pair_record_length = 100;
  // The two domains have no member in common, so the pair of both orbitals spans 2 + 1 = 3
  // functions.
  j.lmp2_sizes.max_domain_size = 3;
  // nast(a) is the number of functions before atom a, so nast(a) + f is a function number counted
  // from 1. For atom 2, nast is 15 and f runs from 1 to 5, which marks functions 16 to 20 with
  // atom 2.
  for (int a = 1; a <= j.sizes.natoms; ++a)
    for (int f = 1; f <= j.basis_indices.naf(to_size(a)); ++f)
      j.lmp2_virtual_sets.virt_atom(to_size(j.basis_indices.nast(to_size(a)) + f)) = a;
  // The first index is the correlated orbital, the second the position in its domain. Members are
  // function numbers from 1 to 25: 16 is the first function of atom 2 and 21 the first of atom 3.
  j.lmp2_virtual_sets.virt_count(1) = 2;
  j.lmp2_virtual_sets.virt_members(1, 1) = 1;
  j.lmp2_virtual_sets.virt_members(1, 2) = 16;
  j.lmp2_virtual_sets.virt_count(2) = 1;
  j.lmp2_virtual_sets.virt_members(2, 1) = 21;
  // Entries count within the correlated orbitals, from 1 to 2, and not within all 5 occupied ones.
  j.lmp2_pair_domains.corr_orbitals(1) = 1;
  j.lmp2_pair_domains.corr_orbitals(2) = 2;
  j.lmp2_orbital_map.record_base(2) = 3;
}

TEST(JobStateRules, TheBuiltStateMeetsEveryRule) {
  const auto job = water_state();
  // The state has no LMP2 tables yet, so this also shows that the LMP2 rules accept a job without
  // correlated orbitals.
  EXPECT_EQ(first_broken_job_state_rule(*job), std::nullopt);
  // An empty table would find nothing broken in any state, and the checks around this one would
  // then pass without testing anything.
  EXPECT_GE(job_state_rules().size(), 20U);
  // Stays in place for the loop below as well: gradient_terms 1 is refused when the job has no
  // correlated orbitals.
  with_lmp2_tables(*job);
  EXPECT_EQ(first_broken_job_state_rule(*job), std::nullopt);
  // The marks of the saved gradient at every value its steps leave.
  for (int terms : {0, 1, 2})
    for (int solvent : {0, 1}) {
      // Both words are written on every pass, so the six combinations can share one state.
      job->carried.gradient_terms = terms;
      job->solvation_state.solvent_forces_added = solvent;
      EXPECT_EQ(first_broken_job_state_rule(*job), std::nullopt) << terms << " " << solvent;
    }
}

// Each row spoils a fresh state and is checked twice: the first broken rule of the whole table
// must give the expected line, and the rule named in the row must refuse the state by itself. The
// last loop then asks for at least one row for every rule in the table.
TEST(JobStateRules, EachRuleRefusesItsWordWithOneLine) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    // Compared for equality with JobStateRule::word, so a rule renamed in the table must be
    // renamed in its rows too. Several rows may name the same rule.
    const char* rule;  // the word of its rule in the table
    std::function<void(JobState&)> spoil;
    // Only the start of the expected line. A row can stop early where the rest does not matter, as
    // the one for the distance of atoms 2 and 1 does before the number.
    const char* line;
  } rows[] = {
      {"natoms", [](JobState& j) { j.sizes.natoms = -1; }, " job state: entry 3, natoms is -1, not 0 to 200"},
      {"nbf", [](JobState& j) { j.sizes.nbf = 5001; }, " job state: entry 4, nbf is 5001, not 0 to 5000"},
      {"derivative basis sizes", [](JobState& j) { j.sizes.derivative_basis_4 = -3; },
       " job state: entry 4, the first derivative basis size is -3"},
      {"nash, nash1, nash2", [](JobState& j) { j.basis_indices.nash(2) = 151; },
       " job state: entry 53, the primitives of atom 2 is 151, not 0 to 150"},
      {"exponents", [=](JobState& j) { j.contraction_tables.z(2, 1) = nan; },
       " job state: entry 11, exponent 2 of atom 1 is nan"},
      {"exponents", [](JobState& j) { j.contraction_tables.z(3, 2) = 1e-310; },
       " job state: entry 11, exponent 3 of atom 2 is 1e-310"},
      {"exponents", [](JobState& j) { j.contraction_tables.z(1, 3) = -0.5; },
       " job state: entry 11, exponent 1 of atom 3 is -0.5"},
      {"coefficients", [](JobState& j) { j.basis_shell_data.rcoef(4, 1) = INFINITY; },
       " job state: entry 12, coefficient 4 of atom 1 is not a finite number"},
      {"l", [](JobState& j) { j.contraction_tables.l(1, 1) = 7; },
       " job state: entry 13, the l code of primitive 1 of atom 1 is 7, not 1 to 5"},
      {"l", [](JobState& j) { j.contraction_tables.l(5, 2) = -1; },
       " job state: entry 13, the l code of primitive 5 of atom 2 is -1"},
      {"jcont", [](JobState& j) { j.shell_derivative_maps.jcont(1, 1) = 40; },
       " job state: entry 17, jcont of primitive 1 of atom 1 is 40"},
      {"component tables", [](JobState& j) { j.angular_tables.cart_exponents(2 + 153, 1) = 37; },
       " job state: entry 49, power 1 of component 2 of l code 2 is 36"},
      {"component tables", [](JobState& j) { j.shell_size_tables.component_count(3) = 5; },
       " job state: entry 49, the component table of l code 3 does not count its components"},
      {"naf, nast", [](JobState& j) { j.basis_indices.naf(1) += 2; },
       " job state: entry 52, the functions of atom 2, 16 to 20, do not follow those of the atom before"},
      {"naf, nast", [](JobState& j) { j.basis_indices.nast(3) = 24; },
       " job state: entry 52, the functions of atom 3, 25 to 29, do not follow"},
      {"naf1, nast1, naf2, nast2", [](JobState& j) { j.basis_indices.naf1(3) += 1; },
       " job state: entry 52, the functions of atom 3"},
      {"nfsh", [](JobState& j) { j.basis_shell_data.nfsh(5, 2) = 23; },
       " job state: entry 18, the first function of primitive 5 of atom 2 is 23, not 15 to 17"},
      {"max_atom_functions", [](JobState& j) { j.derivative_counts.max_atom_functions = 7; },
       " job state: entry 55, max_atom_functions is 7, not 15 to 25"},
      {"orbital counts", [](JobState& j) { j.orbital_counts.total = 26; },
       " job state: entry 37, the orbital count is 26, not 0 to 25"},
      // Found by the LMP2 sweep in the checked build: the LMP2 programs restore these over the
      // working counts, and sized the local Fock matrix by them.
      {"saved orbital counts",
       [](JobState& j) {
         // Raised together with the spoiled word, so that the line gives the range 0 to 25. The
         // next row leaves this count alone and its range is 0 to 0.
         j.hf_saved_state.count_6 = 25;
         j.hf_saved_state.count_4 = 2147483647;
       },
       " job state: entry 189, the occupied orbitals is 2147483647, not 0 to 25"},
      {"saved orbital counts", [](JobState& j) { j.hf_saved_state.count_1 = 5000; },
       " job state: entry 189, the closed-shell orbitals is 5000, not 0 to 0"},
      {"atoms", [](JobState& j) { j.atom_geometry.xyz(2, 3) = 2e5; },
       " job state: entry 60, coordinate 3 of atom 2 is 200000, beyond 100000 bohr"},
      {"atoms", [](JobState& j) { j.atom_geometry.atomic_number(1) = 104; },
       " job state: entry 60, the atomic number of atom 1 is 104"},
      {"point charges", [](JobState& j) { j.point_charges.count = -1; },
       " job state: entry 120, the number of point charges is -1"},
      {"ncblk, block_first, block_last, block_l1",
       [](JobState& j) { j.basis_block_table.block_last(1, 2) = 16; },
       " job state: entry 96, block 2 of atom 1 runs over primitives 7 to 16, not within 1 to 15"},
      {"ncblk, block_first, block_last, block_l1",
       [](JobState& j) { j.basis_block_table.block_l1(1, 1) = 2; },
       " job state: entry 96, primitive 1 of atom 1 differs in l from its block 1 of atom 1"},
      {"nsbl, nblkf, ifstrt, mama, icstr2, icend2", [](JobState& j) { j.shell_table.nsbl1(2) = 0; },
       " job state: entry 97, the shells with derivatives of atom 2 is 0, not 3 to 36"},
      // Each alone is refused by its own rule; both at 0 left the atom without shells: SIGSEGV in
      // the LMP2 programs. The whole record zeroed, SIGFPE.
      {"nsbl, nblkf, ifstrt, mama, icstr2, icend2",
       [](JobState& j) { j.shell_table.nsbl(1) = j.shell_table.nsbl1(1) = 0; },
       " job state: entry 97, the shells of atom 1 is 0, but the atom has 15 functions"},
      {"nsbl, nblkf, ifstrt, mama, icstr2, icend2", [](JobState& j) { j.shell_table = ShellTable{}; },
       " job state: entry 97, the shells of atom 1 is 0, but the atom has 15 functions"},
      {"nsbl, nblkf, ifstrt, mama, icstr2, icend2", [](JobState& j) { j.shell_table.nblkf(1, 1) = 2; },
       " job state: entry 97, shell 1 of atom 1 has 2 functions"},
      // Found by the LMP2 sweep: an sp shell made an s shell kept its l and its place, and the
      // two-electron scatter wrote four components into one function's slot.
      {"nsbl, nblkf, ifstrt, mama, icstr2, icend2", [](JobState& j) { j.shell_table.nblkf(1, 3) = 1; },
       " job state: entry 97, shell 4 of atom 1 starts at function 10, not 7 after the shells before it"},
      {"nsbl, nblkf, ifstrt, mama, icstr2, icend2", [](JobState& j) { j.shell_table.ifstrt(2, 3) = 25; },
       " job state: entry 97, the first function of shell 3 of atom 2 is 25, not 16 to 18"},
      {"nsbl, nblkf, ifstrt, mama, icstr2, icend2", [](JobState& j) { j.shell_table.icend2(1, 2) = 20; },
       " job state: entry 97, shell 2 of atom 1 runs over primitives 7 to 23"},
      {"nsbl, nblkf, ifstrt, mama, icstr2, icend2", [](JobState& j) { j.shell_table.icstr2(2, 3) = 1; },
       " job state: entry 97, primitive 1 of atom 2 differs in l from its shell 3 of atom 2"},
      {"nsbl, nblkf, ifstrt, mama, icstr2, icend2",
       [](JobState& j) {
         // Atom 2 has three shells of its own, so a count of 4 adds exactly one derivative shell,
         // in position 4.
         j.shell_table.nsbl1(2) = 4;  // one derivative shell, a p shell of the parent 9
         // Gives the added shell a valid size, so that its parent is the word left to refuse.
         j.shell_table.nblkf(2, 4) = 3;
         j.shell_table.mama(2, 4) = 9;
       },
       " job state: entry 97, the parent of shell 4 of atom 2 is 9"},
      {"strip directory",
       [](JobState& j) {
         // The directory holds the place before the first slot: 0 means slot 1, just as 9999 in
         // the next row is reported as 10000.
         j.strips.indnxn(17) = 0;  // label 17 (on disk) in slot 1, whose record is the largest int
         // Raises the count to take in slot 1 but never lowers a larger one.
         j.strips.nxnlook = std::max(j.strips.nxnlook, 1);
         j.strips.inxn(1) = 2147483647;
       },
       " job state: entry 104, the record of strip label 17 is 2147483647"},
      {"strip directory", [](JobState& j) { j.strips.indnxn(3) = 9999; },
       " job state: entry 104, the slots of strip label 3 start at 10000"},
      {"strip directory", [](JobState& j) { j.strips.nstrip = 0; }, " job state: entry 104, nstrip is 0"},
      {"NxN directory", [](JobState& j) { j.nxn_directory.record_of(7) = 5001; },
       " job state: entry 105, NxN record 7 is on file record 5001"},
      {"correlated_count",
       [](JobState& j) {
         // The tables go in before the word is spoiled, here and in the LMP2 rows below. The other
         // order would write the sound value over the spoiled one.
         with_lmp2_tables(j);
         // One past the limit of 150.
         j.lmp2_pair_domains.correlated_count = 151;
       },
       " job state: entry 197, the correlated orbitals is 151, not 0 to 150"},
      {"occupied_offset",
       [](JobState& j) {
         with_lmp2_tables(j);
         // 4 + 2 correlated orbitals would reach orbital 6, but only 5 are occupied.
         j.lmp2_controls.occupied_offset = 4;
       },
       " job state: entry 193, the occupied offset is 4, not 0 to 3"},
      {"projected_virtual_count, pair_record_length, max_domain_size",
       [](JobState& j) {
         with_lmp2_tables(j);
         // One too few is refused just as one too many would be, since the range is the single
         // value 25.
         j.lmp2_sizes.projected_virtual_count = 24;
       },
       " job state: entry 190, the projected functions is 24, not 25 to 25"},
      {"projected_virtual_count, pair_record_length, max_domain_size",
       [](JobState& j) {
         with_lmp2_tables(j);
         // The lower end of the range is 1, so a length left at zero is refused once there are
         // correlated orbitals.
         j.lmp2_sizes.pair_record_length = 0;
       },
       " job state: entry 190, the pair record length is 0, not 1 to 2147483647"},
      {"projected_virtual_count, pair_record_length, max_domain_size",
       [](JobState& j) {
         with_lmp2_tables(j);
         j.lmp2_sizes.max_domain_size = 249;
       },
       " job state: entry 190, the largest pair domain is 249, not 0 to 248"},
      {"virt_count, virt_members, virt_atom",
       [](JobState& j) {
         with_lmp2_tables(j);
         // One past the limit of 248. The line has to name the size itself, not one of the members
         // it would take in.
         j.lmp2_virtual_sets.virt_count(1) = 249;
       },
       " job state: entry 191, the domain size of correlated orbital 1 is 249, not 0 to 248"},
      {"virt_count, virt_members, virt_atom",
       [](JobState& j) {
         with_lmp2_tables(j);
         // One past the last of the 25 functions.
         j.lmp2_virtual_sets.virt_members(2, 1) = 26;
       },
       " job state: entry 191, domain member 1 of correlated orbital 2 is 26, not 1 to 25"},
      {"virt_count, virt_members, virt_atom",
       [](JobState& j) {
         with_lmp2_tables(j);
         // Function 16 belongs to atom 2; 4 is one past the last atom.
         j.lmp2_virtual_sets.virt_atom(16) = 4;
       },
       " job state: entry 191, the atom of projected function 16 is 4, not 1 to 3"},
      {"corr_orbitals",
       [](JobState& j) {
         with_lmp2_tables(j);
         // Below the 5 occupied orbitals but above the 2 correlated ones, which set the limit
         // here.
         j.lmp2_pair_domains.corr_orbitals(2) = 3;
       },
       " job state: entry 197, the orbital of correlated position 2 is 3, not 1 to 2"},
      {"page_width, olke_memory_words", [](JobState& j) { j.integral_flags.page_width = 2097153; },
       " job state: entry 148, the page width is 2097153, more than 2097152 columns of 128 reals"},
      {"page_width, olke_memory_words",
       [](JobState& j) { j.integral_flags.olke_memory_words = std::numeric_limits<std::int32_t>::max(); },
       " job state: entry 148, the overlap batch memory is 2147483647 words, more than 268435456"},
      {"atom_distances", [](JobState& j) { j.atom_pair_table.atom_distances(1, 1) = 1e300; },
       " job state: entry M1, the distance of atom 1 to itself is 1e+300, not 0"},
      {"atom_distances", [](JobState& j) { j.atom_pair_table.atom_distances(1, 2) = 1e300; },
       " job state: entry M1, the distance of atoms 2 and 1 is "},
      {"atom_distances",
       [](JobState& j) { j.atom_pair_table.atom_distances(3, 2) = std::numeric_limits<double>::quiet_NaN(); },
       " job state: entry M1, the distance of atoms 3 and 2 is nan"},
      {"atom_kind, kind_count", [](JobState& j) { j.basis_primitives.atom_kind(2) = -1; },
       " job state: entry 21, the kind of atom 2 is -1, not 1 to 2"},
      {"atom_kind, kind_count", [](JobState& j) { j.basis_primitives.kind_count = 4; },
       " job state: entry 21, the number of atom kinds is 4, not 1 to 3"},
      {"atom_pair_r2", [](JobState& j) { j.atom_pair_table.atom_pair_r2(2, 3) = -1; },
       " job state: entry M2, the squared distance of atoms 2 and 3 is -1"},
      {"gradient_terms", [](JobState& j) { j.carried.gradient_terms = 3; },
       " job state: entry 28, the terms of the saved gradient is 3, not 0 to 2"},
      {"gradient_terms", [](JobState& j) { j.carried.gradient_terms = -1; },
       " job state: entry 28, the terms of the saved gradient is -1, not 0 to 2"},
      {"gradient_terms", [](JobState& j) { j.carried.gradient_terms = 1; },
       " job state: entry 28, the terms of the saved gradient is 1 (with the LMP2 terms), but the job has no "
       "correlated orbitals"},
      {"solvent_forces_added", [](JobState& j) { j.solvation_state.solvent_forces_added = 2; },
       " job state: entry 111, the solvent forces added is 2, not 0 to 1"},
      {"record_base",
       [](JobState& j) {
         with_lmp2_tables(j);
         j.lmp2_orbital_map.record_base(1) = -1;
       },
       " job state: entry 196, the pair records before correlated orbital 1 is -1"},
  };
  // Holds views and not copies, so the text of a rule's word must outlive the loop pass that
  // inserts it.
  std::set<std::string_view> covered;
  for (const auto& row : rows) {
    // Adds the expected line to every failure message of this pass, which otherwise would not tell
    // which row failed.
    SCOPED_TRACE(row.line);
    auto job = water_state();
    row.spoil(*job);
    const std::optional<std::string> line = first_broken_job_state_rule(*job);
    // Ends the test at the first row that is not refused, because the checks below read through
    // the optional.
    ASSERT_TRUE(line.has_value());
    // rfind with position 0 can match only at the start, so this tests for a prefix: text after
    // row.line is allowed, text before it is not.
    EXPECT_EQ(line->rfind(row.line, 0), 0U) << *line;
    EXPECT_EQ(line->find('\n'), std::string::npos);
    const auto rules = job_state_rules();
    const auto rule =
        std::find_if(rules.begin(), rules.end(), [&](const JobStateRule& r) { return r.word == row.rule; });
    // Must stop here when no rule has the row's word, since the next lines dereference the
    // iterator.
    ASSERT_NE(rule, rules.end()) << row.rule;
    // The line above may have come from an earlier rule in the table that the same spoiled word
    // also breaks. This makes sure that the named rule catches it without that help.
    EXPECT_TRUE(rule->broken(*job).has_value()) << row.rule;
    // Reached even when the expectation above fails, so the last loop reports rules without a row
    // and not rows that failed.
    covered.insert(rule->word);
  }
  // A rule added to the table gets its row here.
  for (const JobStateRule& rule : job_state_rules()) EXPECT_TRUE(covered.contains(rule.word)) << rule.word;
}

// A result that is not finite is never saved: the job state's reals before a save, every record of
// the direct work files.
TEST(JobStateRules, NumbersThatAreNotFiniteAreNeverSaved) {
  auto job = water_state();
  // The untouched state must pass first, or the refusals below would prove nothing about the
  // spoiled words.
  EXPECT_NO_FATAL_FAILURE(check_job_state_finite(*job));
  job->basis_shell_data.rcoef(15, 2) = std::numeric_limits<double>::quiet_NaN();  // beyond the used slots
  EXPECT_FATAL(check_job_state_finite(*job));
  // Puts a finite value back, so that the next refusal can come only from term1.
  job->basis_shell_data.rcoef(15, 2) = 0.0;
  job->scf_energies.term1 = -INFINITY;
  EXPECT_FATAL(check_job_state_finite(*job));

  // The bad number stands second, so a check that looks only at the first value would miss it.
  const std::vector<double> values{1.0, std::numeric_limits<double>::quiet_NaN()};
  EXPECT_FATAL(check_finite_result(values, 81, "wrvecd"));
  // Very large but still finite: the check is about finiteness, not size.
  EXPECT_NO_FATAL_FAILURE(check_finite_result(std::vector<double>{1.0, -2.5e300}, 81, "wrvecd"));
}

}  // namespace
}  // namespace torvex::standin
