/*
 * Stores and fetches matrices by label, cutting each into strips that live either as disk records
 * or as arrays in this process. WRSTRIP and RDSTRIP share one path: check the arguments, let
 * plan_strips split the value count, turn each part into a directory slot, then move the values
 * slot by slot. The directory in the job state (indnxn, inxn, numnxn, nxnlook) is saved with the
 * job, while the map of memory arrays is not. A ledger keeps records named by the saved state from
 * being overwritten while there is room, and seals tie that state to the file's contents.
 */
#include "storage/strip_store.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "records/units.hpp"
#include "runtime/fatal.hpp"
#include "runtime/work_array.hpp"
#include "storage/work_file_seals.hpp"
#include "storage/work_files.hpp"

namespace torvex {

namespace {

constexpr int strip_unit = 81;
constexpr int max_label = 5000;
constexpr int max_slots = 10000;
constexpr int max_full_strips = 20;

/// One strip of a transfer: the slot offset k (1-based within the label) and the number of
/// values it takes.
struct StripSegment {
  int k;
  std::int64_t count;
};

/// A strip held in memory: its array of the memory manager (never given back) and the tag stored
/// in inxn for it.
struct MemoryStrip {
  // Compared with the inxn entry on every lookup, so an entry restored from another process is not
  // taken for an array of this one unless the tags agree.
  std::int32_t tag;
  double* values;
};

/// The memory strips of this process, by slot (held through a pointer so that nothing runs at
/// exit after the memory manager is gone).
std::unordered_map<int, MemoryStrip>& memory_strips() {
  static auto* strips = new std::unordered_map<int, MemoryStrip>();
  return *strips;
}

// The arguments of one transfer, kept together so that any check further down can report them
// through bad_input.
struct StripRequest {
  std::string_view routine;  // "wrstrip" or "rdstrip"
  int nrow, ncol, label, irec;
};

// Of the five values printed, the third is the strip mode irec and the last two are both the
// label.
[[noreturn]] void bad_input(const StripRequest& r, std::string_view reason = {}) {
  GIVEUP();
  out().list(std::string(" bad input to ") + std::string(r.routine) + ": ");
  out().list("nrow,ncol,ias,irec,irec");
  out().list(r.nrow, r.ncol, r.irec, r.label, r.label);
  if (!reason.empty()) out().list(reason);
  SPLAT();
}

[[noreturn]] void strip_empty(int label) {
  GIVEUP();
  out().format("(/,2X,'Record ',I6,' of IO unit ',I3,' (ionbyn) is empty',/)", label, strip_unit);
  SPLAT();
}

// The product is formed in 64 bits because nbf times mtrip may not fit an int. With nbf 100 and
// mtrip 30 a strip holds 3000 values.
std::int64_t strip_capacity(const JobState& job) {
  return std::int64_t{job.sizes.nbf} * job.strips.mtrip;
}

// Decides how an inxn entry is read: as a memory tag or as a record number. The option must
// therefore stay the same between writing a label and reading it.
bool in_memory(const JobState& job, int label) {
  return job.int_options[IntOption::strip_memory] != 0 && !strip_label_on_disk(label);
}

/// The strips one transfer touches, checked against the label's slots and the strip capacity
/// before anything is written.
std::vector<StripSegment> plan_strips(const JobState& job, const StripRequest& r, std::int64_t total,
                                      bool writing) {
  const std::int64_t cap = strip_capacity(job);
  const int nstrip = job.strips.nstrip;
  std::vector<StripSegment> parts;
  if (r.irec > 0) {
    if (r.irec > nstrip) bad_input(r, " strip number above nstrip");
    if (total > cap) bad_input(r, " matrix larger than one strip");
    parts.push_back({r.irec, total});
  } else if (r.irec == 0) {
    std::int64_t done = 0;
    // Strip k takes its own columns times nrow, and the clamp trims the last one to what is left.
    // With nrow 100, strips of 30 columns and 70 columns in all, the parts are 3000, 3000 and 1000
    // values. A strip without columns gives a part of length 0, which still uses its slot.
    for (int k = 1; k <= nstrip && done < total; ++k) {
      std::int64_t columns = k <= max_functions ? job.strips.strip_columns(static_cast<std::size_t>(k)) : 0;
      std::int64_t m = std::clamp<std::int64_t>(columns * r.nrow, 0, total - done);
      if (m > cap) bad_input(r, " strip larger than a strip record");
      parts.push_back({k, m});
      done += m;
    }
    if (done < total) bad_input(r, " matrix does not fit the strips of a label");
  } else {
    if (cap < 1) bad_input(r, " no strip capacity");
    // Rounds up without floating point: with cap 3000, 6000 values need 5999 / 3000 + 1 = 2 strips
    // and 6001 need 3. The check above keeps cap from being zero in this division.
    std::int64_t q = (total - 1) / cap + 1;
    // This limit holds for writes only; a read is bound just by nstrip below.
    if (writing && q > max_full_strips) {
      GIVEUP();
      out().list(" attempt to write too large a matrix to ionbyn");
      out().list(" elements: ", total, "   limit: ", max_full_strips * cap);
      SPLAT();
    }
    if (q > nstrip) bad_input(r, " matrix needs more strips than nstrip");
    std::int64_t done = 0;
    for (int k = 1; k <= q; ++k) {
      std::int64_t m = std::min(cap, total - done);
      parts.push_back({k, m});
      done += m;
    }
  }
  return parts;
}

/// Gives the label its slots on its first write.
void provide_slots(Strips& strips, int label) {
  // A base of 0 is valid, so only a negative one means unused. With nxnlook 40 and nstrip 20 the
  // label gets base 40 and slots 41 to 60, and the next new label starts from 60. Later writes
  // keep the base, so nstrip must not grow once labels have slots, or neighbouring labels would
  // overlap.
  std::int32_t& base = strips.indnxn(static_cast<std::size_t>(label));
  if (base >= 0) return;
  base = strips.nxnlook;
  strips.nxnlook += strips.nstrip;
  if (strips.nxnlook > max_slots) fatal(" too many strips stored on ionbyn.", " Increase dimension of inxn.");
}

// Slots are 1-based, base plus k. The sum is taken in 64 bits and checked before it is used as an
// index into inxn.
int slot_of(const JobState& job, const StripRequest& r, int k) {
  std::int64_t s = std::int64_t{job.strips.indnxn(static_cast<std::size_t>(r.label))} + k;
  if (s > max_slots) bad_input(r, " slot beyond the strip directory");
  return static_cast<int>(s);
}

/// The array of a memory strip written by this process, or null.
MemoryStrip* find_memory_strip(const JobState& job, int slot) {
  // Null covers three cases: the slot was never filled, this process has no array for it, or the
  // tag belongs to some other array. WRSTRIP then allocates, while RDSTRIP reports the label
  // empty.
  std::int32_t tag = job.strips.inxn(static_cast<std::size_t>(slot));
  if (tag == 0) return nullptr;
  auto found = memory_strips().find(slot);
  if (found == memory_strips().end() || found->second.tag != tag) return nullptr;
  return &found->second;
}

void write_strip(JobState& job, bool memory, int slot, std::span<const double> values) {
  std::int32_t& entry = job.strips.inxn(static_cast<std::size_t>(slot));
  if (!memory) {
    // A record that the state on file names keeps its strip until a save replaces that state,
    // while the directory has room; past that the strip is rewritten where it is.
    if (entry == 0 || job.ledgers.strips.named(entry)) {
      // The ledger works on a copy of the count, and numnxn changes only if the new record is
      // accepted. When the count passes max_slots, a strip that already has a record stays there;
      // one with entry 0 has nowhere to stay and takes the new record anyway.
      std::int32_t count = job.strips.numnxn;
      const std::int32_t record = job.ledgers.strips.give_out(count);
      if (count <= max_slots || entry == 0) {
        job.strips.numnxn = count;
        entry = record;
      }
    }
    // The contents are about to change, so the ledger must not keep a digest of the old values for
    // a later seal.
    job.ledgers.strips.forget_digest(entry);
    WRVECD(strip_unit, values, entry, record_padding(job.int_options[IntOption::fill_flag]));
    return;
  }
  MemoryStrip* strip = find_memory_strip(job, slot);
  if (strip == nullptr) {
    void* data = nullptr;
    // The array gets the full strip capacity, not the length of this write, so a later and longer
    // write to the same slot fits without a new allocation.
    WorkHandle handle = FMALLOC(" ionbyn ", AllocType::real, strip_capacity(job), &data);
    auto tag = static_cast<std::int32_t>(handle);
    // Zero in inxn means an empty slot, so a handle that becomes 0 in 32 bits is stored as -1.
    if (tag == 0) tag = -1;
    strip =
        &memory_strips().insert_or_assign(slot, MemoryStrip{tag, static_cast<double*>(data)}).first->second;
    entry = tag;
  }
  // Only the values given are replaced; a shorter write leaves the tail of the array as it was.
  std::copy(values.begin(), values.end(), strip->values);
}

void read_strip(const JobState& job, bool memory, int label, int slot, std::span<double> values) {
  if (slot < 1) strip_empty(label);
  if (memory) {
    const MemoryStrip* strip = find_memory_strip(job, slot);
    if (strip == nullptr) strip_empty(label);
    std::copy_n(strip->values, values.size(), values.begin());
    return;
  }
  std::int32_t record = job.strips.inxn(static_cast<std::size_t>(slot));
  if (record == 0) strip_empty(label);
  RDVECD(strip_unit, values, record);
}

int debug_level(const JobState& job) {
  return job.print_levels[PrintLevel::strip_debug];
}

/// The records of unit 81 that the state names for its strips on disk, label by label, slot by
/// slot (memory strips hold no record).
std::vector<std::int64_t> records_on_disk(const JobState& job) {
  // Both the check and the seal build their record list here, so they cover the same strips.
  // Labels kept in memory are skipped because their entries are tags, which could be mistaken for
  // record numbers.
  std::vector<std::int64_t> records;
  for (int label = 1; label <= max_label; ++label) {
    const std::int64_t base = job.strips.indnxn(static_cast<std::size_t>(label));
    if (base < 0 || in_memory(job, label)) continue;
    for (std::int64_t slot = base + 1; slot <= std::min<std::int64_t>(base + job.strips.nstrip, max_slots);
         ++slot) {
      const std::int32_t record = job.strips.inxn(static_cast<std::size_t>(slot));
      if (record > 0) records.push_back(record);
    }
  }
  return records;
}

}  // namespace

void check_strip_store(JobState& job) {
  const std::uint64_t saved = seal_of_words(job.carried.work_file_seals(1), job.carried.work_file_seals(2));
  // Digests are dropped first so that the comparison rests on what the file holds now, not on
  // values remembered from earlier.
  job.ledgers.strips.forget_all_digests();
  if (seal_of_records(strip_unit, records_on_disk(job), MissingRecord::fatal, &job.ledgers.strips) != saved)
    foreign_file(strip_unit, "strip store", "strips");
}

void seal_strip_store(JobState& job) {
  // A process that never opened the store wrote nothing to it: its seal stands.
  if (!unit(strip_unit).is_open()) return;
  const std::uint64_t seal =
      seal_of_records(strip_unit, records_on_disk(job), MissingRecord::absent, &job.ledgers.strips);
  set_seal_words(seal, job.carried.work_file_seals(1), job.carried.work_file_seals(2));
}

void name_strip_records_on_file(JobState& job) {
  // Unlike records_on_disk, this list is not filtered: it also carries zero entries and the
  // entries of memory labels.
  std::vector<std::int32_t> records;
  for (int label = 1; label <= max_label; ++label) {
    const std::int64_t base = job.strips.indnxn(static_cast<std::size_t>(label));
    if (base < 0) continue;
    for (std::int64_t slot = base + 1; slot <= std::min<std::int64_t>(base + job.strips.nstrip, max_slots);
         ++slot)
      records.push_back(job.strips.inxn(static_cast<std::size_t>(slot)));
  }
  job.ledgers.strips.name_on_file(records);
}

void forget_memory_strips() {
  // Only the map is emptied. The tags stay in inxn, but lookups no longer find an array, and the
  // next write to such a slot allocates a new one.
  memory_strips().clear();
}

// With the memory option on, labels 4 and 10 go to memory, while 6 and 11 still go to disk. Moving
// a label in or out of this set changes how its saved inxn entries are read.
bool strip_label_on_disk(int label) {
  return label == 1 || label == 2 || label == 3 || label == 6 || (label >= 11 && label <= 17) || label == 24;
}

void WRSTRIP(JobState& job, int& nrow, int& ncol, int label, int irec, std::span<const double> a) {
  const bool zero_integrals = job.zero_integrals_mode == 1;
  if (zero_integrals) {
    if (nrow < 1) nrow = 1;
    if (ncol < 1) ncol = 1;
  }
  StripRequest request{"wrstrip", nrow, ncol, label, irec};
  if (label > max_label || label < 1 || nrow < 1 || ncol < 1) bad_input(request);
  const std::int64_t total = std::int64_t{nrow} * ncol;
  // Runs before any strip is written. The length is the smaller of the two because the array may
  // be shorter than nrow times ncol at this point.
  check_finite_result(a.first(std::min(a.size(), static_cast<std::size_t>(total))), strip_unit, "wrstrip");
  // Declared outside the branch because the span a is pointed at it and used until the end of the
  // routine. Four values given for a 2 x 3 matrix become those four followed by two zeros.
  std::vector<double> padded;
  if (static_cast<std::int64_t>(a.size()) < total) {
    if (!zero_integrals) bad_input(request, " array shorter than nrow*ncol");
    padded.assign(static_cast<std::size_t>(total), 0.0);
    std::copy(a.begin(), a.end(), padded.begin());
    a = padded;
  }
  // Planning comes before provide_slots, so a refused request has claimed no slots and written
  // nothing.
  std::vector<StripSegment> parts = plan_strips(job, request, total, true);
  const bool memory = in_memory(job, label);
  provide_slots(job.strips, label);
  std::size_t done = 0;
  for (const StripSegment& segment : parts) {
    int slot = slot_of(job, request, segment.k);
    write_strip(job, memory, slot, a.subspan(done, static_cast<std::size_t>(segment.count)));
    done += static_cast<std::size_t>(segment.count);
  }
  if (debug_level(job) >= 2)
    DBSTRIP(debug_level(job), a.first(static_cast<std::size_t>(total)), label, StripTransfer::strip_write);
}

void RDSTRIP(const JobState& job, int nrow, int ncol, int label, int irec, std::span<double> a) {
  StripRequest request{"rdstrip", nrow, ncol, label, irec};
  if (label > max_label || label < 1 || nrow < 1 || ncol < 1) bad_input(request);
  const std::int64_t total = std::int64_t{nrow} * ncol;
  if (static_cast<std::int64_t>(a.size()) < total) bad_input(request, " array shorter than nrow*ncol");
  std::span<double> matrix = a.first(static_cast<std::size_t>(total));
  // Tested before the directory lookup, so in this mode even a label that was never written reads
  // as zeros. The argument checks above still apply.
  if (job.zero_integrals_mode == 1) {
    std::fill(matrix.begin(), matrix.end(), 0.0);
    return;
  }
  if (job.strips.indnxn(static_cast<std::size_t>(label)) < 0) strip_empty(label);
  // The split is worked out afresh from nrow, ncol and irec, not stored with the label. A read
  // must use the mode and row count of the write, or the values land in other places.
  std::vector<StripSegment> parts = plan_strips(job, request, total, false);
  const bool memory = in_memory(job, label);
  std::size_t done = 0;
  for (const StripSegment& segment : parts) {
    int slot = slot_of(job, request, segment.k);
    read_strip(job, memory, label, slot, matrix.subspan(done, static_cast<std::size_t>(segment.count)));
    done += static_cast<std::size_t>(segment.count);
  }
  if (debug_level(job) >= 2) DBSTRIP(debug_level(job), matrix, label, StripTransfer::strip_read);
}

void DBSTRIP(int level, std::span<const double> a, int label, StripTransfer mode) {
  static constexpr std::array<std::string_view, 4> names = {"wrstrip", "rdstrip", "wrnxnl ", "rdnxnl "};
  static constexpr std::array<std::string_view, 4> size_lines = {
      " wrstrip: element sizes,record ", " rdstrip: element sizes,record ", " wrnxnl:  element sizes,record ",
      " rdnxnl:  element sizes,record "};
  const auto index = static_cast<std::size_t>(mode) - 1;
  double sum = 0.0;
  for (double v : a) sum += v * v;
  out().format("(1X,A,I7,'  sum of elements**2:',F25.12)", names[index], label, sum);
  if (level != 11) return;
  out().list(size_lines[index], label, static_cast<long long>(a.size()));
  // The bounds are single-precision constants, compared in double as the package always has.
  static constexpr std::array<double, 8> bounds = {
      double{1e-12f}, double{1e-10f}, double{1e-8f}, double{1e-6f}, double{1e-4f}, double{1e-2f}, 1.0, 100.0};
  // The counts are cumulative except for the first. A value of 0.5 adds one to each of the six
  // columns from >e-12 to >e-2, and none to <e-12, >1 or >100.
  std::array<int, 9> counts{};
  for (double v : a) {
    double size = std::abs(v);
    if (size <= bounds[0]) ++counts[0];
    for (std::size_t b = 0; b < bounds.size(); ++b) {
      if (size > bounds[b]) ++counts[b + 1];
    }
  }
  out().list(" <e-12  >e-12  >e-10   >e-8   >e-6   >e-4   >e-2     >1   >100");
  out().format("(9I7)", counts);
}

void STRIPRT(const JobState& job) {
  std::vector<int> labels;
  for (int label = 1; label <= max_label; ++label) {
    if (job.strips.indnxn(static_cast<std::size_t>(label)) >= 0) labels.push_back(label);
  }
  // The second list comes from a separate directory, that of the NxN file, where a negative
  // record_of marks an unused number.
  std::vector<int> records;
  for (int r = 1; r <= max_label; ++r) {
    if (job.nxn_directory.record_of(static_cast<std::size_t>(r)) >= 0) records.push_back(r);
  }
  out().list();
  out().list(" Nfb*Nfb strip used ", static_cast<long long>(labels.size()));
  if (!labels.empty()) out().format("(16I5)", labels);
  out().list(" Nfb*(Nfb+1)/2 strip used ", static_cast<long long>(records.size()));
  if (!records.empty()) out().format("(16I5)", records);
  out().list();
}

void DUMPNXN(const JobState& job) {
  const Strips& strips = job.strips;
  out().list(" ");
  out().list(" ionbyn info: ");
  out().list(" mxstrip,mtrip,nstrip,numnxn,nxnlook: ");
  out().list(strips.mxstrip, strips.mtrip, strips.nstrip, strips.numnxn, strips.nxnlook);
  out().list(" ");
  out().list(" records not printed below are not used at all:");
  for (int label = 1; label <= max_label; ++label) {
    // A label with slot base 0 (the first label written) is in use too.
    const std::int32_t base = strips.indnxn(static_cast<std::size_t>(label));
    if (base < 0) continue;
    out().list(" ");
    out().list(" user label; indnxn; actual records:", label, base);
    std::vector<int> records;
    // The bound on base + k keeps the last label inside inxn. A printed 0 is a slot not yet
    // filled, and for memory labels the numbers are tags.
    for (int k = 1; k <= strips.nstrip && base + k <= max_slots; ++k) {
      records.push_back(strips.inxn(static_cast<std::size_t>(base) + static_cast<std::size_t>(k)));
    }
    out().format("(20I4)", records);
  }
  out().list(" ");
}

}  // namespace torvex
