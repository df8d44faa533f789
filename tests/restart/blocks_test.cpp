// The line formats of the blocks of the restart input: Z-matrix, Z-variables, Hessian, orbitals
// and the &nbyn section.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "records/units.hpp"
#include "restart/generated_blocks.hpp"
#include "restart/hessian_block.hpp"
#include "restart/zmatrix_block.hpp"
#include "restart/zvariable_block.hpp"
#include "scf/comparison.hpp"
#include "support/output_capture.hpp"
#include "support/strip_store_job.hpp"

namespace torvex {
namespace {

// The writers under test get this unit number; its text ends up in fort.68, which written() reads.
constexpr int target = 68;
// Angstroms per bohr: dividing a length in angstroms by it gives the bohr that the job state
// holds.
constexpr double angstrom = 0.52917721092;

class BlockTest : public testing::OutputTest {
 protected:
  // Returns what was written since the last call. The unit is closed first so that buffered lines
  // reach the file, and the file is deleted so that the next writer in the same test starts from
  // nothing.
  std::string written() {
    close_unit(target);
    std::string text = read_file("fort.68");
    std::filesystem::remove("fort.68");
    return text;
  }
  /// Atoms in bohr with labels; atom flags 1..4 set.
  void atoms(const std::vector<std::string>& labels, const std::vector<Point>& xyz) {
    JobState& job = *job_;
    job.sizes.natoms = static_cast<int>(labels.size());
    job.solvation_state.angstrom_per_bohr = angstrom;
    job.math_constants.pi = std::numbers::pi;
    // Labels are indexed from 0 but the numeric tables from 1, hence symbol[i] beside xyz(i + 1, c
    // + 1).
    for (std::size_t i = 0; i < labels.size(); ++i) {
      job.atom_labels.symbol[i].assign(labels[i]);
      for (std::size_t c = 0; c < 3; ++c) job.atom_geometry.xyz(i + 1, c + 1) = xyz[i][c];
      for (std::size_t f = 1; f <= 4; ++f) job.atom_table.table(i + 1, f) = 1;
      job.geometry_extras.atom_masses(i + 1) = 1.0 + static_cast<double>(i);
    }
  }
};

TEST_F(BlockTest, ZmatrixColumnsAreAsNarrowAsTheirWidestEntry) {
  // C, an H at 1.09 angstrom, an O at a bond named by a variable, a ghost by two angles and a
  // Cartesian atom.
  const double b = 1.09 / angstrom;
  atoms({"C1", "H2", "O3", "X4", "N5"}, {{0, 0, 0},
                                         {0, 0, b},
                                         {1.2 * std::sin(2.0), 0, 1.2 * std::cos(2.0)},
                                         {-0.4, 1.1, 0.3},
                                         {0.5, -0.25, 2.0}});
  JobState& job = *job_;
  ZmatrixState& z = job.zmatrix_state;
  z.geom_units = 1;
  // Columns 1 to 3 of zmat_refs hold the atoms for the bond, the first angle and the second angle
  // or torsion, counted from 1. Zero means no reference, as for atom 1.
  z.zmat_refs(2, 1) = 1;
  z.zmat_refs(3, 1) = 1;
  z.zmat_refs(3, 2) = 2;
  z.zmat_refs(4, 1) = 1;
  z.zmat_refs(4, 2) = 2;
  z.zmat_refs(4, 3) = 3;
  // Type 1 places the atom by two angles, and column 4 then holds the side code printed at the end
  // of its line. Type 2, given to atom 5, marks a Cartesian line.
  z.iztyp(4) = 1;
  z.zmat_refs(4, 4) = 1;
  z.iztyp(5) = 2;
  z.zmat_refs(5, 4) = 2;
  z.nzvar = 1;
  z.zvar_names[0].assign("rco");
  // The value is the number of a variable and its sign is applied to the name, so -1 prints as
  // "-rco" where the bond length would stand.
  z.zmat_varref(3, 1) = -1;
  z.line_mark_hash(2, 1) = 1;
  z.line_mark_star(2, 1) = 1;
  z.line_mark_star(3, 1) = 1;  // a name shows no marks
  // Clearing flag 4, which atoms() had set, is what turns X4 into a ghost with "@" after its
  // label.
  job.atom_table.table(4, 4) = 0;
  z.zmat_orient(1) = 3;
  z.zmat_orient(2) = 1;
  OUTZMAT(job, 0, target);
  const std::string theta = "114.5915590262";  // 2 radians in degrees
  const std::vector<std::string> lines = testing::lines_of(written());
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "  C1 ");
  EXPECT_EQ(lines[1], "  H2     C1  1.0900000000#*");
  EXPECT_EQ(lines[2], "  O3     C1   -rco             H2  " + theta);
  // The ghost's "@", its second angle with the side code of the plane of C1, H2 and O3.
  EXPECT_EQ(lines[3], "  X4@    C1  0.6394072568      H2   75.6241407490    O3  113.8496265209   1");
  // A Cartesian line: blank reference columns, x, y and z in angstrom.
  EXPECT_EQ(lines[4], "  N5         0.2645886055           -0.1322943027          1.0583544218    ");

