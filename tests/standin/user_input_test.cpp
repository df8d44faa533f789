// Bad input from a user, through the torvex-job executable as a user types it: each row ends with
// status 1 and its one line on standard error, and leaves no job behind.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "reference_case.hpp"

namespace torvex::standin {
namespace {

namespace fs = std::filesystem;

// run changes into the test's folder before it starts this path, so TORVEX_BINARY_DIR has to hold
// an absolute directory.
std::string torvex_job() {
  const char* b = std::getenv("TORVEX_BINARY_DIR");
  return std::string(b ? b : ".") + "/bin/torvex-job";
}

// GoogleTest builds a new fixture for each test, so a test starts with a folder that holds nothing
// but water.xyz and cannot see the jobs of another one.
class UserInput : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X in place, so the pattern is a mutable string and folder_ takes
    // it after the call.
    std::string pattern = (fs::temp_directory_path() / "torvex-input-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    write("water.xyz", "3\nwater\nO 0.0 0.0 0.1173\nH 0.0 0.7572 -0.4692\nH 0.0 -0.7572 -0.4692\n");
  }
  void TearDown() override { fs::remove_all(folder_); }
  void write(const std::string& name, const std::string& text) {
    // The temporary stream closes at the end of this statement, so the text is on file before
    // torvex-job starts.
    std::ofstream(folder_ / name, std::ios::binary) << text;
  }
  /// Runs torvex-job with `arguments` in the folder; its status, and its standard error in `said`.
  int run(const std::string& arguments, std::string& said) {
    // `arguments` goes in unquoted, so the shell splits it into words and a row can pass a blank
    // name as ' '. The redirection comes after cd, which puts the file stderr in folder_.
    const std::string command =
        "cd '" + folder_.string() + "' && '" + torvex_job() + "' " + arguments + " 2>stderr >/dev/null";
    const int status = std::system(command.c_str());
    std::ifstream in(folder_ / "stderr");
    std::stringstream text;
    text << in.rdbuf();
    said = text.str();
    // system returns a wait status, not an exit code. A shell ended by a signal, or a process that
    // could not be created, gives -1, which matches neither 0 nor 1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  fs::path folder_;
};

TEST_F(UserInput, EachBadInputGetsOneLineAndStatusOne) {
  write("signed.xyz", "3\nw\nO +0.0 0.0 +0.1173\nH 0.0 +0.7572 -0.4692\nH 0.0 -0.7572 -0.4692\n");
  // 1e308 fits a double, but about 1.89 times it, the same length in bohr, does not; 1e200 in the
  // next file converts, but its square overflows.
  write("far.xyz", "3\nw\nO 1e308 0.0 0.1173\nH 0.0 0.7572 -0.4692\nH 0.0 -0.7572 -0.4692\n");
  write("far200.xyz", "3\nw\nO 1e200 0.0 0.1173\nH 0.0 0.7572 -0.4692\nH 0.0 -0.7572 -0.4692\n");
  // The hex escape \x1b ends at the bracket, which is no hex digit. The expected line shows both
  // control bytes as question marks.
  write("bytes.xyz", std::string("3\nw\nO\x01\x1b[31m 0 0\nH 0 1 0\nH 0 -1 0\n"));
  write("krypton.xyz", "1\nkr\nKr 0 0 0\n");
  write("on_oxygen.pc", "0.0 0.0 0.1173 0.5\n");
  write("close.xyz", "3\nw\nO 0 0 0\nH 0 0 0.001\nH 0 0.7572 -0.4692\n");
  // Neutral water has 8 + 1 + 1 = 10 electrons, so the second row asks for 10 + 2147483638 =
  // 2147483648, one more than a 32-bit int holds, though the charge itself still fits.
  const struct {
    const char* input;
    std::string arguments;
    const char* line;
  } rows[] = {
      {"charge beyond an int", "new job --xyz water.xyz --basis sto-3g --charge 2147483648",
       "torvex-job: Could not convert: --charge = 2147483648"},
      {"charge that would wrap the electrons", "new job --xyz water.xyz --basis sto-3g --charge -2147483638",
       "torvex-job: --charge -2147483638: 2147483648 electrons do not fit the 7 functions of the basis"},
      {"unknown option", "new job --xyz water.xyz --basis sto-3g --bogus",
       "torvex-job: The following argument was not expected: --bogus"},
      {"no subcommand", "", "torvex-job: A subcommand is required"},
      {"element the basis lacks", "new job --xyz krypton.xyz --basis 6-31g",
       "has no such basis set for element Kr (atom 1)"},
      {"blank basis name", "new job --xyz water.xyz --basis ' '", "torvex-job: --basis: a name of 1 to 16"},
      {"coordinate of 1e308 angstrom", "new job --xyz far.xyz --basis sto-3g",
       "far.xyz:3: coordinate 1e+308 is beyond the 52917 angstrom a job may reach"},
      {"coordinate of 1e200 angstrom", "new job --xyz far200.xyz --basis sto-3g",
       "far200.xyz:3: coordinate 1e+200 is beyond"},
      {"bytes that are not text", "new job --xyz bytes.xyz --basis sto-3g",
       "bytes.xyz:3: expected \"symbol x y z\", found \"O??[31m 0 0\""},
      {"point charge on a nucleus", "new job --xyz water.xyz --basis sto-3g --point-charges on_oxygen.pc",
       "on_oxygen.pc: point charge 1 lies on atom 1: its energy with the nucleus would be infinite"},
      {"multiplicity 0", "new job --xyz water.xyz --basis sto-3g --multiplicity 0",
       "torvex-job: --multiplicity: Value 0"},
      {"a charge that leaves no electrons", "new job --xyz water.xyz --basis sto-3g --charge 10",
       "torvex-job: --charge 10: leaves no electrons"},
      {"atoms 0.001 angstrom apart (+4133 hartree)", "new job --xyz close.xyz --basis sto-3g",
       "close.xyz:4: atom 2 lies on atom 1 (0.001 angstrom apart; two atoms must be at least 0.1 angstrom"},
      {"a library that is a device (read for 44 s before std::bad_alloc)",
       "new job --xyz water.xyz --basis sto-3g --library /dev/zero",
       "torvex-job: /dev/zero: not a plain file"},
      {"run without a job", "run nothing onee", "torvex-job: nothing: holds no job (fort.50)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.input);
    std::string said;
    EXPECT_EQ(run(row.arguments, said), 1);
    EXPECT_NE(said.find(row.line), std::string::npos) << said;
    // Empty output would pass this check, because size() - 1 wraps to npos and find returns npos;
    // the search above rejects it.
    EXPECT_EQ(said.find('\n'), said.size() - 1) << said;  // one line
    EXPECT_EQ(said.find('\x1b'), std::string::npos);
    EXPECT_FALSE(fs::exists(folder_ / "job" / "fort.50"));
  }

  // This run has to follow the loop: it succeeds and sets up `job`, where the rows expect no
  // fort.50.
  std::string said;
  EXPECT_EQ(run("new job --xyz signed.xyz --basis sto-3g", said), 0) << said;  // "+0.96" is a number
}

// A program that fails shows the cause from its output, not the generic reason for exit; a failed
// orbitals step leaves the folder as it was.
TEST_F(UserInput, FailuresNameTheirCauseAndLeaveTheFolder) {
  std::string said;
  ASSERT_EQ(run("new job --xyz water.xyz --basis sto-3g", said), 0) << said;
  ASSERT_EQ(run("run job onee", said), 0) << said;
  {
    // Opened for both reading and writing, so that the file is not truncated. The offset below is
    // 12 bytes for record 1, 16 for record 2 and 4 for the head of record 3, 32 in all.
    std::fstream state(folder_ / "job" / "fort.50", std::ios::in | std::ios::out | std::ios::binary);
    // the third record's first word, natoms (records 1 and 2 hold 4 and 8 bytes)
    state.seekp(4 + 4 + 4 + 4 + 8 + 4 + 4);
    const std::int32_t atoms = 300;
    state.write(reinterpret_cast<const char*>(&atoms), sizeof atoms);
  }
  EXPECT_EQ(run("run job onee", said), 1);
  EXPECT_NE(said.find("onee failed with status 1: job state: number of atoms 300 exceeds the limit of 200"),
            std::string::npos)
      << said;

  // A second job, because the state of the first one is now spoiled.
  ASSERT_EQ(run("new fresh --xyz water.xyz --basis sto-3g", said), 0) << said;
  ASSERT_EQ(run("run fresh onee", said), 0) << said;
  const fs::path state = folder_ / "fresh" / "fort.50";
  fs::create_directory(state.string() + ".new");  // the state cannot be saved
  const auto size = fs::file_size(folder_ / "fresh" / "fort.81");
  EXPECT_EQ(run("orbitals fresh --guess", said), 1);
  EXPECT_EQ(fs::file_size(folder_ / "fresh" / "fort.81"), size);
  EXPECT_FALSE(fs::exists(folder_ / "fresh" / ".torvex-job-kept"));
}

}  // namespace
}  // namespace torvex::standin
