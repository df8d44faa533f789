#pragma once

// A job that the stand-in writes from an xyz file, in a scratch folder of its own that the
// fixture enters, with its state read, its work files open and the closed-shell density of the
// lowest orbitals of the core Hamiltonian at hand.

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "gradient/gradient_array.hpp"
#include "records/units.hpp"
#include "runtime/work_array.hpp"
#include "standin/cutoff_levels.hpp"
#include "standin/gaussian_integrals.hpp"
#include "standin/hartree_fock.hpp"
#include "standin/job_builder.hpp"
#include "storage/job_state_file.hpp"
#include "storage/work_files.hpp"

namespace torvex::test {

inline std::filesystem::path source_dir() {
  const char* dir = std::getenv("TORVEX_SOURCE_DIR");
  return dir != nullptr ? dir : ".";
}

/// The rows of the job's atoms of a gradient array: atom a, direction x at a + natoms x.
inline std::vector<double> gradient_rows(const Gradient& g, int natoms) {
  std::vector<double> v;
  for (int x = 0; x < 3; ++x)
    for (int a = 0; a < natoms; ++a) v.push_back(g(a, x));
  return v;
}

class StandinJob {
 public:
  /// The job of `xyz` in `basis` on the stand-in's grid of that quality.
  StandinJob(const std::filesystem::path& xyz, const std::string& basis, const std::string& grid = "") {
    std::string pattern = (std::filesystem::temp_directory_path() / "torvex-standin-job-XXXXXX").string();
    folder_ = mkdtemp(pattern.data());
    standin::JobRequest request;
    request.xyz_file = xyz.string();
    request.basis = basis;
    if (!grid.empty()) request.grid = grid;
    standin::create_job((folder_ / "job").string(), request);
    std::filesystem::current_path(folder_ / "job");
    MEMINIT(MemorySettings{});
    open_unit(job_state_unit, {.file = "fort.50", .form = FileForm::unformatted});
    job_ = make_job_state();
    READIT(*job_);
    INITIO(work_file_sizes(*job_));
    density_ = guess_density();
  }
  ~StandinJob() {
    close_all_units();
    std::filesystem::current_path(home_);
    std::filesystem::remove_all(folder_);
  }
  StandinJob(const StandinJob&) = delete;
  StandinJob& operator=(const StandinJob&) = delete;

  JobState& job() { return *job_; }
  std::size_t n() const { return to_size(job_->sizes.nbf); }
  /// D = C C^T over the occupied orbitals of the core Hamiltonian (nbf x nbf).
  ConstMatrixView density() const { return {density_.data(), n(), n()}; }

  /// The levels of the next builds: (jcor, kcor) in the cut-off set that the job's level puts in
  /// force.
  void set_levels(int jcor, int kcor) {
    CutoffSetTable& table = job_->cutoff_set_table;
    const std::size_t set = standin::cutoff_set_in_force(*job_);
    table.set_integers(static_cast<std::size_t>(CutoffSetInteger::jcor), set) = jcor;
    table.set_integers(static_cast<std::size_t>(CutoffSetInteger::kcor), set) = kcor;
  }

 private:
  std::vector<double> guess_density() const {
    const standin::GaussianBasis basis = standin::basis_of_job(*job_);
    const std::vector<double> S = standin::overlap_matrix(basis);
    std::vector<double> H = standin::attraction_matrix(basis, standin::attracting_charges(*job_));
    const std::vector<double> T = standin::kinetic_matrix(basis);
    for (std::size_t x = 0; x < H.size(); ++x) H[x] += T[x];
    int m = 0;
    // Held here: the input only views it.
    const std::vector<double> X = standin::orthogonal_basis(basis, S, 6, 1e-6, m);
    standin::ScfInput in;
    in.nbf = basis.nbf;
    in.X = X;
    in.columns = m;
    in.H = H;
    in.occupied = job_->ham_shell_counts.electron_count / 2;
    const standin::ScfResult r = standin::closed_shell_scf(in);
    const auto nbf = to_size(basis.nbf);
    std::vector<double> d(nbf * nbf, 0.0);
    for (std::size_t o = 0; o < to_size(in.occupied); ++o)
      for (std::size_t b = 0; b < nbf; ++b)
        for (std::size_t a = 0; a < nbf; ++a)
          d[a + nbf * b] += r.orbitals[a + nbf * o] * r.orbitals[b + nbf * o];
    return d;
  }

  std::filesystem::path home_ = std::filesystem::current_path();
  std::filesystem::path folder_;
  std::unique_ptr<JobState> job_;
  std::vector<double> density_;
};

}  // namespace torvex::test
