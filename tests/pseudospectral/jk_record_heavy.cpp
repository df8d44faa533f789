// The J, K and two-electron gradients of a water trimer in 6-31G** (d shells on the oxygens, p on the
// hydrogens) on the stand-in's default grid, at a table of correction levels, against the values
// recorded in jk_record.bin: a change to the shape of the builds must keep every number to 1e-13
// of the largest element of its matrix. The record is not an independent reference; the tests of
// each build say why its numbers are right, this one says that they did not move.
//
// TORVEX_JK_RECORD=write rewrites the record from the code as it stands:
//   TORVEX_JK_RECORD=write TORVEX_SOURCE_DIR=$PWD build/release/bin/pseudospectral_heavy_tests

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "gradient/derivative_basis.hpp"
#include "pseudospectral/jk_driver.hpp"
#include "pseudospectral/scf_side/scf_jk_drivers.hpp"
#include "pseudospectral/standin_job.hpp"
#include "standin/grid_fit_sets.hpp"
#include "storage/strip_labels.hpp"
#include "storage/strip_store.hpp"
#include "two_electron/driver/fully_analytic.hpp"

namespace torvex {
namespace {

std::filesystem::path record_path() {
  return test::source_dir() / "tests" / "pseudospectral" / "jk_record.bin";
}

/// The record: named arrays of doubles. File layout, little-endian: for each entry a name length
/// (int32), the name, a count (int64) and the values.
using Record = std::map<std::string, std::vector<double>>;

Record read_record(const std::filesystem::path& path) {
  Record record;
  std::ifstream in(path, std::ios::binary);
  std::int32_t length = 0;
  while (in.read(reinterpret_cast<char*>(&length), sizeof length)) {
    std::string name(static_cast<std::size_t>(length), '\0');
    std::int64_t count = 0;
    in.read(name.data(), length);
    in.read(reinterpret_cast<char*>(&count), sizeof count);
    std::vector<double> values(static_cast<std::size_t>(count));
    in.read(reinterpret_cast<char*>(values.data()), static_cast<std::streamsize>(count * 8));
    record[name] = std::move(values);
  }
  return record;
}

void write_record(const std::filesystem::path& path, const Record& record) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (const auto& [name, values] : record) {
    const auto length = static_cast<std::int32_t>(name.size());
    const auto count = static_cast<std::int64_t>(values.size());
    out.write(reinterpret_cast<const char*>(&length), sizeof length);
    out.write(name.data(), length);
    out.write(reinterpret_cast<const char*>(&count), sizeof count);
    out.write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(count * 8));
  }
}

struct Levels {
  int jcor, kcor;
};
// Every level the grid loop takes (it refuses jcor 2), with kcor 1 and 2 apart.
constexpr Levels recorded_levels[] = {{0, 0}, {1, 1}, {1, 2}, {3, 1}, {4, 2}, {5, 1}, {5, 2}};

std::string level_name(const Levels& l) {
  return std::to_string(l.jcor) + "_" + std::to_string(l.kcor);
}

/// The lower triangle of a symmetric n x n matrix, column by column. Any asymmetry beyond 1e-13 of
/// the largest element fails the test here, as it would not show in the triangle.
std::vector<double> lower_triangle(const std::vector<double>& m, std::size_t n, const std::string& name) {
  double largest = 0, asymmetry = 0;
  std::vector<double> packed;
  for (std::size_t c = 0; c < n; ++c)
    for (std::size_t r = c; r < n; ++r) {
      largest = std::max(largest, std::abs(m[r + n * c]));
      asymmetry = std::max(asymmetry, std::abs(m[r + n * c] - m[c + n * r]));
      packed.push_back(m[r + n * c]);
    }
  EXPECT_LE(asymmetry, 1e-13 * largest) << name << " is not symmetric";
  return packed;
}

/// What the builds give now, by name: the exact J and K, the grid's (JKMAKE0) at every level, the
/// SCF-side drivers' at two, the grid gradient at every level.
Record current_values() {
  test::StandinJob trimer(test::source_dir() / "benchmarks" / "workloads" / "water3.xyz", "6-31g**");
  JobState& job = trimer.job();
  const std::size_t n = trimer.n();
  Record values;
  const auto keep = [&](const std::string& name, const std::vector<double>& m) {
    values[name] = lower_triangle(m, n, name);
  };
  {
    const CoulombExchange exact = exact_coulomb_exchange(job, trimer.density());
    keep("exact J", exact.coulomb);
    keep("exact K", exact.exchange);
  }
  for (const Levels& l : recorded_levels) {
    trimer.set_levels(l.jcor, l.kcor);
    JKMAKE0(job, trimer.density());
    std::vector<double> j(n * n), k(n * n);
    const int rows = static_cast<int>(n);
    RDSTRIP(job, rows, rows, strip::coulomb, 0, j);
    RDSTRIP(job, rows, rows, strip::exchange, 0, k);
    keep("grid J " + level_name(l), j);
    keep("grid K " + level_name(l), k);
    if (l.jcor != l.kcor && !(l.jcor == 5 && l.kcor == 2)) continue;
    const ConstMatrixView d = trimer.density();
    const std::vector<CoulombExchange> scf = scf_coulomb_exchange(job, std::span(&d, 1), true, true);
    keep("scf J " + level_name(l), scf[0].coulomb);
    keep("scf K " + level_name(l), scf[0].exchange);
  }
  DERIV1(job, {});
  standin::write_job_fit_sets(job);  // as the set-up does before the gradient programs
  for (const Levels& l : recorded_levels) {
    trimer.set_levels(l.jcor, l.kcor);
    // A second density, so that the two passes of the gradient differ: D scaled on its first row
    // and column.
    std::vector<double> b(n * n);
    for (std::size_t c = 0; c < n; ++c)
      for (std::size_t r = 0; r < n; ++r)
        b[r + n * c] = trimer.density()(r, c) * (r == 0 || c == 0 ? 1.5 : 1.0);
    const GridGradientTerms terms = grid_jk_gradient(job, trimer.density(), ConstMatrixView(b.data(), n, n));
    values["gradient J " + level_name(l)] = test::gradient_rows(terms.coulomb, job.sizes.natoms);
    values["gradient K " + level_name(l)] = test::gradient_rows(terms.exchange, job.sizes.natoms);
  }
  return values;
}

TEST(JkRecord, TheBuildsGiveTheRecordedNumbers) {
  const Record now = current_values();
  const char* mode = std::getenv("TORVEX_JK_RECORD");
  if (mode != nullptr && std::strcmp(mode, "write") == 0) {
    write_record(record_path(), now);
    GTEST_SKIP() << "record written to " << record_path();
  }
  const Record recorded = read_record(record_path());
  ASSERT_EQ(recorded.size(), now.size()) << "the record " << record_path() << " does not hold every entry";
  for (const auto& [name, want] : recorded) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(now.contains(name));
    const std::vector<double>& got = now.at(name);
    ASSERT_EQ(got.size(), want.size());
    double largest = 0, worst = 0;
    for (std::size_t x = 0; x < want.size(); ++x) {
      largest = std::max(largest, std::abs(want[x]));
      worst = std::max(worst, std::abs(got[x] - want[x]));
    }
    EXPECT_LE(worst, 1e-13 * largest) << "largest element " << largest;
  }
}

}  // namespace
}  // namespace torvex
