/*
 * Drives the two field-list visits, visit_job_state_main and visit_job_state_symmetry, with two
 * kinds of visitor. ItemVisitor hands the stored objects themselves to a callable, and
 * fill_distinct and byte_image build on it through for_each_item; RecordSizes takes the same calls
 * but turns them into payload sizes. The expected sizes come from a separate table,
 * documented_layout, which documented_record_sizes expands, so the two results can be compared
 * without sharing a calculation. make_consistent has to run after fill_distinct, because it
 * replaces counts that the filler set with ones that fit the tables.
 */
#pragma once

// Visitors over the job state's field list for tests: fill every field with distinct values, take
// the byte image of every field, and describe the records a save would write.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "state/job_state_fields.hpp"

namespace torvex::testing {

/// Applies `f` to every number and text of an item, in storage order.
template <class T, class F>
void for_each_value(T& item, F&& f) {
  using U = std::remove_const_t<T>;
  if constexpr (std::is_arithmetic_v<U>) {
    f(item);
  } else if constexpr (requires { item.values; }) {
    // Elements go straight to f with no further descent, so `values` has to be a flat range.
    for (auto& value : item.values) f(value);
  } else if constexpr (requires { item.chars; }) {
    for (auto& c : item.chars) f(c);
  } else {
    for (auto& element : item) for_each_value(element, f);
  }
}

/// Calls `f(item)` for every item of the field list, whatever its record form.
template <class F>
struct ItemVisitor {
  F f;
  void entry(std::string_view) {}
  // The fold over the comma operator calls f from left to right, so the items arrive in list
  // order.
  template <class... T>
  void record(T&... items) {
    (f(items), ...);
  }
  // The count is ignored in this and the forms below: f gets the whole table, also the entries
  // beyond nbf or natoms that a save leaves out.
  template <class T>
  void nbf_record(int, T& table) {
    f(table);
  }
  template <class T>
  void per_atom(int, T& table) {
    f(table);
  }
  template <class T>
  void block_columns(int, T& table) {
    f(table);
  }
  template <class T>
  void atom_matrix(int, T& table) {
    f(table);
  }
};

// Job is a template parameter so that one walk serves both a mutable and a const state. The
// symmetry part is visited whatever isymm is, unlike in file_records.
template <class Job, class F>
void for_each_item(Job& job, F f) {
  ItemVisitor<F> visitor{f};
  visit_job_state_main(job, visitor);
  visit_job_state_symmetry(job, visitor);
}

/// Gives every number a value of its own (a running counter) and every character one of the
/// printable characters in turn.
inline void fill_distinct(JobState& job) {
  // One counter runs through the whole list without a reset, so a number belongs to one place and
  // a swapped or shifted field shows up in a comparison.
  std::int64_t counter = 0;
  for_each_item(job, [&](auto& item) {
    for_each_value(item, [&](auto& value) {
      using V = std::remove_reference_t<decltype(value)>;
      ++counter;
      if constexpr (std::is_same_v<V, char>) {
        // Gives codes 33 to 126, with no blank among them: counter 93 gives 126, and 94 starts
        // again at 33. Characters repeat, unlike the numbers.
        value = static_cast<char>(33 + counter % 94);
      } else if constexpr (std::is_same_v<V, double>) {
        // The quarter is exact in binary and keeps the value from being whole; cast back to an
        // integer it gives the counter again.
        value = static_cast<double>(counter) + 0.25;
      } else {
        // Values stay distinct only as long as the counter fits V.
        value = static_cast<V>(counter);
      }
    });
  });
}

/// The bytes of every item, in field-list order.
inline std::vector<std::byte> byte_image(const JobState& job) {
  std::vector<std::byte> image;
  for_each_item(job, [&](const auto& item) {
    const auto* first = reinterpret_cast<const std::byte*>(&item);
    // The whole object is copied, unused entries included, but not the padding between items.
    // Equal images therefore mean equal bits in every listed field.
    image.insert(image.end(), first, first + sizeof(item));
  });
  return image;
}

/// The payload sizes of the records a save writes, in order.
struct RecordSizes {
  std::vector<std::size_t> sizes;
  std::vector<std::string> labels;  // the entry of each record

