/*
 * Writes small unit 12 files, runs RDIN on them and checks what it leaves behind: the named texts
 * and comments in job_->input_records, and the summary it prints. The same line-joining helper
 * builds both the input and the expected output, so a difference in blanks or line ends shows up
 * as a failure. The fixture's accessors read the job state anew at each call, so they must follow
 * the RDIN whose result they check. Input without a single word is run through fatal_output
 * instead, because RDIN ends the run there.
 */
#include "text/input_header.hpp"

#include <gtest/gtest.h>
#include <algorithm>

#include <string>
#include <vector>

#include "support/output_capture.hpp"

namespace torvex {
namespace {

// Ends every line with a newline, the last one too: {"a", "b"} becomes "a\nb\n", and an empty list
// gives an empty text.
std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) (text += line) += '\n';
  return text;
}

class InputHeader : public testing::OutputTest {
 protected:
  // Gives a view, not a copy, so compare it at once rather than keeping it across another RDIN.
  std::string_view item(InputText t) const { return job_->input_records[t].trimmed(); }
  std::vector<std::string> comments() const {
    const InputRecords& records = job_->input_records;
    std::vector<std::string> stored;
    // A negative count is raised to 0 first; cast directly to size_t it would ask for a huge
    // reservation and throw. The signed loop below then simply does not run.
    stored.reserve(static_cast<std::size_t>(std::max(records.comment_count, 0)));
    for (int k = 0; k < records.comment_count; ++k)
      stored.emplace_back(records.comments[static_cast<std::size_t>(k)].trimmed());
    return stored;
  }
};

// The first value of a keyword wins, and GUESSFILE: and WAVEFNFILE: fill the same record. A $ word
// ends the comments even when it is not first on its line, yet DAFFILE: is still read after it.
TEST_F(InputHeader, KeywordsCommentsAndSummary) {
  write_file("fort.12", joined({
                            "JOB:",  // no name: the default stays, and a later name is taken
                            "JOB: water",
                            "JOB: water",
                            "JOB: ice",
                            "DIR: /a /b /c",
                            "EXEC: /x",
                            "GUESSFILE: g.wf",
                            "WAVEFNFILE: w.wf",
                            "GRIDFILE:",
                            "BASISFILE: my.bas",
                            "inv skipped before the sections",
                            "",
                            "First comment",
                            "   ",
                            "Second comment, after a blank line",
                            "SCRATCH: /tmp/second",
                            "OUTPUT: /o",
                            "mol $gen",
                            "JOB: later",
                            "free text after the sections",
                            "DAFFILE: d.daf",
                            "&",
                        }));
  RDIN(*job_);
  // A reference, so the checks after the second RDIN see the new values.
  const InputRecords& records = job_->input_records;
  EXPECT_EQ(records.job_name.trimmed(), "water");
  // DIR: fills three records in order: executables, scratch, output. The later EXEC:, SCRATCH: and
  // OUTPUT: lines therefore change nothing.
  EXPECT_EQ(item(InputText::executables), "/a");
  EXPECT_EQ(item(InputText::scratch), "/b");
  EXPECT_EQ(item(InputText::output), "/c");
  EXPECT_EQ(item(InputText::switch_word), "OFF");
  EXPECT_EQ(item(InputText::wavefunction_file), "g.wf");
  EXPECT_EQ(item(InputText::grid_file), "user input");
  EXPECT_EQ(item(InputText::daf_file), "d.daf");
  EXPECT_EQ(item(InputText::basis_file), "my.bas");
  EXPECT_EQ(item(InputText::cutoff_file), "none");
  // A repeated SCRATCH: or OUTPUT: is kept as a comment, while a repeated JOB: or EXEC: is
  // dropped. The empty line before the first comment is not stored, but the blank one between two
  // comments is.
  EXPECT_EQ(comments(), (std::vector<std::string>{"First comment", "", "Second comment, after a blank line",
                                                  "SCRATCH: /tmp/second", "OUTPUT: /o"}));
  // The output directory is not part of the summary, nor is the cutoff file while it holds its
  // default "none".
  EXPECT_EQ(printed(), joined({
                           "  Job name: water",
                           "  Executables used: /a",
                           "  Temporary files : /b",
                           "  Wavefunction file: g.wf",
                           "  Grid file  : user input",
                           "  Daf file   : d.daf",
                           "  Basis file : my.bas",
                           "  ",
                           "  Input file comments:",
                           "    First comment",
                           "    ",
                           "    Second comment, after a blank line",
                           "    SCRATCH: /tmp/second",
                           "    OUTPUT: /o",
                           "  ",
                       }));

  // Unit 12 is still open: the second reading starts from the top and from the defaults.
  job_->input_records.job_name.assign("stale");
  // With the count at zero, finding five comments again shows that the file was really reread.
  job_->input_records.comment_count = 0;
  RDIN(*job_);
  EXPECT_EQ(records.job_name.trimmed(), "water");
  EXPECT_EQ(comments().size(), 5u);
}

