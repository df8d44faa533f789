/*
 * Moves the job state between memory and unit 50 as unformatted sequential records. A visitor
 * walks the shared field list: RecordSaver writes each item and RecordRestorer reads it back, so
 * both must offer the same methods and form records of the same shape. SAVEIT seals and flushes
 * the work files, writes a scratch file and renames it over the old state; READIT reads, checks
 * the counts, then updates the ledgers and the standard units. The symmetry tail comes after the
 * main part on the same unit, so it depends on the position the main part leaves.
 */
#include "storage/job_state_file.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "records/process_exit.hpp"
#include "records/units.hpp"
#include "runtime/fatal.hpp"
#include "runtime/output.hpp"
#include "state/job_state_fields.hpp"
#include "storage/nxn_file.hpp"
#include "storage/strip_store.hpp"
#include "storage/vector_records.hpp"

namespace torvex {
namespace {

// Every item of the layout is a plain object without padding (a number, a FixedTable, a FixedText
// or an array of texts), so its bytes are its file form.
template <class T>
std::span<const std::byte> item_bytes(const T& item) {
  // Copying an object as bytes is defined only for trivially copyable types. The assertion does
  // not detect padding, so a new layout type has to be kept free of it separately.
  static_assert(std::is_trivially_copyable_v<T>);
  return std::as_bytes(std::span(&item, 1));
}
// A non-const item picks this overload, which gives RecordRestorer bytes it can write to; const
// items pick the one above.
template <class T>
std::span<std::byte> item_bytes(T& item) {
  static_assert(std::is_trivially_copyable_v<T>);
  return std::as_writable_bytes(std::span(&item, 1));
}

// These sizes prove that the tables hold nothing but their elements: 8 * 150 * 200 = 240000 bytes
// here, 16 * 100 = 1600 below. A hidden member or gap would change the file form.
static_assert(sizeof(FixedTable<double, 150, 200>) == std::size_t{8} * 150 * 200);
static_assert(sizeof(std::array<FixedText<16>, 100>) == 1600);

/// Entries whose transfers report a failure through DIE with a message of their own.
bool is_checked_entry(std::string_view label) {
  // Labels are compared as whole texts. Entry "1" is not listed because put() and take() test for
  // it first.
  static constexpr std::string_view checked[] = {"11", "12",  "14",  "20",  "45",
                                                 "46", "131", "174", "180", "181"};
  return std::find(std::begin(checked), std::end(checked), label) != std::end(checked);
}

/// The message of a failed transfer of the job state: words, unit, routine, padded to 80 characters.
std::string job_state_failure_text(const char* words, int unit_number, const char* routine) {
  std::string text = words + std::to_string(unit_number) + routine;
  // Resizing pads a short text and cuts a long one. For unit 50 in saveit the text has 22 + 2 + 15
  // = 39 characters, so 41 blanks follow.
  text.resize(80, ' ');
  return text;
}

[[noreturn]] void count_beyond_table(const char* what, int count, int limit) {
  fatal(" job state: ", what, count, " exceeds the limit of", limit);
}

// Only the upper limit is tested. Zero and negative counts pass, and the callers must turn them
// into empty loops or sizes themselves.
void check_atoms(int natoms) {
  if (natoms > max_atoms) count_beyond_table("number of atoms", natoms, max_atoms);
}
void check_functions(int nbf) {
  if (nbf > max_functions) count_beyond_table("number of basis functions", nbf, max_functions);
}

/// Writes each record of the layout to a unit.
class RecordSaver {
 public:
  RecordSaver(int unit_number, const char* routine) : unit_number_(unit_number), routine_(routine) {}

  // The label is kept as a view, so its text must outlive the records that follow. It decides how
  // put() reports a failed write.
  void entry(std::string_view label) { label_ = label; }

