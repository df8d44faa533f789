/*
 * Exercises the unit layer's files on disk: framed sequential records, fixed-length direct
 * records, default file names, open and close options, and failure reports. The tests write
 * through a unit, then check either what the unit reads back or the raw bytes of the file.
 * Failures are looked at in two ways: the try forms return a status, while the plain forms report
 * on standard error and end the process, which the tests see as a thrown ProcessExit. The final
 * test needs no unit and checks how items are packed into the bytes of a record.
 */
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "records/process_exit.hpp"
#include "records/record_packing.hpp"
#include "records/units.hpp"
#include "unit_fixture.hpp"

namespace torvex {
namespace {

using testing::UnitTest;

std::vector<std::byte> bytes_of(std::string_view text) {
  std::vector<std::byte> bytes(text.size());
  std::memcpy(bytes.data(), text.data(), text.size());
  return bytes;
}

// Takes the length from the span, so zero bytes inside a record survive into the string.
std::string text_of(std::span<const std::byte> bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

/// Runs `statement`, which must end the process through the layer's report; returns what
/// standard error received.
template <class F>
std::string failure_of(F statement) {
  ::testing::internal::CaptureStderr();
  // Stays -1 when the statement returns normally, so a failure that goes unreported is caught by
  // the check for status 1.
  int status = -1;
  try {
    statement();
  } catch (const ProcessExit& exit) {
    // Other exception types are not caught here and fail the calling test by themselves.
    status = exit.status;
  }
  std::string error = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 1) << "the statement did not end the process with status 1";
  return error;
}

class RecordFiles : public UnitTest {};

TEST_F(RecordFiles, SequentialRecordsAreFramedByLittleEndianLengths) {
  OpenOptions options;
  options.file = "seq.bin";
  options.form = FileForm::unformatted;
  open_unit(50, options);
  unit(50).write_record(bytes_of("abc"));
  unit(50).write_record({});
  close_unit(50);
  // The length stands before and after the payload: 4 + 3 + 4 bytes for "abc" and 4 + 0 + 4 for
  // the empty record, 19 in all. The explicit count is needed because the literal holds zero
  // bytes.
  EXPECT_EQ(contents("seq.bin"), std::string("\x03\0\0\0abc\x03\0\0\0\0\0\0\0\0\0\0\0", 19));
}

TEST_F(RecordFiles, AReadMayTakeLessAndAWriteTruncatesWhatFollows) {
  OpenOptions options;
  options.file = "seq.bin";
  options.form = FileForm::unformatted;
  open_unit(50, options);
  // Packs a 4-byte integer and an 8-byte real into one payload of 12 bytes.
  RecordWriter first;
  first.put(std::int32_t{7});
  first.put(2.5);
  unit(50).write_record(first.bytes());
  unit(50).write_record(bytes_of("second"));
  unit(50).write_record(bytes_of("third"));
  unit(50).rewind();

  // Take only the integer of the first record; the next read starts at the next record.
  std::vector<std::byte> payload = unit(50).read_record();
  RecordReader reader(payload);
  std::int32_t seven = 0;
  reader.get(seven);
  EXPECT_EQ(seven, 7);
  EXPECT_EQ(text_of(unit(50).read_record()), "second");

  // Writing here makes the new record the last: "third" is gone.
  unit(50).write_record(bytes_of("new"));
  // Back at the start, the two reads below skip the first record and "second" to reach the new
  // one.
  unit(50).rewind();
  unit(50).read_record();
  unit(50).read_record();
  EXPECT_EQ(text_of(unit(50).read_record()), "new");
  std::vector<std::byte> none;
  EXPECT_TRUE(unit(50).try_read_record(none).end_of_file());
  close_unit(50);
  // Each record costs 8 bytes of lengths besides its payload, so the sum is 20 + 14 + 11 = 45. Any
  // remainder of "third" would make the file longer.
  EXPECT_EQ(contents("seq.bin").size(), (8 + 12) + (8 + 6) + (8 + 3));
}

TEST_F(RecordFiles, DamagedRecordsAreErrors) {
  // The length announces 5 bytes, but 3 follow and the closing length is absent.
  put_file("bad.bin", std::string("\x05\0\0\0abc", 7));          // ends inside the record
  put_file("odd.bin", std::string("\x01\0\0\0a\x02\0\0\0", 9));  // the lengths differ
  for (const char* name : {"bad.bin", "odd.bin"}) {
    OpenOptions options;
    options.file = name;
    options.form = FileForm::unformatted;
    options.status = FileStatus::old;
    open_unit(51, options);
    std::vector<std::byte> payload;
    IoStatus status = unit(51).try_read_record(payload);
    EXPECT_GT(status.code, 0) << name;
    close_unit(51);
  }
}

TEST_F(RecordFiles, DirectRecordsArePaddedAndMissingRecordsAreErrors) {
  OpenOptions options;
  options.file = "direct.bin";
  options.form = FileForm::unformatted;
  options.access = FileAccess::direct;
  // The record length counts units of four bytes, and record_length() returns it in those units,
  // not in bytes.
  options.record_length = 4;  // 16 bytes
  open_unit(81, options);
  EXPECT_EQ(unit(81).record_length(), 4);
  RecordWriter two;
  two.put(std::span<const double>(std::vector<double>{1.5, -2.0}));
  // Record 3 is written before record 1, and record 2 is never written by itself. The file still
  // spans 3 x 16 = 48 bytes, so records lie at fixed offsets.
  unit(81).write_direct(3, two.bytes());
  unit(81).write_direct(1, bytes_of("abcd"));
  EXPECT_EQ(contents("direct.bin").size(), 48u);
  // The four bytes given for record 1 are filled up with zeros to the full 16.
  EXPECT_EQ(contents("direct.bin").substr(0, 16), std::string("abcd\0\0\0\0\0\0\0\0\0\0\0\0", 16));

  std::vector<std::byte> back(16);
  unit(81).read_direct(3, back);
  RecordReader reader(back);
  double a = 0, b = 0;
  reader.get(a);
  reader.get(b);
  EXPECT_EQ(a, 1.5);
  EXPECT_EQ(b, -2.0);
  std::vector<std::byte> part(4);
  unit(81).read_direct(1, part);  // a read may take less than the record
  EXPECT_EQ(text_of(part), "abcd");

  // Record numbers start at 1, so 0 is refused for reading and writing alike.
  EXPECT_GT(unit(81).try_read_direct(0, part).code, 0);
  EXPECT_GT(unit(81).try_write_direct(0, part).code, 0);
  EXPECT_GT(unit(81).try_read_direct(4, part).code, 0);  // beyond the last record written
  // One byte more than a record holds: neither a write nor a single-record read may spill into the
  // next record.
  std::vector<std::byte> too_long(17);
  EXPECT_GT(unit(81).try_write_direct(2, too_long).code, 0);
  EXPECT_GT(unit(81).try_read_direct(1, too_long).code, 0);

  // The plain read ends the process where the try form returned a status; its report must name the
  // unit, the file and the record.
  const std::string error = failure_of([&] { unit(81).read_direct(9, part); });
  EXPECT_NE(error.find("unit 81"), std::string::npos) << error;
  EXPECT_NE(error.find("direct.bin"), std::string::npos) << error;
  EXPECT_NE(error.find("record 9 was never written"), std::string::npos) << error;

  // Records 1 to 3 in one read; a run past the end names the first record missing.
  std::vector<std::byte> run(48);
  unit(81).read_direct_records(1, run);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(run.data()), 48), contents("direct.bin"));
  // The 48-byte buffer asks for records 2, 3 and 4, and the file ends with 3.
  const std::string past = failure_of([&] { unit(81).read_direct_records(2, run); });
  EXPECT_NE(past.find("record 4 was never written"), std::string::npos) << past;

