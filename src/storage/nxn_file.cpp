#include "storage/nxn_file.hpp"

#include <cstdint>
#include <vector>

#include "records/units.hpp"
#include "runtime/fatal.hpp"
#include "storage/strip_store.hpp"
#include "storage/work_file_seals.hpp"
#include "storage/work_files.hpp"

namespace torvex {

namespace {

constexpr int nxn_unit = 82;
constexpr int max_nxn_records = 5000;

void check_record_number(int irec) {
  if (irec < 1 || irec > max_nxn_records) fatal(" Illegal record number on unit N*(N+1)/2 ", irec);
}

/// The elements of one record: nxn_length reals, which must lie within the caller's matrix.
std::span<double> record_part(const JobState& job, std::span<double> a, std::string_view routine) {
  const std::int32_t length = job.nxn_directory.nxn_length;
  if (length < 0 || static_cast<std::size_t>(length) > a.size()) {
    fatal(" ", routine, ": record length ", length, " exceeds the matrix of ",
          static_cast<long long>(a.size()));
  }
  return a.first(static_cast<std::size_t>(length));
}

void trace(const JobState& job, int irec, std::int32_t entry) {
  if (job.print_levels[PrintLevel::strip_debug] >= 3) {
    // The trace reads "rdnxnl" for writes as well.
    out().format("(A,3I8)", " rdnxnl:  ", irec, entry, job.nxn_directory.nxn_length);
  }
}

void check_packing(int n, std::span<double> a, int ipack, std::string_view message) {
  if ((ipack != 1 && ipack != -1) || n < 0 || static_cast<std::int64_t>(a.size()) < std::int64_t{n} * n)
    fatal(message);
}

/// The file records the directory names, label by label.
std::vector<std::int64_t> named_records(const JobState& job) {
  std::vector<std::int64_t> records;
  for (std::int32_t record : job.nxn_directory.record_of.values)
    if (record > 0) records.push_back(record);
  return records;
}

}  // namespace

void check_nxn_file(JobState& job) {
  const std::uint64_t saved = seal_of_words(job.carried.work_file_seals(3), job.carried.work_file_seals(4));
  job.ledgers.nxn.forget_all_digests();
  if (seal_of_records(nxn_unit, named_records(job), MissingRecord::fatal, &job.ledgers.nxn) != saved)
    foreign_file(nxn_unit, "NxN file", "matrices");
}

void seal_nxn_file(JobState& job) {
  // A process that never opened the file wrote nothing to it: its seal stands.
  if (!unit(nxn_unit).is_open()) return;
  const std::uint64_t seal =
      seal_of_records(nxn_unit, named_records(job), MissingRecord::absent, &job.ledgers.nxn);
  set_seal_words(seal, job.carried.work_file_seals(3), job.carried.work_file_seals(4));
}

void name_nxn_records_on_file(JobState& job) {
  const auto& records = job.nxn_directory.record_of;
  job.ledgers.nxn.name_on_file(records.values);
}

void WRNXNL(JobState& job, int irec, std::span<double> a, int ipack) {
  check_record_number(irec);
  NxnDirectory& directory = job.nxn_directory;
  std::int32_t& entry = directory.record_of(static_cast<std::size_t>(irec));
  // A file record that the state on file names keeps its matrix until a save replaces that
  // state, while the file has room; a matrix that has a record is always written.
  if (entry < 1 || job.ledgers.nxn.named(entry)) {
    std::int32_t count = directory.count;
    const std::int32_t record = job.ledgers.nxn.give_out(count);
    if (count <= max_nxn_records) {
      directory.count = count;
      entry = record;
    } else if (entry < 1) {
      fatal(" Too many records on unit N*(N+1)/2 ");
    }
  }
  std::span<double> record = record_part(job, a, "wrnxnl");
  const int nbf = job.sizes.nbf;
  if (ipack != 0) TPAC(nbf, a, ipack);
  trace(job, irec, entry);
  const int level = job.print_levels[PrintLevel::strip_debug];
  if (level >= 2) DBSTRIP(level, record, irec, StripTransfer::nxn_write);
  job.ledgers.nxn.forget_digest(entry);
  WRVECD(nxn_unit, record, entry, record_padding(job.int_options[IntOption::fill_flag]));
  if (ipack != 0) UPAC(nbf, a, ipack);
}

void RDNXNL(const JobState& job, int irec, std::span<double> a, int ipack) {
  check_record_number(irec);
  const std::int32_t entry = job.nxn_directory.record_of(static_cast<std::size_t>(irec));
  if (entry < 1) fatal(" empty record number on unit N*(N+1)/2 ", irec);
  trace(job, irec, entry);
  std::span<double> record = record_part(job, a, "rdnxnl");
  if (!record.empty()) RDVECD(nxn_unit, record, entry);
  const int level = job.print_levels[PrintLevel::strip_debug];
  if (level >= 2) DBSTRIP(level, record, irec, StripTransfer::nxn_read);
  if (ipack != 0) UPAC(job.sizes.nbf, a, ipack);
}

void TPAC(int n, std::span<double> a, int ipack) {
  check_packing(n, a, ipack, " illegal call to tpac ");
  // The packed position of a(j,i) never exceeds its square position, so moving the columns in
  // order overwrites nothing that is still to move.
  std::size_t next = 0;
  for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) {
    for (std::size_t j = 0; j <= i; ++j) a[next++] = a[j + i * static_cast<std::size_t>(n)];
  }
}

void UPAC(int n, std::span<double> a, int ipack) {
  check_packing(n, a, ipack, " illegal call to upac ");
  const auto order = static_cast<std::size_t>(n);
  // Last column first, and within a column from the diagonal up, so that no packed element is
  // overwritten before it has moved.
  for (std::size_t i = order; i-- > 0;) {
    const std::size_t packed = i * (i + 1) / 2;
    for (std::size_t j = i + 1; j-- > 0;) a[j + i * order] = a[packed + j];
  }
  const double sign = ipack == 1 ? 1.0 : -1.0;
  for (std::size_t i = 0; i < order; ++i) {
    for (std::size_t j = 0; j < i; ++j) a[i + j * order] = sign * a[j + i * order];
  }
}

}  // namespace torvex
