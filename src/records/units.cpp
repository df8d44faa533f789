/*
 * Keeps a table of numbered file units and carries out formatted, list-directed, unformatted and
 * direct-access transfers on them over POSIX descriptors. A sequential statement first connects
 * the unit, opening its default file if needed, then switches it to reading or writing and moves
 * bytes through the buffer of that mode; direct access goes by file offset and uses neither
 * buffer. The try_ methods return an IoStatus, and their plain counterparts turn a failure into a
 * message and a ProcessExit. Formatted statements hand a sink to edit::run, and the sink builds or
 * takes apart one record at a time.
 */
#include "records/units.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "records/edit_format.hpp"
#include "records/list_directed.hpp"
#include "records/number_edit.hpp"
#include "records/process_exit.hpp"

namespace torvex {

namespace {

// Status codes of the layer's own errors; errors of the operating system keep their errno.
constexpr int kEndOfFile = -1;
// The layer's own codes lie far above the errno values of common systems, so one integer can carry
// either kind without confusion.
constexpr int kBadFormat = 5001;
constexpr int kBadItem = 5002;
constexpr int kWrongForm = 5003;
constexpr int kBadRecord = 5004;
constexpr int kBadData = 5005;
constexpr int kBadOpen = 5006;

IoStatus error(int code, std::string cause) {
  return IoStatus{code, std::move(cause)};
}

/// A format error names its format.
IoStatus format_error(std::string_view edit, const edit::FormatError& e) {
  // A reason that already opens with this prefix is passed on as it is, so the message does not
  // name the format twice.
  if (e.reason.starts_with("edit format ")) return error(kBadFormat, e.reason);
  return error(kBadFormat, "edit format \"" + std::string(edit) + "\": " + e.reason);
}
// `code` must be the errno of the failed call, taken before another call can overwrite it.
IoStatus system_error(int code, const std::string& what) {
  return IoStatus{code, what + ": " + std::strerror(code)};
}

// Output is flushed once this many bytes are buffered, and input is read in blocks of this size.
// Large record payloads go around the buffers.
constexpr std::size_t kBufferLimit = 1 << 16;
// Up to this record length, a short direct record is padded in memory and written in one call;
// above it, payload and zero fill are written separately, which spares a copy of the payload.
constexpr std::size_t kDirectWriteLimit = 1 << 16;
// The blank at the start of each line counts towards this length.
constexpr std::size_t kListLineLength = 80;

/// Thrown inside a statement to abandon it with a status.
struct StatementError {
  // Travels through edit::run to the catch in try_write_formatted or try_read_formatted, which
  // return it. The sinks' methods return no status, so an exception is their way to stop.
  IoStatus status;
};

// One unit and its file. `mode_` tells where the current place is kept: when writing,
// `write_buffer_` belongs at offset `write_base_`; when reading, `read_buffer_` begins at
// `read_base_` and `read_next_` is its next unread byte; when idle, `position_` alone counts.
// begin_read() and begin_write() carry the place from one form to the other, so a sequential
// transfer has to pass through one of them before it touches a buffer.
class FileUnit final : public Unit {
 public:
  explicit FileUnit(int number) : number_(number) {}
  // Wraps a descriptor that is already open, as console() does. As a stream it is written without
  // offsets, and neither close() nor the destructor closes the descriptor.
  FileUnit(int number, int fd, std::string name) : number_(number), file_(std::move(name)), fd_(fd) {
    stream_ = true;
    keep_fd_ = true;
  }
  ~FileUnit() override { shutdown_quietly(); }

  int number() const override { return number_; }
  const std::string& file() const override { return file_; }
  bool is_open() const override { return fd_ >= 0; }
  int record_length() const override { return access_ == FileAccess::direct ? record_length_ : 0; }

  IoStatus open(const OpenOptions& options);
  IoStatus close(bool delete_file);
  IoStatus try_flush();
  /// Flushes and drops any output that cannot be written; used on the way out.
  void flush_quietly() {
    if (is_open()) (void)try_flush();
  }

  void flush() override {
    IoStatus status = try_flush();
    if (!status.ok()) fail(status);
  }
  // Flushes first, because the pending bytes belong at the old place. After this a read starts
  // over from the first record, while a write cuts a regular file down to nothing. `read_end_` may
  // stay set here, since begin_read() and begin_write() clear it when they leave the idle mode.
  void rewind() override {
    if (!is_open()) return;
    IoStatus status = try_flush();
    if (!status.ok()) fail(status);
    position_ = 0;
    mode_ = Mode::idle;
    read_buffer_.clear();
    read_next_ = 0;
    if (stream_) ::lseek(fd_, 0, SEEK_SET);
  }

  void write_formatted(std::string_view edit, std::span<const FormatItem> items) override {
    check(try_write_formatted(edit, items));
  }
  void write_list(std::span<const FormatItem> items) override { check(try_write_list(items)); }
  IoStatus try_write_formatted(std::string_view edit, std::span<const FormatItem> items) override;
  IoStatus try_write_list(std::span<const FormatItem> items) override;
  void write_line(std::string_view text) override { check(try_write_text(text, true)); }

  void read_formatted(std::string_view edit, std::span<const ReadTarget> targets) override {
    check(try_read_formatted(edit, targets));
  }
  IoStatus try_read_formatted(std::string_view edit, std::span<const ReadTarget> targets) override;
  void read_list_directed(std::span<const ReadTarget> targets) override {
    check(try_read_list_directed(targets));
  }
  IoStatus try_read_list_directed(std::span<const ReadTarget> targets) override;
  IoStatus try_read_line(std::string& line) override;

  void write_record(std::span<const std::byte> payload) override { check(try_write_record(payload)); }
  IoStatus try_write_record(std::span<const std::byte> payload) override;
  std::vector<std::byte> read_record() override {
    std::vector<std::byte> payload;
    check(try_read_record(payload));
    return payload;
  }
  IoStatus try_read_record(std::vector<std::byte>& payload) override;

