/*
 * Opens the direct work files with their record lengths, ties the sequential grid files to the job
 * state by seals, and moves vectors to and from direct records. The openers only build a table of
 * units and lengths and hand it to open_work_files. A unit must be open before WRVECD, WRVECD2 or
 * RDVECD uses it, and its record length then fixes how many reals WRVECD accepts. For grid files,
 * seal_grid_file stores a 32-bit word in the state, and open_grid_input recomputes and compares
 * that word when it connects the file. Several units recur in different openers with different
 * lengths, so the opener chosen decides the layout.
 */
#include "storage/work_files.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "records/units.hpp"
#include "runtime/fatal.hpp"
#include "runtime/work_array.hpp"
#include "storage/work_file_seals.hpp"

namespace torvex {

namespace {

// One row of an opener's table. The length stays 64-bit while it is computed, because products
// such as 2 * nbf * norb are formed from int sizes.
struct WorkFile {
  int unit_number;
  std::int64_t record_length;   // 4-byte units
  std::string_view error_name;  // empty: the open has no error branch
};

/// Opens the files in order; the first failure ends the process, later files stay closed.
void open_work_files(std::string_view routine, std::initializer_list<WorkFile> files) {
  for (const WorkFile& file : files) {
    OpenOptions options;
    options.form = FileForm::unformatted;
    options.access = FileAccess::direct;
    options.record_length = static_cast<int>(file.record_length);
    // With no name given, open_unit reports a failure itself; with a name, the status is taken
    // back so that OPERROR2 can name both file and routine.
    if (file.error_name.empty()) {
      open_unit(file.unit_number, options);
    } else {
      IoStatus status = try_open_unit(file.unit_number, options);
      if (!status.ok()) OPERROR2(file.error_name, routine, status.code);
    }
  }
}

// Record length for n reals: an 8-byte real takes two 4-byte units, so n = 100 gives 200 units, or
// 800 bytes. The widening comes before the multiplication so that the doubling cannot overflow
// int.
std::int64_t twice(int n) {
  return 2 * std::int64_t{n};
}

}  // namespace

WorkFileSizes work_file_sizes(const JobState& job) {
  WorkFileSizes sizes;
  sizes.nbf = job.sizes.nbf;
  sizes.norb = job.orbital_counts.occupied;  // word 4, the number of orbitals
  sizes.mtrip = job.strips.mtrip;
  sizes.derivative_count = job.derivative_counts.max_atom_functions;
  return sizes;
}

void INITIO(const WorkFileSizes& sizes) {
  std::int64_t nbf = sizes.nbf;
  // With nbf = 10 and mtrip = 4, unit 81 gets 80 units, which is 40 reals or four columns of 10.
  // Unit 82 gets 110 units, which is 55 reals, the size of a triangle with its diagonal. The 746
  // of unit 61 must stay equal to pair_rotation_record_length.
  open_work_files("initio", {{81, 2 * nbf * sizes.mtrip, {}},
                             {82, nbf * (nbf + 1), {}},
                             {69, 256, {}},
                             {71, 256, {}},
                             {72, 256, {}},
                             {61, 746, {}}});
}

void INITIO2(int n) {
  open_work_files("initio2", {{80, twice(n), "ionbya"}});
}
void INITIO3(int n) {
  open_work_files("initio3", {{90, twice(n), "ionbyb"}});
}
void INITIO4(int n) {
  open_work_files("initio4", {{54, twice(n), "igdjk"}});
}
void INITIO5(int n) {
  open_work_files("initio5", {{78, twice(n), "iofokgd"}});
}
void INITIO6(int n) {
  open_work_files("initio6", {{78, twice(n), "iofokgd"}, {77, twice(n), "iolgd"}});
}
void open_grid_input(const JobState& job, int unit_number, std::string_view routine) {
  // An open unit keeps its position and is not checked again; the check would rewind it under a
  // caller that is part way through the file.
  if (unit(unit_number).is_open()) return;
  const IoStatus opened =
      try_open_unit(unit_number, {.file = "", .form = FileForm::unformatted, .status = FileStatus::old});
  if (!opened.ok()) OPERROR(default_file_name(unit_number), routine);
  // The check runs before the caller reads anything and leaves the file at its first record.
  check_grid_file(job, unit_number, routine);
}

namespace {

// Each range starts one above its base: unit 40 is the Q file of grid 10, while unit 41 is the
// block file of grid 1.
constexpr int grid_q_units = 30, grid_block_units = 40, grids = 10;

bool is_block_file(int unit_number) {
  return unit_number > grid_block_units && unit_number <= grid_block_units + grids;
}

/// The grid g of a grid file's unit.
std::size_t grid_of(int unit_number) {
  if (is_block_file(unit_number)) return to_size(unit_number - grid_block_units);
  if (unit_number > grid_q_units && unit_number <= grid_q_units + grids)
    return to_size(unit_number - grid_q_units);
  fatal(" unit ", unit_number, " is no grid file (41 to 50, 31 to 40)");
}

/// The 64-bit seal of a file's records folded to the 32 bits of a seal word (the exclusive-or of
/// its halves): 0 for a file without records, never 0 otherwise.
std::int32_t seal_word_of(const SealFold& fold) {
  const std::uint64_t seal = fold.seal();
  // Equal halves cancel: a seal of 0x0000000500000005 folds to 0 and is stored as 1, so that 0
  // keeps meaning a file without records.
  const auto folded = static_cast<std::uint32_t>(seal ^ (seal >> 32));
  return static_cast<std::int32_t>(seal != 0 && folded == 0 ? 1 : folded);
}

/// The seal word of the sequential unit's records from its first, in order. A record that cannot
/// be read whole ends the run (RDERROR).
std::int32_t sequential_seal(int unit_number, std::string_view routine) {
  Unit& file = unit(unit_number);
  // The seal covers the whole file, so reading must start at the first record wherever the unit
  // stood before.
  file.rewind();
  SealFold fold;
  std::vector<std::byte> record;
  for (;;) {
    const IoStatus read = file.try_read_record(record);
    // End of file is the normal way out of the loop, so it is tested before other statuses are
    // treated as errors.
    if (read.end_of_file()) break;
    if (!read.ok()) RDERROR(unit_number, routine);
    fold.add(record_digest(record));
  }
  file.rewind();
  return seal_word_of(fold);
}

/// The state's seal word of a grid file (`Job` is JobState or const JobState).
template <class Job>
auto& seal_word(Job& job, int unit_number) {
  const std::size_t g = grid_of(unit_number);
  return is_block_file(unit_number) ? job.grid_catalog.block_file_seal(g)
                                    : job.grid_block_lists.q_file_seal(g);
}

}  // namespace

std::int32_t grid_file_seal(const JobState& job, int unit_number) {
  return seal_word(job, unit_number);
}

void seal_grid_file(JobState& job, int unit_number) {
  seal_word(job, unit_number) = sequential_seal(unit_number, "sealgrid");
}

// Gives the word that reading the file back would give, provided the same payloads are written in
// the same order with the same record boundaries: each record is digested separately, so joining
// two of them changes the seal.
void seal_grid_file(JobState& job, int unit_number, std::span<const std::vector<std::byte>> records) {
  SealFold fold;
  for (const std::vector<std::byte>& record : records) fold.add(record_digest(record));
  seal_word(job, unit_number) = seal_word_of(fold);
}

void check_grid_file(const JobState& job, int unit_number, std::string_view routine) {
  if (sequential_seal(unit_number, routine) == grid_file_seal(job, unit_number)) return;
  // foreign_file does not return, so the second call is reached for Q files only.
  if (is_block_file(unit_number)) foreign_file(unit_number, "grid block file", "grid blocks");
  foreign_file(unit_number, "grid Q file", "grid Q");
}

// Uses the strip unit 81 of INITIO with a length set by the caller; n = nbf * mtrip gives the same
// record length as there.
void INITIONB(int n) {
  open_work_files("initionb", {{81, twice(n), {}}});
}
void IOEPSILON(int n) {
  open_work_files("ioepsilon", {{75, twice(n), "iepsilon"}});
}
void IOLANG(int n) {
  open_work_files("iolang", {{76, twice(n), "iglangr"}});
}
// Here n already counts 4-byte units, so a record holds n / 2 reals.
void IORCUTD(int n) {
  open_work_files("iorcutd", {{86, n, {}}});
}
void IORCI2(int n) {
  open_work_files("iorci2", {{93, n, {}}});
}

void IORCI3(int n) {
  std::int64_t l = twice(n);
  open_work_files(
      "iorci3", {{75, l, {}}, {76, l, {}}, {77, l, {}}, {51, l, {}}, {52, l, {}}, {53, l, {}}, {54, l, {}}});
}

void LMPIO(const WorkFileSizes& sizes, int n, int m) {
  std::int64_t l = twice(n);
  // Unit 97 holds 4 * derivative_count * m reals: counts of 5 and 3 give 120 units, or 60 reals.
  // The length of unit 53 comes from lmp2_io_word, which work_file_sizes leaves at 0, so the
  // caller has to fill it in.
  open_work_files("lmpio", {{57, l, {}},
                            {58, l, {}},
                            {59, l, {}},
                            {94, l, {}},
                            {93, l, {}},
                            {54, l, {}},
                            {95, l, {}},
                            {97, 8 * std::int64_t{sizes.derivative_count} * m, {}},
                            {53, twice(sizes.lmp2_io_word), {}}});
}

void LMPIO2(int n) {
  open_work_files("lmpio2", {{60, twice(n), {}}});
}
void LMPIO3(int n) {
  open_work_files("lmpio3", {{63, twice(n), {}}});
}
void LMPIO4(int n) {
  open_work_files("lmpio4", {{93, twice(n), {}}});
}
void LMPIOC(int n) {
  open_work_files("lmpioc", {{91, twice(n), {}}});
}
void IOGS() {
  open_work_files("iogs", {{90, 200, {}}, {91, 100, {}}});
}

void INITBMAT(const WorkFileSizes& sizes) {
  std::int64_t nbf = sizes.nbf, norb = sizes.norb;
  // For nbf = 10 and norb = 3, virtuals is 42 units (7 * 3 reals) and all is 60 units (10 * 3
  // reals).
  std::int64_t virtuals = 2 * (nbf - norb) * norb, all = 2 * nbf * norb;
  open_work_files("initbmat", {{99, virtuals, {}},
                               {92, all, {}},
                               {93, virtuals, {}},
                               {95, virtuals, {}},
                               {91, all, {}},
                               {94, virtuals, {}}});
}

// Opens the same units in the same order as INITBMAT, but with one common length and with a name
// for each failed open.
void INITBMATOP(const WorkFileSizes& sizes) {
  std::int64_t l = twice(sizes.bmat_count);
  open_work_files("initbmatop", {{99, l, "ibpf"},
                                 {92, l, "ibmat"},
                                 {93, l, "ibmat0"},
                                 {95, l, "iabmat"},
                                 {91, l, "iocphf"},
                                 {94, l, "igevsltmp"}});
}

void IOCPPOST(const WorkFileSizes& sizes) {
  std::int64_t l = 2 * std::int64_t{sizes.nbf} * sizes.norb;
  open_work_files("iocppost", {{91, l, "iocphf"}, {92, l, "iocphf2"}});
}

void INITIOCP(const WorkFileSizes& sizes) {
  std::int64_t nbf = sizes.nbf, norb = sizes.norb;
  // Unit 79 has room for (nbf - norb) * norb reals here but nbf * norb in INITIOCPOP: 21 against
  // 30 for nbf = 10 and norb = 3. The two layouts are therefore not interchangeable.
  open_work_files("initiocp", {{78, 2 * nbf * norb, "ifockgd"},
                               {77, 2 * nbf * norb, "iolgd"},
                               {79, 2 * (nbf - norb) * norb, "ievslgd"}});
}

void INITIOCPOP(const WorkFileSizes& sizes) {
  std::int64_t nbf = sizes.nbf, norb = sizes.norb;
  open_work_files("initiocpop", {{75, 2 * norb * norb, "iepsilon"},
                                 {76, 2 * nbf * nbf, "iglangr"},
                                 {78, 2 * nbf * norb, "ifockgd"},
                                 {77, 2 * nbf * norb, "iolgd"},
                                 {79, 2 * nbf * norb, "ievslgd"}});
}

void IODFTGK(const WorkFileSizes& sizes) {
  // Room for 3 * nbf * norb reals: nbf = 10 and norb = 3 give 180 units, or 90 reals.
  std::int64_t l = 6 * std::int64_t{sizes.nbf} * sizes.norb;
  if (sizes.dftgk_second_unit != 0) {
    open_work_files("iodftgk", {{91, l, {}}, {92, l, {}}});
  } else {
    open_work_files("iodftgk", {{91, l, {}}});
  }
}

void check_finite_result(std::span<const double> a, int unit_number, std::string_view routine) {
  // Stops at the first bad element and reports its position counted from 1.
  const auto bad = std::find_if(a.begin(), a.end(), [](double x) { return !std::isfinite(x); });
  if (bad != a.end())
    fatal(" ", routine, ": element ", static_cast<long long>(bad - a.begin() + 1), " of a result for unit ",
          unit_number, " is not a finite number");
}

void WRVECD(int unit_number, std::span<const double> a, std::int64_t irec, double padding) {
  if (a.empty()) return;
  // All checks come before the write, so a rejected vector leaves the record as it was.
  check_finite_result(a, unit_number, "wrvecd");
  Unit& u = unit(unit_number);
  // Two 4-byte units make one real. A negative record length counts as no capacity, so a non-empty
  // vector is then refused.
  const std::size_t capacity = static_cast<std::size_t>(std::max(u.record_length(), 0) / 2);
  if (a.size() > capacity) {
    fatal(" wrvecd: ", static_cast<long long>(a.size()), " reals do not fit a record of ",
          static_cast<long long>(capacity), " on unit ", unit_number);
  }
  if (a.size() == capacity) {
    IoStatus status = u.try_write_direct(irec, std::as_bytes(a));
    if (!status.ok()) WRERROR2(unit_number, "wrvecd", status.code);
    return;
  }
  // A record length of 20 gives a capacity of 10 reals; for 7 values, 7 are copied and the last 3
  // places are filled with padding, so nothing undefined reaches the file.
  WorkArray<double> record("wrvecd", static_cast<std::int64_t>(capacity));
  std::copy(a.begin(), a.end(), record.begin());
  std::fill(record.begin() + a.size(), record.end(), padding);
  IoStatus status = u.try_write_direct(irec, std::as_bytes(std::span<const double>(record.span())));
  if (!status.ok()) WRERROR2(unit_number, "wrvecd2", status.code);
}

// Unlike WRVECD, this neither returns early for an empty vector nor compares the size with the
// record, so matching the two is up to the caller.
void WRVECD2(int unit_number, std::span<const double> a, std::int64_t irec) {
  check_finite_result(a, unit_number, "wrvecd2");
  IoStatus status = unit(unit_number).try_write_direct(irec, std::as_bytes(a));
  if (!status.ok()) WRERROR2(unit_number, "wrvecd2", status.code);
}

void RDVECD(int unit_number, std::span<double> a, std::int64_t irec) {
  // Returning first means that an empty request does not touch the unit at all.
  if (a.empty()) return;
  unit(unit_number).read_direct(irec, std::as_writable_bytes(a));
}

}  // namespace torvex