  // Stays in force until the next entry(), so a per-atom entry gives the same label to all its
  // records.
  std::string label;
  void entry(std::string_view next) { label = next; }
  void add(std::size_t size) {
    sizes.push_back(size);
    labels.push_back(label);
  }
  // All items of one call share one record, so their sizes add up: a 4-byte int and a double
  // together give 12 bytes, with no padding counted.
  template <class... T>
  void record(const T&... items) {
    add((sizeof(items) + ...));
  }
  // One record of nbf elements: ten doubles give 80 bytes. With nbf at zero or below there is no
  // record at all, not an empty one.
  template <class T, std::size_t N>
  void nbf_record(int nbf, const FixedTable<T, N>&) {
    if (nbf > 0) add(sizeof(T) * static_cast<std::size_t>(nbf));
  }
  // One record for each atom, with R elements whatever natoms is: R = 150 doubles give 1200 bytes.
  // With a negative natoms the loop does not run.
  template <class T, std::size_t R, std::size_t C>
  void per_atom(int natoms, const FixedTable<T, R, C>&) {
    for (int i = 1; i <= natoms; ++i) add(sizeof(T) * R);
  }
  // One record for each of the C columns, cut to natoms elements: 36 columns of 4-byte values and
  // 3 atoms give 36 records of 12 bytes. Without the test on natoms, zero atoms would give C empty
  // records.
  template <class T, std::size_t R, std::size_t C>
  void block_columns(int natoms, const FixedTable<T, R, C>&) {
    if (natoms > 0)
      for (std::size_t k = 0; k < C; ++k) add(sizeof(T) * static_cast<std::size_t>(natoms));
  }
  // Only the natoms by natoms part counts: 3 atoms and doubles give three records of 24 bytes. R
  // and C do not enter.
  template <class T, std::size_t R, std::size_t C>
  void atom_matrix(int natoms, const FixedTable<T, R, C>&) {
    for (int j = 1; j <= natoms; ++j) add(sizeof(T) * static_cast<std::size_t>(natoms));
  }
};

/// The records of the whole file for this state, the tail included when isymm > 0.
inline RecordSizes file_records(const JobState& job) {
  RecordSizes records;
  visit_job_state_main(job, records);
  if (job.symmetry_control.isymm > 0) visit_job_state_symmetry(job, records);
  return records;
}

/// The record forms of the layout table.
enum class Kind { one, nbf, atom, blocks, matrix };
struct LayoutRow {
  const char* entry;
  Kind kind;
  std::size_t payload;  // one, atom: bytes per record; nbf, blocks, matrix: bytes per element
};

/// The layout as documented, entry by entry, main part then symmetry tail.
inline constexpr LayoutRow documented_layout[] = {
    {"1", Kind::one, 4},        {"2", Kind::one, 8},       {"3", Kind::one, 28},
    {"4", Kind::one, 28},       {"5", Kind::one, 4},       {"6", Kind::one, 8960},
    {"7", Kind::one, 204},      {"8", Kind::one, 1818},    {"9", Kind::one, 8},
    {"10", Kind::one, 6400},    {"11", Kind::atom, 1200},  {"12", Kind::atom, 1200},
    {"13", Kind::atom, 600},    {"14", Kind::nbf, 8},      {"15", Kind::one, 4},
    {"16", Kind::atom, 600},    {"17", Kind::atom, 600},   {"18", Kind::atom, 600},
    {"19", Kind::one, 3216},    {"20", Kind::atom, 1200},  {"21", Kind::one, 1700},
    {"22", Kind::one, 88},      {"23", Kind::one, 28},     {"24", Kind::one, 12},
    {"25", Kind::one, 16},      {"26", Kind::one, 16},     {"27", Kind::one, 296},
    {"28", Kind::one, 4},       {"29", Kind::one, 296},    {"30", Kind::one, 64},
    {"31", Kind::one, 32},      {"32", Kind::one, 88},     {"33", Kind::one, 12},
    {"34", Kind::one, 4},       {"35", Kind::one, 4},      {"36", Kind::one, 24},
    {"37", Kind::one, 28},      {"38", Kind::one, 16},     {"39", Kind::one, 12},
    {"40", Kind::one, 16},      {"41", Kind::one, 48},     {"42", Kind::one, 64},
    {"43", Kind::one, 6408},    {"44", Kind::one, 16},     {"45", Kind::nbf, 8},
    {"46", Kind::nbf, 8},       {"47", Kind::blocks, 4},   {"48", Kind::nbf, 4},
    {"49", Kind::one, 52264},   {"50", Kind::one, 612},    {"51", Kind::one, 1980},
    {"52", Kind::one, 2400},    {"53", Kind::one, 2400},   {"54", Kind::one, 2412},
    {"55", Kind::one, 8},       {"56", Kind::one, 4},      {"57", Kind::one, 184},
    {"58", Kind::one, 800},     {"59", Kind::one, 48},     {"60", Kind::one, 8000},
    {"61", Kind::one, 4876},    {"62", Kind::one, 9608},   {"63", Kind::one, 4800},
    {"64", Kind::one, 28},      {"65", Kind::one, 8000},   {"66", Kind::one, 16},
    {"M1", Kind::matrix, 8},    {"M2", Kind::matrix, 8},   {"M3", Kind::matrix, 8},
    {"M4", Kind::matrix, 8},    {"M5", Kind::matrix, 8},   {"67", Kind::one, 16},
    {"68", Kind::one, 800},     {"69", Kind::one, 36},     {"70", Kind::one, 48},
    {"71", Kind::one, 160008},  {"72", Kind::one, 48},     {"73", Kind::one, 130560},
    {"74", Kind::one, 1216},    {"75", Kind::one, 32},     {"76", Kind::one, 64},
    {"77", Kind::one, 8},       {"M6", Kind::matrix, 4},   {"78", Kind::one, 9600},
    {"79", Kind::one, 4808},    {"80", Kind::one, 808},    {"81", Kind::one, 361200},
    {"82", Kind::one, 40000},   {"83", Kind::one, 14000},  {"84", Kind::one, 5228},
    {"85", Kind::nbf, 4},       {"86", Kind::nbf, 4},      {"87", Kind::one, 4896},
    {"88", Kind::one, 6400},    {"89", Kind::one, 32},     {"90", Kind::one, 12},
    {"91", Kind::one, 60},      {"92", Kind::one, 16},     {"93", Kind::one, 24},
    {"94", Kind::one, 16},      {"95", Kind::one, 4},      {"96", Kind::one, 87200},
    {"97", Kind::one, 2400},    {"98", Kind::one, 172800}, {"99", Kind::one, 1600},
    {"M7", Kind::matrix, 4},    {"100", Kind::one, 4},     {"101", Kind::one, 1604},
    {"102", Kind::nbf, 4},      {"103", Kind::one, 8},     {"104", Kind::one, 60008},
    {"105", Kind::one, 20008},  {"106", Kind::one, 120},   {"107", Kind::one, 20},
    {"108", Kind::one, 3424},   {"109", Kind::one, 8},     {"110", Kind::one, 2404},
    {"111", Kind::one, 24},     {"112", Kind::one, 2472},  {"113", Kind::one, 16},
    {"114", Kind::one, 12},     {"115", Kind::one, 12},    {"116", Kind::one, 192000},
    {"117", Kind::one, 360},    {"118", Kind::one, 120},   {"119", Kind::one, 84},
    {"120", Kind::one, 640004}, {"121", Kind::one, 41044}, {"122", Kind::one, 30360},
    {"123", Kind::one, 9},      {"124", Kind::one, 1320},  {"125", Kind::one, 39948},
    {"126", Kind::one, 80292},  {"127", Kind::one, 3756},  {"128", Kind::nbf, 4},
    {"129", Kind::one, 808},    {"130", Kind::one, 28800}, {"131", Kind::nbf, 8},
    {"132", Kind::one, 16000},  {"133", Kind::one, 612},   {"134", Kind::one, 8},
    {"135", Kind::one, 140},    {"136", Kind::one, 28},    {"137", Kind::one, 2208},
    {"138", Kind::one, 80},     {"139", Kind::one, 28},    {"140", Kind::one, 96000},
    {"141", Kind::one, 48004},  {"142", Kind::one, 18416}, {"143", Kind::one, 7200},
    {"144", Kind::one, 4800},   {"145", Kind::one, 24},    {"146", Kind::one, 1600},
    {"147", Kind::one, 4},      {"148", Kind::one, 20},    {"149", Kind::one, 8},
    {"150", Kind::one, 4},      {"151", Kind::one, 60808}, {"152", Kind::one, 4},
    {"153", Kind::one, 36},     {"154", Kind::one, 32},    {"155", Kind::one, 12},
    {"156", Kind::one, 14400},  {"157", Kind::one, 4},     {"158", Kind::one, 8000},
    {"159", Kind::one, 416},    {"160", Kind::one, 832},   {"161", Kind::one, 10},
    {"162", Kind::one, 2200},   {"163", Kind::one, 16},    {"164", Kind::one, 16},
    {"165", Kind::one, 1928},   {"166", Kind::one, 1444},  {"167", Kind::one, 480},
    {"168", Kind::nbf, 4},      {"169", Kind::nbf, 4},     {"170", Kind::one, 964},
    {"171", Kind::one, 24},     {"172", Kind::one, 140},   {"173", Kind::one, 8},
    {"174", Kind::nbf, 8},      {"175", Kind::nbf, 4},     {"176", Kind::one, 800},
    {"177", Kind::nbf, 4},      {"178", Kind::one, 4},     {"179", Kind::one, 14400},
    {"180", Kind::atom, 1200},  {"181", Kind::atom, 1200}, {"182", Kind::atom, 600},
    {"183", Kind::one, 20},     {"184", Kind::one, 32},    {"185", Kind::one, 96},
    {"186", Kind::one, 16},     {"187", Kind::one, 4},     {"188", Kind::one, 40032},
    {"189", Kind::one, 32},     {"190", Kind::one, 24},    {"191", Kind::one, 170600},
    {"192", Kind::one, 4},      {"193", Kind::one, 16},    {"194", Kind::one, 812},
    {"195", Kind::one, 8604},   {"196", Kind::one, 600},   {"197", Kind::one, 181816},
    {"198", Kind::one, 4},      {"199", Kind::one, 8},     {"200", Kind::one, 2400},
    {"201", Kind::one, 4},      {"202", Kind::one, 4604},  {"203", Kind::one, 3360},
    {"204", Kind::one, 8844},   {"205", Kind::one, 4},     {"206", Kind::one, 4},
    {"207", Kind::one, 40204},  {"208", Kind::one, 40808}, {"S1", Kind::one, 4800},
    {"S2", Kind::one, 432000},  {"S3", Kind::one, 192000}, {"S4", Kind::one, 34560},
    {"S5", Kind::one, 104640},  {"S6", Kind::one, 35040},  {"S7", Kind::one, 800},
    {"SM1", Kind::matrix, 4},   {"SM2", Kind::matrix, 4},  {"S8", Kind::one, 960},
    {"S9", Kind::one, 488},     {"S10", Kind::one, 76},    {"S11", Kind::one, 115200},
    {"S12", Kind::one, 964},    {"S13", Kind::one, 800},   {"SM3", Kind::matrix, 4},
    {"S14", Kind::one, 115200}};

/// The payload sizes that the documented layout gives for `natoms`, `nbf`, with or without the
/// tail.
inline std::vector<std::size_t> documented_record_sizes(int natoms, int nbf, bool with_tail) {
  std::vector<std::size_t> sizes;
  // A negative count converted to size_t would become huge and the loops below would run away, so
  // it is cut to zero first.
  const std::size_t n = natoms > 0 ? static_cast<std::size_t>(natoms) : 0;
  // For 3 atoms and 10 functions without the tail: 183 records of kind one, 14 of nbf, 36 of
  // blocks, and 17 atom and matrix rows with 3 each, 284 in all.
  for (const LayoutRow& row : documented_layout) {
    // Stops at S1, which works because the tail rows stand together at the end of the table.
    if (!with_tail && row.entry[0] == 'S') break;
    switch (row.kind) {
      case Kind::one:
        sizes.push_back(row.payload);
        break;
      case Kind::nbf:
        if (nbf > 0) sizes.push_back(row.payload * static_cast<std::size_t>(nbf));
        break;
      case Kind::atom:
        for (std::size_t i = 0; i < n; ++i) sizes.push_back(row.payload);
        break;
      case Kind::blocks:
        // The 36 has to agree with C, the column count that RecordSizes::block_columns takes from
        // the table type.
        if (n > 0)
          for (int k = 0; k < 36; ++k) sizes.push_back(row.payload * n);
        break;
      case Kind::matrix:
        for (std::size_t j = 0; j < n; ++j) sizes.push_back(row.payload * n);
        break;
    }
  }
  return sizes;
}

/// A filled state whose counts stay within the stored tables, so that it can be saved and read.
inline void make_consistent(JobState& job, int natoms, int nbf, int isymm) {
  job.sizes.natoms = natoms;
  job.sizes.nbf = nbf;
  job.symmetry_control.isymm = isymm;
  job.symmetry_control.ngrdop = 4;
  job.symmetry_control.nfoldop = 2;
  // These counts have to fit their tables: READIT ends the run on 121 symmetry operations, 20001
  // point charges, 101 hand-off lines or 121 subgroups, and the running counter of fill_distinct
  // can go beyond such limits.
  job.basis_label_tables.nsymop = 8;
  job.point_group_tables.nsytyp = 3;
  job.point_charges.count = 17;
  job.handoff.line_count = 2;
  job.symmetry_state.irrep_count = 5;
  job.symmetry_group_tables.subgroup_count = 6;
  for (int a = 1; a <= natoms; ++a) {  // the functions shared out over the atoms in turn
    // Integer division gives adjoining ranges that end at nbf: 3 atoms and 10 functions give
    // starts 0, 3, 6 and counts 3, 3, 4. With natoms = 0 the loop does not run, so nothing divides
    // by zero.
    job.basis_indices.nast(a) = nbf * (a - 1) / natoms;
    job.basis_indices.naf(a) = nbf * a / natoms - job.basis_indices.nast(a);
  }
  for (int i = 1; i <= 200; ++i) {
    // The remainder keeps the counts within 0 to 36, as 37 blocks are refused on reading. The
    // shifts by 1, 2 and 3 make the four tables differ for an atom: i = 36 gives 36, 0, 1, 2.
    job.basis_block_table.ncblk(i) = i % 37;
    job.shell_table.nsbl(i) = (i + 1) % 37;
    job.shell_table.nsbl1(i) = (i + 2) % 37;
    job.shell_table.nsbl2(i) = (i + 3) % 37;
  }
}

}  // namespace torvex::testing
