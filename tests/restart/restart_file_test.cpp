// The restart input file of a job, and the generated blocks in it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "records/record_packing.hpp"
#include "records/units.hpp"
#include "restart/generated_blocks.hpp"
#include "restart/hessian_block.hpp"
#include "restart/restart_writer.hpp"
#include "restart/section_copy.hpp"
#include "restart/zmatrix_block.hpp"
#include "restart/zvariable_block.hpp"
#include "runtime/work_array.hpp"
#include "standin/job_builder.hpp"
#include "storage/strip_store.hpp"
#include "storage/work_files.hpp"
#include "support/files.hpp"
#include "support/output_capture.hpp"

namespace torvex {
namespace {

std::string source_dir() {
  const char* root = std::getenv("TORVEX_SOURCE_DIR");
  return root != nullptr ? root : ".";
}

/// The Hessian file of the second-derivative program: m, then the m x m matrix.
void write_hessian_file(const std::vector<double>& h, int m) {
  RecordWriter head;
  head.put(static_cast<std::int32_t>(m));
  unit(89).write_record(head.bytes());
  if (m < 1) return;
  RecordWriter body;
  body.put(std::span<const double>(h));
  unit(89).write_record(body.bytes());
  close_unit(89);
}

class RestartFileTest : public testing::OutputTest {
 protected:
  /// Water of the reference cases (6-31g**, off the axes), with the Z-matrix, keywords and results a
  /// job would have left.
  void build_water() {
    standin::JobRequest request;
    request.xyz_file = source_dir() + "/tests/data/cases/water.xyz";
    request.basis = "6-31g**";
    job_ = std::move(standin::build_job(request).state);
    JobState& job = *job_;
    const int nbf = job.sizes.nbf;
    INITIO(WorkFileSizes{.nbf = nbf, .norb = nbf, .mtrip = job.strips.mtrip});

    ZmatrixState& z = job.zmatrix_state;
    z.iztyp.values.fill(0);
    z.zmat_refs(2, 1) = 1;
    z.zmat_refs(3, 1) = 1;
    z.zmat_refs(3, 2) = 2;
    z.zmat_orient(1) = 3;
    z.zmat_orient(2) = 1;
    z.zmat_orient(3) = 2;
    z.geom_units = 1;
    z.nzvar = 1;
    z.zvar_names[0].assign("ahoh");
    z.zmat_varref(3, 2) = 1;
    z.line_mark_hash(2, 1) = 1;

    InputRecords& records = job.input_records;
    records[InputText::switch_word].assign("ON");
    records[InputText::further_1].assign("scale=2.0");
    records[InputText::further_2].assign("");
    records.comment_count = 1;
    records.comments[0].assign("water, restarted   ");
    records[InputText::grid_file].assign("none");
    records[InputText::daf_file].assign("user input");
    records[InputText::cutoff_file].assign("none");
    records[InputText::lewis_file].assign("none");
    records[InputText::atomic_guess_file].assign("none");
    records[InputText::basis_file].assign("/data/basis.lib");
    records[InputText::grid_points_file].assign("none");
    write_file("fort.9", "daf line\n");
    write_file("fort.12",
               "water, restarted\n&gen basis 6-31g** maxit 20 iqst 1\n energy -75.9 &\n"
               "&zmat\nO\nH O 0.96\nH O 0.96 H ahoh\n&\n&zvar ahoh 104.5 &\n"
               "$delh\n 1 2\n$\n&del\n 3 4\n&\n");
    job.keyword_table.keyword_flags(static_cast<std::size_t>(InputSection::zmat)) = 1;
    job.keyword_table.keyword_flags(static_cast<std::size_t>(InputSection::zvar)) = 1;
    job.keyword_table.keyword_flags(static_cast<std::size_t>(InputSection::del)) = 1;

    job.geometry_settings.integers(static_cast<std::size_t>(GeometrySetting::iqst)) = 1;
    job.scf_energies.term5 = -76.0234567891234;
    for (int a = 1; a <= 3; ++a)
      for (std::size_t c = 1; c <= 3; ++c)
        job.gradient_saved.first(to_size(a), c) = 0.001 * (10 * a + static_cast<int>(c));

    // One occupied orbital on the s functions only, which no rotation changes.
    job.orbital_counts.occupied = 1;
    job.orbital_counts.total = nbf;
    job.orbital_counts.kept_orbitals = nbf;
    job.orbital_energies.values(1) = -20.5;
    job.orbital_occupations.occupations(1) = 2.0;
    std::vector<double> orbital(static_cast<std::size_t>(nbf), 0.0);
    orbital[0] = 0.994;
    orbital[15] = 0.25;
    int rows = nbf, columns = 1;
    WRSTRIP(job, rows, columns, 6, 0, orbital);

    // A Hessian A (x) I3, which every rotation of the atoms leaves as it is.
    const double A[3][3] = {{0.6, -0.25, -0.35}, {-0.25, 0.3, -0.05}, {-0.35, -0.05, 0.4}};
    std::vector<double> h(81, 0.0);
    for (std::size_t a = 0; a < 3; ++a)
      for (std::size_t b = 0; b < 3; ++b)
        for (std::size_t c = 0; c < 3; ++c) h[(3 * a + c) + 9 * (3 * b + c)] = A[a][b];
    write_hessian_file(h, 9);
  }
};

/// The text of a restart file with the body of its &hess section taken out, and that body.
struct SplitFile {
  std::string text;
  std::vector<std::string> hessian;
};
SplitFile split_hessian(const std::string& file) {
  SplitFile split;
  bool inside = false;
  for (const std::string& line : testing::lines_of(file)) {
    if (inside && line == "&") inside = false;
    if (inside) {
      split.hessian.push_back(line);
      continue;
    }
    split.text += line + "\n";
    if (line.starts_with("&hess")) inside = true;
  }
  return split;
}

TEST_F(RestartFileTest, WaterRestartFile) {
  build_water();
  ZINOUT(*job_, RestartRequest{.iter = 0, .iguess = 0, .iforce = 0, .level = 2});
  EXPECT_EQ(live_work_arrays(), 0);
  close_unit(68);
  const SplitFile file = split_hessian(read_file("restart.in"));
  // The Z-matrix values are those of the xyz file in angstrom: |O-H| 0.9545691622 and 0.9436495596,
  // the angle 102.2929997993 degrees; the orbital has only s coefficients, which no turn changes.
  const std::string zero4 = "  0.000000000000000  0.000000000000000  0.000000000000000  0.000000000000000\n";
  const std::string expected =
      "DELPHI: ON scale=2.0 \n"
      "water, restarted\n"
      "  \n"
      "&gen \n"
      "basis=6-31g** maxit=20 \n"
      "energy=-75.9 \n"
      "iqst=1\n"
      "energy=   -76.02345678912\n"
      "&\n"
      "&zmat\n"
      "  O\n"
      "  H    O  0.9545691622#\n"
      "  H    O  0.9436495596     H  ahoh\n"
      "&\n"
      "&zvar\n"
      "  ahoh =  102.2929997993\n"
      "&\n"
      "&geo\n"
      "O     -0.561082363114887E+00   -0.561212754217486E+00   -0.576545991992699E+00\n"
      "H     -0.122229186494307E+01   -0.134782070222359E+01   -0.205911550525885E+01\n"
      "H     -0.154602840625721E+01    0.920889996695883E+00   -0.461677099781197E+00\n"
      "&\n"
      "&grad\n"
      "O      0.110000000000000E-01    0.120000000000000E-01    0.130000000000000E-01\n"
      "H      0.210000000000000E-01    0.220000000000000E-01    0.230000000000000E-01\n"
      "H      0.310000000000000E-01    0.320000000000000E-01    0.330000000000000E-01\n"
      "&\n"
      "&del\n"
      " 3 4\n"
      "&\n"
      "&guess  basgss=6-31g**         \n"
      "    1 Orbital Energy   -20.500000 Occupation  2.000000\n"
      "  0.994000000000000  0.000000000000000  0.000000000000000  0.000000000000000\n" +
      zero4 + zero4 + "  0.000000000000000  0.000000000000000  0.000000000000000  0.250000000000000\n" +
      zero4 + zero4 +
      "  0.000000000000000\n"
      "&\n"
      "&hess\n"
      "&\n"
      "DAFFILE: \n"
      "daf line\n"
      "BASISFILE: /data/basis.lib\n";
  EXPECT_EQ(file.text, expected);

  // The Hessian A (x) I3 is the same in every frame: its lower triangle in two blocks of columns.
  const double A[3][3] = {{0.6, -0.25, -0.35}, {-0.25, 0.3, -0.05}, {-0.35, -0.05, 0.4}};
  ASSERT_EQ(file.hessian.size(), 1u + 9u + 1u + 4u);
  EXPECT_EQ(file.hessian[0], "   1");
  EXPECT_EQ(file.hessian[10], "   6");
  for (std::size_t line = 0; line < file.hessian.size(); ++line) {
    if (line == 0 || line == 10) continue;
    const std::string& text = file.hessian[line];
    const int r = std::stoi(text.substr(0, 4));
    const int first = line < 10 ? 1 : 6;
    EXPECT_EQ((text.size() - 4) / 14, static_cast<std::size_t>(std::min(r, first + 4) - first + 1)) << text;
    for (int c = first; c <= std::min(r, first + 4); ++c) {
      const double value = std::stod(text.substr(4 + 14 * static_cast<std::size_t>(c - first), 14));
      const double want = (r - 1) % 3 == (c - 1) % 3 ? A[(r - 1) / 3][(c - 1) / 3] : 0.0;
      EXPECT_NEAR(value, want, 1e-15) << r << " " << c;
    }
  }
}

TEST_F(RestartFileTest, NamesStepsAndASecondCall) {
  EXPECT_EQ(restart_file_name(0), "restart.in");
  EXPECT_EQ(restart_file_name(-7), "iter07.in");
  EXPECT_EQ(restart_file_name(-123), "iter23.in");
  EXPECT_EQ(restart_file_name(4), "step.in");
  build_water();
  JobState& job = *job_;
  job.run_switches.step_count = 2;  // a step of a geometry scan
  ZINOUT(job, RestartRequest{.iter = 4, .iguess = -1, .iforce = 0, .level = 4});
  EXPECT_FALSE(std::filesystem::exists("step.in"));
  ZINOUT(job, RestartRequest{.iter = 4, .iguess = -1, .iforce = 1, .level = 4});
  unit(68).flush();  // unit 68 stays connected for the next call
  std::vector<std::string> lines = testing::lines_of(read_file("step.in"));
  // The column form of the Hessian after "&hess" and the step: 2 / 2 = 1 column, then four vector lists.
  auto hess = std::find(lines.begin(), lines.end(), "&hess      1");
  ASSERT_NE(hess, lines.end());
  EXPECT_EQ(hess[1], "  6.000000E-01  0.000000E+00  0.000000E+00 -2.500000E-01  0.000000E+00");
  EXPECT_EQ(hess[11], "&");  // 2 lines of the column, 4 lists of 2 lines
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "&guess  basgss=6-31g**         "), 0);
  EXPECT_EQ(lines.back(), "END_OF_INPUT");
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "&geo"), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "&grad"), 1);

  // A second call in the same process writes over the file the first one opened.
  job.run_switches.step_count = 0;
  job.input_records[InputText::switch_word].assign("OFFSET");
  ZINOUT(job, RestartRequest{.iter = -7, .iguess = -1, .iforce = 0, .level = 0});
  close_unit(68);
  EXPECT_FALSE(std::filesystem::exists("iter07.in"));
  lines = testing::lines_of(read_file("step.in"));
  EXPECT_EQ(lines.front(), "water, restarted");  // no DELPHI line: the setting begins with OFF
  EXPECT_NE(lines.back(), "END_OF_INPUT");
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "&hess"), 1);
}