  void write_direct(std::int64_t record, std::span<const std::byte> payload) override {
    check(try_write_direct(record, payload));
  }
  IoStatus try_write_direct(std::int64_t record, std::span<const std::byte> payload) override;
  void read_direct(std::int64_t record, std::span<std::byte> payload) override {
    check(try_read_direct(record, payload));
  }
  IoStatus try_read_direct(std::int64_t record, std::span<std::byte> payload) override;
  void read_direct_records(std::int64_t first, std::span<std::byte> payload) override {
    check(try_read_direct_records(first, payload));
  }
  IoStatus try_read_direct_records(std::int64_t first, std::span<std::byte> payload) override;

  /// Appends text to the output (no end of record); for records built by the edit engine.
  IoStatus try_write_text(std::string_view text, bool end_record);
  /// Reads one line for a formatted statement (connecting the unit first).
  IoStatus next_line(std::string& line);

 private:
  enum class Mode { idle, reading, writing };

  // A unit that failed before its first connection has no name yet, so the message gives the
  // default one.
  [[noreturn]] void fail(const IoStatus& status) {
    record_file_failure(number_, file_.empty() ? default_file_name(number_) : file_, status.cause);
  }
  // Turns every status that is not ok into a ProcessExit, the end of the file included. A caller
  // that expects the end uses the try_ form and looks at the status.
  void check(const IoStatus& status) {
    if (!status.ok()) fail(status.end_of_file() ? IoStatus{-1, "end of file"} : status);
  }

  IoStatus connect(FileForm form, FileAccess access);
  IoStatus begin_write();
  IoStatus begin_read();
  IoStatus write_all(const void* data, std::size_t size, std::int64_t offset);
  IoStatus append(const void* data, std::size_t size);
  /// Reads up to `size` bytes through the read buffer; `got` is how many arrived before the end.
  IoStatus read_bytes(void* data, std::size_t size, std::size_t& got);
  IoStatus fill();
  void shutdown_quietly();

  int number_;
  // Kept after a close, so that messages can still name the file; a later implicit connection
  // replaces it with the default name.
  std::string file_;
  int fd_ = -1;
  bool stream_ = false;   // not a regular file: no positioning, no truncation
  bool keep_fd_ = false;  // the console: never closed
  bool scratch_ = false;
  int write_denied_ = 0;  // errno of a read-write open that fell back to reading only
  FileForm form_ = FileForm::formatted;
  FileAccess access_ = FileAccess::sequential;
  // Counted in units of four bytes: the direct transfers multiply it by 4.
  int record_length_ = 0;