  // Contents persist: a later opening reads what an earlier one wrote.
  close_unit(81);
  open_unit(81, options);
  unit(81).read_direct(1, part);
  EXPECT_EQ(text_of(part), "abcd");
}

// An environment variable FORTn names the file of unit n; without it the name is fort.n. Units 0
// and 6 follow the same rule and are not tied to the terminal.
TEST_F(RecordFiles, UnopenedUnitsBindToFortNOrFortDotN) {
  ::setenv("FORT33", "named.txt", 1);
  ::unsetenv("FORT34");
  EXPECT_EQ(default_file_name(33), "named.txt");
  EXPECT_EQ(default_file_name(34), "fort.34");
  // Looking a unit up does not open it; the first transfer does.
  EXPECT_FALSE(unit(33).is_open());
  unit(33).write_line("via the variable");
  unit(34).list("by number");
  unit(6).write_line("unit 6 is a file");
  unit(0).write_line("so is unit 0");
  EXPECT_TRUE(unit(33).is_open());
  EXPECT_EQ(unit(33).file(), "named.txt");
  // Closing comes before the files are compared, so that buffered output has reached them.
  close_all_units();
  ::unsetenv("FORT33");
  EXPECT_EQ(contents("named.txt"), "via the variable\n");
  // List output puts a blank before the text, which write_line does not.
  EXPECT_EQ(contents("fort.34"), " by number\n");
  EXPECT_EQ(contents("fort.6"), "unit 6 is a file\n");
  EXPECT_EQ(contents("fort.0"), "so is unit 0\n");
}

