// The sections of the job's input file (unit 12) that the SCF side reads: any $ham section gives
// shells and Hamiltonians within their tables and finite couplings, any $guess header a basis name,
// any $nbyn section finite J, K and Fock blocks; or the run ends with status 1. The first byte
// picks the reader (0 and 1: $ham in the orbital-list and the sequential style, 2: $guess, 3:
// $nbyn) and, for $ham, the electrons (bits 2-6) of a one-atom molecule of 20 functions; the rest is
// the file.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_input.hpp"
#include "scf/atomic_guess.hpp"
#include "scf/comparison.hpp"
#include "scf/gvb_state.hpp"
#include "scf/open_shell_setup.hpp"
#include "state/job_state.hpp"
#include "storage/strip_store.hpp"
#include "storage/work_files.hpp"

namespace {

using namespace torvex;

constexpr int functions = 20;

/// One atom of `electrons` electrons and 20 functions; the strip store open, two columns a strip.
std::unique_ptr<JobState> one_atom(int electrons, int kind) {
  auto job = make_job_state();
  job->sizes.natoms = 1;
  job->sizes.nbf = functions;
  job->orbital_counts.total = functions;
  job->atom_table.table(1, 2) = 1;
  job->atom_geometry.electron_count(1) = electrons;
  job->gvb_counts.reported_2 = 1;
  job->hamiltonian_switches.hamiltonian_kind = kind;
  job->basis_indices.naf(1) = functions;
  job->basis_indices.nast(2) = functions;
  job->basis_names.basis_set_name.assign("6-31G*");
  job->strips.mtrip = 2;
  job->strips.nstrip = functions / 2;
  for (int s = 1; s <= job->strips.nstrip; ++s) job->strips.strip_columns(s) = 2;
  job->strips.indnxn.values.fill(-1);
  job->nxn_directory.record_of.values.fill(-1);
  job->nxn_directory.nxn_length = functions * (functions + 1) / 2;
  return job;
}

void check_hamiltonians(const JobState& job) {
  const OrbitalCounts& o = job.orbital_counts;
  if (o.core < 0 || o.open_shell < 0 || o.core > o.occupied || o.occupied > functions)
    fuzz::fail("orbital counts outside the basis");
  const int shells = job.gvb_shell_tables.nshells;
  const int hams = hamiltonian_count(job);
  if (shells < 1 || shells > 150 || hams < 1 || hams > 150)
    fuzz::fail("shell or Hamiltonian counts beyond 150");
  for (int s = 1; s <= hams; ++s) {
    fuzz::require_finite(job.shell_coupling.f(to_size(s)), "a shell's occupation");
    for (int t = 1; t <= hams; ++t) {
      fuzz::require_finite(job.shell_coupling.a(to_size(s), to_size(t)), "a coupling a");
      fuzz::require_finite(job.shell_coupling.b(to_size(s), to_size(t)), "a coupling b");
    }
  }
  for (int i = 1; i <= o.occupied; ++i) {
    const int shell = shell_of_orbital(job, i);
    if (shell < 1 || shell > shells) fuzz::fail("an orbital outside the shells");
  }
}

void read_section(int choice) {
  const int reader = choice & 3;
  const int electrons = (choice >> 2) & 31;
  auto job = one_atom(electrons, reader == 0 ? 5 : 3);
  if (reader <= 1) {
    GvbRun run;
    SETHAMS(*job, run, 0);
    check_hamiltonians(*job);
  } else if (reader == 2) {
    const GuessBasisChoice guess = KEYGSS0(*job, 12);
    if (guess.project != 0 && guess.project != 1) fuzz::fail("a projection flag other than 0 or 1");
  } else {
    INITIO(WorkFileSizes{.nbf = functions, .mtrip = 2});
    ScfRun run;
    ZINREDOJK(*job, run);
    std::vector<double> block(to_size(functions * functions));
    for (int label : {3202, 3203, 3204})
      if (job->strips.indnxn(to_size(label)) >= 0) {
        RDSTRIP(*job, functions, functions, label, 0, block);
        for (double v : block) fuzz::require_finite(v, "an element of the $nbyn section");
      }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  fuzz::enter_scratch_folder();
  fuzz::write_input("fort.12", data + 1, size - 1);
  fuzz::run_reader([&] { read_section(data[0]); });
  return 0;
}