  // Packs the items back to back into one record without alignment gaps: a 4-byte integer followed
  // by a double gives 12 bytes, the double at offset 4. Hence the copy through payload_.
  template <class... Items>
  void record(const Items&... items) {
    payload_.resize((item_bytes(items).size() + ...));
    // The comma fold runs from left to right, so each item lands at the offset left by the one
    // before it. RecordRestorer::record relies on the same order.
    std::size_t offset = 0;
    ((std::memcpy(payload_.data() + offset, item_bytes(items).data(), item_bytes(items).size()),
      offset += item_bytes(items).size()),
     ...);
    put(payload_);
  }

  // Stores only the first nbf values, so 7 doubles make a record of 56 bytes. With nbf at 0 or
  // below there is no record at all, and the reader must skip it by the same test.
  template <class T, std::size_t N>
  void nbf_record(int nbf, const FixedTable<T, N>& table) {
    check_functions(nbf);
    if (nbf > 0) put(std::as_bytes(std::span(table.values.data(), static_cast<std::size_t>(nbf))));
  }

  // One record per atom, each a full column of R values, however many of them the atom uses.
  template <class T, std::size_t R, std::size_t C>
  void per_atom(int natoms, const FixedTable<T, R, C>& table) {
    check_atoms(natoms);
    for (int i = 1; i <= natoms; ++i) put(std::as_bytes(std::span(table.column(i), R)));
  }

  // Here the atoms run along the rows, so there is one record per column, cut to natoms values.
  // For 3 atoms and a 36-column table of 4-byte integers that is 36 records of 12 bytes.
  template <class T, std::size_t R, std::size_t C>
  void block_columns(int natoms, const FixedTable<T, R, C>& table) {
    check_atoms(natoms);
    // Besides skipping empty records, this keeps a negative count from turning into a huge size in
    // the cast below.
    if (natoms <= 0) return;
    for (std::size_t k = 1; k <= C; ++k)
      put(std::as_bytes(std::span(table.column(k), static_cast<std::size_t>(natoms))));
  }

  // Goes to the vector record routines directly, not through put(), so the entry label has no
  // influence on how a failure is reported. The routine is called for zero atoms too, unlike the
  // other table methods.
  template <class T, std::size_t R, std::size_t C>
  void atom_matrix(int natoms, const FixedTable<T, R, C>& table) {
    check_atoms(natoms);
    const std::size_t n = natoms > 0 ? static_cast<std::size_t>(natoms) : 0;
    // Columns stay R elements apart however few atoms there are: with R = 200 and 3 atoms, the
    // second column starts at element 200, not 3.
    BasicMatrixView<const T> view(table.values.data(), n, n, R);
    if constexpr (std::is_same_v<T, double>) {
      WRVEC2(unit_number_, view);
    } else {
      WRIVEC2(unit_number_, view);
    }
  }

 private:
  // Three ways to fail: entry "1" has a fixed message, the checked entries name the unit and
  // routine, and the rest leave the report to write_record.
  void put(std::span<const std::byte> bytes) {
    Unit& u = unit(unit_number_);
    if (label_ == "1") {
      if (!u.try_write_record(bytes).ok()) DIE("Error writing to unit iosave in subr saveit");
    } else if (is_checked_entry(label_)) {
      if (!u.try_write_record(bytes).ok())
        DIE(job_state_failure_text("Error writing to unit ", unit_number_, routine_));
    } else {
      u.write_record(bytes);
    }
  }

  int unit_number_;
  const char* routine_;
  std::string_view label_;
  std::vector<std::byte> payload_;
};

/// Reads each record of the layout from a unit into the job state.
class RecordRestorer {
 public:
  RecordRestorer(int unit_number, const char* routine) : unit_number_(unit_number), routine_(routine) {}

  void entry(std::string_view label) { label_ = label; }

  // Reads one record and deals its bytes out in the order in which RecordSaver packed them. The
  // whole length is checked first, so no item is changed by a record that is too short.
  template <class... Items>
  void record(Items&... items) {
    const std::size_t size = (item_bytes(items).size() + ...);
    take(size);
    std::size_t offset = 0;
    ((std::memcpy(item_bytes(items).data(), payload_.data() + offset, item_bytes(items).size()),
      offset += item_bytes(items).size()),
     ...);
  }

