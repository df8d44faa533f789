/*
 * Locates, reads, writes and verifies the pair amplitude matrices of local MP2 in their
 * direct-access file. The job's tables are range-checked once when PairTables is built, and the
 * later routines index them on that basis. A pair's domain gives its matrix size, the sizes of the
 * earlier pairs of the same i give its first record, and the transfers then step a record counter
 * through the matrix. Readers should open the file and run the length and seal check before
 * fetching pairs. The small matrix kernels at the end form the weighted and transposed amplitudes
 * that the pair loops use.
 */
#include "lmp2/pair_file.hpp"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <numeric>

#include "records/units.hpp"
#include "runtime/fatal.hpp"
#include "runtime/work_array.hpp"
#include "storage/work_file_seals.hpp"
#include "storage/work_files.hpp"

namespace torvex {

namespace {

[[noreturn]] void bad_tables(std::string_view word, int value) {
  fatal(" lmp2 tables: ", word, value);
}

// Both bounds are inclusive, and a range with high below low refuses every value.
void check_range(std::string_view word, int value, int low, int high) {
  if (value < low || value > high) bad_tables(word, value);
}

const Lmp2VirtualSets& sets(const PairTables& tables) {
  return tables.job().lmp2_virtual_sets;
}

}  // namespace

PairTables::PairTables(const JobState& job)
    : job_(job),
      correlated_(job.lmp2_pair_domains.correlated_count),
      offset_(job.lmp2_controls.occupied_offset),
      record_length_(job.lmp2_sizes.pair_record_length),
      max_domain_(job.lmp2_sizes.max_domain_size),
      nbf_(job.sizes.nbf),
      occupied_(job.orbital_counts.occupied) {
  check_range("correlated orbitals", correlated_, 0, max_correlated_orbitals);
  // This one range also bounds the correlated count: with 5 occupied and 6 correlated orbitals the
  // upper limit is -1, so even offset 0 is refused.
  check_range("occupied offset", offset_, 0, occupied_ - correlated_);
  if (job.lmp2_sizes.projected_virtual_count != nbf_)
    bad_tables("projected functions other than nbf", job.lmp2_sizes.projected_virtual_count);
  check_range("pair record length", record_length_, 1, std::numeric_limits<int>::max());
  check_range("largest pair domain", max_domain_, 0, max_pair_domain);
  const Lmp2VirtualSets& domains = job.lmp2_virtual_sets;
  for (int i = 1; i <= correlated_; ++i) {
    const int count = domains.virt_count(to_size(i));
    // The order of the checks matters: the count is tested before it bounds the member loop, and
    // each member before it is used as an index into virt_atom.
    check_range("domain size", count, 0, max_pair_domain);
    for (int m = 1; m <= count; ++m) {
      const int member = domains.virt_members(to_size(i), to_size(m));
      check_range("domain member", member, 1, nbf_);
      check_range("atom of projected function", domains.virt_atom(to_size(member)), 1, job.sizes.natoms);
    }
    check_range("corr_orbitals entry", job.lmp2_pair_domains.corr_orbitals(to_size(i)), 1, correlated_);
    // The upper limit is the largest int, so this refuses negative bases only.
    check_range("pair record base", job.lmp2_orbital_map.record_base(to_size(i)), 0,
                std::numeric_limits<int>::max());
  }
}

namespace {

// Appends [ik] to `members` (and to `atoms`, the atoms in order of first appearance, when asked).
// The k pass compares with the atoms of i only: a k-member on an atom that only k covers is taken,
// also when an earlier k-member already stands on that atom.
void pair_domain(const PairTables& tables, int i, int k, std::vector<int>& members, std::vector<int>* atoms,
                 std::vector<int>* first_of_atom) {
  // `atoms` and `first_of_atom` go together: both null, or both given with `first_of_atom` already
  // holding natoms entries. For i = k the second pass adds nothing, as every atom is marked by the
  // first.
  const Lmp2VirtualSets& domains = sets(tables);
  const int natoms = tables.job().sizes.natoms;
  std::vector<char> atom_of_i(static_cast<std::size_t>(natoms) + 1, 0);
  std::vector<char> listed(static_cast<std::size_t>(natoms) + 1, 0);
  const int limit = std::min(tables.max_domain(), max_pair_domain);
  // Refuses before it appends, so the list never exceeds the limit. The position is noted before
  // the push, hence the + 1 for a 1-based place.
  auto append = [&](int member) {
    if (static_cast<int>(members.size()) >= limit)
      fatal(" lmp2 tables: pair domain longer than", limit, " for pair", i, k);
    const auto atom = to_size(domains.virt_atom(to_size(member)));
    if (atoms != nullptr && listed[atom] == 0) {
      listed[atom] = 1;
      atoms->push_back(static_cast<int>(atom));
      (*first_of_atom)[atom - 1] = static_cast<int>(members.size()) + 1;
    }
    members.push_back(member);
  };
  for (int m = 1; m <= domains.virt_count(to_size(i)); ++m) {
    const int member = domains.virt_members(to_size(i), to_size(m));
    atom_of_i[to_size(domains.virt_atom(to_size(member)))] = 1;
    append(member);
  }
  // If i has functions 1, 2 on atom 1 and k has 3 on atom 1 and 5, 6 on atom 2, the domain is 1,
  // 2, 5, 6: function 3 is dropped although i does not hold it. The atoms are then 1, 2 with first
  // positions 1 and 3.
  for (int m = 1; m <= domains.virt_count(to_size(k)); ++m) {
    const int member = domains.virt_members(to_size(k), to_size(m));
    if (atom_of_i[to_size(domains.virt_atom(to_size(member)))] == 0) append(member);
  }
}

void check_position(const PairTables& tables, int i) {
  if (i < 1 || i > tables.correlated())
    fatal(" lmp2 tables: correlated position", i, " outside 1 ..", tables.correlated());
}

}  // namespace

std::vector<int> VIRTSETA(const PairTables& tables, int i, int k) {
  check_position(tables, i);
  check_position(tables, k);
  std::vector<int> members;
  pair_domain(tables, i, k, members, nullptr, nullptr);
  return members;
}

int VIRTSETAC(const PairTables& tables, int i, int k) {
  return static_cast<int>(VIRTSETA(tables, i, k).size());
}

AtomOrderedDomain VIRTSETN(const PairTables& tables, int i, int k) {
  check_position(tables, i);
  check_position(tables, k);
  AtomOrderedDomain domain;
  // Sized before the call because pair_domain writes into it by atom; atoms without a member keep
  // the 0.
  domain.first_of_atom.assign(to_size(tables.job().sizes.natoms), 0);
  pair_domain(tables, i, k, domain.members, &domain.atoms, &domain.first_of_atom);
  return domain;
}

// The sum is made in 8 bytes because a record length near the largest int would overflow it in 4.
// With R = 30, n = 10 gives (100 + 29) / 30 = 4 records, and n = 0 still gives 1, which keeps the
// count equal to the transfers of each_record.
int pair_records(int n, int record_length) {
  const std::int64_t values = static_cast<std::int64_t>(n) * n;
  return static_cast<int>(std::max<std::int64_t>(1, (values + record_length - 1) / record_length));
}

std::int64_t IHRECNUM(const PairTables& tables, int i, int k) {
  check_position(tables, i);
  check_position(tables, k);
  const FixedTable<std::int32_t, 150>& orbital = tables.job().lmp2_pair_domains.corr_orbitals;
  const int a = orbital(to_size(i));
  // In 8 bytes: a record base the tables allow, up to the largest int, still has records after it.
  std::int64_t records = 0;
  // Rebuilds the domain of each earlier pair, so the cost grows with k. With base 10 and earlier
  // pairs of 4 and 1 records, pair (i, 3) starts at 10 + 1 + 5 = 16.
  for (int earlier = 1; earlier < k; ++earlier)
    records += pair_records(VIRTSETAC(tables, a, orbital(to_size(earlier))), tables.record_length());
  return std::int64_t{tables.job().lmp2_orbital_map.record_base(to_size(i))} + 1 + records;
}

namespace {

// The record transfers of one matrix: `transfer(first value, count, record)` per record.
template <class Transfer>
void each_record(int n, int record_length, std::int64_t& irec, Transfer&& transfer) {
  const std::size_t values = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
  const auto length = static_cast<std::size_t>(record_length);
  // An empty matrix also takes this branch and uses up one record with a count of 0; the loop
  // below would make no transfer for it.
  if (values < length) {
    transfer(0, values, ++irec);
    return;
  }
  std::size_t first = 0;
  // The counter is raised before each transfer, so callers pass the record before the first one.
  // For n = 10 and R = 30 this loop moves three full records and the line after it the last 10
  // values.
  for (; first + length <= values; first += length) transfer(first, length, ++irec);
  if (first < values) transfer(first, values - first, ++irec);
}

}  // namespace

void INKREAD(int unit_number, int n, int record_length, std::int64_t& irec, std::span<double> matrix) {
  each_record(n, record_length, irec, [&](std::size_t first, std::size_t count, std::int64_t record) {
    RDVECD(unit_number, matrix.subspan(first, count), record);
  });
}

void INKWRITE(int unit_number, int n, int record_length, std::int64_t& irec, std::span<const double> matrix) {
  each_record(n, record_length, irec, [&](std::size_t first, std::size_t count, std::int64_t record) {
    WRVECD(unit_number, matrix.subspan(first, count), record);
  });
}

void LMPIOLMP2G(int record_length) {
  const std::string name = default_file_name(pair_file_unit);
  if (!std::filesystem::exists(name)) fatal(" lmp2 pair file not found: ", name);
  LMPIO4(record_length);
}

std::int64_t last_pair_record(const PairTables& tables) {
  const int r = tables.record_length();
  // The pairs (i, 1) .. (i, i) of each i end with the diagonal pair.
  std::int64_t last = 0;
  // The maximum is taken over all i because nothing requires the record bases to rise with i. The
  // - 1 makes the result inclusive: a diagonal pair of 4 records starting at 16 ends at 19.
  for (int i = 1; i <= tables.correlated(); ++i)
    last = std::max(last, IHRECNUM(tables, i, i) + pair_records(VIRTSETAC(tables, i, i), r) - 1);
  return last;
}

void check_pair_file_length(const PairTables& tables) {
  const int r = tables.record_length();
  const std::int64_t last = last_pair_record(tables);
  // Without pairs the file is not looked at, so it need not exist.
  if (last == 0) return;
  const auto bytes = std::filesystem::file_size(default_file_name(pair_file_unit));
  // The division drops a partial record at the end: with R = 30 a record takes 240 bytes, and a
  // file of 1000 bytes counts as 4 records.
  const auto held = static_cast<std::int64_t>(bytes / (sizeof(double) * static_cast<std::size_t>(r)));
  if (held < last) fatal(" lmp2 pair file shorter than its tables: records ", held, " of ", last);
}

std::uint64_t pair_file_seal(const PairTables& tables) {
  // Covers every record number from 1 on, including those that lie between the blocks of different
  // i, if the bases leave gaps.
  std::vector<std::int64_t> records(static_cast<std::size_t>(last_pair_record(tables)));
  std::iota(records.begin(), records.end(), std::int64_t{1});
  return seal_of_records(pair_file_unit, records, MissingRecord::fatal);
}

// Call it after the last write to the pair file, since the seal is computed from the records as
// they stand. The temporary tables are gone before the job state is changed.
void seal_pair_file(JobState& job) {
  const std::uint64_t seal = pair_file_seal(PairTables(job));
  set_seal_words(seal, job.lmp2_controls.pair_file_seal_low, job.lmp2_controls.pair_file_seal_high);
}

void check_pair_file(const PairTables& tables) {
  // The length comes first so that a short file is reported with its record counts before the seal
  // tries to read to the last record.
  check_pair_file_length(tables);
  const Lmp2Controls& controls = tables.job().lmp2_controls;
  if (pair_file_seal(tables) != seal_of_words(controls.pair_file_seal_low, controls.pair_file_seal_high))
    foreign_file(pair_file_unit, "lmp2 pair file", "pairs");
}

// Only pairs with p >= q are stored, so fetch(2, 5) reads pair (5, 2) and transposes it. The
// domain stays that of [5 2] in both cases, i's members first, and the rows and columns of the
// result follow that order.
PairMatrix PairFile::fetch(int a, int b) const {
  const int p = std::max(a, b);
  const int q = std::min(a, b);
  PairMatrix pair;
  pair.domain = VIRTSETA(tables_, p, q);
  const int n = pair.size();
  pair.amplitudes = lmp2::Matrix(n, n);
  // One less than the first record, because INKREAD steps the counter before it reads.
  std::int64_t irec = IHRECNUM(tables_, p, q) - 1;
  INKREAD(unit_, n, tables_.record_length(), irec, pair.amplitudes.span());
  if (a < b) pair.amplitudes = lmp2::transposed(pair.amplitudes);
  return pair;
}

// Entry x - 1 holds C_xk, so for x < k it is a transposed matrix. The whole column is in memory at
// once.
std::vector<PairMatrix> pair_column(const PairAmplitudes& pairs, int k) {
  std::vector<PairMatrix> column;
  column.reserve(to_size(pairs.correlated()));
  for (int x = 1; x <= pairs.correlated(); ++x) column.push_back(pairs.fetch(x, k));
  return column;
}

// The matrix must be square. With c(0,1) = 1 and c(1,0) = 3 the result has t(0,1) = 4 - 6 = -2 and
// t(1,0) = 12 - 2 = 10; CTRANSP gives the same two values exchanged.
lmp2::Matrix CTRAN(const lmp2::Matrix& c) {
  lmp2::Matrix t(c.rows(), c.columns());
  for (int j = 0; j < c.columns(); ++j)
    for (int i = 0; i < c.rows(); ++i) t(i, j) = 4.0 * c(i, j) - 2.0 * c(j, i);
  return t;
}

lmp2::Matrix CTRANSP(const lmp2::Matrix& c) {
  lmp2::Matrix t(c.rows(), c.columns());
  for (int j = 0; j < c.columns(); ++j)
    for (int i = 0; i < c.rows(); ++i) t(i, j) = 4.0 * c(j, i) - 2.0 * c(i, j);
  return t;
}

lmp2::Matrix TRANSIJ(const lmp2::Matrix& a) {
  return lmp2::transposed(a);
}

lmp2::Matrix CIJTRAN(const lmp2::Matrix& a) {
  return lmp2::transposed(a);
}

PairWeights CIJALL(int i, int k, const lmp2::Matrix& c) {
  PairWeights weights{lmp2::transposed(c), CTRAN(c), {}};
  // t1 is scaled before t2 is made from it, so both carry the factor, while `transpose` stays
  // unscaled. The half is needed because the two terms of WDEND1 stand for (i, k) and (k, i),
  // which are the same pair when i = k.
  lmp2::scale(weights.t1, i == k ? 0.5 : 1.0);
  weights.t2 = lmp2::transposed(weights.t1);
  return weights;
}

namespace {

// Reads every stored pair from `from` and writes its transpose to the same records of `to`.
void transpose_stored_pairs(const PairTables& tables, int from, int to, std::string_view scratch_name) {
  // Large enough for every pair, because VIRTSETAC ends the run for a domain longer than
  // max_domain.
  const auto capacity = static_cast<std::int64_t>(tables.max_domain()) * tables.max_domain();
  WorkArray<double> stored(scratch_name, capacity);
  WorkArray<double> turned(scratch_name, capacity);
  for (int i = 1; i <= tables.correlated(); ++i)
    for (int k = 1; k <= i; ++k) {
      const int n = VIRTSETAC(tables, i, k);
      const auto values = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
      std::int64_t read_record = IHRECNUM(tables, i, k) - 1;
      // The two transfers need separate counters, as each one advances its own.
      std::int64_t write_record = read_record;
      INKREAD(from, n, tables.record_length(), read_record, stored.span().first(values));
      // Element (r, c) moves from r + c n to c + r n; for n = 3, (1, 0) goes from place 1 to place
      // 3. The pair is read completely before any of it is written, which is what lets `from` and
      // `to` be the same unit.
      for (int c = 0; c < n; ++c)
        for (int r = 0; r < n; ++r) turned[to_size(c + r * n)] = stored[to_size(r + c * n)];
      INKWRITE(to, n, tables.record_length(), write_record, turned.span().first(values));
    }
}

}  // namespace

// Both units must use the same record length and record numbers, as one set of tables locates the
// pairs in each.
void CIJSWITCH(const PairTables& tables, int unit_number) {
  transpose_stored_pairs(tables, unit_number, pair_file_unit, "AO KMO  ");
}

// A second call restores the matrices. The seal in the job state is not renewed here.
void CIJTOCJI(const PairTables& tables) {
  transpose_stored_pairs(tables, pair_file_unit, pair_file_unit, "TEMP");
}

}  // namespace torvex