  Mode mode_ = Mode::idle;
  std::int64_t position_ = 0;  // file offset of the next transfer when idle
  std::string write_buffer_;   // bytes at write_base_ when writing
  std::int64_t write_base_ = 0;
  std::string read_buffer_;  // bytes from read_base_ when reading
  std::int64_t read_base_ = 0;
  std::size_t read_next_ = 0;
  // Set once a read returned no bytes. Further reads then report the end without another system
  // call, until the unit leaves the reading mode or is opened again.
  bool read_end_ = false;
  std::string record_;  // scratch of the edit engine
  // Holds one edited field, and serves as the padded record in try_write_direct().
  std::string field_;
};

// --- the unit table -------------------------------------------------------------------------

struct UnitTable {
  // Entries are not erased before the process ends, so a reference from unit() stays valid across
  // close and reopen. The map's order makes flushes and closes run by ascending number.
  std::map<int, std::unique_ptr<FileUnit>> units;
  // Saves buffered output when the process exits without close_all_units(). A destructor must not
  // throw, hence the quiet form.
  ~UnitTable() {
    for (auto& [number, unit] : units) unit->flush_quietly();
  }
};

UnitTable& table() {
  static UnitTable instance;
  return instance;
}

// Makes the unit on first mention without opening a file; open() or connect() does that later.
FileUnit& unit_of(int number) {
  auto& units = table().units;
  auto found = units.find(number);
  if (found == units.end()) found = units.emplace(number, std::make_unique<FileUnit>(number)).first;
  return *found->second;
}

// --- connection ----------------------------------------------------------------------------

int open_file(const std::string& path, int flags) {
  int fd;
  do {
    // O_CLOEXEC keeps the descriptor out of programs that this process starts, and a new file gets
    // mode 0666 less the umask. A call interrupted by a signal is repeated.
    fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

std::int64_t file_size(int fd) {
  struct stat info;
  if (::fstat(fd, &info) != 0) return -1;
  return static_cast<std::int64_t>(info.st_size);
}

// A descriptor opened by the status of an OPEN: the path it names (a scratch file's own name) and,
// for a file that may only be read, the reason a write will be refused.
struct OpenedFile {
  int fd = -1;
  std::string path;
  int write_denied = 0;
};

// open() builds its message from errno when `fd` is -1, so nothing that may change errno belongs
// between a failed call here and the return. Only the unknown and old statuses fall back to
// reading; the others have to create or empty a file.
OpenedFile open_by_status(const std::string& path, FileStatus status) {
  OpenedFile f{-1, path, 0};
  // A file that may only be read opens for reading; a write to it then fails with the reason.
  const auto read_only_fallback = [&f, &path] {
    // Has to run right after the read-write attempt, because it tests the errno of that call, and
    // it saves the value before the second open can overwrite it. Other failures, such as a
    // missing file, get no second attempt.
    if (f.fd >= 0 || (errno != EACCES && errno != EROFS)) return;
    f.write_denied = errno;
    f.fd = open_file(path, O_RDONLY);
  };
  switch (status) {
    case FileStatus::unknown:
      f.fd = open_file(path, O_RDWR | O_CREAT);
      read_only_fallback();
      break;
    case FileStatus::old:
      f.fd = open_file(path, O_RDWR);
      read_only_fallback();
      break;
    case FileStatus::fresh:
      // O_EXCL makes the call fail when the name already exists.
      f.fd = open_file(path, O_RDWR | O_CREAT | O_EXCL);
      break;
    case FileStatus::replace:
      f.fd = open_file(path, O_RDWR | O_CREAT | O_TRUNC);
      break;
    case FileStatus::scratch: {
      // An unset or empty TMPDIR means /tmp. The `path` argument plays no part for a scratch file.
      const char* directory = std::getenv("TMPDIR");
      std::string pattern =
          std::string(directory && *directory ? directory : "/tmp") + "/torvex-scratch-XXXXXX";
      // mkstemp writes the name it chose over the X characters, so it needs a writable string,
      // which then holds the real path.
      f.fd = ::mkstemp(pattern.data());
      if (f.fd >= 0) {
        ::unlink(pattern.c_str());  // gone with the last descriptor, even after a crash
        f.path = pattern;
      }
      break;
    }
  }
  return f;
}

// Connects the unit anew and resets the state of the previous connection. Without append an
// existing file starts at offset 0, and since begin_write() cuts the file at the current offset, a
// first write there discards all that the file held.
IoStatus FileUnit::open(const OpenOptions& options) {
  if (is_open()) {
    IoStatus closed = close(false);
    if (!closed.ok()) return closed;
  }
  // The options are checked after the old file was closed, so a refused open leaves the unit
  // without a file.
  if (options.access == FileAccess::direct && options.form == FileForm::formatted)
    return error(kBadOpen, "formatted direct access is not supported");
  if (options.access == FileAccess::direct && options.record_length <= 0)
    return error(kBadOpen, "direct access needs a positive record length");
  file_ = options.file.empty() ? default_file_name(number_) : options.file;
  const OpenedFile opened = open_by_status(file_, options.status);
  if (opened.fd < 0) return system_error(errno, "cannot open the file");
  const int fd = opened.fd, denied = opened.write_denied;
  if (options.status == FileStatus::scratch) file_ = opened.path;
  fd_ = fd;
  struct stat info;
  const bool known = ::fstat(fd, &info) == 0;
  stream_ = known && !S_ISREG(info.st_mode);  // a device or a pipe: no positioning
  // The type is tested on the open descriptor, since a directory can be opened for reading. `fd_`
  // goes back to -1 so that the unit counts as closed.
  if (known && S_ISDIR(info.st_mode)) {
    ::close(fd);
    fd_ = -1;
    return error(kBadOpen, "the file is a directory");
  }
  scratch_ = options.status == FileStatus::scratch;
  write_denied_ = denied;
  form_ = options.form;
  access_ = options.access;
  record_length_ = options.record_length;
  mode_ = Mode::idle;
  read_buffer_.clear();
  read_next_ = 0;
  read_end_ = false;
  write_buffer_.clear();
  position_ = 0;
  // Appending starts at the current size, so that begin_write() cuts nothing off. A stream has no
  // offsets and stays at 0.
  if (options.position == FilePosition::append && access_ == FileAccess::sequential) {
    position_ = stream_ ? 0 : file_size(fd);
    if (position_ < 0) position_ = 0;
  }
  return {};
}

// Passed by every transfer before it touches the file. A unit that is not open gets its default
// file, in the form of the statement that came first; from then on a transfer of another form or
// access is refused. Direct access cannot begin this way, because only an explicit open gives the
// record length.
IoStatus FileUnit::connect(FileForm form, FileAccess access) {
  if (!is_open()) {
    if (access == FileAccess::direct)
      return error(kWrongForm, "direct access on a unit that was not opened for it");
    OpenOptions options;
    options.form = form;
    IoStatus status = open(options);
    if (!status.ok()) return status;
  }
  if (access_ != access)
    return error(kWrongForm, access == FileAccess::direct ? "direct access on a sequential unit"
                                                          : "sequential access on a direct-access unit");
  if (form_ != form)
    return error(kWrongForm, form == FileForm::formatted ? "formatted transfer on an unformatted unit"
                                                         : "unformatted transfer on a formatted unit");
  return {};
}

// Goes on after a failed flush or close, so that the descriptor is given up in any case, and
// returns the first error it met. A scratch file lost its name when it was opened, so it is not
// unlinked again. Closing a unit that is not open succeeds.
IoStatus FileUnit::close(bool delete_file) {
  if (!is_open()) return {};
  IoStatus status = try_flush();
  if (!keep_fd_) {
    if (::close(fd_) != 0 && status.ok()) status = system_error(errno, "cannot close the file");
    if (delete_file && !scratch_ && ::unlink(file_.c_str()) != 0 && status.ok())
      status = system_error(errno, "cannot delete the file");
    fd_ = -1;
  }
  mode_ = Mode::idle;
  write_buffer_.clear();
  read_buffer_.clear();
  read_next_ = 0;
  return status;
}

// Serves the destructor, so errors are dropped and not thrown.
void FileUnit::shutdown_quietly() {
  if (!is_open()) return;
  (void)try_flush();
  if (!keep_fd_) ::close(fd_);
  fd_ = -1;
}

// --- raw transfers -------------------------------------------------------------------------

IoStatus FileUnit::write_all(const void* data, std::size_t size, std::int64_t offset) {
  // The reason saved at open time tells more than the bad-descriptor error that a write to a
  // read-only descriptor gives.
  if (write_denied_ != 0) return system_error(write_denied_, "cannot write");
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    // Either call may take fewer bytes than asked, so the loop goes on with the rest. pwrite does
    // not move the descriptor's own offset, hence `offset` is advanced here; a stream ignores it.
    ssize_t done = stream_ ? ::write(fd_, bytes, size) : ::pwrite(fd_, bytes, size, offset);
    if (done < 0) {
      if (errno == EINTR) continue;
      return system_error(errno, "cannot write");
    }
    // Without this a call that takes nothing would be repeated forever; it is reported as a full
    // device.
    if (done == 0) return system_error(ENOSPC, "cannot write");
    bytes += done;
    size -= static_cast<std::size_t>(done);
    offset += done;
  }
  return {};
}

IoStatus FileUnit::try_flush() {
  if (!is_open() || mode_ != Mode::writing || write_buffer_.empty()) return {};
  IoStatus status = write_all(write_buffer_.data(), write_buffer_.size(), write_base_);
  // Advances by the full size even after a failure, so later output lands at the offsets it would
  // have had anyway.
  write_base_ += static_cast<std::int64_t>(write_buffer_.size());
  write_buffer_.clear();  // what could not be written is dropped, so that a report can go on
  return status;
}

IoStatus FileUnit::begin_write() {
  if (mode_ == Mode::writing) return {};
  // Tested before the truncation below, so that a file open only for reading reports the saved
  // reason.
  if (write_denied_ != 0) return system_error(write_denied_, "cannot write");
  // The buffer runs ahead of the reader, so the true place is its start plus what was consumed.
  // With a 500-byte file buffered from offset 0 and 120 bytes read, writing starts at 120 and the
  // other 380 bytes are cut off below.
  if (mode_ == Mode::reading) position_ = read_base_ + static_cast<std::int64_t>(read_next_);
  read_buffer_.clear();
  read_next_ = 0;
  read_end_ = false;
  // A sequential write leaves the record it writes as the file's last.
  if (!stream_ && ::ftruncate(fd_, position_) != 0) return system_error(errno, "cannot truncate");
  mode_ = Mode::writing;
  write_base_ = position_;
  return {};
}

IoStatus FileUnit::begin_read() {
  if (mode_ == Mode::reading) return {};
  if (mode_ == Mode::writing) {
    IoStatus status = try_flush();
    if (!status.ok()) return status;
    // After the flush this is the offset just behind the last byte written. begin_write() cut a
    // regular file at its start point, so a read that follows a write without a rewind meets the
    // end of the file.
    position_ = write_base_;
  }
  mode_ = Mode::reading;
  read_base_ = position_;
  read_buffer_.clear();
  read_next_ = 0;
  read_end_ = false;
  return {};
}

IoStatus FileUnit::append(const void* data, std::size_t size) {
  write_buffer_.append(static_cast<const char*>(data), size);
  if (write_buffer_.size() >= kBufferLimit) return try_flush();
  return {};
}

IoStatus FileUnit::fill() {
  // Keep the unread tail, then read the next block behind it.
  if (read_next_ > 0) {
    // Both callers come here with the buffer used up, so it is emptied at this point and does not
    // grow from call to call.
    read_buffer_.erase(0, read_next_);
    read_base_ += static_cast<std::int64_t>(read_next_);
    read_next_ = 0;
  }
  const std::size_t old_size = read_buffer_.size();
  // Grown first to give the system call room, then cut back to what arrived. A short count is
  // normal; only a count of zero marks the end.
  read_buffer_.resize(old_size + kBufferLimit);
  ssize_t got;
  do {
    got = stream_ ? ::read(fd_, read_buffer_.data() + old_size, kBufferLimit)
                  : ::pread(fd_, read_buffer_.data() + old_size, kBufferLimit,
                            read_base_ + static_cast<std::int64_t>(old_size));
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    read_buffer_.resize(old_size);
    return system_error(errno, "cannot read");
  }
  read_buffer_.resize(old_size + static_cast<std::size_t>(got));
  if (got == 0) read_end_ = true;
  return {};
}

// Returns ok even when the end comes early, so the caller has to compare `got` with the size it
// asked for. A request for 0 bytes reads nothing, which covers empty records.
IoStatus FileUnit::read_bytes(void* data, std::size_t size, std::size_t& got) {
  char* out = static_cast<char*>(data);
  got = 0;
  while (got < size) {
    if (read_next_ == read_buffer_.size()) {
      if (read_end_) return {};
      const std::size_t want = size - got;
      if (want >= kBufferLimit && !stream_) {  // a large payload goes straight to its target
        // The buffer is used up here, so this makes `read_base_` the offset of the next unread
        // byte. Each large read below advances it further, and a later fill() continues from
        // there.
        read_base_ += static_cast<std::int64_t>(read_next_);
        read_buffer_.clear();
        read_next_ = 0;
        ssize_t n;
        do {
          n = ::pread(fd_, out + got, want, read_base_);
        } while (n < 0 && errno == EINTR);
        if (n < 0) return system_error(errno, "cannot read");
        if (n == 0) {
          read_end_ = true;
          return {};
        }
        read_base_ += n;
        got += static_cast<std::size_t>(n);
        continue;
      }
      IoStatus status = fill();
      if (!status.ok()) return status;
      continue;
    }
    const std::size_t take = std::min(size - got, read_buffer_.size() - read_next_);
    std::memcpy(out + got, read_buffer_.data() + read_next_, take);
    read_next_ += take;
    got += take;
  }
  return {};
}

// --- formatted text ------------------------------------------------------------------------

IoStatus FileUnit::try_write_text(std::string_view text, bool end_record) {
  // OutputSink also sends its finished records through here. Text written without an end of record
  // becomes the start of a line that the next write continues.
  IoStatus status = connect(FileForm::formatted, FileAccess::sequential);
  if (!status.ok()) return status;
  status = begin_write();
  if (!status.ok()) return status;
  write_buffer_.append(text);
  if (end_record) write_buffer_.push_back('\n');
  if (stream_ && keep_fd_) return try_flush();  // the console shows each line as it comes
  if (write_buffer_.size() >= kBufferLimit) return try_flush();
  return {};
}

IoStatus FileUnit::next_line(std::string& line) {
  IoStatus status = connect(FileForm::formatted, FileAccess::sequential);
  if (!status.ok()) return status;
  status = begin_read();
  if (!status.ok()) return status;
  line.clear();
  // A line may span several blocks: each pass takes the buffered bytes up to a newline, or all of
  // them, and then refills. A last line without a newline is delivered once, and the call after it
  // reports the end of the file.
  for (;;) {
    const char* start = read_buffer_.data() + read_next_;
    const std::size_t available = read_buffer_.size() - read_next_;
    const char* newline = std::find(start, start + available, '\n');
    if (newline != start + available) {
      const std::size_t length = static_cast<std::size_t>(newline - start);
      line.append(start, length);
      read_next_ += length + 1;
      break;
    }
    line.append(start, available);
    read_next_ += available;
    if (read_end_) {
      if (line.empty()) return IoStatus{kEndOfFile, "end of file"};
      break;  // a last line without its newline
    }
    status = fill();
    if (!status.ok()) return status;
  }
  // Lines that end in CR LF give the same text as lines that end in LF; a single CR is removed.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return {};
}

IoStatus FileUnit::try_read_line(std::string& line) {
  return next_line(line);
}

/// Writes the items through an edit format into records of one unit.
struct OutputSink {
  // `record` and `field` are the unit's own scratch strings, so their storage is reused between
  // statements. `position` is the next column, counted from 0, and may lie inside the record or
  // beyond its end.
  FileUnit& unit;
  std::span<const FormatItem> items;
  std::string& record;
  std::string& field;
  std::size_t position = 0;
  int scale = 0;
  bool dollar = false;

  void put(std::string_view text) {
    // Skips and tabs only move `position`; the blanks of a gap are added here, when something is
    // put behind it. A format that ends in a skip therefore leaves no trailing blanks.
    if (position > record.size()) record.append(position - record.size(), ' ');
    if (position == record.size()) {
      record.append(text);
    } else {
      // Overwrites earlier text after a move to the left. With the record ABCDE, position 3 and
      // the text xyz, the overlap is 2, so DE gives way to xyz and the record becomes ABCxyz.
      const std::size_t overlap = std::min(text.size(), record.size() - position);
      record.replace(position, overlap, text);
    }
    position += text.size();
  }

  [[noreturn]] static void mismatch(const char* what) {
    throw StatementError{error(kBadItem, std::string("an output item does not suit ") + what)};
  }

  void data(const edit::Descriptor& d, std::size_t index) {
    const auto& value = items[index].value();
    field.clear();
    switch (d.kind) {
      case edit::Kind::text: {
        const auto* text = std::get_if<std::string_view>(&value);
        if (text == nullptr) mismatch("the A descriptor");
        // Width 0 takes the text at its own length. Otherwise a long text keeps its first
        // characters and a short one is right-justified: width 5 puts two blanks before abc.
        if (d.width == 0) {
          put(*text);
        } else if (text->size() >= static_cast<std::size_t>(d.width)) {
          put(text->substr(0, d.width));
        } else {
          field.append(d.width - text->size(), ' ');
          field.append(*text);
          put(field);
        }
        return;
      }
      case edit::Kind::integer: {
        const auto* number = std::get_if<std::int64_t>(&value);
        if (number == nullptr) mismatch("the I descriptor");
        edit::put_integer(field, *number, d.width, d.digits, d.has_digits);
        break;
      }
      case edit::Kind::fixed:
      case edit::Kind::exponent:
      case edit::Kind::exponent_d: {
        double real = 0.0;
        if (const auto* r = std::get_if<double>(&value)) {
          real = *r;
        } else if (const auto* i = std::get_if<std::int64_t>(&value)) {
          // A real descriptor accepts an integer item; a real item under an integer descriptor is
          // a mismatch.
          real = static_cast<double>(*i);
        } else {
          mismatch("a real descriptor");
        }
        if (d.kind == edit::Kind::fixed) {
          edit::put_fixed(field, real, d.width, d.digits, scale);
        } else {
          edit::put_exponent(field, real, d.width, d.digits, d.exponent_digits, scale,
                             d.kind == edit::Kind::exponent ? 'E' : 'D');
        }
        break;
      }
      case edit::Kind::logical: {
        const auto* flag = std::get_if<bool>(&value);
        if (flag == nullptr) mismatch("the L descriptor");
        edit::put_logical(field, *flag, d.width);
        break;
      }
      default:
        break;
    }
    put(field);
  }

  void control(const edit::Descriptor& d) {
    switch (d.kind) {
      case edit::Kind::literal:
        put(d.text);
        break;
      case edit::Kind::skip:
        position += static_cast<std::size_t>(d.digits);
        break;
      case edit::Kind::skip_left:
        // Stops at the first column, since the unsigned position would wrap below zero: 5 to the
        // left from position 3 gives 0.
        position -= std::min(position, static_cast<std::size_t>(d.digits));
        break;
      case edit::Kind::tab:
        // Columns count from 1 in the format and from 0 here, so column 10 is position 9.
        position = static_cast<std::size_t>(d.digits - 1);
        break;
      case edit::Kind::scale:
        // Holds for the real fields that follow in the same statement; the next statement has a
        // new sink and starts at 0.
        scale = d.digits;
        break;
      case edit::Kind::dollar:
        // Looked at only after the whole format has run, when it keeps the newline off the last
        // record.
        dollar = true;
        break;
      default:
        break;
    }
  }

  // Records finished here are already with the unit, so they remain even if a later item of the
  // statement fails.
  void next_record() {
    IoStatus status = unit.try_write_text(record, true);
    if (!status.ok()) throw StatementError{status};
    record.clear();
    position = 0;
  }
};

IoStatus FileUnit::try_write_formatted(std::string_view edit, std::span<const FormatItem> items) {
  IoStatus status = connect(FileForm::formatted, FileAccess::sequential);
  if (!status.ok()) return status;
  record_.clear();
  OutputSink sink{*this, items, record_, field_};
  try {
    edit::run(edit::cached(edit), items.size(), sink);
  } catch (const edit::FormatError& e) {
    return format_error(edit, e);
  } catch (const StatementError& e) {
    return e.status;
  }
  // The record still being built when the format ends goes out here. After one of the errors above
  // it is dropped.
  return try_write_text(record_, !sink.dollar);
}

IoStatus FileUnit::try_write_list(std::span<const FormatItem> items) {
  IoStatus status = connect(FileForm::formatted, FileAccess::sequential);
  if (!status.ok()) return status;
  record_.assign(1, ' ');
  for (const FormatItem& item : items) {
    field_.clear();
    list::put_item(field_, item);
    // Each line begins with one blank, so a size above 1 means that it already holds an item. With
    // 70 characters used, a field of 12 starts a new line, as 82 exceeds 80; an item longer than a
    // whole line gets a line of its own.
    if (record_.size() > 1 && record_.size() + field_.size() > kListLineLength) {
      status = try_write_text(record_, true);
      if (!status.ok()) return status;
      record_.assign(1, ' ');
    }
    record_.append(field_);
  }
  return try_write_text(record_, true);
}

/// Reads fields of one record after another into the targets.
struct InputSink {
  FileUnit& unit;
  std::span<const ReadTarget> targets;
  std::string& line;
  std::size_t position = 0;
  // Starts true in each statement, so blanks inside a number are zeros until the format says
  // otherwise.
  bool blanks_are_zeros = true;

  std::string_view take(int width) {
    // A field beyond the end of the line is empty, which the number parsers take as zero. The
    // position still moves by the full width, so that later tabs and moves to the left count from
    // the right column.
    if (position >= line.size()) {
      position += static_cast<std::size_t>(width);
      return {};
    }
    std::string_view rest = std::string_view(line).substr(position);
    std::string_view field = rest.substr(0, static_cast<std::size_t>(width));
    position += static_cast<std::size_t>(width);
    return field;
  }

  /// Blanks after the first non-blank count as zeros (BZ); padding past the line's end does not.
  std::string numeric(std::string_view field) const {
    // With blanks as zeros, a field of blank, 1, blank, 2, blank reads as 1020; leading blanks
    // stay for the parser to skip. Without them it reads as 12.
    std::string text(field);
    if (blanks_are_zeros) {
      std::size_t first = text.find_first_not_of(' ');
      if (first != std::string::npos) {
        for (std::size_t i = first; i < text.size(); ++i)
          if (text[i] == ' ') text[i] = '0';
      }
    }
    return text;
  }

  [[noreturn]] void bad(const std::string& why, std::string_view field) const {
    throw StatementError{
        error(kBadData, why + " \"" + std::string(field) + "\" in the line \"" + line + "\"")};
  }

  void data(const edit::Descriptor& d, std::size_t index) {
    const auto& target = targets[index].target();
    switch (d.kind) {
      case edit::Kind::text: {
        auto* text = std::get_if<std::string*>(&target);
        if (text == nullptr)
          throw StatementError{error(kBadItem, "an input item does not suit the A descriptor")};
        if (d.width == 0) {
          // Width 0 takes the rest of the line, which may be empty.
          std::string_view rest = position < line.size() ? std::string_view(line).substr(position) : "";
          **text = std::string(rest);
          position = line.size();
        } else {
          std::string value(take(d.width));
          // Fills a field cut short by the end of the line, so the target has exactly the declared
          // width.
          value.resize(static_cast<std::size_t>(d.width), ' ');
          **text = value;
        }
        return;
      }
      case edit::Kind::integer: {
        // Input needs a width, because nothing else tells where the field ends.
        if (d.width == 0) throw StatementError{error(kBadFormat, "I0 is not an input descriptor")};
        std::string_view field = take(d.width);
        auto value = edit::parse_integer(numeric(field));
        if (!value) bad("bad integer", field);
        if (auto* i32 = std::get_if<std::int32_t*>(&target)) {
          // Tested before the value is narrowed, so that 3000000000 is reported and does not wrap.
          if (*value < INT32_MIN || *value > INT32_MAX) bad("integer out of range", field);
          **i32 = static_cast<std::int32_t>(*value);
        } else if (auto* i64 = std::get_if<std::int64_t*>(&target)) {
          **i64 = *value;
        } else {
          throw StatementError{error(kBadItem, "an input item does not suit the I descriptor")};
        }
        return;
      }
      case edit::Kind::fixed:
      case edit::Kind::exponent:
      case edit::Kind::exponent_d: {
        if (d.width == 0) throw StatementError{error(kBadFormat, "a real input field needs a width")};
        std::string_view field = take(d.width);
        // `d.digits` counts only for a field without a point: with 2 digits, 1234 is read as
        // 12.34.
        auto value = edit::parse_real(numeric(field), d.digits);
        if (!value) bad("bad real", field);
        auto* real = std::get_if<double*>(&target);
        if (real == nullptr)
          throw StatementError{error(kBadItem, "an input item does not suit a real descriptor")};
        **real = *value;
        return;
      }
      default:
        throw StatementError{error(kBadItem, "an input item does not suit its descriptor")};
    }
  }

  void control(const edit::Descriptor& d) {
    switch (d.kind) {
      case edit::Kind::skip:
        position += static_cast<std::size_t>(d.digits);
        break;
      case edit::Kind::skip_left:
        position -= std::min(position, static_cast<std::size_t>(d.digits));
        break;
      case edit::Kind::tab:
        position = static_cast<std::size_t>(d.digits - 1);
        break;
      case edit::Kind::literal:
        // A literal in an input format passes over as many columns without comparing them.
        position += d.text.size();
        break;
      case edit::Kind::blank_null:
        blanks_are_zeros = false;
        break;
      case edit::Kind::blank_zero:
        blanks_are_zeros = true;
        break;
      default:
        break;
    }
  }

  void next_record() {
    // Overwrites the line of the previous record. An end of file here ends the statement with that
    // status, and targets filled earlier keep their new values.
    IoStatus status = unit.next_line(line);
    if (!status.ok()) throw StatementError{status};
    position = 0;
  }
};

IoStatus FileUnit::try_read_formatted(std::string_view edit, std::span<const ReadTarget> targets) {
  const edit::Format* format = nullptr;
  try {
    // Fetched before any line is read, so a bad format consumes no record.
    format = &edit::cached(edit);
  } catch (const edit::FormatError& e) {
    return format_error(edit, e);
  }
  // The first record is read even when there are no targets, so such a statement skips a line.
  IoStatus status = next_line(record_);
  if (!status.ok()) return status;
  InputSink sink{*this, targets, record_};
  try {
    edit::run(*format, targets.size(), sink);
  } catch (const edit::FormatError& e) {
    return format_error(edit, e);
  } catch (const StatementError& e) {
    return e.status;
  }
  return {};
}

IoStatus FileUnit::try_read_list_directed(std::span<const ReadTarget> targets) {
  // next_line() connects as well, but only when a line is asked for; this refuses an unsuitable
  // unit even for an empty list.
  IoStatus status = connect(FileForm::formatted, FileAccess::sequential);
  if (!status.ok()) return status;
  return list::read_items(targets, [this](std::string& line) { return next_line(line); });
}

// --- unformatted sequential records --------------------------------------------------------

void put_length(char* at, std::uint32_t length) {
  // Lowest byte first, whatever the machine's own order: 300 is 0x12C and gives the bytes 2C 01 00
  // 00.
  for (int i = 0; i < 4; ++i) at[i] = static_cast<char>((length >> (8 * i)) & 0xFF);
}

// Takes unsigned bytes, because a signed char of 0x80 or more would spread its sign into the upper
// bits.
std::uint32_t get_length(const unsigned char* at) {
  return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
         static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

// Frames the payload with its length in four bytes before and after, so 10 bytes take 18 in the
// file.
IoStatus FileUnit::try_write_record(std::span<const std::byte> payload) {
  IoStatus status = connect(FileForm::unformatted, FileAccess::sequential);
  if (!status.ok()) return status;
  if (payload.size() > 0x7FFFFFFFu) return error(kBadRecord, "a record longer than 2 GB cannot be framed");
  status = begin_write();
  if (!status.ok()) return status;
  char marker[4];
  put_length(marker, static_cast<std::uint32_t>(payload.size()));
  status = append(marker, 4);
  if (!status.ok()) return status;
  if (payload.size() >= kBufferLimit) {
    // The marker is still in the buffer, so it has to go out first, both to keep the order in the
    // file and to bring `write_base_` to the payload's offset. The payload then bypasses the
    // buffer, and the offset is advanced by hand for the closing marker.
    status = try_flush();
    if (!status.ok()) return status;
    status = write_all(payload.data(), payload.size(), write_base_);
    write_base_ += static_cast<std::int64_t>(payload.size());
  } else {
    status = append(payload.data(), payload.size());
  }
  if (!status.ok()) return status;
  return append(marker, 4);
}

IoStatus FileUnit::try_read_record(std::vector<std::byte>& payload) {
  IoStatus status = connect(FileForm::unformatted, FileAccess::sequential);
  if (!status.ok()) return status;
  status = begin_read();
  if (!status.ok()) return status;
  unsigned char marker[4];
  std::size_t got = 0;
  status = read_bytes(marker, 4, got);
  if (!status.ok()) return status;
  // Only an end exactly between two records is an ordinary end of file; an end inside a marker or
  // a payload is an error.
  if (got == 0) return IoStatus{kEndOfFile, "end of file"};
  if (got < 4) return error(kBadRecord, "the file ends inside a record length");
  const std::uint32_t length = get_length(marker);
  // try_write_record() stays within 31 bits, so a larger value is no length of its making. Testing
  // it before the resize also avoids an allocation of that size.
  if (length > 0x7FFFFFFFu) return error(kBadRecord, "a record length is negative (not a record file?)");
  payload.resize(length);
  status = read_bytes(payload.data(), length, got);
  if (!status.ok()) return status;
  if (got < length) return error(kBadRecord, "the file ends inside a record");
  status = read_bytes(marker, 4, got);
  if (!status.ok()) return status;
  if (got < 4) return error(kBadRecord, "the file ends inside a record");
  // Equal lengths on both sides show that the reader is still in step with the frames.
  if (get_length(marker) != length) return error(kBadRecord, "the lengths around a record differ");
  return {};
}

// --- direct-access records -----------------------------------------------------------------

IoStatus FileUnit::try_write_direct(std::int64_t record, std::span<const std::byte> payload) {
  IoStatus status = connect(FileForm::unformatted, FileAccess::direct);
  if (!status.ok()) return status;
  if (record < 1) return error(kBadRecord, "record " + std::to_string(record) + " does not exist");
  // With a record length of 5, records have 20 bytes and record 3 starts at offset 40. Direct
  // transfers use such offsets alone and leave `mode_` and both buffers untouched.
  const std::size_t length = static_cast<std::size_t>(record_length_) * 4;
  if (payload.size() > length)
    return error(kBadRecord, "record " + std::to_string(record) + ": " + std::to_string(payload.size()) +
                                 " bytes do not fit a record of " + std::to_string(length));
  const std::int64_t offset = (record - 1) * static_cast<std::int64_t>(length);
  // A payload of exactly the record's size goes out as it is. A shorter one is completed with
  // zeros, so that the record is in the file at full length, as a later read demands.
  if (payload.size() == length || length > kDirectWriteLimit) {
    status = write_all(payload.data(), payload.size(), offset);
    if (!status.ok() || payload.size() == length) return status;
    std::vector<char> zeros(length - payload.size(), 0);
    return write_all(zeros.data(), zeros.size(), offset + static_cast<std::int64_t>(payload.size()));
  }
  field_.assign(length, '\0');
  // An empty payload writes a record of zeros (its data pointer may be null).
  if (!payload.empty()) std::memcpy(field_.data(), payload.data(), payload.size());
  return write_all(field_.data(), length, offset);
}

IoStatus FileUnit::try_read_direct(std::int64_t record, std::span<std::byte> payload) {
  IoStatus status = connect(FileForm::unformatted, FileAccess::direct);
  if (!status.ok()) return status;
  const std::size_t length = static_cast<std::size_t>(std::max(record_length_, 0)) * 4;
  // Holds this call to one record; read_direct_records() has no such limit and may run over
  // several consecutive ones.
  if (payload.size() > length)
    return error(kBadRecord, "record " + std::to_string(record) + ": a read of " +
                                 std::to_string(payload.size()) + " bytes from a record of " +
                                 std::to_string(length));
  return try_read_direct_records(record, payload);
}

IoStatus FileUnit::try_read_direct_records(std::int64_t record, std::span<std::byte> payload) {
  IoStatus status = connect(FileForm::unformatted, FileAccess::direct);
  if (!status.ok()) return status;
  if (record < 1) return error(kBadRecord, "record " + std::to_string(record) + " does not exist");
  const std::size_t length = static_cast<std::size_t>(record_length_) * 4;
  // Whole records, the last of them perhaps read in part.
  const std::int64_t count =
      length == 0
          ? 1
          : std::max<std::int64_t>(1, static_cast<std::int64_t>((payload.size() + length - 1) / length));
  // The count above rounds up: 50 bytes with records of 20 touch 3 records. An empty payload still
  // counts as one, so its record has to exist too.
  const std::int64_t offset = (record - 1) * static_cast<std::int64_t>(length);
  const std::int64_t size = file_size(fd_);
  // The last record has to be there in full even if only part of it is wanted, since
  // try_write_direct() fills each record to its length.
  if (size < offset + count * static_cast<std::int64_t>(length)) {
    // Names the first record that the file does not hold in full. For records 2 to 4 of 20 bytes
    // in a file of 70, 70 / 20 + 1 gives 4.
    const std::int64_t missing = std::max<std::int64_t>(record, size / std::max<std::int64_t>(1, length) + 1);
    return error(kBadRecord, "record " + std::to_string(missing) + " was never written");
  }
  std::size_t got = 0;
  while (got < payload.size()) {
    ssize_t n =
        ::pread(fd_, payload.data() + got, payload.size() - got, offset + static_cast<std::int64_t>(got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return system_error(errno, "cannot read");
    }
    // Reached when the file shrank after its size was taken.
    if (n == 0) return error(kBadRecord, "record " + std::to_string(record) + " was never written");
    got += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace

// --- the public entry points ---------------------------------------------------------------

std::string default_file_name(int number) {
  // A variable such as FORT7 replaces the name fort.7; an empty one counts as unset.
  const std::string variable = "FORT" + std::to_string(number);
  if (const char* name = std::getenv(variable.c_str()); name != nullptr && *name != '\0') return name;
  return "fort." + std::to_string(number);
}

Unit& unit(int number) {
  // Negative numbers are refused before a table entry is made; console() uses -1 and lives outside
  // the table.
  if (number < 0) record_file_failure(number, "", "no such unit");
  return unit_of(number);
}

IoStatus try_open_unit(int number, const OpenOptions& options) {
  if (number < 0) return error(kBadOpen, "no such unit");
  return unit_of(number).open(options);
}

void open_unit(int number, const OpenOptions& options) {
  IoStatus status = try_open_unit(number, options);
  if (!status.ok()) {
    std::string file = options.file.empty() ? default_file_name(number) : options.file;
    record_file_failure(number, file, status.cause);
  }
}

IoStatus try_close_unit(int number, bool delete_file) {
  auto& units = table().units;
  auto found = units.find(number);
  // A unit that was never used counts as closed, and asking to close it does not create it.
  if (found == units.end()) return {};
  return found->second->close(delete_file);
}

void close_unit(int number, bool delete_file) {
  auto& units = table().units;
  auto found = units.find(number);
  if (found == units.end()) return;
  std::string file = found->second->file();
  IoStatus status = found->second->close(delete_file);
  if (!status.ok()) record_file_failure(number, file, status.cause);
}

void flush_all_units() {
  // The first failure throws and ends the loop; record_file_failure() flushes the other units
  // quietly before that.
  for (auto& [number, u] : table().units) {
    IoStatus status = u->try_flush();
    if (!status.ok()) record_file_failure(number, u->file(), status.cause);
  }
}

void close_all_units() {
  auto& units = table().units;
  // Flush everything first, so that a failure is reported while the output is still open.
  flush_all_units();
  for (auto& [number, u] : units) {
    std::string file = u->file();
    IoStatus status = u->close(false);
    if (!status.ok()) record_file_failure(number, file, status.cause);
  }
}

Unit& console() {
  // Not in the table, so close_all_units() does not reach it. Nothing waits in its buffer, because
  // try_write_text() sends each piece to descriptor 1 at once.
  static FileUnit instance(-1, 1, "standard output");
  return instance;
}

// Reports on standard error first, by a plain write that depends on no unit, then also in unit 6
// if that is open and not the one that failed. It ends by throwing, and callers rely on it not to
// return.
[[noreturn]] void record_file_failure(int number, std::string_view file, std::string_view cause) {
  // Keeps a failure inside the report from starting a second report.
  static bool reporting = false;
  std::string message = " record-file error: unit " + std::to_string(number) + ", file \"" +
                        std::string(file) + "\": " + std::string(cause);
  std::string line = message + "\n";
  (void)!::write(2, line.data(), line.size());
  if (!reporting) {
    reporting = true;
    // Clears the flag however the block is left, so a process that catches ProcessExit gets a full
    // report for its next failure too.
    struct Reset {
      ~Reset() { reporting = false; }
    } reset;
    auto& units = table().units;
    auto output = units.find(6);
    if (number != 6 && output != units.end() && output->second->is_open()) {
      IoStatus status = output->second->try_write_text(message, true);
      (void)status;
    }
    // Every way out flushes; failures on the way are dropped so the report can end.
    for (auto& [n, u] : units) u->flush_quietly();
    static_cast<FileUnit&>(console()).flush_quietly();
  }
  throw ProcessExit{1};
}

}  // namespace torvex