  // nbf must have the value it had when the record was written, or the reads fall out of step with
  // the file. Elements beyond nbf keep their old contents.
  template <class T, std::size_t N>
  void nbf_record(int nbf, FixedTable<T, N>& table) {
    check_functions(nbf);
    if (nbf > 0)
      take_into(std::as_writable_bytes(std::span(table.values.data(), static_cast<std::size_t>(nbf))));
  }

  template <class T, std::size_t R, std::size_t C>
  void per_atom(int natoms, FixedTable<T, R, C>& table) {
    check_atoms(natoms);
    for (int i = 1; i <= natoms; ++i) take_into(std::as_writable_bytes(std::span(table.column(i), R)));
  }

  template <class T, std::size_t R, std::size_t C>
  void block_columns(int natoms, FixedTable<T, R, C>& table) {
    check_atoms(natoms);
    if (natoms <= 0) return;
    for (std::size_t k = 1; k <= C; ++k)
      take_into(std::as_writable_bytes(std::span(table.column(k), static_cast<std::size_t>(natoms))));
  }

  // Reads straight into the table through a view of the saver's shape, so take() and its length
  // check play no part here.
  template <class T, std::size_t R, std::size_t C>
  void atom_matrix(int natoms, FixedTable<T, R, C>& table) {
    check_atoms(natoms);
    const std::size_t n = natoms > 0 ? static_cast<std::size_t>(natoms) : 0;
    BasicMatrixView<T> view(table.values.data(), n, n, R);
    if constexpr (std::is_same_v<T, double>) {
      RDVEC2(unit_number_, view);
    } else {
      RDIVEC2(unit_number_, view);
    }
  }

 private:
  // Going through payload_ leaves the target untouched until the record is known to be long
  // enough.
  void take_into(std::span<std::byte> target) {
    take(target.size());
    std::memcpy(target.data(), payload_.data(), target.size());
  }

  /// Reads the next record, which must hold at least `size` bytes.
  void take(std::size_t size) {
    Unit& u = unit(unit_number_);
    IoStatus status = u.try_read_record(payload_);
    // A short record becomes an ordinary failed status, so it gets the same reports as a read
    // error. If 800 bytes are wanted, 792 fail, while 808 pass and the last 8 are ignored.
    if (status.ok() && payload_.size() < size)
      status = {1, "record of entry " + std::string(label_) + " holds " + std::to_string(payload_.size()) +
                       " bytes, " + std::to_string(size) + " expected"};
    if (status.ok()) return;
    // Any failure on entry "1" counts as an empty file. None of the reports from here on may
    // return, because the callers copy from payload_ straight afterwards.
    if (label_ == "1") fatal(" unit ", unit_number_, " is empty; no data restored");
    if (is_checked_entry(label_))
      DIE(job_state_failure_text("Error reading from unit ", unit_number_, routine_));
    record_file_failure(unit_number_, u.file(), status.cause);
  }

