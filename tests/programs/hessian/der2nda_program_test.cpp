// der2nda through the real executable on water: onee, the closed-shell orbitals, der2nda, and the
// Hessian file against the reference Hessian. A closed shell needs nothing of der2a.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "hessian_fixture.hpp"
#include "records/units.hpp"
#include "runtime/work_array.hpp"
#include "standin/hartree_fock.hpp"
#include "standin/job_driver.hpp"
#include "standin/orbitals.hpp"
#include "storage/job_state_file.hpp"
#include "storage/strip_store.hpp"
#include "storage/work_files.hpp"
#include "support/standin_orthogonal_basis.hpp"

namespace torvex {
namespace {

namespace fs = std::filesystem;

// The fallback "." makes the program path relative, so it resolves against whatever folder the
// process is in when run() is called.
std::string binary_dir() {
  const char* s = std::getenv("TORVEX_BINARY_DIR");
  return s ? s : ".";
}

class Der2ndaProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the trailing X's in place, so the pattern must be a writable string, and
    // root takes its value only after the call.
    std::string pattern = (fs::temp_directory_path() / "torvex-der2nda-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root = pattern;
    dir = root / "job";
    const nlohmann::json c = hessian_testing::read_case("water");
    standin::JobRequest request;
    request.xyz_file = hessian_testing::case_folder() + c["input"]["xyz"].get<std::string>();
    request.basis = c["input"]["basis"].get<std::string>();
    standin::create_job(dir.string(), request);
    ASSERT_EQ(run("onee"), 0);
    store_orthogonal_basis();
    ASSERT_EQ(standin::solve_job_orbitals(dir.string(), standin::OrbitalRequest{.jk = "standin"}), 0);
  }
  void TearDown() override {
    // With an error_code, remove_all reports a failed removal there instead of throwing out of
    // TearDown.
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }

  int run(const std::string& program) {
    return standin::run_programs(binary_dir() + "/bin/torvex-job", dir.string(), {program});
  }

  // The stand-in's orthogonal basis under labels 1 and 3, in case onee leaves none.
  void store_orthogonal_basis() {
    // The units below are opened by bare file names, so the process has to stand in the job folder
    // meanwhile. The old folder is restored at the end because binary_dir() may be relative.
    const fs::path home = fs::current_path();
    fs::current_path(dir);
    open_unit(6, {.file = "test.out", .status = FileStatus::replace});
    open_unit(job_state_unit, {.file = "fort.50", .form = FileForm::unformatted});
    forget_memory_strips();
    MEMINIT(MemorySettings{});
    auto job = make_job_state();
    READIT(*job);
    INITIO(work_file_sizes(*job));
    testing::store_standin_orthogonal_basis(*job);
    SAVEIT(*job);
    close_all_units();
    fs::current_path(home);
  }

  // root is the temporary folder that TearDown deletes; dir is the job folder inside it.
  fs::path root, dir;
};

TEST_F(Der2ndaProgram, WaterHessianFileHoldsTheReferenceHessian) {
  ASSERT_EQ(run("der2nda"), 0);
  std::ifstream in(dir / "fort.89", std::ios::binary);
  ASSERT_TRUE(in) << "no Hessian file";
  const std::string bytes{std::istreambuf_iterator<char>(in), {}};
  std::int32_t length = 0, n = 0;
  // The file is read as two unformatted records, each framed by 4-byte lengths. The first holds n:
  // length at byte 0, n at 4, closing length at 8. The second starts at byte 12 with its length,
  // and its doubles start at 16.
  ASSERT_GE(bytes.size(), 12u);
  std::memcpy(&length, bytes.data(), 4);
  ASSERT_EQ(length, 4);
  std::memcpy(&n, bytes.data() + 4, 4);
  // Three coordinates for each of water's three atoms.
  ASSERT_EQ(n, 9);
  std::memcpy(&length, bytes.data() + 12, 4);
  // For n = 9 the matrix takes 8 * 81 = 648 bytes, and the whole file 12 + 8 + 648 = 668, so
  // trailing data fails the size check.
  ASSERT_EQ(length, 8 * n * n);
  ASSERT_EQ(bytes.size(), 12u + 8u + 8u * static_cast<std::size_t>(n * n));
  std::vector<double> h(static_cast<std::size_t>(n * n));
  std::memcpy(h.data(), bytes.data() + 16, h.size() * 8);
  const auto expected = hessian_testing::read_case("water")["expected"]["one_electron_hessian"];
  // The matrix is taken column by column: row 2, column 1 is h[2 + 9 * 1] = h[11].
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      EXPECT_NEAR(h[static_cast<std::size_t>(i + n * j)], expected[i][j].get<double>(), 5e-5)
          << i << ", " << j;
  // A second run rewrites the file with the same Hessian.
  ASSERT_EQ(run("der2nda"), 0);
  // Comparing all bytes catches an appended record as well as a change in the last bit of a value.
  std::ifstream again(dir / "fort.89", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(again), {}), bytes);
}

}  // namespace
}  // namespace torvex
