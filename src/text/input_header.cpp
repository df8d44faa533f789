#include "text/input_header.hpp"

#include <array>
#include <string>
#include <string_view>

#include "records/units.hpp"
#include "runtime/fatal.hpp"
#include "runtime/output.hpp"
#include "text/characters.hpp"
#include "text/input_text.hpp"

namespace torvex {

namespace {

constexpr int input_unit = 12;
constexpr int header_line_length = 500;
constexpr int header_word_width = 256;
constexpr std::size_t max_comments = 20;

using Text = FixedText<256>;

/// The data files of the header: keyword, item, and the label of the summary.
struct FileKeyword {
  std::string_view keyword;
  InputText item;
  std::string_view label;
};
constexpr std::array<FileKeyword, 7> file_keywords = {{
    {"GRIDFILE:", InputText::grid_file, " Grid file  : "},
    {"DAFFILE:", InputText::daf_file, " Daf file   : "},
    {"CUTOFFFILE:", InputText::cutoff_file, " Cutoff file: "},
    {"LEWISFILE:", InputText::lewis_file, " Lewis file : "},
    {"ATOMIGFILE:", InputText::atomic_guess_file, " Guess file : "},
    {"BASISFILE:", InputText::basis_file, " Basis file : "},
    {"GPTSFILE:", InputText::grid_points_file, " Gridpoints file : "},
}};

void set_defaults(InputRecords& records) {
  records.comment_count = 0;
  records.job_name.assign("JOBNAME");
  for (Text& text : records.texts) text.assign("");
  for (Text& comment : records.comments) comment.assign("");
  records[InputText::switch_word].assign("OFF");
  records[InputText::wavefunction_file].assign("NONE");
  for (const FileKeyword& file : file_keywords) records[file.item].assign("none");
}

bool holds(const Text& text, std::string_view value) {
  return text.trimmed() == value;
}

/// Takes the line as a keyword line when its first word is a header keyword; false for any other
/// line, and for a SCRATCH: or OUTPUT: line once its directory is set. A keyword line whose
/// value words are missing leaves those items as they are.
bool take_keyword(InputRecords& records, const WordList& words) {
  if (words.stored() == 0) return false;
  const std::string_view keyword = words(1);
  auto set_from = [&](Text& item, int i) {
    if (i <= words.stored()) item.assign(words(i));
  };
  Text& executables = records[InputText::executables];
  Text& scratch = records[InputText::scratch];
  Text& output = records[InputText::output];
  Text& wavefunction = records[InputText::wavefunction_file];

  if (keyword == "JOB:") {
    if (holds(records.job_name, "JOBNAME")) set_from(records.job_name, 2);
    return true;
  }
  if (keyword == "DIR:") {
    if (holds(executables, "")) {
      set_from(executables, 2);
      set_from(scratch, 3);
      set_from(output, 4);
    }
    return true;
  }
  if (keyword == "EXEC:") {
    if (holds(executables, "")) set_from(executables, 2);
    return true;
  }
  if (keyword == "SCRATCH:" && holds(scratch, "")) {
    set_from(scratch, 2);
    return true;
  }
  if (keyword == "OUTPUT:" && holds(output, "")) {
    set_from(output, 2);
    return true;
  }
  if (keyword == "WAVEFNFILE:" || keyword == "GUESSFILE:") {
    if (holds(wavefunction, "NONE")) set_from(wavefunction, 2);
    return true;
  }
  for (const FileKeyword& file : file_keywords) {
    if (keyword != file.keyword) continue;
    Text& item = records[file.item];
    if (holds(item, "none")) {
      item.assign("user input");
      set_from(item, 2);
    }
    return true;
  }
  return false;
}

/// Stores a free line before the sections as the next comment; blank lines count only once a
/// comment is stored.
void store_comment(InputRecords& records, std::string_view line) {
  const auto count = static_cast<std::size_t>(records.comment_count);
  const int length = LNBLNK(line);
  if (count >= max_comments || (count == 0 && length == 0)) return;
  records.comments[count].assign(line.substr(0, static_cast<std::size_t>(length)));
  ++records.comment_count;
}

void print_summary(const InputRecords& records) {
  out().list(" Job name: ", records.job_name.trimmed());
  out().list(" Executables used: ", records[InputText::executables].trimmed());
  out().list(" Temporary files : ", records[InputText::scratch].trimmed());
  const Text& wavefunction = records[InputText::wavefunction_file];
  if (wavefunction.view().substr(0, 4) != "NONE") out().list(" Wavefunction file: ", wavefunction.trimmed());
  for (const FileKeyword& file : file_keywords) {
    const Text& item = records[file.item];
    if (!holds(item, "none")) out().list(file.label, item.trimmed());
  }
  out().list(" ");
  if (records.comment_count > 0) {
    out().list(" Input file comments:");
    for (std::size_t k = 0; k < static_cast<std::size_t>(records.comment_count); ++k)
      out().list("   ", records.comments[k].trimmed());
  }
  out().list(" ");
}

}  // namespace

void RDIN(JobState& job) {
  InputRecords& records = job.input_records;
  Unit& input = unit(input_unit);
  if (input.is_open()) input.rewind();
  set_defaults(records);

  bool any_words = false;
  bool in_sections = false;  // from the first line that holds a "$" or an "&" on
  std::string line;
  WordList words;
  // The header ends at the end of the file; a read error ends it too, keeping what was read.
  while (input.try_read_line(line).ok()) {
    line.resize(header_line_length, ' ');
    CUTLINE(line, header_line_length, header_word_width, words);
    if (words.count > 0) any_words = true;
    const std::string_view text = std::string_view(line).substr(0, static_cast<std::size_t>(LNBLNK(line)));
    if (!in_sections && text.find_first_of("$&") != std::string_view::npos) in_sections = true;
    if (!in_sections && text.starts_with("inv")) continue;
    if (take_keyword(records, words)) continue;
    if (!in_sections) store_comment(records, text);
  }
  if (!any_words) fatal(" The input file is empty!");
  print_summary(records);
}

}  // namespace torvex
