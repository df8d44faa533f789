/*
 * Checks the memory manager behind WorkArray, FMALLOC, FMALLOX and FFREE: counting, handles,
 * sentry words, limits and printed reports. A handle is a position in 8 byte words, and the
 * printed bw(n) indices and offsets use the same count. A WorkArray frees its block when its scope
 * ends, while a handle from FMALLOC or FMALLOX needs its own FFREE. Options and counts are shared
 * by the whole process, so QuietSettings resets the options around each test, and a test must
 * leave no array live for the next.
 */
#include "runtime/work_array.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "capture.hpp"
#include "records/process_exit.hpp"
#include "runtime/fatal.hpp"
#include "support/expect_fatal.hpp"

namespace torvex {
namespace {

using testing::CapturedOutput;
using testing::exit_status_of;
using testing::QuietSettings;
using Lines = std::vector<std::string>;

bool contains(const Lines& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::size_t count_of(const Lines& lines, const std::string& line) {
  return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
}

const std::string statistics_title = "  dynamic memory statistics:    current    maximum";

TEST(MemoryManager, ArraysAreAlignedAndCounted) {
  QuietSettings settings;
  {
    WorkArray<double> reals("reals", 5);
    WorkArray<std::int32_t> integers("ints", 3);
    // An empty array still counts as live and gets an aligned address.
    WorkArray<char> empty("empty", 0);
    EXPECT_EQ(live_work_arrays(), 3);
    for (const void* data :
         {static_cast<const void*>(reals.data()), static_cast<const void*>(integers.data()),
          static_cast<const void*>(empty.data())}) {
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(data) % 64, 0u);
    }
    EXPECT_NE(reals.handle(), integers.handle());
    // Moving hands over the block: the count stays at 3, and only one of the two objects may free
    // it.
    WorkArray<double> moved = std::move(reals);
    EXPECT_EQ(moved.size(), 5u);
    EXPECT_EQ(live_work_arrays(), 3);
  }
  EXPECT_EQ(live_work_arrays(), 0);
}

TEST(MemoryManager, StatisticsAndArrayListInTheReport) {
  QuietSettings settings;
  CapturedOutput captured;
  WorkArray<double> alpha("alpha", 10);
  WorkHandle beta;
  {
    void* data = nullptr;
    beta = FMALLOC("beta", AllocType::integer, 3, &data);
  }
  WorkArray<char> gamma("gamma", 5);
  // Freed between two live arrays, beta leaves the gap listed as UNUSED, while the maxima still
  // include it.
  FFREE(beta);
  EXPECT_EQ(beta, freed_work_handle);
  MEMINFO(1);
  MEMINFO(0);
  // Words come from the byte total, cut to whole words: 80 + 5 = 85 bytes give 10, and the maximum
  // 80 + 12 + 5 = 97 gives 12.
  const Lines statistics = {
      " ",
      statistics_title,
      "  --------------------------    -------    -------",
      "  number of arrays                    2          3",
      "  size in 8 byte words               10         12",
      "  size in bytes                      85         97",
      "  using real*8, integer*4, and character*1",
  };
  // A block takes its data in whole words plus 32 bytes, so with alpha at 1, beta began at 1 + (80
  // + 32) / 8 = 15 and gamma at 15 + (16 + 32) / 8 = 21. The end of gamma is 20, below its offset,
  // because 5 bytes hold no full word.
  Lines expected = statistics;
  expected.insert(expected.end(),
                  {" ", "     #  array     type       words         bytes        offset         end",
                   "     -  -----     ----       -----         -----        ------        ------",
                   "     1  alpha        8          10            80             1            10",
                   "     0    UNUSED     0          10            80            11            20",
                   "     3  gamma        1           5             5            21            20"});
  expected.insert(expected.end(), statistics.begin(), statistics.end());
  EXPECT_EQ(captured.output(), expected);
}

TEST(MemoryManager, TracesAtLevelThree) {
  QuietSettings settings;
  MEMINIT({.memory_print_level = 3});
  CapturedOutput captured;
  { WorkArray<double> array("olapder1", 4); }
  // The name is traced before the request, when no handle exists yet, and again with the handle;
  // freeing starts from the handle and then adds the name.
  EXPECT_EQ(captured.output(), (Lines{"  fmalloc olapder1", "  fmalloc olapder1           1",
                                      "  ffree            1", "  ffree olapder1           1"}));
}

// The top sentry stands bytes / 8 + 1 words after the start, with the division cut: 9 characters
// give word 2, which is byte 16, and 3 reals give word 4, byte 32. Bytes between the array and the
// sentry may change unnoticed. Each case runs twice, first touching at most such a byte, then
// overwriting the sentry.
TEST(MemoryManager, SentryWordsSitWhereTheLayoutPutsThem) {
  struct Case {
    AllocType type;
    std::int64_t count;
    int harmless_byte;        // a byte after the array that no sentry covers, or -1
    int damaging_byte;        // the first byte of the top sentry
    std::int64_t top_offset;  // top sentry word minus handle
  };
  const std::vector<Case> cases = {
      {AllocType::real, 0, -1, 8, 1},
      {AllocType::integer, 3, 15, 16, 2},
      {AllocType::real, 3, 31, 32, 4},
      {AllocType::character, 9, 15, 16, 2},
  };
  for (const Case& c : cases) {
    QuietSettings settings;
    MEMINIT({.sentry_flag = 1});
    void* data = nullptr;
    WorkHandle handle = FMALLOC("guarded", c.type, c.count, &data);
    // Exclusive or changes the byte whatever it held.
    if (c.harmless_byte >= 0) static_cast<unsigned char*>(data)[c.harmless_byte] ^= 0x5a;
    FFREE(handle);  // intact: nothing printed, nothing fatal
    EXPECT_EQ(live_work_arrays(), 0);

    CapturedOutput captured;
    handle = FMALLOC("guarded", c.type, c.count, &data);
    std::memset(static_cast<unsigned char*>(data) + c.damaging_byte, 0, 8);
    EXPECT_EQ(exit_status_of([&] { FFREE(handle); }), 1);
    char top[96];
    std::snprintf(top, sizeof top, "   top sentry for \"guarded \": bw(%12lld) = 0.000000000000000E+00",
                  static_cast<long long>(handle + c.top_offset));
    char bottom[96];
    std::snprintf(bottom, sizeof bottom, "bottom sentry for \"guarded \": bw(%12lld) = 0.314159297943115E+01",
                  static_cast<long long>(handle - 1));
    const Lines output = captured.output();
    EXPECT_TRUE(contains(output, top)) << top;
    EXPECT_TRUE(contains(output, bottom)) << bottom;
    EXPECT_TRUE(contains(output, std::string(35, ' ') + "... should be 0.314159297943115E+01"));
    MEMINIT({});
  }
}

TEST(MemoryManager, DamageFoundAtScopeEndEndsTheProcess) {
  QuietSettings settings;
  MEMINIT({.sentry_flag = 1});
  CapturedOutput captured;
  // The free at the end of the scope finds the damage, so the exit has to leave through the
  // destructor of the array.
  EXPECT_EQ(exit_status_of([] {
              WorkArray<std::int32_t> array("ints", 4);
              array.data()[6] = 7;  // the top sentry: word 3 after the start
            }),
            1);
  EXPECT_TRUE(contains(captured.output(), "  ERROR: fatal error -- debug information follows"));
  MEMINIT({});
}

TEST(MemoryManager, DamageWithNegativeSentryFlagIsReportedAndTheProgramGoesOn) {
  QuietSettings settings;
  MEMINIT({.sentry_flag = -1});
  CapturedOutput captured;
  {
    WorkArray<double> array("reals", 3);
    // The bottom sentry is the word just before the data; with it at 1, the array itself starts at
    // 2.
    array.data()[-1] = 1.0;
  }
  EXPECT_EQ(live_work_arrays(), 0);
  const Lines output = captured.output();
  EXPECT_TRUE(contains(output, "bottom sentry for \"reals   \": bw(           1) = 0.100000000000000E+01"));
  EXPECT_FALSE(contains(output, "  ERROR: fatal error -- debug information follows"));
  EXPECT_EQ(count_of(output, statistics_title), 2u);  // from SENTRIES and from FFREE
}

TEST(MemoryManager, SentryLinesAtLevelFive) {
  QuietSettings settings;
  MEMINIT({.memory_print_level = 5, .sentry_flag = 1});
  CapturedOutput captured;
  void* data = nullptr;
  std::int64_t count = 3;
  WorkHandle handle = FMALLOX("ints", AllocType::integer, count, &data);
  // Word 1 holds the bottom sentry, and the top one is at 2 + 12 / 8 + 1 = 4.
  EXPECT_EQ(handle, 2);
  const Lines output = captured.output();
  ASSERT_GE(output.size(), 4u);
  EXPECT_EQ(output[0], "  fmallox ints    ");
  EXPECT_EQ(output[1], "bottom sentry set for \"ints    \": bw(           1) =     3.141593");
  EXPECT_EQ(output[2], "   top sentry set for \"ints    \": bw(           4) =     3.141593");
  EXPECT_EQ(output[3], "  fmallox ints               2");
  MEMINIT({});
}

TEST(MemoryManager, FillOfNewArrays) {
  QuietSettings settings;
  MEMINIT({.fill_flag = 1});
  WorkArray<double> reals("reals", 7);
  WorkArray<std::int32_t> integers("ints", 5);
  EXPECT_TRUE(std::all_of(reals.begin(), reals.end(), [](double x) { return x == -1.0e100; }));
  EXPECT_TRUE(std::all_of(integers.begin(), integers.end(), [](std::int32_t i) { return i == -32768; }));
  FZREAL(reals.span(), 2.5);
  // Covers two of the five elements, so the third must keep the fill value.
  FZINT(integers.span().first(2), 4);
  EXPECT_EQ(reals[6], 2.5);
  EXPECT_EQ(integers[1], 4);
  EXPECT_EQ(integers[2], -32768);
}

TEST(MemoryManager, ThousandArraysLiveButNotOneMore) {
  QuietSettings settings;
  CapturedOutput captured;
  std::vector<WorkArray<double>> arrays;
  arrays.reserve(1001);
  for (int i = 0; i < 1000; ++i) arrays.emplace_back("many", 2);
  EXPECT_EQ(live_work_arrays(), 1000);
  // The array beyond 1000 is refused through both interfaces. The report includes it, hence 1001,
  // but it must not stay counted: after clear the number is 0.
  EXPECT_EQ(exit_status_of([&] { arrays.emplace_back("one more", 2); }), 1);
  std::int64_t count = 2;
  EXPECT_EQ(exit_status_of([&] {
              void* data = nullptr;
              FMALLOX("one more", AllocType::real, count, &data);
            }),
            1);
  const Lines output = captured.output();
  EXPECT_EQ(count_of(output, "  attempt to use too many arrays         1000"), 2u);
  EXPECT_TRUE(contains(output, "  number of arrays                 1001       1001"));
  arrays.clear();
  EXPECT_EQ(live_work_arrays(), 0);
}

TEST(MemoryManager, FreeingTwiceIsFatal) {
  QuietSettings settings;
  CapturedOutput captured;
  void* data = nullptr;
  WorkHandle handle = FMALLOC("once", AllocType::real, 4, &data);
  FFREE(handle);
  // The first FFREE replaced handle by freed_work_handle, so this call searches for that value,
  // not for the old offset.
  EXPECT_EQ(exit_status_of([&] { FFREE(handle); }), 1);
  const Lines output = captured.output();
  ASSERT_GE(output.size(), 6u);
  EXPECT_EQ(output[4], "  error in ffree: array not found");
  EXPECT_EQ(output[5], "  offset    -16777216");
}

// The second request is for 2^40 reals, or 2^43 bytes, and is meant to fail. Level 2 is needed for
// the line about missing memory, and a refused array must not count as live.
TEST(MemoryManager, BadRequestsAreFatal) {
  struct Case {
    std::function<void()> request;
    std::string line;
  };
  const std::vector<Case> cases = {
      {[] { WorkArray<double> array("negative", -1); }, "  negative size requested for array: negative"},
      {[] { WorkArray<double> array("huge", std::int64_t{1} << 40); },
       "  no memory available for array: huge    "},
  };
  for (const Case& c : cases) {
    QuietSettings settings;
    MEMINIT({.memory_print_level = 2});
    CapturedOutput captured;
    EXPECT_EQ(exit_status_of(c.request), 1);
    EXPECT_TRUE(contains(captured.output(), c.line)) << c.line;
    EXPECT_EQ(live_work_arrays(), 0);
  }
}

TEST(MemoryManager, ExhaustedHeapExplainsAndTotalsTheRequest) {
  QuietSettings settings;
  CapturedOutput captured;
  WorkArray<double> live("live", 1000);
  // 2^42 bytes are over four million Mb, too many for the six places of the total, so it prints as
  // asterisks.
  EXPECT_EQ(exit_status_of([] { WorkArray<char> array("huge", std::int64_t{1} << 42); }), 1);
  const Lines output = captured.output();
  ASSERT_GE(output.size(), 11u);
  EXPECT_EQ(output[4], "   Torvex could not obtain enough memory to continue");
  EXPECT_EQ(output[8], "   restart the job later when the machine is less busy.");
  EXPECT_EQ(output[10], "  Total dynamic memory requested: ****** Mb");
  EXPECT_FALSE(contains(output, "  no memory available for array: huge    "));  // only at level 2 and above
}

TEST(MemoryManager, RepeatedRequestSizesOfFmallox) {
  QuietSettings settings;
  CapturedOutput captured;
  std::vector<WorkHandle> handles;
  // 10 comes twice, so these six calls bring five different sizes, and the 60 below is the sixth.
  // Each count must come back unchanged.
  for (std::int64_t size : {10, 20, 10, 30, 40, 50}) {
    std::int64_t count = size;
    void* data = nullptr;
    handles.push_back(FMALLOX("batch", AllocType::real, count, &data));
    EXPECT_EQ(count, size);
  }
  std::int64_t count = 60;
  EXPECT_EQ(exit_status_of([&] {
              void* data = nullptr;
              FMALLOX("batch", AllocType::real, count, &data);
            }),
            1);
  EXPECT_TRUE(contains(captured.output(), " confusion in fmallox - hang the programmer"));
  // No WorkArray owns these handles, so they are freed by hand; otherwise they would add to
  // live_work_arrays in later tests.
  for (WorkHandle& handle : handles) FFREE(handle);
}

TEST(MemoryManager, LeakAndMaximumReportLevels) {
  QuietSettings settings;
  {
    // At level 11 MEMINFO(1) stays silent while no array is live; with one live it warns, and the
    // warning line goes to the log too.
    MEMINIT({.memory_print_level = 11, .log_progress = 1});
    CapturedOutput captured;
    MEMINFO(1);
    EXPECT_TRUE(captured.output().empty());
  }
  {
    MEMINIT({.memory_print_level = 11, .log_progress = 1});
    CapturedOutput captured;
    WorkArray<double> leaked("leaked", 1);
    MEMINFO(1);
    const Lines output = captured.output();
    ASSERT_GE(output.size(), 3u);
    EXPECT_EQ(output[1], "  WARNING: MEMORY LEAK DETECTED ");
    EXPECT_EQ(output[2], "  please report this bug!");
    EXPECT_EQ(captured.log(), (Lines{"  WARNING: MEMORY LEAK DETECTED "}));
  }
  {
    // Statistics appear when a request raises the maximum: 10 words do, 5 after the first array is
    // freed do not, and 5 + 6 = 11 do again.
    MEMINIT({.memory_print_level = 12});
    CapturedOutput captured;
    { WorkArray<double> first("first", 10); }
    WorkArray<double> smaller("smaller", 5);
    WorkArray<double> larger("larger", 6);
    EXPECT_EQ(count_of(captured.output(), statistics_title), 2u);
  }
}

TEST(MemoryManager, ArraysLeftByAFatalErrorGoQuietly) {
  QuietSettings settings;
  MEMINIT({.memory_print_level = 4, .sentry_flag = 1});
  CapturedOutput captured;
  EXPECT_EQ(exit_status_of([] {
              WorkArray<double> array("scratch", 8);
              array.data()[9] = 0;  // a damaged top sentry goes unreported too
              fatal(" something failed");
            }),
            1);
  EXPECT_EQ(live_work_arrays(), 0);
  const Lines output = captured.output();
  ASSERT_GE(output.size(), 2u);
  // A trace or sentry line from the freeing would stand after the report and move the CPU line
  // from its place.
  EXPECT_TRUE(output[output.size() - 2].starts_with(" CPU Time:  "));
}

TEST(MemoryManager, ReusedSpaceKeepsHandlesCompact) {
  QuietSettings settings;
  std::vector<WorkHandle> seen;
  for (int round = 0; round < 1000; ++round) {
    WorkArray<double> outer("outer", 100);
    WorkArray<double> inner("inner", 1 + round % 7);
    seen.push_back(inner.handle());
  }
  // outer starts at 1 and takes (800 + 32) / 8 = 104 words, so inner lands on 105 in each round. A
  // higher maximum would mean that freed space was not used again.
  EXPECT_EQ(*std::max_element(seen.begin(), seen.end()), 1 + (100 * 8 + 32) / 8);
}

}  // namespace
}  // namespace torvex