TEST_F(RecordFiles, OpenStatusesPositionsAndClose) {
  put_file("log.txt", "old line\n");
  OpenOptions options;
  options.file = "log.txt";
  options.position = FilePosition::append;
  open_unit(0, options);
  unit(0).write_line("appended");
  close_unit(0);
  EXPECT_EQ(contents("log.txt"), "old line\nappended\n");

  // Without append, the first write replaces what followed the position.
  options.position = FilePosition::rewind;
  open_unit(0, options);
  unit(0).write_line("fresh");
  // The second argument asks for the file to be deleted on closing.
  close_unit(0, true);
  EXPECT_FALSE(std::filesystem::exists("log.txt"));

  OpenOptions missing;
  missing.file = "absent.txt";
  missing.status = FileStatus::old;
  EXPECT_GT(try_open_unit(12, missing).code, 0);
  // A failed open leaves the unit closed, so the same number can be used again below.
  EXPECT_FALSE(unit(12).is_open());

  put_file("exists.txt", "x");
  OpenOptions fresh;
  fresh.file = "exists.txt";
  fresh.status = FileStatus::fresh;
  // The fresh status refuses a file that exists, while replace accepts it and empties it even
  // though nothing is written.
  EXPECT_GT(try_open_unit(12, fresh).code, 0);
  fresh.status = FileStatus::replace;
  ASSERT_TRUE(try_open_unit(12, fresh).ok());
  close_unit(12);
  EXPECT_EQ(contents("exists.txt"), "");

  OpenOptions scratch;
  scratch.status = FileStatus::scratch;
  scratch.form = FileForm::unformatted;
  open_unit(13, scratch);
  unit(13).write_record(bytes_of("tmp"));
  unit(13).rewind();
  EXPECT_EQ(text_of(unit(13).read_record()), "tmp");
  // A scratch file gets its name from the layer, so the name is taken while the unit is still
  // open; closing removes the file.
  const std::string scratch_file = unit(13).file();
  close_unit(13);
  EXPECT_FALSE(std::filesystem::exists(scratch_file));

  EXPECT_TRUE(try_close_unit(99).ok());  // closing a unit that is not open does nothing
}

TEST_F(RecordFiles, WrongKindsOfTransferAreErrors) {
  // The first write opens unit 40 as a formatted file, and a binary record on it is then an error.
  unit(40).write_line("text");
  EXPECT_GT(unit(40).try_write_record(bytes_of("x")).code, 0);
  std::vector<std::byte> part(4);
  EXPECT_GT(unit(41).try_read_direct(1, part).code, 0);  // direct access needs an OPEN
  const std::string error = failure_of([&] { unit(41).read_direct(1, part); });
  EXPECT_NE(error.find("unit 41, file \"fort.41\": direct access"), std::string::npos) << error;
  OpenOptions options;
  options.access = FileAccess::direct;
  options.form = FileForm::unformatted;
  EXPECT_GT(try_open_unit(42, options).code, 0);  // no record length
  // Formatted lines on an unformatted unit: the try forms return the status and write nothing.
  unit(43).write_record(bytes_of("x"));
  EXPECT_GT(unit(43).try_format("(I4)", 7).code, 0);
  EXPECT_GT(unit(43).try_list("text").code, 0);
  EXPECT_GT(unit(43).try_format("(I4", 7).code, 0);  // a bad edit format is a status too
  close_unit(43);
  // The file holds just the one-byte record between its two lengths, so none of the three refused
  // writes left a trace.
  EXPECT_EQ(contents("fort.43").size(), 4u + 1u + 4u);
}

