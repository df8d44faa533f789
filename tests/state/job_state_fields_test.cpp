#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <set>
#include <utility>
#include <vector>

#include "job_state_walk.hpp"

namespace torvex {
namespace {

using testing::documented_record_sizes;
using testing::file_records;

// The field list reaches every byte of the job state exactly once: no member is left out of the
// file and none is saved twice.
TEST(JobStateFields, CoverEveryMemberOnce) {
  auto job = make_job_state();
  struct Range {
    const std::byte* first;
    std::size_t size;
    std::size_t alignment;
    bool operator<(const Range& other) const { return first < other.first; }
  };
  std::vector<Range> ranges;
  testing::for_each_item(*job, [&](auto& item) {
    ranges.push_back({reinterpret_cast<const std::byte*>(&item), sizeof(item), alignof(decltype(item))});
  });
  std::sort(ranges.begin(), ranges.end());
  // Between two items there may only be the padding that aligns the next one or its area.
  const auto* at = reinterpret_cast<const std::byte*>(job.get());
  for (const Range& range : ranges) {
    ASSERT_GE(range.first, at) << "items overlap";
    const auto gap = static_cast<std::size_t>(range.first - at);
    const auto offset = static_cast<std::size_t>(range.first - reinterpret_cast<const std::byte*>(job.get()));
    const bool padding = (gap < 8 && offset % 8 == 0) || (gap < 4 && offset % 4 == 0);
    EXPECT_TRUE(gap == 0 || padding) << "a member outside the list before offset " << offset;
    at = range.first + range.size;
  }
  // The work files' ledgers come last and are not in the file.
  const auto tail = static_cast<std::size_t>(reinterpret_cast<const std::byte*>(&job->ledgers) - at);
  EXPECT_LT(tail, alignof(WorkFileLedgers));
  EXPECT_EQ(reinterpret_cast<const std::byte*>(&job->ledgers) + sizeof(WorkFileLedgers),
            reinterpret_cast<const std::byte*>(job.get()) + sizeof(JobState));
}

// The records a save writes, for several sizes of job, against the documented table: entry by
// entry the same number of records and the same payload sizes.
TEST(JobStateFields, RecordsFollowTheDocumentedLayout) {
  struct Case {
    int natoms, nbf, isymm;
  };
  for (const Case c : {Case{0, 0, 0}, Case{0, 0, 1}, Case{1, 1, 0}, Case{3, 10, 0}, Case{3, 10, 2},
                       Case{200, 5000, 1}, Case{-1, -4, -1}}) {
    auto job = make_job_state();
    job->sizes.natoms = c.natoms;
    job->sizes.nbf = c.nbf;
    job->symmetry_control.isymm = c.isymm;
    const auto records = file_records(*job);
    EXPECT_EQ(records.sizes, documented_record_sizes(c.natoms, c.nbf, c.isymm > 0))
        << "natoms " << c.natoms << " nbf " << c.nbf << " isymm " << c.isymm;
    if (c.natoms > 0 && c.nbf > 0) {
      const std::size_t n = static_cast<std::size_t>(c.natoms);
      EXPECT_EQ(records.sizes.size(), 233 + 17 * n + (c.isymm > 0 ? 14 + 3 * n : 0));
    }
  }
}

TEST(JobStateFields, FillGivesEveryNumberItsOwnValue) {
  auto job = make_job_state();
  testing::fill_distinct(*job);
  std::set<std::int64_t> seen;
  std::size_t numbers = 0;
  testing::for_each_item(std::as_const(*job), [&](const auto& item) {
    testing::for_each_value(item, [&](const auto& value) {
      if constexpr (!std::is_same_v<std::remove_cvref_t<decltype(value)>, char>) {
        ++numbers;
        seen.insert(static_cast<std::int64_t>(value));
      }
    });
  });
  EXPECT_EQ(seen.size(), numbers);
}

TEST(JobStateFields, OptionsAreIndexedByNameAndNumber) {
  auto job = make_job_state();
  job->print_levels[PrintLevel::strip_debug] = 11;
  job->int_options[IntOption::strip_memory] = 1;
  job->keycut_settings[KeycutSetting::potential_cutoff] = 1e-10;
  EXPECT_EQ(job->print_levels(99), 11);
  EXPECT_EQ(job->int_options.values(5), 1);
  EXPECT_EQ(job->keycut_settings.values.values[3], 1e-10);
  FixedText<8> name;
  name.assign("C2v");
  EXPECT_EQ(name.view(), "C2v     ");
  EXPECT_EQ(name.trimmed(), "C2v");
}

}  // namespace
}  // namespace torvex
