#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "lmp2/dense.hpp"
#include "state/job_state.hpp"

namespace torvex {

// The pair amplitudes of local MP2 and the tables that locate them.
//
// Correlated position i (1 .. n_c) is occupied orbital c0 + i. Its domain is the list
// virt_members(i, 1 .. virt_count(i)) of projected virtual functions; projected function r belongs
// to basis function r, so a member is used as either number. The pair domain [ik] lists every
// member of i's domain, then every member of k's domain on an atom that holds no member of i.
//
// The pair file (unit 93, direct access, records of R reals) holds, for 1 <= k <= i <= n_c, the
// n x n matrix C_ik over [ik] (n = |[ik]|) in column order, in max(1, ceil(n^2 / R)) records:
// full records of R values, then one record with the remaining n^2 mod R values (a short record is
// written whole; its tail means nothing). The pairs (i, 1), (i, 2), ... follow one another from
// record record_base(i) + 1 on. The reversed pair is the transpose, C_ki = C_ik^T, over [ik].

/// The unit of the pair file.
inline constexpr int pair_file_unit = 93;
/// The most members a pair domain may have.
inline constexpr int max_pair_domain = 248;
/// The most correlated orbitals the tables provide for.
inline constexpr int max_correlated_orbitals = 150;

/// The job's pair tables, checked once: every count and index that the pair routines use lies in
/// its table and within nbf, natoms and the orbital count. Holds a reference to the job.
class PairTables {
 public:
  /// Refuses (fatal, " lmp2 tables: " and the word) tables outside their limits: n_c outside
  /// 0..150, c0 + n_c above the occupied count, n_p other than nbf, R below 1, a domain size
  /// outside 0..248, a member outside 1..n_p, a member's atom outside 1..natoms, a corr_orbitals
  /// entry outside 1..n_c, a negative record base.
  explicit PairTables(const JobState& job);

  int correlated() const { return correlated_; }        // n_c
  int offset() const { return offset_; }                // c0
  int record_length() const { return record_length_; }  // R
  int max_domain() const { return max_domain_; }        // n_max
  int nbf() const { return nbf_; }
  int occupied() const { return occupied_; }  // o
  const JobState& job() const { return job_; }

 private:
  const JobState& job_;
  int correlated_ = 0;
  int offset_ = 0;
  int record_length_ = 0;
  int max_domain_ = 0;
  int nbf_ = 0;
  int occupied_ = 0;
};

/// The pair domain [ik] (positions 1-based): its members, 1-based function numbers. A domain
/// longer than n_max or 248 is fatal (" lmp2 tables: ").
std::vector<int> VIRTSETA(const PairTables& tables, int i, int k);
/// The size of [ik] (the same check).
int VIRTSETAC(const PairTables& tables, int i, int k);

/// [ik] with the distinct atoms of its members in order of first appearance and, for each such
/// atom a, the list position (1-based) of its first member.
struct AtomOrderedDomain {
  std::vector<int> members;
  std::vector<int> atoms;
  std::vector<int> first_of_atom;  // natoms entries, by atom; 0 for atoms without a member
};
AtomOrderedDomain VIRTSETN(const PairTables& tables, int i, int k);

/// The records of one pair matrix of n x n reals: max(1, ceil(n^2 / R)).
int pair_records(int n, int record_length);
/// The first record of pair (i, k), k <= i: record_base(i) + 1 + the records of the pairs
/// (i, 1) .. (i, k - 1), their sizes counted over the domains of corr_orbitals.
std::int64_t IHRECNUM(const PairTables& tables, int i, int k);

/// Reads an n x n matrix from the records after `irec` into `matrix` (n^2 values); leaves irec at
/// the last record read. A record missing from the file ends the process through the record layer.
void INKREAD(int unit_number, int n, int record_length, std::int64_t& irec, std::span<double> matrix);
/// Writes it, each record whole; leaves irec at the last record written.
void INKWRITE(int unit_number, int n, int record_length, std::int64_t& irec, std::span<const double> matrix);

/// Opens the pair file for records of `record_length` reals. A pair file that is not there is
/// fatal (" lmp2 pair file not found: " and the name); none is created.
void LMPIOLMP2G(int record_length);

/// Refuses (fatal, " lmp2 pair file shorter than its tables: ") a pair file with fewer records
/// than its last stored pair needs, before any pair is read.
void check_pair_file_length(const PairTables& tables);
/// The last record of the last stored pair; 0 without pairs.
std::int64_t last_pair_record(const PairTables& tables);
/// The seal of the open pair file: records 1 .. last_pair_record, each read whole. The program
/// that writes the file stores it in the job state (entry 193, `pair_file_seal_low`, `_high`).
std::uint64_t pair_file_seal(const PairTables& tables);
/// Stores the seal of the pair file just written (open on unit 93) for the tables of `job`.
void seal_pair_file(JobState& job);
/// The length check, then the seal against the state's: a pair file of another job, another
/// basis or another run of the energy step, or one overwritten since, is refused (fatal,
/// " lmp2 pair file ... does not hold the pairs of this job state") before any pair is used.
void check_pair_file(const PairTables& tables);

/// The amplitudes of one ordered pair (a, b): C_ab over the domain of [max(a,b) min(a,b)].
struct PairMatrix {
  std::vector<int> domain;
  lmp2::Matrix amplitudes;
  int size() const { return static_cast<int>(domain.size()); }
};

/// Where the pair loops take their amplitudes from.
class PairAmplitudes {
 public:
  virtual ~PairAmplitudes() = default;
  /// n_c.
  virtual int correlated() const = 0;
  /// C_ab for positions a, b in 1 .. n_c; for a < b the transpose of the stored C_ba.
  virtual PairMatrix fetch(int a, int b) const = 0;
};

/// The amplitudes as the pair file holds them: each fetch reads its records afresh.
class PairFile final : public PairAmplitudes {
 public:
  explicit PairFile(const PairTables& tables, int unit_number = pair_file_unit)
      : tables_(tables), unit_(unit_number) {}
  int correlated() const override { return tables_.correlated(); }
  PairMatrix fetch(int a, int b) const override;

 private:
  const PairTables& tables_;
  int unit_;
};

/// The pairs (x, k), x = 1 .. n_c, of one column k, each fetched once: the pair loops over
/// orbital triples take one column at a time.
std::vector<PairMatrix> pair_column(const PairAmplitudes& pairs, int k);

// The pair-matrix kernels of the pair loops (n x n, column-major).

/// 4C - 2C^T.
lmp2::Matrix CTRAN(const lmp2::Matrix& c);
/// 4C^T - 2C.
lmp2::Matrix CTRANSP(const lmp2::Matrix& c);
/// A^T.
lmp2::Matrix TRANSIJ(const lmp2::Matrix& a);
/// A^T (the transposition of the file).
lmp2::Matrix CIJTRAN(const lmp2::Matrix& a);
/// C^T, T1 = f (4C - 2C^T) with f = 1/2 for a diagonal pair (i = k), else 1, and T2 = T1^T.
struct PairWeights {
  lmp2::Matrix transpose;
  lmp2::Matrix t1;
  lmp2::Matrix t2;
};
PairWeights CIJALL(int i, int k, const lmp2::Matrix& c);

/// Transposes every stored pair matrix of the file in place: reads `unit_number`, writes unit 93.
void CIJSWITCH(const PairTables& tables, int unit_number);
/// The same over the pair file itself.
void CIJTOCJI(const PairTables& tables);

}  // namespace torvex