  // Mode 1 frames the same lines with the heading of the units and a blank line.
  OUTZMAT(job, 1, target);
  const std::vector<std::string> framed = testing::lines_of(written());
  ASSERT_EQ(framed.size(), 7u);
  EXPECT_EQ(framed[0], "  Z-matrix: (angstroms and degrees) ");  // the text begins with a blank
  // Dropping the heading and the last line must leave exactly the mode 0 output.
  EXPECT_EQ(std::vector<std::string>(framed.begin() + 1, framed.end() - 1), lines);
}

TEST_F(BlockTest, OrientationHeadersAndTrimmedNumbers) {
  atoms({"O"}, {{0, 0, 0}});
  // The number picks the axis and the sign its direction: -1 gives "-x" and 3 gives "+z".
  job_->zmatrix_state.zmat_orient(1) = -1;
  job_->zmatrix_state.zmat_orient(2) = 3;
  OUTZHDR(*job_, target);
  EXPECT_EQ(written(), "&zmat orient -x+z\n");
  // With true, trailing zeros go but one decimal stays, so 120 reads "120.0"; with false, all
  // eight decimals are kept. The last argument is the width to which the text is padded with
  // blanks.
  EXPECT_EQ(R2STR(1.5, true, 10), "1.5       ");
  EXPECT_EQ(R2STR(120.0, true, 10), "120.0     ");
  EXPECT_EQ(R2STR(-0.25, true, 10), "-0.25     ");
  EXPECT_EQ(R2STR(2.0, false, 12), "2.00000000  ");
}

TEST_F(BlockTest, ZvariablesWithValuesAndScanRanges) {
  const double r = 1.5 / angstrom;
  atoms({"O", "H", "H"}, {{0, 0, 0}, {0, 0, r}, {r * std::sin(1.8), 0, r * std::cos(1.8)}});
  JobState& job = *job_;
  ZmatrixState& z = job.zmatrix_state;
  z.geom_units = 1;
  z.zmat_refs(2, 1) = 1;
  z.zmat_refs(3, 1) = 1;
  z.zmat_refs(3, 2) = 2;
  z.nzvar = 3;
  z.zvar_names[0].assign("roh");
  z.zvar_names[1].assign("ahoh");
  // No Z-matrix line refers to this third variable, so it must be absent from the output.
  z.zvar_names[2].assign("unused");
  z.zmat_varref(2, 1) = 1;
  z.zmat_varref(3, 1) = -1;  // the same variable, negated: written once, at its first use
  z.zmat_varref(3, 2) = 2;
  z.line_mark_hash(2, 1) = 1;
  OUTZVAR(job, 0, 1, target);
  EXPECT_EQ(written(), "  roh =    1.5#\n  ahoh =  103.1324031235\n");
  // The angle scanned over a list, the bond over a range with its current point.
  z.reported_137_8 = 2;
  // Scan 1 drives variable 2 (ahoh) and scan 2 drives variable 1 (roh), so a mix-up of scan and
  // variable numbers would show.
  z.scan_zvar(1) = 2;
  // Type 4 is a list, which needs each of its points in scan_values; type 1 below is a range,
  // printed from its first and last points, with scan_index naming the current one.
  z.scan_type(1) = 4;
  z.scan_npts(1) = 3;
  // Angles are kept in radians: the three points are 105, 110 and 115 degrees.
  for (int m = 1; m <= 3; ++m) z.scan_values(to_size(m), 1) = (100.0 + 5.0 * m) * std::numbers::pi / 180.0;
  z.scan_zvar(2) = 1;
  z.scan_type(2) = 1;
  z.scan_npts(2) = 11;
  z.scan_index(2) = 3;
  z.scan_values(1, 2) = 1.0 / angstrom;
  z.scan_values(11, 2) = 2.0 / angstrom;
  z.scan_values(3, 2) = 1.2 / angstrom;
  OUTZVAR(job, 0, 1, target);
  EXPECT_EQ(written(), "  roh = 1.0 to 2.0 in  11 index  3  \n  ahoh at 105.0 110.0 115.0  \n");
  z.scan_kind(2) = 1;
  z.scan_kind(1) = 2;
  OUTSCAN(job, 0, 1, target);
  // The angle now comes first, although OUTZVAR has just printed the bond first.
  EXPECT_EQ(written(), "  ahoh at 105.0 110.0 115.0  \n  roh = 1.0 to 2.0 in  11 index  3\n  \n");
  OUTSCAN(job, 0, 0, target);
  // With the third argument 0 a single value replaces the range. It comes from the scan table and
  // not from the geometry, whose bond is 1.5: row 3 gives roh = 1.2, and ahoh shows its first
  // point.
  EXPECT_EQ(written(), "  ahoh = 105.0\n  roh = 1.2\n");
  z.nzvar = 0;
  OUTZVAR(job, 1, 1, target);
  EXPECT_EQ(written(), "");
}

TEST_F(BlockTest, AFailedWriteNamesTheRoutineThatWrote) {
  // Unit 68 connected for unformatted records refuses every formatted line.
  JobState& job = *job_;
  job.sizes.natoms = 1;
  // OUTZVAR writes nothing when there are no variables, so one is needed to provoke the failing
  // write.
  job.zmatrix_state.nzvar = 1;
  const std::vector<double> h{2.0};
  const ConstMatrixView H(h.data(), 1, 1);
  const std::vector<std::pair<std::string, std::function<void()>>> writers{
      {"outhess", [&] { OUTHESS(target, H, 1); }},
      {"outhesc", [&] { OUTHESC(job, target, H, 1, 2); }},
      {"outzvar", [&] { OUTZVAR(job, 1, 1, target); }},
      {"outscan", [&] { OUTSCAN(job, 1, 1, target); }},
  };
  for (const auto& [routine, write] : writers) {
    // Each writer gets a newly opened unit, so its failure does not depend on the state the
    // previous one left behind.
    open_unit(target, OpenOptions{.file = "", .form = FileForm::unformatted, .status = FileStatus::replace});
    EXPECT_NE(fatal_output(write).find(" Error writing to unit 68 in subr " + routine + "\n"),
              std::string::npos)
        << routine;
    std::filesystem::remove("fort.68");
  }
}

TEST_F(BlockTest, HessianLowerTriangleInBlocksOfFive) {
  // Each element spells its own place, row 7 and column 6 holding 76, in column-major order. The
  // matrix is deliberately not symmetric: printing the upper triangle would show 67 instead.
  std::vector<double> h(49);
  for (std::size_t j = 0; j < 7; ++j)
    for (std::size_t i = 0; i < 7; ++i) h[i + 7 * j] = static_cast<double>(10 * (i + 1) + j + 1);
  OUTHESS(target, ConstMatrixView(h.data(), 7, 7), 7);
  const std::vector<std::string> lines = testing::lines_of(written());
  // Columns 1 to 5 take a heading and seven rows; columns 6 and 7 take a heading and just rows 6
  // and 7, because the lower triangle has nothing above them.
  ASSERT_EQ(lines.size(), 1u + 7u + 1u + 2u);
  EXPECT_EQ(lines[0], "   1");
  EXPECT_EQ(lines[1], "   1  1.100000E+01");
  EXPECT_EQ(lines[7], "   7  7.100000E+01  7.200000E+01  7.300000E+01  7.400000E+01  7.500000E+01");
  EXPECT_EQ(lines[8], "   6");
  EXPECT_EQ(lines[10], "   7  7.600000E+01  7.700000E+01");
  // The column form: s / 2 columns, then the gradient and the three Hessian vectors.
  JobState& job = *job_;
  job.sizes.natoms = 1;
  job.gradient_saved.second(1, 2) = 0.5;
  job.zmatrix_state.hess_vectors_3(1, 3) = -1.0;
  std::vector<double> small{1, 2, 3, 4, 5, 6, 7, 8, 9};
  // With s = 3 the integer division gives one column, 1 2 3, so five lines follow: one column, the
  // gradient and three vectors. With s = 1 below it gives none, which leaves four.
  OUTHESC(job, target, ConstMatrixView(small.data(), 3, 3), 3, 3);
  EXPECT_EQ(written(),
            "  1.000000E+00  2.000000E+00  3.000000E+00\n"
            "  0.000000E+00  5.000000E-01  0.000000E+00\n"
            "  0.000000E+00  0.000000E+00  0.000000E+00\n"
            "  0.000000E+00  0.000000E+00  0.000000E+00\n"
            "  0.000000E+00  0.000000E+00 -1.000000E+00\n");
  OUTHESC(job, target, ConstMatrixView(small.data(), 3, 3), 3, 1);
  EXPECT_EQ(testing::lines_of(written()).size(), 4u);
}

TEST_F(BlockTest, HessianFileFaults) {
  std::vector<double> H(4, 9.0);
  // An empty file has no record to read, so the first read already fails.
  write_file("fort.89", "");
  EXPECT_NE(fatal_output([&] { RDHESS(MatrixView(H.data(), 2, 2)); }).find(" in subr rdhess"),
            std::string::npos);
  // m = 2, then a matrix with an infinite element: refused rather than written to the restart input.
  const auto record = [](const std::string& payload) {
    // A Fortran sequential unformatted record carries its byte length as a 4-byte integer both
    // before and after the payload: m takes 4 + 4 + 4 bytes, and the matrix 4 + 32 + 4.
    const auto length = static_cast<std::int32_t>(payload.size());
    const std::string mark(reinterpret_cast<const char*>(&length), sizeof length);
    return mark + payload + mark;
  };
  const std::int32_t m = 2;
  const std::vector<double> values{1.0, 2.0, INFINITY, 4.0};
  write_file("fort.89", record(std::string(reinterpret_cast<const char*>(&m), sizeof m)) +
                            record(std::string(reinterpret_cast<const char*>(values.data()), 32)));
  // The file was rewritten after the failed read, so a unit still connected to the old contents
  // must be closed before RDHESS reads again.
  close_all_units();
  EXPECT_NE(fatal_output([&] { RDHESS(MatrixView(H.data(), 2, 2)); }).find("not a finite number"),
            std::string::npos);
}

TEST_F(BlockTest, OrbitalValuesLoseDecimalsAsTheyGrow) {
  // A negative two-digit value with 15 decimals fills the field: 1 + 2 + 1 + 15 = 19. A third
  // digit before the point therefore costs one decimal.
  EXPECT_EQ(PRTLNG_format(99.9), "(4F19.15)");
  EXPECT_EQ(PRTLNG_format(250.0), "(4F19.14)");
  EXPECT_EQ(PRTLNG_format(2.0e6), "(3F26.14)");
  const std::vector<double> x{0.5, -250.0, 1.0, 2.0, 3.0};
  // The largest magnitude, 250, sets one format for the whole list. -250 fills its 19 columns and
  // so touches the number before it; the fifth value wraps to a second line.
  PRTLNG(5, x, 1, target);
  EXPECT_EQ(written(),
            "   0.50000000000000-250.00000000000000   1.00000000000000   2.00000000000000\n"
            "   3.00000000000000\n");
  const std::vector<double> big{2.0e6, 1.0, 0.0, -1.0};
  // The count is of printed values, not of elements passed over: elements 1 and 3 appear, 2000000
  // and 0.
  PRTLNG(2, big, 2, target);  // every second value
  EXPECT_EQ(written(), "    2000000.00000000000000          0.00000000000000\n");
}

TEST_F(BlockTest, AtomBasisListAndAtomTable) {
  atoms({"C1", "H2"}, {{0, 0, 0}, {0, 0, 2}});
  JobState& job = *job_;
  job.basis_names.atom_basis_set_name[0].assign("6-31g*");
  job.basis_names.atom_basis_set_name[1].assign("aug-cc-pvtz-extra");  // fills all 16 characters
  job.zmatrix_state.atom_basis_marks(1) = 2;
  job.zmatrix_state.atom_basis_marks(2) = 3;
  PKATOMIC(job, target);
  EXPECT_EQ(written(), "");  // the switch is off
  job.zmatrix_state.reported_114_1 = 1;
  PKATOMIC(job, target);
  // Mark 2 adds "+" to the first name. The second name already takes up all 16 columns, so its
  // mark 3 leaves no trace.
  EXPECT_EQ(written(), "atom basis\nC1   6-31g*+         \nH2   aug-cc-pvtz-extr\n");
  job.geometry_extras.atom_radii(1) = 3.0;
  job.geometry_extras.atom_masses(1) = 12.0;
  // While both atoms hold these charge, multiplicity and esp values, PALLAT prints its first table
  // alone. Changing one charge further down brings out a second table, with a row for that atom
  // and none for C1.
  job.atom_charges_spins.formal_charge(1) = 999;
  job.atom_charges_spins.formal_charge(2) = 999;
  job.atom_charges_spins.multiplicity(1) = 999;
  job.atom_charges_spins.multiplicity(2) = 999;
  job.zmatrix_state.esp_values(1) = -123456784.0;
  job.zmatrix_state.esp_values(2) = -123456784.0;
  PALLAT(job, target);
  std::vector<std::string> lines = testing::lines_of(written());
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "  atom    vdw   vdw2    cov     mass  grid  daf  charge   basis");
  // The radius is converted for printing: 3.0 bohr is 1.588 angstrom.
  EXPECT_EQ(lines[1], "  C1    1.588  0.000  0.000   12.000    Y    Y      Y    6-31g*");
  job.atom_charges_spins.formal_charge(2) = -1;
  PALLAT(job, target);
  lines = testing::lines_of(written());
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[4], "  atom  formal  multip     esp    mulk    frag");
  EXPECT_EQ(lines[5], "  H2      -1     999        Y    0.000       0");
}

