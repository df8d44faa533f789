// The state that `torvex-job new` builds, and the inputs it refuses.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>

#include "records/process_exit.hpp"
#include "records/units.hpp"
#include "reference_case.hpp"
#include "standin/cartesian_tables.hpp"
#include "standin/cutoff_levels.hpp"
#include "standin/job_builder.hpp"
#include "standin/point_groups.hpp"
#include "state/fixed_table.hpp"
#include "two_electron/setup/cutoff_sets.hpp"

namespace torvex::standin {
namespace {

namespace fs = std::filesystem;
using testing::case_request;
using testing::read_case;

// Gives each test a folder of its own, removed with its contents afterwards, so that jobs written
// by one test can't be met by another.
class ScratchFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "torvex-standin-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so it needs the writable string, and
    // `folder_` can be set only after the call.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { fs::remove_all(folder_); }
  std::string write(const std::string& name, const std::string& text) {
    // The stream is a temporary that closes at the end of the statement, so the text is on file
    // before the path is returned.
    std::ofstream(folder_ / name) << text;
    return (folder_ / name).string();
  }
  fs::path folder_;
};

// Returns a fresh request at each call, which a test may change without affecting others.
JobRequest water() {
  return case_request(read_case("water"));
}

TEST(StandinTables, HarmonicMatricesAreOrthonormalInTheOneCentreOverlap) {
  for (int l = 0; l <= 8; ++l) {
    auto S = one_centre_overlap(l);
    HarmonicPair pair = harmonic_matrices(l);
    std::size_t n = cartesian_components(l).size();
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j) {
        double s = 0;  // aosh^T S aosh = aosh^T shao
        // The matrices are column-major with n rows, so this is the dot product of column i of one
        // with column j of the other.
        for (std::size_t k = 0; k < n; ++k) s += pair.aosh[k + i * n] * pair.shao[k + j * n];
        EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-12) << l << " " << i << " " << j;
      }
  }
  // The unit matrix for s and p; for d the sixth column is the normalised xx + yy + zz.
  EXPECT_EQ(harmonic_matrices(1).aosh, (std::vector<double>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
  auto d = harmonic_matrices(2).aosh;
  // Two different normalised squares such as xx and yy overlap by 1/3, so xx + yy + zz has square
  // norm 3 + 6/3 = 5. The coefficient is therefore 1/sqrt(5), about 0.447, which equals
  // sqrt(3)/sqrt(15).
  double r2 =
      1 / std::sqrt(15.0) * std::sqrt(3.0);  // (xx+yy+zz) has norm sqrt(15)/sqrt(3) over normalised xx
  // Column 5 of the 6 x 6 matrix starts at element 30. The absolute value leaves the sign of the
  // function free.
  for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(std::abs(d[i + 5 * 6]), r2, 1e-12);
  for (std::size_t i = 3; i < 6; ++i) EXPECT_NEAR(d[i + 5 * 6], 0.0, 1e-12);
}

TEST(StandinTables, ComponentOrderAndNormsFollowThePackage) {
  auto job = make_job_state();
  // The constant tables need no molecule, so a bare state is enough here.
  fill_constant_tables(*job);
  const auto& a = job->angular_tables;
  // f: xxx, yyy, zzz, xyy, xxy, xxz, xzz, yzz, yyz, xyz as exponent + 1.
  const int f[10][3] = {{4, 1, 1}, {1, 4, 1}, {1, 1, 4}, {2, 3, 1}, {3, 2, 1},
                        {3, 1, 2}, {2, 1, 3}, {1, 2, 3}, {1, 3, 2}, {2, 2, 2}};
  // The row index is one-based and runs through blocks of 153, one per angular code. Code 4 (f)
  // therefore starts after 153 * 3 rows, at 460.
  for (std::size_t c = 0; c < 10; ++c)
    for (std::size_t d = 0; d < 3; ++d) EXPECT_EQ(a.cart_exponents(c + 1 + 153 * 3, d + 1), f[c][d]);
  // The factors relate a mixed component to the pure power of the same degree: 3!! = 3 for xy
  // against xx, and 5!! = 15 for xyz against xxx, under the root.
  EXPECT_DOUBLE_EQ(a.cart_norm(4, 3), std::sqrt(3.0));    // xy
  EXPECT_DOUBLE_EQ(a.cart_norm(10, 4), std::sqrt(15.0));  // xyz
  // From g on by ascending power of x: code 17 starts with z^16 and ends with x^16.
  EXPECT_EQ(a.cart_exponents(1 + 153 * 16, 3), 17);
  EXPECT_EQ(a.cart_exponents(153 + 153 * 16, 1), 17);
  EXPECT_EQ(job->shell_size_tables.component_count(4), 10);
  // The ten functions before f are 1 of s, 3 of p and 6 of d.
  EXPECT_EQ(job->shell_size_tables.component_offset(4), 10);
  EXPECT_DOUBLE_EQ(job->math_constants.norm_l_table(4), 15.0);
}

TEST(StandinJob, WaterHoldsItsBasisBlocksAndTables) {
  BuiltJob built = build_job(water());
  const JobState& job = *built.state;
  // A wrong atom count ends the test here, since the checks below index the tables by atom.
  ASSERT_EQ(job.sizes.natoms, 3);
  // Oxygen brings 1 + 4 + 4 + 6 = 15 functions and each hydrogen 1 + 1 + 3 = 5, which makes 25
  // with six d components.
  EXPECT_EQ(job.sizes.nbf, 25);
  EXPECT_EQ(job.ham_shell_counts.electron_count, 10);
  // The input is in angstrom and the state in bohr.
  EXPECT_NEAR(job.atom_geometry.xyz(1, 1), -0.296912 / angstrom_per_bohr, 1e-15);
  EXPECT_EQ(job.atom_geometry.charge(1), 8.0);
  const auto& st = job.shell_table;
  // Oxygen in 6-31G**: s, sp, sp, d. The sp blocks have 2n slots and two entries of the block table.
  ASSERT_EQ(st.nsbl(1), 4);
  EXPECT_EQ((std::vector<int>{st.nblkf(1, 1), st.nblkf(1, 2), st.nblkf(1, 3), st.nblkf(1, 4)}),
            (std::vector<int>{1, 4, 4, 6}));
  // The first s block uses primitive slots 1 to 6, so the next starts at 7. Its three s primitives
  // end at 9, and its p part takes the following three slots from 10.
  EXPECT_EQ(st.icstr2(1, 2), 7);
  EXPECT_EQ(st.icend2(1, 2), 9);
  EXPECT_EQ(st.iskip2(1, 2), 3);
  EXPECT_EQ(st.ifstrt(1, 2), 2);
  // The code is the angular momentum plus one, so 2 means p.
  EXPECT_EQ(job.contraction_tables.l(10, 1), 2);                              // p part
  EXPECT_EQ(job.basis_shell_data.nfsh(7, 1), 1);                              // s part: ifstrt - 1
  EXPECT_EQ(job.basis_shell_data.nfsh(10, 1), 2);                             // p part: ifstrt
  EXPECT_EQ(job.shell_derivative_maps.jcont(7, 1), 3);                        // first slot: n
  // The value points back to the first slot of the same contraction: slot 8 holds -7. The first
  // slot holds the contraction length instead, so the sign tells the two apart.
  EXPECT_EQ(job.shell_derivative_maps.jcont(8, 1), -7);                       // others: -s
  EXPECT_GT(job.contraction_tables.z(1, 1), job.contraction_tables.z(2, 1));  // descending
  // The four shells s, sp, sp, d count as six blocks because each sp shell is split into an s and
  // a p entry.
  EXPECT_EQ(job.basis_block_table.ncblk(1), 6);
  EXPECT_EQ(job.basis_indices.nash(1), 15);
  EXPECT_EQ(job.basis_indices.naf(1), 15);
  // These are running offsets: atom 1 starts after 0 functions and atom 2 after 15. The entry past
  // the last of the three atoms holds the total, 25.
  EXPECT_EQ(job.basis_indices.nast(1), 0);
  EXPECT_EQ(job.basis_indices.nast(2), 15);
  EXPECT_EQ(job.basis_indices.nast(4), 25);
  EXPECT_EQ(st.nsbl1(1), 4);
  EXPECT_EQ(job.orbital_symmetry_tables.d_component_count, 6);
  EXPECT_EQ(job.orbital_symmetry_tables.ifbtru(25), 25);
  EXPECT_EQ(job.strips.indnxn(1), -1);
  EXPECT_EQ(job.strips.strip_columns(1), 25);
  EXPECT_EQ(job.keycut_settings(25), 1e-14);  // cucon: the exact integrals' contracted pairs
  EXPECT_EQ(job.symmetry_control.isymm, 0);
  EXPECT_EQ(job.basis_label_tables.nsymop, 1);
  EXPECT_EQ(job.atom_table.table(3, 4), 1);
  EXPECT_EQ(job.zmatrix_state.lowercase_symbols[8].trimmed(), "o");
  // One rotation record per ordered pair; a pair with itself is the unit rotation.
  ASSERT_EQ(built.pair_rotations.size(), 9u);
  EXPECT_EQ(built.pair_rotations[0][3], 1.0);
  EXPECT_EQ(built.pair_rotations[0][7], 1.0);
}

// Each grid quality puts its own level in force: the set CUTLERY takes at every step is that
// level's, with its corrections and the job's one grid; the job's own cut-off replaces the value in
// every set. In the ratio mode over Bragg-Slater radii the bonded pairs of water are near and its
// two hydrogens are not.
TEST(StandinJob, EachGridQualityPutsItsCutoffLevelInForce) {
  for (GridQuality quality : {GridQuality::coarse, GridQuality::medium, GridQuality::fine}) {
    const int level = accuracy_level(quality);
    // Levels count from 1 and the table from 0.
    const CutoffLevel& want = cutoff_levels()[to_size(level - 1)];
    SCOPED_TRACE(want.purpose);
    JobRequest request = water();
    request.grid = quality == GridQuality::coarse   ? "coarse"
                   : quality == GridQuality::medium ? "medium"
                                                    : "fine";
    // Option 2 is given a value of its own so that the checks below can tell it from what a
    // level's set supplies.
    request.settings.push_back(parse_option_setting("cut:2=1e-9"));
    BuiltJob built = build_job(request);
    JobState& job = *built.state;
    EXPECT_EQ(job.zmatrix_state.iacura, level);
    EXPECT_LE(want.bc_pair_1, want.bc_pair_2);
    // `CUTLERY` is called anew for several steps on the same job, which shows that neither the
    // step nor an earlier call moves the job to another set.
    for (int step : {0, 1, 4, 10}) {
      const CutoffChoice c = CUTLERY(job, step);
      EXPECT_EQ(c.set, level);
      EXPECT_EQ(c.grid_type, 1);
      EXPECT_EQ(c.levels.jcor, want.jcor);
      EXPECT_EQ(c.levels.kcor, want.kcor);
      EXPECT_EQ(job.keycut_settings[KeycutSetting::primitive_value_cutoff], want.primitive_cutoff);
      EXPECT_EQ(job.keycut_settings[KeycutSetting::contraction_cutoff], want.contraction_cutoff);
      // Read after `CUTLERY` has run, so this shows that the set it loaded did not replace the
      // job's own value.
      EXPECT_EQ(job.keycut_settings(2), 1e-9);
      EXPECT_TRUE(c.near_pairs.near(1, 2) && c.near_pairs.near(1, 3) && c.near_pairs.near(2, 2));
      EXPECT_FALSE(c.near_pairs.near(2, 3));
    }
    // The value stands in all three sets, so it holds whichever of them is put in force.
    for (int s = 1; s <= 3; ++s) EXPECT_EQ(job.cutoff_set_table.cutoff_sets(2, to_size(s)), 1e-9);
    EXPECT_EQ(job.cutoff_set_table.level_table(4, 5), 0);  // levels 4 to 6 have no set
  }
}

TEST(StandinJob, ACorePotentialLowersTheChargeAndFillsItsTerms) {
  BuiltJob built = build_job(case_request(read_case("bromomethane")));
  const JobState& job = *built.state;
  int br = 0;
  for (int i = 1; i <= job.sizes.natoms; ++i)
    if (job.atom_geometry.atomic_number(to_size(i)) == 35) br = i;
  // Zero means that no bromine was found. Stopping here keeps br - 1 below from going negative.
  ASSERT_GT(br, 0);
  // The nuclear charge 35 less the 28 core electrons leaves 7.
  EXPECT_EQ(job.atom_geometry.charge(to_size(br)), 7.0);
  EXPECT_EQ(job.ecp_switches.ecp_switch, 1);
  EXPECT_EQ(job.ecp_atom_data.ecp_count_1(to_size(br)), 3);   // local part f
  EXPECT_EQ(job.ecp_atom_data.ecp_count_2(to_size(br)), 28);  // core electrons
  // The term counts take 16 entries per atom and atoms count from 1. For atom 2 the base is 16,
  // and the four parts checked here are entries 17 to 20.
  std::size_t base = 16 * to_size(br - 1);
  EXPECT_EQ(job.ecp_atom_data.ecp_term_counts(base + 1), 4);  // local, then s, p, d
  EXPECT_EQ(job.ecp_atom_data.ecp_term_counts(base + 2), 4);
  EXPECT_EQ(job.ecp_atom_data.ecp_term_counts(base + 3), 5);
  EXPECT_EQ(job.ecp_atom_data.ecp_term_counts(base + 4), 5);
  EXPECT_EQ(job.carried.ecp_powers(1, to_size(br)), 1);
  EXPECT_DOUBLE_EQ(job.carried.ecp_exponents(1, to_size(br)), 213.6143969);
  EXPECT_DOUBLE_EQ(job.carried.ecp_coefficients(1, to_size(br)), -28.0);
  // This basis uses five d functions, where the water case above uses six.
  EXPECT_EQ(job.orbital_symmetry_tables.d_component_count, 5);
  // All 44 electrons of the molecule less the 28 in the core leave 16.
  EXPECT_EQ(job.ham_shell_counts.electron_count, 16);  // carbon 6, hydrogens 3, bromine 7
}

TEST_F(ScratchFolder, OptionsPointChargesAndChargeAreStored) {
  JobRequest request = water();
  // The blank line in the middle and the leading space on the last line must not count or fail, so
  // two charges are expected.
  request.point_charge_file = write("q", "1.0 0 0 0.5\n\n 0 0 -2 -0.25\n");
  request.charge = 2;
  request.multiplicity = 3;
  request.gvb_pairs = 1;
  request.solvation = "zwq";
  for (const char* s : {"int:5=1", "real:7=2.5", "print:99=2", "cut:2=1e-9"})
    request.settings.push_back(parse_option_setting(s));
  BuiltJob built = build_job(request);
  const JobState& job = *built.state;
  EXPECT_EQ(job.point_charges.count, 2);
  EXPECT_DOUBLE_EQ(job.point_charges.xyz(1), 1.0 / angstrom_per_bohr);
  // Coordinates are stored column by column with 20000 rows, so z of charge 2 is element 2 + 2 *
  // 20000.
  EXPECT_DOUBLE_EQ(job.point_charges.xyz(2 + 40000), -2.0 / angstrom_per_bohr);
  EXPECT_EQ(job.point_charges.charge(2), -0.25);
  // Water's 10 electrons less the charge of 2 leave 8. With multiplicity 3 two are unpaired and
  // six paired, so one GVB pair fits.
  EXPECT_EQ(job.ham_shell_counts.electron_count, 8);
  EXPECT_EQ(job.gvb_counts.molecular_charge, 2);
  EXPECT_EQ(job.gvb_counts.reported_2, 3);  // the multiplicity
  EXPECT_EQ(job.gvb_counts.npairs, 1);
  EXPECT_EQ(job.ecp_switches.solvation_keep_flag, 1);
  EXPECT_EQ(job.job_flags.solvation_method, 2);  // the ZWQ reader
  EXPECT_EQ(job.int_options(5), 1);
  EXPECT_EQ(job.real_options(7), 2.5);
  EXPECT_EQ(job.print_levels(99), 2);
  EXPECT_EQ(job.keycut_settings(2), 1e-9);
}

TEST_F(ScratchFolder, AWrittenJobReadsBackAndIsNeverOverwritten) {
  std::string dir = (folder_ / "job").string();
  create_job(dir, water());
  ASSERT_TRUE(fs::exists(folder_ / "job" / "fort.50"));
  // Nine records, one for each ordered pair of water's three atoms.
  EXPECT_EQ(fs::file_size(folder_ / "job" / "fort.61"), 9u * 2984u);
  // The grid block file: one framed record of 4344 bytes a block, as many as the catalogue says.
  const BuiltJob built = build_job(water());
  ASSERT_GT(built.state->grid_catalog.grid_block_count(1), 0);
  EXPECT_EQ(built.state->grid_catalog.grid_block_count(1), static_cast<std::int32_t>(built.grid.size()));
  EXPECT_EQ(built.state->grid_types.grid_number(1), 1);
  // The 8 bytes added per record are its frame, a four-byte length before and after the data.
  EXPECT_EQ(fs::file_size(folder_ / "job" / "fort.41"), built.grid.size() * (4344u + 8u));
  auto before = fs::file_size(folder_ / "job" / "fort.50");
  // The second request asks for another basis, so that a rewritten state would show in the file
  // size compared below.
  JobRequest other = water();
  other.basis = "sto-3g";
  EXPECT_THROW(create_job(dir, other), InputError);
  EXPECT_EQ(fs::file_size(folder_ / "job" / "fort.50"), before);
}

// A save that fails (here on a full disk: writes beyond the file size limit fail once SIGXFSZ is
// ignored) leaves no state file, so that the folder does not seem to hold a job.
TEST_F(ScratchFolder, AFailedSaveLeavesNoJob) {
  const std::string dir = (folder_ / "job").string();
  // The job is built before the limit is lowered, so the write alone can run into it.
  const BuiltJob job = build_job(water());
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // The copy keeps the hard limit and lowers the soft one, which a process may raise again without
  // privileges.
  struct rlimit small = saved;
  small.rlim_cur = 100000;
  // By default SIGXFSZ ends the process. Once it is ignored, the write returns an error that the
  // program can handle.
  const auto handler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The status stays 0 if `write_job` returns normally, so a save that does not fail is caught by
  // the check below.
  int status = 0;
  try {
    write_job(dir, job);
  } catch (const ProcessExit& e) {
    status = e.status;
  }
  ::setrlimit(RLIMIT_FSIZE, &saved);
  // The limit and the handler go back before the checks, so that they apply to `write_job` alone
  // and not to later output or tests.
  std::signal(SIGXFSZ, handler);
  close_all_units();
  EXPECT_EQ(status, 1);
  // Both names are checked: the final state file, and the one with the suffix .new.
  EXPECT_FALSE(fs::exists(folder_ / "job" / "fort.50"));
  EXPECT_FALSE(fs::exists(folder_ / "job" / "fort.50.new"));
}

// Every row of a group's table is a character or a diagonal element D_ii of a real orthogonal
// representation, so the rows are orthogonal over the group with sum_g D_ii(g)^2 = |G| / d; a
// complex pair's cosine and sine rows each give |G| / 2.
TEST(StandinSymmetry, GroupTablesAreOrthogonalRepresentations) {
  for (const char* name : {"C2v", "C3", "C3v", "D2h", "Td"}) {
    auto group = point_group(name);
    ASSERT_TRUE(group) << name;
    const auto& types = group->types;
    // Repeats the dimension d of an irreducible representation d times, once for each of its rows.
    // For C3v the dimensions 1, 1, 2 become 1, 1, 2, 2, which matches its four rows.
    std::vector<int> dimension;
    for (int d : group->irrep_dimensions)
      for (int k = 0; k < d; ++k) dimension.push_back(d);
    ASSERT_EQ(types.size(), dimension.size()) << name;
    double order = static_cast<double>(group->operations.size());
    for (std::size_t i = 0; i < types.size(); ++i)
      for (std::size_t j = 0; j < types.size(); ++j) {
        double s = 0;
        for (std::size_t g = 0; g < types[i].row.size(); ++g) s += types[i].row[g] * types[j].row[g];
        // The expected square sum is the group order over the row's dimension. In C3v, of order 6,
        // the one-dimensional rows give 6 and the two rows of E give 3.
        EXPECT_NEAR(s, i == j ? order / dimension[i] : 0.0, 1e-12) << name << " " << i << " " << j;
      }
    // Closed under products: every R(a) R(b) is an operation of the group.
    for (const auto& a : group->operations)
      for (const auto& b : group->operations) {
        std::array<double, 9> c{};
        for (int r = 0; r < 3; ++r)
          for (int k = 0; k < 3; ++k)
            for (int m = 0; m < 3; ++m)
              c[to_size(3 * r + m)] += a.R[to_size(3 * r + k)] * b.R[to_size(3 * k + m)];
        bool found = false;
        for (const auto& op : group->operations) {
          double d = 0;
          for (std::size_t x = 0; x < 9; ++x) d += std::abs(op.R[x] - c[x]);
          // The distance is the sum of the nine absolute differences, so a match has to agree in
          // all elements to within rounding.
          found = found || d < 1e-12;
        }
        EXPECT_TRUE(found) << name << " " << a.name << " " << b.name;
      }
  }
}

struct SymmetricMolecule {
  const char* group;
  const char* xyz;
  // The expected counts: symmetry operations, rows of the representation table, and sets of
  // equivalent atoms. Ammonia in C3v has 6, then 1 + 1 + 2 = 4, and 2, the nitrogen and the three
  // hydrogens.
  int operations, types, unique_atoms;
};

// The coordinates are already placed to suit the group's axes and planes. In the C3 case the upper
// triangle is turned by 20 degrees against the lower one, so no vertical mirror plane is left. Its
// two triangles are separate sets of equivalent atoms.
const SymmetricMolecule symmetric_molecules[] = {
    {"C2v", "3\nwater in the xz plane\nO 0 0 0.12\nH 0.76 0 -0.48\nH -0.76 0 -0.48\n", 4, 4, 2},
    {"C3",
     "6\nturned triangles\nH 1 0 0\nH -0.5 0.8660254037844386 0\nH -0.5 -0.8660254037844386 0\n"
     "H 0.9396926207859084 0.3420201433256687 1\nH -0.7660444431189780 0.6427876096865394 1\n"
     "H -0.1736481776669303 -0.9848077530122080 1\n",
     3, 2, 2},
    {"C3v",
     "4\nammonia\nN 0 0 0.1\nH 0.94 0 -0.27\nH -0.47 0.8140638795573723 -0.27\n"
     "H -0.47 -0.8140638795573723 -0.27\n",
     6, 4, 2},
    {"D2h",
     "6\nethylene\nC 0.67 0 0\nC -0.67 0 0\nH 1.23 0.92 0\nH 1.23 -0.92 0\nH -1.23 0.92 0\n"
     "H -1.23 -0.92 0\n",
     8, 8, 2},
};

class SymmetricJobs : public ScratchFolder, public ::testing::WithParamInterface<SymmetricMolecule> {};

TEST_P(SymmetricJobs, HoldTheGroupsTablesAtLevelEight) {
  const SymmetricMolecule& m = GetParam();
  JobRequest request;
  request.xyz_file = write("xyz", m.xyz);
  request.basis = "sto-3g";
  request.symmetry = m.group;
  BuiltJob built = build_job(request);
  const JobState& job = *built.state;
  // Water built without a group has 0 here, so 8 shows that the requested symmetry is in force.
  EXPECT_EQ(job.symmetry_control.isymm, 8);
  EXPECT_EQ(job.basis_label_tables.nsymop, m.operations);
  EXPECT_EQ(job.point_group_tables.nsytyp, m.types);
  EXPECT_EQ(job.point_group_tables.point_group_name.trimmed(), m.group);
  int unique = 0;
  for (int a = 1; a <= job.sizes.natoms; ++a)
    if (job.point_group_tables.atom_symmetry_array(to_size(a)) > 0) ++unique;
  EXPECT_EQ(unique, m.unique_atoms);
  // Every operation maps the atoms one to one.
  for (int op = 1; op <= m.operations; ++op) {
    // One slot more than the atoms, because atoms count from 1 and slot 0 stays unused.
    std::vector<int> seen(to_size(job.sizes.natoms + 1), 0);
    for (int a = 1; a <= job.sizes.natoms; ++a)
      ++seen[to_size(job.symmetry_tables.iopmap(to_size(a), to_size(op)))];
    // If two atoms were sent to the same place, one slot would hold 2 and another 0. A count of
    // one in all slots means that the operation permutes the atoms.
    for (int a = 1; a <= job.sizes.natoms; ++a) EXPECT_EQ(seen[to_size(a)], 1) << m.group << " op " << op;
  }
  EXPECT_DOUBLE_EQ(job.zmatrix_state.symmetry_reference_point(3), 1.1);
  EXPECT_FALSE(built.symmetry_file.empty());
}

// The group names become test names, so a second molecule in the same group would need another way
// of naming.
INSTANTIATE_TEST_SUITE_P(Groups, SymmetricJobs, ::testing::ValuesIn(symmetric_molecules),
                         [](const auto& p) { return std::string(p.param.group); });

TEST_F(ScratchFolder, MethaneInTdWritesItsDescriptionBesideTheState) {
  JobRequest request = case_request(read_case("methane"));
  request.symmetry = "Td";
  std::string dir = (folder_ / "job").string();
  create_job(dir, request);
  EXPECT_TRUE(fs::exists(folder_ / "job" / "symtry.lis"));
  BuiltJob built = build_job(request);
  const JobState& job = *built.state;
  EXPECT_EQ(job.basis_label_tables.nsymop, 24);
  // The dimensions of Td's representations, 1, 1, 2, 3 and 3, add up to 10 rows.
  EXPECT_EQ(job.point_group_tables.nsytyp, 10);
  EXPECT_EQ(job.point_group_tables.atom_symmetry_array(1), 1);  // carbon alone in its orbit
  int orbit = 0;
  // The four hydrogens are equivalent, so exactly one of them may carry a positive entry.
  for (int a = 2; a <= 5; ++a) orbit += job.point_group_tables.atom_symmetry_array(to_size(a)) > 0 ? 1 : 0;
  EXPECT_EQ(orbit, 1);
}

// Each bad input gets one line naming the file and line where there is one.
struct BadInput {
  // The rows below fill the members by position, so a new member belongs at the end with a
  // default, or the rows have to be changed with it.
  const char* name;
  const char* xyz;       // text of the XYZ file; null: the water case
  const char* basis;     // null: the case's basis
  const char* charges;   // text of a point-charge file, or null
  const char* setting;   // a --set option, or null
  const char* symmetry;  // or null
  const char* message;   // part of the message
  const char* grid = nullptr;
  // Zero means that no multiplicity was given. The value is copied into the request for all rows,
  // and most of them expect a different complaint, so 0 itself has to be accepted.
  int multiplicity = 0;
  int pairs = 0;
};

const BadInput bad_inputs[] = {
    {"unknown element", "2\nt\nO 0 0 0\nQq 1 1 1\n", nullptr, nullptr, nullptr, nullptr,
     "xyz:4: unknown element \"Qq\""},
    {"malformed line", "2\nt\nO 0 0 0\nH 1 1\n", nullptr, nullptr, nullptr, nullptr,
     "xyz:4: expected \"symbol x y z\""},
    {"not a number", "1\nt\nO 0 0 zero\n", nullptr, nullptr, nullptr, nullptr, "xyz:3:"},
    {"no atom count", "t\nO 0 0 0\n", nullptr, nullptr, nullptr, nullptr,
     "xyz:1: expected the number of atoms"},
    {"too few atoms", "3\nt\nO 0 0 0\nH 1 0 0\n", nullptr, nullptr, nullptr, nullptr,
     "xyz:5: file ends after 2 of 3"},
    {"too many lines", "1\nt\nO 0 0 0\nH 1 0 0\n", nullptr, nullptr, nullptr, nullptr, "xyz:4: more lines"},
    {"coincident atoms", "2\nt\nO 0 0 0\nH 0 0 0.0000001\n", nullptr, nullptr, nullptr, nullptr,
     "xyz:4: atom 2 lies on atom 1"},
    {"too many atoms", "201\nt\n", nullptr, nullptr, nullptr, nullptr, "at most 200"},
    {"unknown basis", nullptr, "no-such-set", nullptr, nullptr, nullptr,
     "basis.lib holds no such set; it holds STO-3G, 6-31++G**, CC-PVDZ, CC-PVTZ, D95V, LANL2DZ"},
    {"odd electrons of a closed shell", "2\nt\nO 0 0 0\nH 0.97 0 0\n", nullptr, nullptr, nullptr, nullptr,
     "9 electrons; a closed shell needs an even count (give --multiplicity 2"},
    {"element not in basis", "1\nt\nU 0 0 0\n", "6-31g**", nullptr, nullptr, nullptr, "basis 6-31g**:"},
    {"malformed charge", nullptr, nullptr, "0 0 0 1\n1 2 x 3\n", nullptr, nullptr,
     "q:2: expected \"x y z q\""},
    {"unknown option kind", nullptr, nullptr, nullptr, "flag:3=1", nullptr, "KIND must be"},
    {"option out of range", nullptr, nullptr, nullptr, "cut:101=1", nullptr, "from 1 to 100"},
    {"option not an integer", nullptr, nullptr, nullptr, "int:4=1.5", nullptr, "VALUE must be an integer"},
    {"unknown group", nullptr, nullptr, nullptr, nullptr, "D6h", "--symmetry D6h: unknown group"},
    {"geometry without the symmetry", nullptr, nullptr, nullptr, nullptr, "C2v",
     "does not have symmetry C2v"},
    {"charges without the symmetry",
     "5\nt\nC 0 0 0\nH 0.629 0.629 0.629\nH 0.629 -0.629 -0.629\nH -0.629 0.629 -0.629\n"
     "H -0.629 -0.629 0.629\n",
     "6-31g*", "1 0 0 0.5\n", nullptr, "Td", "point charges do not have symmetry Td"},
    {"unknown grid", nullptr, nullptr, nullptr, nullptr, nullptr, "--grid huge: coarse, medium or fine",
     "huge"},
    {"multiplicity of the wrong parity", nullptr, nullptr, nullptr, nullptr, nullptr,
     "--multiplicity 2: impossible with 10 electrons", nullptr, 2},
    {"more open shells than electrons", nullptr, nullptr, nullptr, nullptr, nullptr,
     "--multiplicity 13: impossible with 10 electrons", nullptr, 13},
    {"negative multiplicity", nullptr, nullptr, nullptr, nullptr, nullptr, "--multiplicity -1", nullptr, -1},
    {"more pairs than paired electrons", nullptr, nullptr, nullptr, nullptr, nullptr,
     "--gvb-pairs 5: more pairs than the 8 paired electrons allow", nullptr, 3, 5},
    {"negative pairs", nullptr, nullptr, nullptr, nullptr, nullptr, "--gvb-pairs -1", nullptr, 0, -1},
};

class BadInputs : public ScratchFolder, public ::testing::WithParamInterface<BadInput> {};

TEST_P(BadInputs, AreRefusedWithOneClearLine) {
  const BadInput& b = GetParam();
  // Starts from a valid request and changes what the row names, so that the row's own fault is the
  // one reported.
  JobRequest request = water();
  // The file names xyz and q are part of the expected messages, such as "xyz:4:" and "q:2:".
  if (b.xyz) request.xyz_file = write("xyz", b.xyz);
  if (b.basis) request.basis = b.basis;
  if (b.charges) request.point_charge_file = write("q", b.charges);
  if (b.symmetry) request.symmetry = b.symmetry;
  if (b.grid) request.grid = b.grid;
  request.multiplicity = b.multiplicity;
  request.gvb_pairs = b.pairs;
  std::string dir = (folder_ / "job").string();
  try {
    // Parsing stands inside the try block because a malformed setting is refused here, before
    // `create_job` is reached.
    if (b.setting) request.settings.push_back(parse_option_setting(b.setting));
    create_job(dir, request);
    // Reached when nothing was thrown. FAIL also leaves the test function, so the folder check
    // below is then skipped.
    FAIL() << "accepted";
  } catch (const InputError& e) {
    std::string message = e.what();
    EXPECT_NE(message.find(b.message), std::string::npos) << message;
    // The message has to stay on one line even where it lists alternatives, as the one for an
    // unknown basis does.
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
  }
  // The refusal has to come before anything is created, so that not even an empty job folder is
  // left.
  EXPECT_FALSE(fs::exists(folder_ / "job"));
}

// Test names may not hold spaces or punctuation, so "unknown element" becomes "unknown_element".
// Two rows must not become equal this way.
INSTANTIATE_TEST_SUITE_P(Table, BadInputs, ::testing::ValuesIn(bad_inputs), [](const auto& p) {
  std::string name = p.param.name;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
});

}  // namespace
}  // namespace torvex::standin