TEST_F(RecordFiles, FailuresNameUnitFileAndCauseOnTheOutputAndStandardError) {
  unit(6).write_line("before");
  OpenOptions options;
  options.file = "no/such/dir/file";
  options.status = FileStatus::old;
  const std::string error = failure_of([&] { open_unit(17, options); });
  EXPECT_NE(error.find("unit 17"), std::string::npos) << error;
  EXPECT_NE(error.find("no/such/dir/file"), std::string::npos) << error;
  // This part of the message is the operating system's own text for a path that does not exist.
  EXPECT_NE(error.find("No such file"), std::string::npos) << error;
  // The report is on unit 6 too, after what was there, and reached the disk.
  const std::string output = contents("fort.6");
  // Unit 6 is still open when its file is read here, so the report must have been flushed and not
  // just buffered.
  EXPECT_EQ(output.substr(0, 7), "before\n");
  EXPECT_NE(output.find("unit 17"), std::string::npos) << output;

  // Q is not an edit descriptor the layer accepts, and the report quotes the whole format.
  const std::string bad_format = failure_of([] { unit(6).format("(I3,Q)", 1); });
  EXPECT_NE(bad_format.find("(I3,Q)"), std::string::npos) << bad_format;
  // I3 takes the 1. For the 2, the format would restart at its last group, which holds only a
  // literal and could never consume an item, so this must be reported instead of looping forever.
  const std::string endless = failure_of([] { unit(6).format("(I3,('x'))", 1, 2); });
  EXPECT_NE(endless.find("(I3,('x'))"), std::string::npos) << endless;
  // A real item does not fit an integer descriptor. The failing unit is also the one that receives
  // reports, and the message must still come out.
  const std::string mismatch = failure_of([] { unit(6).format("(I3)", 1.5); });
  EXPECT_NE(mismatch.find("unit 6"), std::string::npos) << mismatch;
  // Unit 18 was never opened and has no data, so a plain read ends the process at the end of the
  // file.
  const std::string end = failure_of([] {
    double x;
    unit(18).read_list(x);
  });
  EXPECT_NE(end.find("end of file"), std::string::npos) << end;
}

TEST_F(RecordFiles, AFailedFlushIsAFailure) {
  OpenOptions options;
  // On Linux this device accepts being opened but fails every write for lack of space.
  options.file = "/dev/full";
  open_unit(6, options);
  // The line stays in the buffer, so the loss first shows when closing flushes it.
  unit(6).write_line("lost");
  const std::string error = failure_of([] { close_all_units(); });
  EXPECT_NE(error.find("unit 6"), std::string::npos) << error;
  EXPECT_NE(error.find("/dev/full"), std::string::npos) << error;
  EXPECT_NE(error.find("No space"), std::string::npos) << error;
  close_all_units();  // the lost output is not reported twice
}

TEST(RecordPacking, ItemsFollowOneAnotherAndTextsArePadded) {
  RecordWriter writer;
  writer.put(std::int32_t{-2});
  writer.put(0.5);
  const std::vector<std::int32_t> integers{1, 2};
  writer.put(std::span<const std::int32_t>(integers));
  writer.put_text("ab", 4);
  writer.put_text("toolong", 3);
  // The sizes are one integer, one real, two integers and the two text widths, 27 bytes with no
  // padding between items.
  ASSERT_EQ(writer.size(), 4u + 8 + 8 + 4 + 3);
  // -2 in two's complement, lowest byte first.
  EXPECT_EQ(text_of(writer.bytes()).substr(0, 4), std::string("\xFE\xFF\xFF\xFF", 4));
  // The texts begin after 4 + 8 + 8 = 20 bytes: "ab" is filled with blanks to 4, and "toolong" is
  // cut to 3.
  EXPECT_EQ(text_of(writer.bytes()).substr(20), "ab  too");

  RecordReader reader(writer.bytes());
  std::int32_t i = 0;
  double x = 0;
  // The length of the span decides how many integers are read, so the vector is sized beforehand.
  std::vector<std::int32_t> pair(2);
  std::string text;
  reader.get(i);
  reader.get(x);
  reader.get(std::span<std::int32_t>(pair));
  reader.get_text(text, 4);
  EXPECT_EQ(i, -2);
  EXPECT_EQ(x, 0.5);
  EXPECT_EQ(pair, integers);
  EXPECT_EQ(text, "ab  ");
  // The 3 bytes left are the cut text "too", too few for the 8-byte real that is asked for next.
  EXPECT_EQ(reader.remaining(), 3u);
  EXPECT_FALSE(reader.exhausted());
  reader.get(x);  // past the end: zeros, and the overrun is known
  EXPECT_EQ(x, 0.0);
  EXPECT_TRUE(reader.exhausted());
}

}  // namespace
}  // namespace torvex