class NbynTest : public testing::StripStoreJob {};

TEST_F(NbynTest, RoundTripsLargeValuesAndSkipsAFockMatrixNeverStored) {
  prepare(6);
  std::vector<double> J = random_matrix(6, 6), K = random_matrix(6, 6);
  J[7] = -137.123456789012;  // a chlorine-sized Fock-like value
  K[20] = 12345.678901234567;
  store(3102, 6, J);
  store(3103, 6, K);
  std::vector<double> scratch(36);
  INSAVOJK(*job_, target, scratch);
  close_unit(target);
  const std::vector<std::string> lines = testing::lines_of(read_file("fort.68"));
  // The opening "&nbyn", then for each of J and K a heading and 36 values at three a line, then
  // the closing "&". This puts the K heading at index 1 + 13 = 14.
  ASSERT_EQ(lines.size(), 1u + 2u * (1u + 12u) + 1u);
  EXPECT_EQ(lines[0], "&nbyn");
  EXPECT_EQ(lines[1], "J-AO    6    6");
  EXPECT_EQ(lines[14], "K-AO    6    6");
  EXPECT_EQ(lines.back(), "&");
  EXPECT_EQ(lines[3].find('*'), std::string::npos);
  // The comparison of runs reads the section back from the job's input file.
  std::filesystem::rename("fort.68", "fort.12");
  ScfRun run;
  INREDOJK(*job_, run, MatrixView(scratch.data(), 6, 6));
  close_unit(12);
  EXPECT_EQ(run.comparison_operands, 11);  // J-AO and K-AO, no F-CO
  // The matrices read back are found under labels 100 above those they were stored with, so 3102
  // returns as 3202 and the originals cannot pass for the copies.
  for (auto [label, matrix] : {std::pair{3202, &J}, std::pair{3203, &K}}) {
    const std::vector<double> back = stored(label, 6);
    for (std::size_t k = 0; k < back.size(); ++k)
      EXPECT_NEAR(back[k], (*matrix)[k], 1e-12) << label << " " << k;
  }
  // Once stored, the Fock matrix in the orthogonal basis follows.
  store(3104, 6, J);
  // The earlier fort.68 was renamed away, so this one holds only the new section. F-CO starts at
  // index 1 + 2 * 13 = 27, where the closing "&" stood before.
  INSAVOJK(*job_, target, scratch);
  close_unit(target);
  EXPECT_EQ(testing::lines_of(read_file("fort.68"))[27], "F-CO    6    6");
}

}  // namespace
}  // namespace torvex
