/*
 * Checks how a symtry.lis text becomes the job's symmetry tables, and how bad input ends the run.
 * Most tests build the text from a small molecule and a group description, write it out, let RDSYM
 * read it, then look at the tables, the printed output or the fatal message. The others fill the
 * job state by hand and call LINMOL, ROTC, FIXLINEAR or SYMMOFF directly. The atoms set in the job
 * must agree with those in the file, since a wrong count or numbering is fatal.
 */
#include "symmetry/symmetry_file.hpp"

#include <gtest/gtest.h>

#include "support/output_capture.hpp"
#include "symmetry/symmetry_fixture.hpp"

namespace torvex {
namespace {

using namespace testing;

class SymmetryFileTest : public OutputTest {
 protected:
  // Stops short of calling RDSYM, so a test can still change coordinates or print levels before
  // the read.
  void prepare(const std::vector<FileAtom>& atoms, const SymmetryFile& file) {
    set_atoms(*job_, atoms);
    write_file("symtry.lis", symmetry_file_text(atoms, file));
  }
};

TEST_F(SymmetryFileTest, ReadsC2vQuietlyAndMapsTheAtoms) {
  auto atoms = water();
  prepare(atoms, c2v_file());
  job_->atom_geometry.xyz(1, 3) = 0.5;  // flag 1 keeps the job's coordinates
  RDSYM(*job_, 1);
  EXPECT_EQ(printed(), "");
  EXPECT_EQ(job_->atom_geometry.xyz(1, 3), 0.5);
  EXPECT_EQ(job_->basis_label_tables.nsymop, 4);
  // Names are held blank-padded to eight characters, so the comparison needs the trailing blanks;
  // sigma_v1 fills the field exactly.
  EXPECT_EQ(job_->point_group_tables.point_group_name.view(), "C2v     ");
  // Square brackets count from 0 and parentheses from 1: operation_names[2] is the third
  // operation, while operation_codes_1(2) belongs to the second.
  EXPECT_EQ(job_->point_group_tables.operation_names[2].view(), "sigma_v1");
  EXPECT_EQ(job_->basis_label_tables.operation_codes_1(2), 2);
  EXPECT_EQ(job_->point_group_tables.nsytyp, 4);
  EXPECT_EQ(job_->point_group_tables.symmetry_type_name[3].view(), "B2      ");
  // Row is the symmetry type and column the operation: B2, the fourth type, changes sign under C2,
  // the second operation.
  EXPECT_EQ(job_->symmetry_tables.character_table(4, 2), -1);
  EXPECT_EQ(job_->symmetry_state.degenerate_irreps, 0);
  // C2 and the xz plane swap the hydrogens; the yz plane (x -> -x) holds the molecule.
  const auto& map = job_->symmetry_tables.iopmap;
  // The first index is the atom, the second the operation, and the value is the image atom:
  // operation 2 carries atom 2 onto atom 3.
  EXPECT_EQ(map(2, 2), 3);
  EXPECT_EQ(map(3, 3), 2);
  EXPECT_EQ(map(2, 4), 2);
  EXPECT_EQ(map(1, 2), 1);
  EXPECT_EQ(job_->zmatrix_state.rotational_symmetry_number, 2);
  EXPECT_EQ(job_->symmetry_tables.linear_molecule, 0);
  // A mirror plane's axis is its normal, so the xz plane, operation 3, has a y component of 1.
  EXPECT_NEAR(job_->symmetry_group_tables.operation_axes(2, 3), 1.0, 1e-15);
}

TEST_F(SymmetryFileTest, ComplexPairBecomesOneTypeAndKeepsBothRows) {
  prepare(ammonia(), c3_file());
  job_->print_levels(61) = 4;
  RDSYM(*job_, 0);
  const auto& pg = job_->point_group_tables;
  EXPECT_EQ(pg.nsytyp, 2);
  EXPECT_EQ(pg.symmetry_type_name[1].view(), "E       ");
  EXPECT_EQ(pg.nsyimg(2), 2);
  EXPECT_EQ(pg.nsyirr(2), 2);
  // Row 3 is the second row of the E pair, although there are only two types; its entry for the
  // first rotation is sin(120 degrees) = 0.866.
  EXPECT_NEAR(job_->symmetry_tables.character_table(3, 2), std::sqrt(3.0) / 2, 1e-15);
  EXPECT_EQ(job_->symmetry_state.degenerate_irreps, 1);
  EXPECT_EQ(job_->zmatrix_state.rotational_symmetry_number, 3);
  const std::string text = printed();
  EXPECT_NE(text.find(" Point Group Symmetry : C3"), std::string::npos);
  EXPECT_NE(text.find(" Character Table"), std::string::npos);
}

TEST_F(SymmetryFileTest, OneOperationIsC1AndLeavesTheRestUnread) {
  auto atoms = water();
  set_atoms(*job_, atoms);
  job_->sizes.nbf = 3;
  job_->symmetry_control.isymm = 5;
  SymmetryFile c1;
  c1.group = "C1";
  c1.operations = {operation("E", 1, {0, 0, 1}, unit3)};
  std::string text = symmetry_file_text(atoms, c1);
  // The text ends right after the count, so an attempt to read matrices or characters would run
  // out of input and end the run.
  write_file("symtry.lis", text.substr(0, text.find("Number of operations")) + "Number of operations = 1\n");
  RDSYM(*job_, 0);
  EXPECT_EQ(job_->symmetry_control.isymm, 0);
  EXPECT_EQ(job_->point_group_tables.point_group_name.view(), "C1      ");
  EXPECT_EQ(job_->point_group_tables.symmetry_type_name[0].view(), "No Symm ");
  EXPECT_EQ(job_->orbital_symmetry_tables.nsybf(1), 3);
  EXPECT_EQ(job_->orbital_symmetry_tables.isosy(3), 1);
  EXPECT_EQ(job_->zmatrix_state.component_shell_rank(35), 5);
  EXPECT_EQ(job_->zmatrix_state.rotational_symmetry_number, 1);
}

// A line off any coordinate plane: the second moments have two vanishing eigenvalues.
TEST_F(SymmetryFileTest, LinearMoleculesAreFoundInAnyDirection) {
  // Relative to the first atom the others sit at (1, 2, 2) and (-1, -2, -2), so all three share
  // one line.
  std::vector<FileAtom> tilted{{{0.3, 0.5, 0.7}, 12}, {{1.3, 2.5, 2.7}, 16}, {{-0.7, -1.5, -1.3}, 1}};
  set_atoms(*job_, tilted);
  LINMOL(*job_);
  EXPECT_EQ(job_->symmetry_tables.linear_molecule, 1);
  set_atoms(*job_, water());
  LINMOL(*job_);
  EXPECT_EQ(job_->symmetry_tables.linear_molecule, 0);
  // A single atom has three vanishing moments, not two, and must not count as linear.
  set_atoms(*job_, {{{0.3, 0.5, 0.7}, 12}});
  LINMOL(*job_);
  EXPECT_EQ(job_->symmetry_tables.linear_molecule, 0);
}

TEST_F(SymmetryFileTest, LinearMoleculeInD4hIsRenamedAfterItsSymmetryNumber) {
  set_atoms(*job_, {{{0, 0, 1.1}, 14}, {{0, 0, -1.1}, 14}});
  auto& pg = job_->point_group_tables;
  pg.point_group_name.assign("D4h");
  pg.nsytyp = 2;
  pg.symmetry_type_name[0].assign("Eg/App");
  pg.symmetry_type_name[1].assign("Q");
  // Only the identity is listed, its matrix having ones at elements 1, 5 and 9, so the symmetry
  // number 2 expected below cannot be a count of the listed operations.
  job_->basis_label_tables.nsymop = 1;
  job_->symmetry_tables.operation_matrix(1, 1) = 1;
  job_->symmetry_tables.operation_matrix(5, 1) = 1;
  job_->symmetry_tables.operation_matrix(9, 1) = 1;
  LINMOL(*job_);
  ROTC(*job_);
  // Renaming comes last because the new group name depends on the linearity and symmetry number
  // found before it.
  FIXLINEAR(*job_);
  EXPECT_EQ(job_->zmatrix_state.rotational_symmetry_number, 2);
  EXPECT_EQ(pg.point_group_name.view(), "D_inf_h ");
  EXPECT_EQ(pg.symmetry_type_name[0].view(), "Pi_g_1  ");
  // A label with no linear counterpart stays as it was, apart from the padding.
  EXPECT_EQ(pg.symmetry_type_name[1].view(), "Q       ");
}

// One way to spoil a good file: edit turns the good text into the bad one, and message is a
// fragment the fatal output must contain. As edit is a plain function pointer, its lambdas cannot
// capture.
struct BadFile {
  const char* name;
  std::string (*edit)(const std::string&);
  const char* message;
};

// Changes the first occurrence only. The pattern must be present, or std::string::replace throws
// on the npos position.
std::string replace(std::string text, const std::string& from, const std::string& to) {
  return text.replace(text.find(from), from.size(), to);
}
// If the pattern is absent the whole text comes back, leaving the file unspoiled.
std::string cut_before(const std::string& text, const std::string& from) {
  return text.substr(0, text.find(from));
}

TEST_F(SymmetryFileTest, MissingTruncatedOrInconsistentFilesEndTheRun) {
  // Texts that end early share the read error whichever section is lost; substitutions leave the
  // layout readable but make one value contradict the molecule or fall out of range.
  const std::vector<BadFile> cases{
      {"missing", [](const std::string&) { return std::string(); },
       "Error reading from unit 19 in subr rdsym"},
      {"no group", [](const std::string& t) { return cut_before(t, "Point group"); },
       "Error reading from unit 19 in subr rdsym"},
      {"no count", [](const std::string& t) { return cut_before(t, "Number of"); },
       "Error reading from unit 19 in subr rdsym"},
      {"short matrix", [](const std::string& t) { return cut_before(t, "    2    1    1"); },
       "Error reading from unit 19 in subr rdsym"},
      {"no types", [](const std::string& t) { return cut_before(t, "B1 1"); },
       "Error reading from unit 19 in subr rdsym"},
      {"centres", [](const std::string& t) { return replace(t, "  3\n", "  4\n"); },
       " wrong number of atoms in symtry.lis file"},
      {"order", [](const std::string& t) { return replace(t, "    2 ", "    7 "); },
       " Confusion in symtry.lis file (atoms)"},
      {"zero", [](const std::string& t) { return replace(t, "operations = 4", "operations = 0"); },
       " found zero symmetry operations in rdsym"},
      {"too many", [](const std::string& t) { return replace(t, "operations = 4", "operations = 121"); },
       " nsymop <> NOPMX ="},
      {"negative", [](const std::string& t) { return replace(t, "operations = 4", "operations = -2"); },
       " negative number of symmetry operations in rdsym"},
      {"no irreps",
       [](const std::string& t) { return replace(t, "representations: 4", "representations: 0"); },
       " wrong number of irreducible representations"},
      {"many irreps",
       [](const std::string& t) { return replace(t, "representations: 4", "representations: 121"); },
       " wrong number of irreducible representations"},
      {"big dimension", [](const std::string& t) { return replace(t, "\n 1 1 1 1\n", "\n 1 1 1 118\n"); },
       " wrong dimensions of irreducible representations"},
  };
  const auto atoms = water();
  const std::string good = symmetry_file_text(atoms, c2v_file());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous case stopped part way through the read, so the atoms are set afresh; each edit
    // likewise starts from the same good text.
    set_atoms(*job_, atoms);
    write_file("symtry.lis", c.edit(good));
    const std::string text = fatal_output([&] { RDSYM(*job_, 1); });
    EXPECT_NE(text.find(c.message), std::string::npos) << text;
  }
}

TEST_F(SymmetryFileTest, SymmetryOffKeepsUnusedOrbitalMarks) {
  job_->sizes.nbf = 3;
  job_->sizes.natoms = 2;
  // An ordinary type number such as 4 collapses to 1, the single type left without symmetry, while
  // the negative and zero marks must survive.
  job_->orbital_symmetry_tables.isosy(1) = 4;
  job_->orbital_symmetry_tables.isosy(2) = -1234;
  job_->orbital_symmetry_tables.imosy(3) = 0;
  job_->symmetry_control.isymm = 3;
  SYMMOFF(*job_);
  EXPECT_EQ(job_->orbital_symmetry_tables.isosy(1), 1);
  EXPECT_EQ(job_->orbital_symmetry_tables.isosy(2), -1234);
  EXPECT_EQ(job_->orbital_symmetry_tables.imosy(3), 0);
  // Without symmetry each atom is its own orbit, of size 1.
  EXPECT_EQ(job_->point_group_tables.atom_symmetry_array(2), 1);
  EXPECT_EQ(job_->symmetry_control.isymm, 0);
}

}  // namespace
}  // namespace torvex
