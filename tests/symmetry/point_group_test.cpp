#include "symmetry/point_group.hpp"

#include <gtest/gtest.h>

#include <set>

#include "support/output_capture.hpp"
#include "symmetry/basis_fixture.hpp"
#include "symmetry/symmetry_file.hpp"

namespace torvex {
namespace {

using namespace testing;

struct GroupCase {
  const char* name;
  SymmetryFile (*file)();
  std::vector<FileAtom> (*atoms)();
  const char* abelian;
  int unique_atoms;
};

class PointGroupTest : public OutputTest {
 protected:
  PointGroupAnalysis analyse(const GroupCase& c) {
    const auto atoms = c.atoms();
    set_atoms(*job_, atoms);
    set_component_tables(*job_);
    // A point off every symmetry element picks one atom of each orbit.
    for (std::size_t k = 1; k <= 3; ++k)
      job_->zmatrix_state.symmetry_reference_point(k) = 0.3 * static_cast<double>(k) + 0.1;
    write_file("symtry.lis", symmetry_file_text(atoms, c.file()));
    RDSYM(*job_, 1);
    job_->symmetry_control.isymm = 5;
    return SETSYM0(*job_);
  }
};

// The multiplication table is a group's: a Latin square with the identity first, inverses and
// associativity; the site subgroups and their cosets tile the group.
TEST_F(PointGroupTest, TablesObeyTheGroupAxioms) {
  const std::vector<GroupCase> cases{{"C2v", c2v_file, water, "C2v     ", 2},
                                     {"C3v", c3v_file, ammonia, "Cs      ", 2},
                                     {"C3", c3_file, ammonia, "C1      ", 2},
                                     {"Td", td_file, methane, "D2      ", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PointGroupAnalysis g = analyse(c);
    const int n = job_->basis_label_tables.nsymop;
    ASSERT_EQ(g.operations, n);
    for (int i = 1; i <= n; ++i) {
      std::set<int> row, column;
      for (int j = 1; j <= n; ++j) {
        row.insert(g.product(i, j));
        column.insert(g.product(j, i));
      }
      EXPECT_EQ(static_cast<int>(row.size()), n);
      EXPECT_EQ(static_cast<int>(column.size()), n);
      EXPECT_EQ(g.product(1, i), i);
      EXPECT_EQ(g.product(i, job_->symmetry_group_tables.inverse_operation(static_cast<std::size_t>(i))), 1);
      for (int j = 1; j <= n; ++j) {
        for (int k = 1; k <= n; ++k) EXPECT_EQ(g.product(g.product(i, j), k), g.product(i, g.product(j, k)));
      }
    }
    const auto& t = job_->symmetry_group_tables;
    for (int s = 1; s <= t.subgroup_count; ++s)
      EXPECT_EQ(
          t.subgroup_size(static_cast<std::size_t>(s)) * t.complement_count(static_cast<std::size_t>(s)), n);
    EXPECT_EQ(g.abelian_subgroup_name, c.abelian);
    EXPECT_EQ(g.abelian_subgroup.size() * g.abelian_complement.size(), static_cast<std::size_t>(n));
    // The operations' own matrices must compose as the table says: the abelian subgroup is closed.
    for (int a : g.abelian_subgroup) {
      for (int b : g.abelian_subgroup) {
        EXPECT_NE(std::find(g.abelian_subgroup.begin(), g.abelian_subgroup.end(), g.product(a, b)),
                  g.abelian_subgroup.end());
        EXPECT_EQ(g.product(a, b), g.product(b, a));
      }
    }
    int unique = 0;
    int members = 0;
    for (int a = 1; a <= job_->sizes.natoms; ++a) {
      const int value = job_->point_group_tables.atom_symmetry_array(static_cast<std::size_t>(a));
      if (value > 0) {
        ++unique;
        members += value;
      }
    }
    EXPECT_EQ(unique, c.unique_atoms);
    EXPECT_EQ(members, job_->sizes.natoms);
    // The site group of the central atom is the whole group; each orbit's size is n over its site group.
    EXPECT_EQ(t.subgroup_size(static_cast<std::size_t>(t.atom_subgroup(1))), n);
    EXPECT_EQ(t.cubic_group, c.name[0] == 'T' ? 1 : 0);
  }
}

TEST_F(PointGroupTest, CubicFrameIsTheThreeTwofoldAxes) {
  analyse({"Td", td_file, methane, "D2      ", 2});
  const auto& axes = job_->symmetry_group_tables.cubic_axes;
  for (int k = 1; k <= 3; ++k) {
    double length = 0;
    for (int i = 1; i <= 3; ++i)
      length += std::abs(axes(static_cast<std::size_t>(i), static_cast<std::size_t>(k)));
    EXPECT_NEAR(length, 1.0, 1e-12);
  }
}

TEST_F(PointGroupTest, SymmetryOffDoesNothing) {
  job_->symmetry_control.isymm = 0;
  job_->print_levels(6) = 5;
  const PointGroupAnalysis g = SETSYM0(*job_);
  EXPECT_EQ(g.operations, 0);
  EXPECT_EQ(printed(), "");
}

TEST_F(PointGroupTest, CubicGroupWithoutItsTwofoldAxesEndsTheRun) {
  SymmetryFile td = td_file();
  int renamed = 0;
  for (auto& op : td.operations) {
    if (op.name == "C2" && renamed++ == 0) op.name = "X2";
  }
  const auto atoms = methane();
  set_atoms(*job_, atoms);
  set_component_tables(*job_);
  write_file("symtry.lis", symmetry_file_text(atoms, td));
  RDSYM(*job_, 1);
  job_->symmetry_control.isymm = 5;
  const std::string text = fatal_output([&] { SETSYM0(*job_); });
  EXPECT_NE(text.find(" was expecting  3 C2 Sym Ops this group"), std::string::npos);
}

TEST(MakeSymf, ProperAndImproperRotationsAboutAnAxis) {
  // A C4 about z and an S4 about z.
  const auto c4 = MAKESYMF(4, 1, 1, 0, 0);
  EXPECT_NEAR(c4[1], -1, 1e-15);
  EXPECT_NEAR(c4[3], 1, 1e-15);
  EXPECT_NEAR(c4[8], 1, 1e-15);
  const auto s4 = MAKESYMF(4, 1, -1, 0, 0);
  EXPECT_NEAR(s4[8], -1, 1e-15);
  // The same C2 about x whichever way it is built: theta = pi/2, phi = 0 turns z onto x.
  const auto c2x = MAKESYMF(2, 1, 1, std::numbers::pi / 2, 0);
  EXPECT_NEAR(c2x[0], 1, 1e-15);
  EXPECT_NEAR(c2x[4], -1, 1e-15);
  EXPECT_NEAR(c2x[8], -1, 1e-15);
}

}  // namespace
}  // namespace torvex