TEST_F(InputHeader, DefaultsAndSeparateDirectoryKeywords) {
  write_file("fort.12", joined({"SCRATCH: /s", "SCRATCH: /t", "OUTPUT: /o", "EXEC: /e", "DIR: /a /b /c",
                                "CUTOFFFILE: c1", "CUTOFFFILE: c2", "LEWISFILE: l", "ATOMIGFILE: ig",
                                "GPTSFILE: gp", "$end"}));
  RDIN(*job_);
  EXPECT_EQ(job_->input_records.job_name.trimmed(), "JOBNAME");
  EXPECT_EQ(item(InputText::executables), "/e");  // DIR: comes too late for all three
  EXPECT_EQ(item(InputText::scratch), "/s");
  EXPECT_EQ(item(InputText::output), "/o");
  EXPECT_EQ(item(InputText::wavefunction_file), "NONE");
  // Of the late or repeated keywords only SCRATCH: turns into a comment; DIR: and the second
  // CUTOFFFILE: vanish.
  EXPECT_EQ(comments(), std::vector<std::string>{"SCRATCH: /t"});
  EXPECT_EQ(printed(), joined({
                           "  Job name: JOBNAME",
                           "  Executables used: /e",
                           "  Temporary files : /s",
                           "  Cutoff file: c1",
                           "  Lewis file : l",
                           "  Guess file : ig",
                           "  Gridpoints file : gp",
                           "  ",
                           "  Input file comments:",
                           "    SCRATCH: /t",
                           "  ",
                       }));
}

TEST_F(InputHeader, TwentyCommentsOfAtMost256Characters) {
  std::vector<std::string> lines;
  for (int k = 1; k <= 25; ++k) lines.push_back("comment " + std::to_string(k));
  // The second line is rebuilt as the overlong one.
  lines[1].clear();
  for (int k = 0; k < 60; ++k) lines[1] += "abcd ";  // 299 characters up to the last word
  lines.push_back("&gen");
  write_file("fort.12", joined(lines));
  RDIN(*job_);
  std::vector<std::string> stored = comments();
  // Comments 21 to 25 are dropped without an error. ASSERT stops the test here if the list is
  // short, since index 19 is read below.
  ASSERT_EQ(stored.size(), 20u);
  // The cut falls after 51 groups of five plus one character, 255 + 1, so it ends in "a" and
  // trimming cannot shorten it.
  EXPECT_EQ(stored[1], lines[1].substr(0, 256));
  EXPECT_EQ(stored[19], "comment 20");
}

TEST_F(InputHeader, AnInputWithoutWordsIsFatal) {
  write_file("fort.12", joined({"", "  , = ,", "\t"}));
  std::string text = fatal_output([&] { RDIN(*job_); });
  EXPECT_NE(text.find("  The input file is empty!\n"), std::string::npos) << text;
  // The run must end before any of the summary is printed.
  EXPECT_EQ(text.find("Job name"), std::string::npos);
}

}  // namespace
}  // namespace torvex
