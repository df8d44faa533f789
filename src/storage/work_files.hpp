#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "state/job_state.hpp"

namespace torvex {

// Direct-access work files. Every file is opened unformatted with direct access and a fixed
// record length (in 4-byte units, so a record of length L holds L/2 reals), bound to the unit's
// default file, created when absent and keeping what earlier programs wrote.
//
// Where an opener names a file, a failed open ends through OPERROR2 with that name and the
// opener's name in lower case; elsewhere the record-file layer reports it.

/// The sizes from the job state that the record lengths are made of.
struct WorkFileSizes {
  int nbf = 0;                // basis functions
  int norb = 0;               // orbitals
  int mtrip = 0;              // columns per strip record
  int derivative_count = 0;   // first word of derivative_counts
  int lmp2_io_word = 0;       // first word of lmp2_io_flags
  int bmat_count = 0;         // the count word of INITBMATOP (nothing sets it)
  int dftgk_second_unit = 0;  // the flag word of IODFTGK (nothing sets it)
};

/// The sizes as the job state holds them (the LMP2 word and the two unset words stay 0).
WorkFileSizes work_file_sizes(const JobState& job);

/// 81 (strips): 2 nbf mtrip; 82 (NxN): nbf (nbf + 1); 69, 71, 72: 256; 61 (pair rotations): 746.
void INITIO(const WorkFileSizes& sizes);
/// 80: 2n.
void INITIO2(int n);
/// 90: 2n.
void INITIO3(int n);
/// 54: 2n.
void INITIO4(int n);
/// 78: 2n.
void INITIO5(int n);
/// 78, then 77: 2n.
void INITIO6(int n);
/// 81: 2n.
void INITIONB(int n);
/// Connects unit `unit_number` to its existing default file, unformatted (the files another program
/// wrote for this one: the grid block file 40 + g and the grid Q file 30 + g), unless it is open
/// already, and checks the file's seal as it opens it (`check_grid_file`). A missing file ends the
/// run with " Error opening file F in subr `routine`" and is not created.
void open_grid_input(const JobState& job, int unit_number, std::string_view routine);

/// The word of the job state that seals grid file `unit_number`: `grid_catalog.block_file_seal`(g)
/// for the block file 40 + g, `grid_block_lists.q_file_seal`(g) for the Q file 30 + g, g = 1..10.
/// Another unit ends the run.
std::int32_t grid_file_seal(const JobState& job, int unit_number);

/// Sets the seal of grid file `unit_number`, open and whole, from its records as they stand (the
/// writer of the file calls it before the state is saved). The unit is left rewound.
void seal_grid_file(JobState& job, int unit_number);
/// The same from the `records` (payloads, in order) that the writer is to write on the file.
void seal_grid_file(JobState& job, int unit_number, std::span<const std::vector<std::byte>> records);

/// Refuses (status 1) a grid file, open, whose records do not give the state's seal: the file of
/// another job, basis or grid, or one changed since it was sealed, " unit 41 (grid block file,
/// fort.41) does not hold the grid blocks of this job state". A record that cannot be read whole
/// ends the run with " Error reading from unit U in subr `routine`". The unit is left rewound.
void check_grid_file(const JobState& job, int unit_number, std::string_view routine);
/// 75: 2n.
void IOEPSILON(int n);
/// 76: 2n.
void IOLANG(int n);
/// 86: n (not doubled).
void IORCUTD(int n);
/// 93: n (not doubled).
void IORCI2(int n);
/// 75, 76, 77, 51, 52, 53, 54: 2n each.
void IORCI3(int n);
/// 57, 58, 59, 94, 93, 54, 95: 2n; 97: 8 derivative_count m; 53: 2 lmp2_io_word.
void LMPIO(const WorkFileSizes& sizes, int n, int m);
/// 60: 2n.
void LMPIO2(int n);
/// 63: 2n.
void LMPIO3(int n);
/// 93: 2n.
void LMPIO4(int n);
/// 91: 2n.
void LMPIOC(int n);
/// 90: 200; 91: 100.
void IOGS();
/// With v = nbf - norb: 99: 2 v norb; 92: 2 nbf norb; 93, 95: 2 v norb; 91: 2 nbf norb; 94: 2 v norb.
void INITBMAT(const WorkFileSizes& sizes);
/// 99, 92, 93, 95, 91, 94: 2 bmat_count each.
void INITBMATOP(const WorkFileSizes& sizes);
/// 91, 92: 2 nbf norb.
void IOCPPOST(const WorkFileSizes& sizes);
/// 78, 77: 2 nbf norb; 79: 2 (nbf - norb) norb.
void INITIOCP(const WorkFileSizes& sizes);
/// 75: 2 norb^2; 76: 2 nbf^2; 78, 77, 79: 2 nbf norb.
void INITIOCPOP(const WorkFileSizes& sizes);
/// 91: 6 nbf norb; 92 the same, only when dftgk_second_unit is non-zero.
void IODFTGK(const WorkFileSizes& sizes);

/// The padding of a short record: the fill value of new arrays when the fill option
/// (int_options(70)) is 1, else zero.
constexpr double record_padding(int fill_flag) {
  return fill_flag == 1 ? -1.0e100 : 0.0;
}

/// Writes `a` as record `irec` of `unit_number`, a whole record: a shorter vector goes through a
/// scratch array ("wrvecd") of the record's capacity whose tail holds `padding`. More values than
/// the record holds is fatal. A failed write ends through WRERROR2 ("wrvecd" for a full record
/// written directly, "wrvecd2" through the scratch array). Nothing happens for an empty vector.
/// Ends the run when a value about to be written to `unit_number` is not a finite number: a NaN or
/// an infinity is never saved as a result.
void check_finite_result(std::span<const double> a, int unit_number, std::string_view routine);

void WRVECD(int unit_number, std::span<const double> a, std::int64_t irec, double padding = 0.0);
/// Writes `a` as record `irec` as it stands, without adapting it to the record length.
void WRVECD2(int unit_number, std::span<const double> a, std::int64_t irec);
/// Reads the first a.size() reals of record `irec` (nothing when empty); a missing or short record
/// ends the process through the record-file layer.
void RDVECD(int unit_number, std::span<double> a, std::int64_t irec);

}  // namespace torvex