TEST_F(RestartFileTest, KeywordsPointChargesAndTheNbynSection) {
  build_water();
  JobState& job = *job_;
  job.zmatrix_state.ipkat_switch = 1;
  job.zmatrix_state.ipkat = 42;
  job.geometry_settings.integers(static_cast<std::size_t>(GeometrySetting::itrvec)) = -5;
  job.solvation_state.solvation_energy = -0.0125;
  job.solvation_state.solvation_energy_flag = 1.0;
  job.job_flags.solvation_run = 1;
  job.job_flags.solvation_method = 1;
  job.flags.symmetry_dropped = 1;
  job.keyword_table.keyword_flags(static_cast<std::size_t>(InputSection::echo)) = 1;
  job.keyword_table.keyword_flags(static_cast<std::size_t>(InputSection::pointch)) = 1;
  job.point_charges.count = 1;
  job.point_charges.charge(1) = -0.5;
  job.point_charges.xyz(1) = 1.0;
  job.point_charges.xyz(1 + max_point_charges) = 2.0;
  job.point_charges.xyz(1 + 2 * max_point_charges) = 4.0;
  job.zmatrix_state.geom_units = 2;  // bohr: the charges stay as they are
  std::vector<double> J(static_cast<std::size_t>(job.sizes.nbf * job.sizes.nbf), 0.125);
  int rows = job.sizes.nbf, columns = job.sizes.nbf;
  WRSTRIP(job, rows, columns, 3102, 0, J);
  WRSTRIP(job, rows, columns, 3103, 0, J);
  job.carried.store_eigen_matrix = 1;
  ZINOUT(job, RestartRequest{.iter = 0, .iguess = 1, .iforce = 0, .level = 0});
  close_unit(68);
  const std::vector<std::string> lines = testing::lines_of(read_file("restart.in"));
  auto has = [&](const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  EXPECT_TRUE(has("ipkat=42"));
  EXPECT_TRUE(has("itrvec= -5"));
  EXPECT_TRUE(has("esolv0=    -0.01250000000"));
  EXPECT_TRUE(has("nogas=1"));
  EXPECT_TRUE(has("idoabe=1"));
  EXPECT_FALSE(has("energy=   -76.02345678912"));
  EXPECT_TRUE(has("&echo &"));
  EXPECT_TRUE(has(
      " -0.5000000000000000E+00  0.1000000000000000E+01  0.2000000000000000E+01  0.4000000000000000E+01"));
  EXPECT_TRUE(has("J-AO   25   25"));
  EXPECT_TRUE(has("K-AO   25   25"));
  EXPECT_FALSE(has("F-CO   25   25"));
  EXPECT_TRUE(has("&nbyn"));
}

// A full disk. A line of the restart file's own is reported and ends the file, not the job; a line
// of a copied file ends the run. Output goes out in pieces, so each case writes more than one.
TEST_F(RestartFileTest, AFullDiskEndsTheFileOrTheRun) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  build_water();
  JobState& job = *job_;
  job.input_records.comment_count = 20;
  for (auto& comment : job.input_records.comments) comment.assign(std::string(250, 'c'));
  ZmatrixState& z = job.zmatrix_state;
  z.lmp2_pair_count = 5000;
  for (std::size_t k = 1; k <= 5000; ++k) z.lmp2_pairs(k, 1) = 1, z.lmp2_pairs(k, 2) = 2;
  OpenOptions full;
  full.file = "/dev/full";
  ASSERT_TRUE(try_open_unit(restart_unit, full).ok());
  ZINOUT(job, RestartRequest{.iter = 0, .iguess = -1, .iforce = 0, .level = 0});
  const std::string reported = printed();
  EXPECT_NE(reported.find(" Error writing to unit 68 in subr inout"), std::string::npos) << reported;

  std::string copied;
  for (int k = 0; k < 2000; ++k) copied += std::string(70, 'x') + "\n";
  write_file("fort.10", copied);
  const std::string stopped = fatal_output([] { INSERTF(restart_unit, 10); });
  EXPECT_NE(stopped.find(" Error writing to unit 68 in subr insertf"), std::string::npos) << stopped;
}

}  // namespace
}  // namespace torvex
