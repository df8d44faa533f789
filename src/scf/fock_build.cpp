/*
 * Assembles the orthogonal-basis Fock matrix from stored pieces and keeps the sums that let J and
 * K be built from density changes. Data passes between the steps through strip labels and NxN
 * records, with the arrays serving as scratch between a read and a write. AOFOCK forms the
 * atomic-orbital matrix, which ZCOFHF and ZCOFHFM carry to the orthogonal basis, while FOKUPDATE
 * adds just the contribution of the increments to the previous result. The FUPDATE family turns
 * increments under the J/K labels back into full matrices, so it must run once per build.
 */
#include "scf/fock_build.hpp"

#include <algorithm>
#include <vector>

#include "molecule/stored_matrices.hpp"
#include "numerics/blas.hpp"
#include "print/matrix_print.hpp"
#include "runtime/work_array.hpp"
#include "scf/density_averaging.hpp"
#include "storage/nxn_file.hpp"
#include "storage/strip_labels.hpp"
#include "storage/strip_store.hpp"
#include "two_electron/tables/corrected_quartets.hpp"

namespace torvex {
namespace {

int hamiltonians(const JobState& job) {
  return job.sizes.density_count;
}
bool incremental(const ScfRun& run) {
  return run.jk_levels.iupdat == 1;
}
/// The correction levels at which a multi-step job keeps its second J/K history.
bool second_history_levels(const ScfRun& run) {
  const CorrectedQuartets quartets(run.jk_levels);
  return quartets.exchange_level() == ExchangeLevel::near_atoms &&
         quartets.coulomb_level() == CoulombLevel::near_pairs;
}
int second_history_record(const JobState& job, int i) {
  return 4000 + 2 * hamiltonians(job) + i;
}

void read(const JobState& job, int label, std::span<double> a) {
  RDSTRIP(job, job.sizes.nbf, job.sizes.nbf, label, 0, a);
}
void store(JobState& job, int label, std::span<const double> a) {
  int rows = job.sizes.nbf, columns = job.sizes.nbf;
  WRSTRIP(job, rows, columns, label, 0, a);
}
void add(std::span<double> f, std::span<const double> w, double scale) {
  // The length comes from f, so w must be at least as long.
  SAXPY(static_cast<int>(f.size()), scale, w.data(), 1, f.data(), 1);
}

/// The J/K members i = first, first + step, ... of the 2 nham list, each with its running sum.
void update_members(JobState& job, const ScfRun& run, int first, int step, std::span<double> F,
                    std::span<double> W) {
  // Afterwards label and record i both hold the full matrix. In an incremental build the label
  // arrives with the change alone: a change of 0.1 on a sum of 2.0 leaves 2.1 in both, and a
  // second call would wrongly give 4.2. In a full build the label is already complete and simply
  // replaces the old sum.
  const int base = job.fock_counts.jk_label_base, records = job.fock_counts.jk_sum_record_base;
  const auto f = F.first(square_size(job.sizes.nbf));
  for (int i = first; i <= 2 * hamiltonians(job); i += step) {
    read(job, base + i, f);
    if (incremental(run)) {
      RDNXNL(job, records + i, W, 1);
      add(f, W.first(f.size()), 1.0);
      store(job, base + i, f);
    }
    WRNXNL(job, records + i, F, 1);
  }
}

/// T = X^T A and A = T X for the nbf x nbf matrices in memory; T is work.
void to_orthogonal(int nbf, std::span<const double> X, std::span<double> A, std::span<double> T) {
  // T must not share storage with A or X, since the second product reads T while it overwrites A.
  SGEMM('t', 'n', nbf, nbf, nbf, 1.0, X.data(), nbf, A.data(), nbf, 0.0, T.data(), nbf);
  SGEMM('n', 'n', nbf, nbf, nbf, 1.0, T.data(), nbf, X.data(), nbf, 0.0, A.data(), nbf);
}

}  // namespace

int fock_type_record(int h) {
  return h <= 2 ? 3000 + h : 3200 + h;
}

void SAVOR(JobState& job) {
  const int nbf = job.sizes.nbf, nmo = job.orbital_counts.kept_orbitals;
  WorkArray<double> c("evslsavo", to_size(nmo) * to_size(nbf));
  RDSTRIP(job, nbf, nmo, strip::orbitals, 0, c.span());
  int rows = nbf, columns = nmo;
  WRSTRIP(job, rows, columns, strip::previous_orbitals, 0, c.span());
}

void FUPDATE(JobState& job, const ScfRun& run, std::span<double> F, std::span<double> W) {
  update_members(job, run, 1, 1, F, W);
}

void FUPDATJ(JobState& job, const ScfRun& run, std::span<double> F, std::span<double> W) {
  // J and K alternate in the list, so step 2 from member 1 visits 1, 3, 5 and so on; the K labels
  // and their sums stay untouched.
  update_members(job, run, 1, 2, F, W);
}

void ZFUPDATE(JobState& job, const ScfRun& run) {
  WorkArray<double> f("fockfupd", square_size(job.sizes.nbf));
  WorkArray<double> w("oldffupd", square_size(job.sizes.nbf));
  FUPDATE(job, run, f.span(), w.span());
}

void ZFUPDATJ(JobState& job, const ScfRun& run) {
  WorkArray<double> f("fockfupd", square_size(job.sizes.nbf));
  WorkArray<double> w("fockfupd", square_size(job.sizes.nbf));
  FUPDATJ(job, run, f.span(), w.span());
}

void ZFUPDATJORKB(JobState& job, ScfRun& run) {
  WorkArray<double> f("fockfupd", square_size(job.sizes.nbf));
  WorkArray<double> w("oldffupd", square_size(job.sizes.nbf));
  FUPDATJORKB(job, run, f.span(), w.span());
}

void FUPDATJORKB(JobState& job, ScfRun& run, std::span<double> F, std::span<double> W) {
  const int base = job.fock_counts.jk_label_base, records = job.fock_counts.jk_sum_record_base;
  const int nham = hamiltonians(job);
  const int counter = job.zmatrix_state.step_counter;
  const bool keeps_second =
      counter > 1 && second_history_levels(run) && run.history.second_history_state == 3;
  const auto f = F.first(square_size(job.sizes.nbf));
  // The second history starts from the freshly built matrices.
  if (keeps_second && !incremental(run)) {
    // From here on the second history is no longer a mirror of the main sums: the loop below stops
    // copying into it unless keeps_second holds in an incremental build.
    run.history.second_history_started = 1;
    for (int i = 1; i <= 2 * nham; ++i) {
      read(job, base + i, f);
      WRNXNL(job, second_history_record(job, i), F, 1);
    }
    // The occupied orbitals are saved together with the second history, here and after each
    // incremental refresh, so that both belong to the same build.
    COPYNXN(job, strip::orbitals, strip::kept_occupied, job.orbital_counts.occupied);
  }
  for (int i = 1; i <= 2 * nham; ++i) {
    read(job, base + i, f);
    if (incremental(run)) {
      // From the second step on the increment is added to the second history instead of the main
      // sum. With one Hamiltonian that means records 4003 and 4004 for J and K.
      RDNXNL(job, counter < 2 ? records + i : second_history_record(job, i), W, 1);
      add(f, W.first(f.size()), 1.0);
      store(job, base + i, f);
    }
    WRNXNL(job, records + i, F, 1);
    // Until the second history has been started it follows the main sums, which keeps the read
    // above valid in later steps. A full build with keeps_second needs no write here, because the
    // seeding loop has just done it.
    if ((counter > 1 && run.history.second_history_started == 0) || (keeps_second && incremental(run)))
      WRNXNL(job, second_history_record(job, i), F, 1);
  }
  if (keeps_second && incremental(run))
    COPYNXN(job, strip::orbitals, strip::kept_occupied, job.orbital_counts.occupied);
  for (int h = 1; h <= nham; ++h) {
    const int label = job.fock_counts.diis_label_base + h;
    read(job, label, f);
    // The Fock-type matrices have their own switch, independent of iupdat; their record is
    // rewritten either way, so accumulation can begin from it at the next call.
    if (run.history.fock_accumulation == 1) {
      RDNXNL(job, fock_type_record(h), W, 1);
      add(f, W.first(f.size()), 1.0);
      store(job, label, f);
    }
    WRNXNL(job, fock_type_record(h), F, 1);
  }
}

void AOFOCK(JobState& job, std::span<double> F, std::span<double> W) {
  const int base = job.fock_counts.jk_label_base;
  const auto f = F.first(square_size(job.sizes.nbf)), w = W.first(f.size());
  // F is built up in place from members 1 and 2, the J and K of the first Hamiltonian; W holds one
  // of them at a time.
  read(job, strip::core_hamiltonian, f);
  read(job, base + 1, w);
  add(f, w, 2.0);
  read(job, base + 2, w);
  add(f, w, -1.0);
  if (job.print_levels[PrintLevel::ao_fock] > 1) {
    const auto n = to_size(job.sizes.nbf);
    OUTDCN(job, "Fock in AO", 0, 0, MatrixView(f.data(), n, n));
  }
  store(job, strip::ao_fock, f);
}

void ZCOFHF(JobState& job) {
  const int nbf = job.sizes.nbf;
  WorkArray<double> f("aojaofoc", square_size(nbf));
  {
    // The inner scope releases this full square before the strip buffers are allocated.
    WorkArray<double> w("aokaofoc", square_size(nbf));
    AOFOCK(job, f.span(), w.span());
  }
  read(job, strip::ao_fock, f.span());
  const std::size_t strip = to_size(nbf) * to_size(std::max(job.strips.mtrip, 1));
  WorkArray<double> w1("wk1eigso", strip);
  WorkArray<double> w2("wk2eigso", strip);
  ABANXN(job, MatrixView(f.data(), to_size(nbf), to_size(nbf)), strip::orthogonal_fock,
         strip::orthogonal_basis, strip::orthogonal_basis_transpose, w1.span(), w2.span());
}

void ZCOFHFM(JobState& job) {
  const int nbf = job.sizes.nbf;
  WorkArray<double> f("aojaofoc", square_size(nbf));
  WorkArray<double> w("aokaofoc", square_size(nbf));
  AOFOCK(job, f.span(), w.span());
  WorkArray<double> x("wk1eigso", square_size(nbf));
  WorkArray<double> t("wk2eigso", square_size(nbf));
  read(job, strip::orthogonal_basis, x.span());
  to_orthogonal(nbf, x.span(), f.span(), t.span());
  store(job, strip::orthogonal_fock, f.span());
  // The second copy is the starting point to which FOKUPDATE adds its next increment; ZCOFHF makes
  // no such store itself.
  store(job, job.fock_counts.jk_label_base, f.span());
}

void FOKUPDATE(JobState& job, const ScfRun& run) {
  if (!incremental(run)) {
    ZCOFHFM(job);
    return;
  }
  const int nbf = job.sizes.nbf;
  const auto n = to_size(nbf);
  WorkArray<double> j("aojaofoc", square_size(nbf));
  WorkArray<double> k("aojaofoc", square_size(nbf));
  WorkArray<double> x("aojaofoc", square_size(nbf));
  // Both labels must still hold increments at this point. L0 already contains the earlier
  // contribution, so full J and K matrices would count it twice.
  read(job, strip::coulomb, j.span());
  read(job, strip::exchange, k.span());
  add(k.span(), j.span(), -2.0);  // K := -(2 J - K)
  // Removed functions take no part in the update.
  const std::vector<std::int32_t> types =
      kept_function_types(job, job.keycut_settings[KeycutSetting::small_eigenvalue_update]);
  read(job, strip::orthogonal_basis, x.span());
  // Zeroing column i of X makes row and column i of the increment vanish, so those elements of L0
  // are carried over unchanged.
  for (std::size_t i = 0; i < n; ++i)
    if (types[i] < 0) std::fill_n(x.data() + i * n, n, 0.0);
  // T = X^T K into j; C = L0 - T X, that is L0 + X^T (2 J - K) X.
  SGEMM('t', 'n', nbf, nbf, nbf, 1.0, x.data(), nbf, k.data(), nbf, 0.0, j.data(), nbf);
  // The product X^T K now lies in j, which frees k to take L0 and accumulate the result.
  read(job, job.fock_counts.jk_label_base, k.span());
  SGEMM('n', 'n', nbf, nbf, nbf, -1.0, j.data(), nbf, x.data(), nbf, 1.0, k.data(), nbf);
  store(job, strip::orthogonal_fock, k.span());
  store(job, job.fock_counts.jk_label_base, k.span());
}

}  // namespace torvex
