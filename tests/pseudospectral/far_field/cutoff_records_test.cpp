#include "pseudospectral/far_field/cutoff_records.hpp"

#include <gtest/gtest.h>

#include "pseudospectral/far_field/far_potential.hpp"
#include "records/units.hpp"
#include "runtime/work_array.hpp"
#include "support/expect_fatal.hpp"
#include "support/output_capture.hpp"

namespace torvex {
namespace {

class CutoffRecords : public testing::OutputTest {
 protected:
  // Three atoms, two blocks each, the pair (3, 1) excluded; a few groups empty.
  void SetUp() override {
    OutputTest::SetUp();
    layout_.atoms = 3;
    layout_.max_shells = 2;
    for (int i = 1; i <= 3; ++i)
      for (int j = 1; j <= i; ++j) {
        if (i == 3 && j == 1) continue;
        for (int si = 1; si <= 2; ++si)
          for (int sj = 1; sj <= (i == j ? si : 2); ++sj) layout_.pairs.push_back({i, j, si, sj});
      }
    open_unit(multipole_cutoff_unit, {"", FileForm::unformatted});
    for (std::size_t p = 0; p < layout_.pairs.size(); ++p) {
      CutoffGroup group;
      const int n = static_cast<int>(p % 4 == 1 ? 0 : p % 5 + 1);
      for (int k = 0; k < n; ++k) {
        group.centres.push_back((k + static_cast<int>(p)) % 3 + 1);
        group.radii.push_back(k == 0 ? 20.0 : static_cast<double>((3 * k + static_cast<int>(p)) % 20));
      }
      write_cutoff_group(group.centres, group.radii);
      groups_.push_back(group);
      longest_ = std::max(longest_, n);
    }
  }
  CutoffLayout layout_;
  std::vector<CutoffGroup> groups_;
  int longest_ = 0;
};

// The lists come back the same in memory and through the direct copy, for every atom.
TEST_F(CutoffRecords, ListsEqualInMemoryAndThroughBothFiles) {
  const CutoffLists lists = RCUTMEM(layout_);
  for (std::size_t p = 0; p < layout_.pairs.size(); ++p) {
    const auto& [i, j, si, sj] = layout_.pairs[p];
    const auto& group = groups_[p];
    ASSERT_EQ(lists.counts(si, sj, i, j), static_cast<int>(group.centres.size()));
    for (std::size_t k = 0; k < group.centres.size(); ++k) {
      const auto at = static_cast<std::size_t>(lists.first(si, sj, i, j) - 1) + k;
      EXPECT_EQ(lists.centres[at], group.centres[k]);
      EXPECT_EQ(lists.radii[at], static_cast<int>(group.radii[k]));
    }
  }

  const DirectCutoffs direct = RCUTCOPY(layout_, longest_);
  EXPECT_EQ(direct.record_length, longest_ + 1);
  EXPECT_EQ(direct.pair_first_record[0], 0);
  for (const auto& [i, j, si, sj] : layout_.pairs)
    EXPECT_EQ(direct.counts(sj, si, j, i), direct.counts(si, sj, i, j));
  int largest = 0;
  for (int atom = 1; atom <= 3; ++atom) {
    const AtomCutoffs gathered = RCUTMEMPR(atom, layout_, direct);
    largest = std::max(largest, static_cast<int>(gathered.centres.size()));
    for (std::size_t p = 0; p < layout_.pairs.size(); ++p) {
      const auto& [i, j, si, sj] = layout_.pairs[p];
      if (i != atom && j != atom) continue;
      const int partner = i == atom ? j : i;
      const int own = i == atom ? si : sj, other = i == atom ? sj : si;
      const auto first = static_cast<std::size_t>(gathered.pointer(own, other, partner, 1) - 1);
      for (std::size_t k = 0; k < groups_[p].centres.size(); ++k) {
        EXPECT_EQ(gathered.centres[first + k], groups_[p].centres[k]);
        EXPECT_EQ(gathered.radii[first + k], static_cast<int>(groups_[p].radii[k]));
      }
    }
  }
  EXPECT_EQ(direct.largest_atom_total, largest);
}

// The far field's arrays are work arrays under their own names, which the memory statistics list
// while they live: the moments and block potentials, the in-memory lists and a gathered atom's.
TEST_F(CutoffRecords, TheArraysLiveUnderTheirNames) {
  const FarFieldMoments moments(11, 3, 1, 1);
  const BlockPotential potential(1, 3, 1);
  const CutoffLists lists = RCUTMEM(layout_);
  const DirectCutoffs direct = RCUTCOPY(layout_, longest_);
  const AtomCutoffs gathered = RCUTMEMPR(2, layout_, direct);
  printed();
  MEMINFO(1);
  const std::string table = printed();
  for (const char* name : {"totmpl", "atttmpl", "nconnum", "nconpoin", "mpconl", "mpircu"})
    EXPECT_NE(table.find(name), std::string::npos) << name << "\n" << table;
  EXPECT_EQ(moments.two_centre(3, 20, 1, 1)[11], 0.0);  // zeroed, the zero slot too
}

// A count, centre or radius out of range in the file ends the run before it indexes anything.
TEST_F(CutoffRecords, DamagedRecordsAreFatal) {
  const std::vector<std::pair<std::vector<std::int32_t>, std::vector<double>>> cases{
      {std::vector<std::int32_t>(170, 1), std::vector<double>(170, 1.0)},
      {{1, 4}, {2.0, 3.0}},
      {{1, 0}, {2.0, 3.0}},
      {{2}, {-1.0}},
      {{2}, {21.5}}};
  for (const auto& [centres, radii] : cases) {
    close_unit(multipole_cutoff_unit, true);
    open_unit(multipole_cutoff_unit, {"", FileForm::unformatted});
    write_cutoff_group(centres, radii);
    unit(multipole_cutoff_unit).rewind();
    EXPECT_FATAL(read_cutoff_group(3, "rcutmem"));
    EXPECT_NE(printed().find("damaged multipole cut-off list in rcutmem"), std::string::npos);
  }
  // A file that ends early is a read failure of the count record.
  close_unit(multipole_cutoff_unit, true);
  open_unit(multipole_cutoff_unit, {"", FileForm::unformatted});
  EXPECT_FATAL(RCUTMEM(layout_));
}

}  // namespace
}  // namespace torvex
