// The readers of the solvers' surface-charge files, and the energy that solv keeps.

#include "programs/solvation/surface_charges.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>

#include "molecule/geometry.hpp"
#include "programs/solvation/solv.hpp"
#include "support/output_capture.hpp"

namespace torvex {
namespace {

// Writes delphcrg, zwq.spc and zwq.log by hand and checks what DELPS and ZWQPS put into the job:
// coordinates in bohr, charges, the two energies in hartree and the printed sum. A call replaces
// the charges of the call before, so tests can read several files in a row on the same job. The
// fatal cases cover too many charges and missing or broken files. The last test needs no file: it
// calls NUCREP and then drop_charge_repulsion on a small system whose repulsion is worked out by
// hand.
constexpr double bohr = 0.529177210903;  // angstrom

class SurfaceChargeFiles : public testing::OutputTest {
 protected:
  void SetUp() override {
    OutputTest::SetUp();
    job_->solvation_state.angstrom_per_bohr = bohr;
    job_->solvation_state.boltzmann_constant = 3.166811563e-6;
    job_->solvation_state.delphcrg_charge_scale = 1.0;
  }
  // The index k counts from 1. Coordinates lie in three blocks, so y and z of charge k are
  // max_point_charges and twice that further on.
  double x(int k) const { return job_->point_charges.xyz(static_cast<std::size_t>(k)); }
  double y(int k) const { return job_->point_charges.xyz(static_cast<std::size_t>(k + max_point_charges)); }
  double z(int k) const {
    return job_->point_charges.xyz(static_cast<std::size_t>(k + 2 * max_point_charges));
  }
  double q(int k) const { return job_->point_charges.charge(static_cast<std::size_t>(k)); }
};

// A fixed-column record: names in columns 1-30, x, y, z (F8.3) from 31, q (F13.5) from 55.
std::string fixed_record(const std::string& x, const std::string& y, const std::string& z,
                         const std::string& q) {
  // Pads on the left to the column width. The text must not be longer than `w`, because the
  // unsigned difference would wrap round to a huge count.
  auto right = [](const std::string& s, std::size_t w) { return std::string(w - s.size(), ' ') + s; };
  return std::string("ATOM      O  HOH     1        ") + right(x, 8) + right(y, 8) + right(z, 8) +
         right(q, 13) + "\n";
}

TEST_F(SurfaceChargeFiles, FixedColumnDelphcrgReadsTheFieldsAsEditedNumbers) {
  job_->ecp_switches.delphcrg_format = 4;
  job_->point_charges.count = 7;  // replaced, not added to
  // Blanks count as nothing, and a field without a point has 3 or 5 implied decimals: "1 5" is
  // 0.015.
  write_file("delphcrg", "header one\nheader two\n" + fixed_record("1.250", "-0.500", "1 5", "0.25000") +
                             fixed_record("2000", "0.0", "-1.0", "-12500"));
  // In the second record "2000" has three implied decimals and reads as 2.000, and "-12500" has
  // five and reads as -0.12500.
  DELPS(*job_);
  ASSERT_EQ(job_->point_charges.count, 2);
  EXPECT_DOUBLE_EQ(x(1), 1.25 / bohr);
  EXPECT_DOUBLE_EQ(y(1), -0.5 / bohr);
  EXPECT_DOUBLE_EQ(z(1), 0.015 / bohr);
  EXPECT_DOUBLE_EQ(q(1), 0.25);  // this layout's charges are used as read
  EXPECT_DOUBLE_EQ(x(2), 2.0 / bohr);
  EXPECT_DOUBLE_EQ(q(2), -0.125);
  EXPECT_EQ(printed(),
            "   number of surface charges from DelPhi       2\n"
            "   sum of surface charges      0.12500\n");
}

TEST_F(SurfaceChargeFiles, FreeFormatDelphcrgScalesTheChargesAndReadsAcrossLines) {
  job_->ecp_switches.delphcrg_format = 3;
  job_->solvation_state.delphcrg_charge_scale = 2.0;
  // The second record runs over three lines, so the reader has to go by items. Charges are divided
  // by 561 times the scale of 2: 1122 / 1122 = 1.0 and -561 / 1122 = -0.5.
  write_file("delphcrg", "1 0.1 0.2 0.3 1122.0\n2 -1.5\n 2.5 3.5\n -561.0\n");
  DELPS(*job_);
  ASSERT_EQ(job_->point_charges.count, 2);
  EXPECT_DOUBLE_EQ(x(2), -1.5 / bohr);
  EXPECT_DOUBLE_EQ(z(2), 3.5 / bohr);
  EXPECT_DOUBLE_EQ(q(1), 1.0);
  EXPECT_DOUBLE_EQ(q(2), -0.5);
  // The sum is taken before the scaling: 1122 - 561 = 561.
  EXPECT_NE(printed().find("   sum of surface charges    561.00000\n"), std::string::npos);  // as read
}

TEST_F(SurfaceChargeFiles, TwentyThousandChargesFitAndOneMoreIsFatal) {
  // Format 0 takes the free layout as well, with no header lines.
  job_->ecp_switches.delphcrg_format = 0;
  std::ostringstream text;
  for (int k = 1; k <= max_point_charges; ++k) text << k << " 1.0 2.0 3.0 0.0\n";
  write_file("delphcrg", text.str());
  DELPS(*job_);
  EXPECT_EQ(job_->point_charges.count, max_point_charges);

  // The stream still holds the 20000 records that fitted, so the new file differs from the good
  // one by a single record.
  text << "20001 1.0 2.0 3.0 0.0\n";
  write_file("delphcrg", text.str());
  const std::string shown = fatal_output([&] { DELPS(*job_); });
  EXPECT_NE(shown.find(" too many point charges: maximum is        20000"), std::string::npos) << shown;

  std::ostringstream zwq;
  zwq << "h1\nh2\nh3\n";
  // Counts from 0 up to and including the maximum, which makes 20001 records after the three
  // headers.
  for (int k = 0; k <= max_point_charges; ++k) zwq << "1.0 2.0 3.0 0.0\n";
  write_file("zwq.spc", zwq.str());
  const std::string zwq_shown = fatal_output([&] { ZWQPS(*job_); });
  EXPECT_NE(zwq_shown.find(" too many surface charges: maximum is        20000"), std::string::npos);
}

TEST_F(SurfaceChargeFiles, ZwqChargesEndAtTheFirstBadRecordAndTheLogGivesTheEnergies) {
  const double kt = 298.0 * job_->solvation_state.boltzmann_constant;
  // The text line ends the charges without an error, and the valid record "9 9 9 9" behind it is
  // not picked up, so the count is 2.
  write_file("zwq.spc",
             "title\n\ncolumns\n0.5 1.0 -1.0 0.125\n1.0 1.0 1.0 -0.25\nend of the charges\n9 9 9 9\n");
  // Energies are found by position: the number after the mark on the third line, and on the sixth
  // for the cavity.
  write_file("zwq.log", "line one\nline two\nR  -12.50000 reaction field\nfour\nfive\nC    3.25000\n");
  job_->solvation_state.cavity_flag = 0;
  ZWQPS(*job_);
  ASSERT_EQ(job_->point_charges.count, 2);
  EXPECT_DOUBLE_EQ(x(1), 0.5 / bohr);
  EXPECT_DOUBLE_EQ(q(2), -0.25);
  EXPECT_DOUBLE_EQ(job_->solvation_state.poisson_energy, -12.5 * kt);
  EXPECT_EQ(job_->solvation_state.cavity_energy, 0.0);  // whatever the log holds after line 3
  EXPECT_EQ(printed(),
            "   number of surface charges from ZWQ       2\n"
            "   sum of surface charges     -0.12500\n"
            "   \n");

  // The same files are read again with the flag set, and now the sixth line counts: 3.25 kT.
  job_->solvation_state.cavity_flag = 1;
  ZWQPS(*job_);
  EXPECT_DOUBLE_EQ(job_->solvation_state.cavity_energy, 3.25 * kt);

  // A file with its three headers and no records means zero charges, not a failure; an empty file
  // is fatal, as the next test shows.
  write_file("zwq.spc", "only\nthe\nheaders\n");
  ZWQPS(*job_);
  EXPECT_EQ(job_->point_charges.count, 0);
  EXPECT_NE(printed().find("from ZWQ       0\n   sum of surface charges      0.00000\n"), std::string::npos);
}

TEST_F(SurfaceChargeFiles, MissingOrBrokenSolverFilesAreFatal) {
  struct Case {
    const char* name;
    int method;                           // 1 DelPhi, 2 ZWQ
    // An empty optional leaves the file out, while an empty string creates a file with nothing in
    // it; the two give different messages.
    std::optional<std::string> spc, log;  // absent: no such file
    std::string expected;
  };
  const std::string good_spc = "a\nb\nc\n0 0 1 0.5\n";
  // zwq.spc is read before zwq.log: with both absent the message names zwq.spc, so the log cases
  // need a good zwq.spc.
  const Case cases[] = {
      {"no delphcrg", 1, {}, {}, " Error opening file delphcrg in subr delps"},
      {"no zwq.spc", 2, {}, {}, " Error opening file zwq.spc in subr zwqps"},
      {"empty zwq.spc", 2, "", {}, " Error while reading zwq.spc file\n  probable failure of zwq program"},
      {"no zwq.log", 2, good_spc, {}, " Error opening file zwq.log in subr zwqps"},
      {"short zwq.log", 2, good_spc, "one\ntwo\n", " Error while reading zwq.log file"},
      {"bad energy", 2, good_spc, "one\ntwo\nRabc\n", " Error while reading zwq.log file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the previous case wrote, as its files would otherwise hide a missing one.
    // Removing a file that does not exist is no error here.
    std::filesystem::remove("delphcrg");
    std::filesystem::remove("zwq.spc");
    std::filesystem::remove("zwq.log");
    if (c.spc) write_file("zwq.spc", *c.spc);
    if (c.log) write_file("zwq.log", *c.log);
    const std::string shown = fatal_output([&] { c.method == 1 ? DELPS(*job_) : ZWQPS(*job_); });
    EXPECT_NE(shown.find(" ERROR: fatal error -- debug information follows"), std::string::npos);
    EXPECT_NE(shown.find(c.expected), std::string::npos) << shown;
    EXPECT_FALSE(std::filesystem::exists("delphcrg"));  // a missing file is not created
  }
}

// NUCREP folds the charge energies into the repulsion only below print level 117 = 2; solv keeps
// the repulsion without the charge-charge term at every print level.
TEST_F(SurfaceChargeFiles, TheKeptRepulsionLeavesOutTheChargeChargeTermAtEveryPrintLevel) {
  JobState& job = *job_;
  job.sizes.natoms = 2;
  const Point a{0.1, 0.2, 0.3}, b{1.1, -0.5, 0.9};
  const Point c[] = {{3.0, 1.0, -2.0}, {-2.0, 0.5, 1.5}};
  for (int d = 0; d < 3; ++d) {
    // Atom coordinates are stored in blocks of 200 per direction, unlike the blocks of
    // max_point_charges used for the charges below.
    job.atom_geometry.xyz(static_cast<std::size_t>(1 + 200 * d)) = a[d];
    job.atom_geometry.xyz(static_cast<std::size_t>(2 + 200 * d)) = b[d];
    for (int k = 0; k < 2; ++k)
      job.point_charges.xyz(static_cast<std::size_t>(k + 1 + max_point_charges * d)) = c[k][d];
  }
  job.atom_geometry.charge(1) = 8;
  job.atom_geometry.charge(2) = 1;
  job.point_charges.count = 2;
  job.point_charges.charge(1) = -0.5;
  job.point_charges.charge(2) = 0.25;
  const double r = std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
  // The distance is filled in by hand in both orders, so the table is symmetric.
  job.atom_pair_table.atom_distances(1, 2) = job.atom_pair_table.atom_distances(2, 1) = r;
  auto dist = [](const Point& p, const Point& s) {
    return std::hypot(p[0] - s[0], p[1] - s[1], p[2] - s[2]);
  };
  // The nuclear term alone: r is about 1.3601, so 8 * 1 / r is about 5.8817.
  const double nn = 8.0 / r;
  double nq = 0;
  for (int k = 0; k < 2; ++k)
    nq += job.point_charges.charge(static_cast<std::size_t>(k + 1)) *
          (8.0 / dist(a, c[k]) + 1.0 / dist(b, c[k]));

  // At level 0 the kept repulsion includes the nucleus-charge energy, at level 2 it does not. The
  // charge-charge energy, -0.5 * 0.25 over a distance of 6.124 or about -0.0204, is far above the
  // tolerance, so it would show if it were left in.
  for (int level : {0, 2}) {
    SCOPED_TRACE(level);
    job.print_levels[PrintLevel::nuclear_repulsion] = level;
    NUCREP(job);
    // Has to follow NUCREP, since it works on the energies that NUCREP has just stored in the job.
    drop_charge_repulsion(job);
    EXPECT_NEAR(job.scf_energies.term2, level < 2 ? nn + nq : nn, 1e-13);
    EXPECT_EQ(job.scf_energies.term4, 0.0);
  }
}

}  // namespace
}  // namespace torvex