  int unit_number_;
  const char* routine_;
  std::string_view label_;
  std::vector<std::byte> payload_;
};

/// The counts that later code uses to index the stored tables.
void check_restored_counts(const JobState& job) {
  const auto operations = [](const char* what, int count) {
    if (count > max_operations) count_beyond_table(what, count, max_operations);
  };
  operations("number of symmetry operations", job.basis_label_tables.nsymop);
  operations("number of gradient symmetry operations", job.symmetry_control.ngrdop);
  operations("number of folding operations", job.symmetry_control.nfoldop);
  operations("number of symmetry types", job.point_group_tables.nsytyp);
  if (job.point_charges.count > max_point_charges)
    count_beyond_table("number of point charges", job.point_charges.count, max_point_charges);
  if (job.handoff.line_count > max_handoff_lines)
    count_beyond_table("number of hand-off lines", job.handoff.line_count, max_handoff_lines);
  for (int i = 1; i <= job.sizes.natoms; ++i) {
    // Pointers avoid copying the four tables, which must share one type for this list to compile.
    for (const auto* blocks : {&job.basis_block_table.ncblk, &job.shell_table.nsbl, &job.shell_table.nsbl1,
                               &job.shell_table.nsbl2}) {
      if ((*blocks)(i) > max_atom_blocks)
        count_beyond_table("number of blocks of an atom", (*blocks)(i), max_atom_blocks);
    }
  }
}

/// Every atom's functions, nast(a) + 1 .. nast(a) + naf(a), lie among the nbf of the basis: the
/// programs size their matrices by nbf and fill them atom by atom.
void check_atom_functions(const JobState& job) {
  const BasisIndices& indices = job.basis_indices;
  for (int a = 1; a <= job.sizes.natoms; ++a) {
    const int before = indices.nast(a), count = indices.naf(a);
    // Subtracting on the right avoids the sum before + count, which two large stored words could
    // overflow. With nbf = 10 and before = 7, a count of 3 passes (functions 8 to 10), while 4
    // fails since 7 > 6.
    if (before < 0 || count < 0 || before > job.sizes.nbf - count)
      fatal(" job state: the functions of atom", a, " lie outside nbf =", job.sizes.nbf);
  }
}

// Separate from check_restored_counts because READIT calls that one before the symmetry tail has
// been read.
void check_restored_symmetry(const JobState& job) {
  if (job.symmetry_state.irrep_count > max_operations)
    count_beyond_table("number of irreducible representations", job.symmetry_state.irrep_count,
                       max_operations);
  if (job.symmetry_group_tables.subgroup_count > max_operations)
    count_beyond_table("number of subgroups", job.symmetry_group_tables.subgroup_count, max_operations);
}

/// Unit 50 as the state file: unformatted, sequential.
OpenOptions state_file_options(const std::string& file, FileStatus status, FilePosition position) {
  OpenOptions options;
  options.file = file;
  options.form = FileForm::unformatted;
  options.access = FileAccess::sequential;
  options.status = status;
  options.position = position;
  return options;
}

}  // namespace

// The suffix keeps the scratch file in the same folder as the state file, so the rename in SAVEIT
// stays within one directory.
std::string job_state_scratch_name(const std::string& file) {
  return file + ".new";
}

// Neither opens nor positions the unit: the tail goes wherever the unit stands, which in SAVEIT is
// right after the main part.
void SYMSAVE(int unit_number, const JobState& job) {
  RecordSaver saver(unit_number, " in subr saveit");
  visit_job_state_symmetry(job, saver);
}

void SYMREAD(int unit_number, JobState& job) {
  RecordRestorer restorer(unit_number, " in subr readit");
  visit_job_state_symmetry(job, restorer);
  check_restored_symmetry(job);
}

void READIT(JobState& job) {
  Unit& state_unit = unit(job_state_unit);
  // SAVEIT leaves the unit connected after its last record, so a later read has to go back to the
  // start.
  if (state_unit.is_open()) {
    state_unit.rewind();
  } else {
    // A missing file is an empty state; it is not created, so the folder stays as it was.
    const IoStatus opened =
        try_open_unit(job_state_unit, state_file_options("", FileStatus::old, FilePosition::as_is));
    if (!opened.ok() && ::access(default_file_name(job_state_unit).c_str(), F_OK) != 0)
      fatal(" unit ", job_state_unit, " is empty; no data restored");
    if (!opened.ok()) record_file_failure(job_state_unit, default_file_name(job_state_unit), opened.cause);
  }
  RecordRestorer restorer(job_state_unit, " in subr readit");
  visit_job_state_main(job, restorer);
  check_restored_counts(job);
  check_atom_functions(job);
  // Tested only after the main part is in. SAVEIT makes the same test before writing the tail, so
  // the flag and the tail's presence must agree.
  if (job.symmetry_control.isymm > 0) SYMREAD(job_state_unit, job);
  name_strip_records_on_file(job);
  name_nxn_records_on_file(job);
  job.ledgers.strips.forget_all_digests();
  job.ledgers.nxn.forget_all_digests();

  StandardUnits& units = standard_units();
  // Switched last, so a failure in any step above is reported while the standard units are still
  // the earlier ones.
  units.output = job.io_units.iout;
  units.output2 = job.io_units.iout2;
  units.log = job.io_units.log_unit;
}

void SAVEIT(JobState& job) {
  Unit& state_unit = unit(job_state_unit);
  // The name has to be taken while the unit is still connected, since the same unit is closed and
  // reopened on the scratch file below.
  const std::string file = state_unit.is_open() ? state_unit.file() : default_file_name(job_state_unit);
  const std::string scratch = job_state_scratch_name(file);
  // The rename below would replace a file that may only be read; it stays as it is.
  if (::access(file.c_str(), F_OK) == 0 && ::access(file.c_str(), W_OK) != 0)
    record_file_failure(job_state_unit, file, std::string("cannot write: ") + std::strerror(errno));
  // The new state names its work files' records as they stand now.
  seal_strip_store(job);
  // Both seals are set in the job before the field list is walked; set later, they would miss the
  // file.
  seal_nxn_file(job);

  // What the job wrote so far (the work files the new state stands for, the run flags, the
  // output) reaches its files before the state is replaced: a full disk fails the run with the
  // old state, and a kill after the rename finds every file the new state names written.
  flush_all_units();
  close_unit(job_state_unit);
  try {
    // Replace status lets a scratch file left behind by a killed run be overwritten.
    open_unit(job_state_unit, state_file_options(scratch, FileStatus::replace, FilePosition::as_is));
    RecordSaver saver(job_state_unit, " in subr saveit");
    visit_job_state_main(job, saver);
    if (job.symmetry_control.isymm > 0) SYMSAVE(job_state_unit, job);
    // Closing inside the try block makes a failure at the close count as a failed save, before the
    // rename can put the file in place.
    close_unit(job_state_unit);
  } catch (const ProcessExit&) {
    (void)try_close_unit(job_state_unit);
    (void)std::remove(scratch.c_str());  // a part-written state is of no use to anyone
    // The run still ends with the original exit; the old state file has not been touched at this
    // point.
    throw;
  }

  if (std::rename(scratch.c_str(), file.c_str()) != 0)
    record_file_failure(job_state_unit, file,
                        std::string("cannot replace it by ") + scratch + ": " + std::strerror(errno));
  // Only now does the new state stand on disk. Until the rename the old state is the valid one,
  // and the records it names must still be left alone.
  name_strip_records_on_file(job);
  name_nxn_records_on_file(job);
  open_unit(job_state_unit, state_file_options(file, FileStatus::old, FilePosition::append));
}

void HFREAD(JobState& job) {
  const HfSavedState& saved = job.hf_saved_state;
  // Copies the whole array, whatever nbf is, so no energies from a later step survive beyond the
  // basis.
  job.orbital_energies.values = saved.orbital_energies;
  job.scf_energies.term1 = saved.energy_1;
  job.scf_energies.term2 = saved.energy_2;
  job.scf_energies.term3 = saved.energy_3;
  job.scf_energies.term4 = saved.energy_4;
  job.orbital_counts = saved_orbital_counts(saved);
  job.sizes.density_count = saved.density_count;
}

// Shared with the state rules, which check the saved counts against the basis through this same
// mapping, so a change here affects both the check and the restore.
OrbitalCounts saved_orbital_counts(const HfSavedState& saved) {
  return {.core = saved.count_1,
          .open_shell = saved.count_2,
          .gvb = saved.count_3,
          .occupied = saved.count_4,
          .virtual_count = saved.count_5,
          .total = saved.count_6,
          .kept_orbitals = saved.count_7};
}

}  // namespace torvex
