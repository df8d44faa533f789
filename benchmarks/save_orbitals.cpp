// torvex-save-orbitals DIR FILE: writes the occupied orbitals of a closed-shell job whose SCF has
// run (`torvex-job orbitals`) to FILE, for the benchmarks that build from a converged density
// (benchmarks/converged_density.hpp reads it). An SCF of water32 takes some twenty exact builds;
// the fixture keeps its result, so that a benchmark of one build does not wait for them.
//
// File layout, little-endian: rows and columns (int64 each), then the orbitals column by column
// (doubles), each column one occupied orbital over the functions in the job's order.

#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <vector>

#include "records/units.hpp"
#include "state/job_state.hpp"
#include "storage/job_state_file.hpp"
#include "storage/strip_labels.hpp"
#include "storage/strip_store.hpp"
#include "storage/work_files.hpp"

namespace {

namespace fs = std::filesystem;

int save_orbitals(const fs::path& dir, const fs::path& file) {
  using namespace torvex;
  if (!fs::exists(dir / "fort.50")) {
    std::cerr << dir.string() << ": holds no job (fort.50)\n";
    return 1;
  }
  const fs::path home = fs::current_path();
  fs::current_path(dir);
  auto job = make_job_state();
  open_unit(job_state_unit, {.file = "fort.50", .form = FileForm::unformatted});
  READIT(*job);
  INITIO(work_file_sizes(*job));
  const int nbf = job->sizes.nbf;
  const int occupied = job->orbital_counts.core;
  if (job->strips.indnxn(static_cast<std::size_t>(strip::orbitals)) < 0 || occupied < 1 ||
      job->orbital_counts.open_shell != 0 || job->orbital_counts.gvb != 0) {
    std::cerr << dir.string() << ": no closed-shell orbitals stored; run torvex-job orbitals first\n";
    return 1;
  }
  std::vector<double> c(static_cast<std::size_t>(nbf) * static_cast<std::size_t>(nbf));
  RDSTRIP(*job, nbf, nbf, strip::orbitals, 0, c);
  close_all_units();
  fs::current_path(home);

  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  const std::int64_t shape[2] = {nbf, occupied};
  out.write(reinterpret_cast<const char*>(shape), sizeof shape);
  out.write(reinterpret_cast<const char*>(c.data()),
            static_cast<std::streamsize>(sizeof(double) * static_cast<std::size_t>(nbf) *
                                         static_cast<std::size_t>(occupied)));
  if (!out) {
    std::cerr << file.string() << ": could not be written\n";
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: torvex-save-orbitals DIR FILE\n";
    return 1;
  }
  try {
    return save_orbitals(fs::absolute(argv[1]), fs::absolute(argv[2]));
  } catch (const std::exception& e) {
    std::cerr << e.what() << '\n';
    return 1;
  }
}
