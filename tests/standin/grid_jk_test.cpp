// The pseudospectral J and K of a job written by the stand-in, on its own molecular grid, against
// the exact J and K of the same density: the error falls as the grid grows.

#include "grid_job_fixture.hpp"
#include "support/expect_fatal.hpp"
#include "support/files.hpp"

#include <regex>

namespace torvex::standin {
namespace {

/// The largest deviations of the grid J and K from the exact ones, and of the two-electron energy
/// sum D (2J - K).
struct GridError {
  double coulomb = 0, exchange = 0, energy = 0;
};

GridError grid_error(JobState& job, const std::vector<double>& d) {
  const auto [j, k] = grid_coulomb_exchange(job, d);
  const ElectronRepulsion eri(basis_of_job(job));
  const auto [exact_j, exact_k] = eri.coulomb_exchange(d);
  GridError e;
  for (std::size_t x = 0; x < d.size(); ++x) {
    e.coulomb = std::max(e.coulomb, std::abs(j[x] - exact_j[x]));
    e.exchange = std::max(e.exchange, std::abs(k[x] - exact_k[x]));
    e.energy += d[x] * (2 * (j[x] - exact_j[x]) - (k[x] - exact_k[x]));
  }
  e.energy = std::abs(e.energy);
  return e;
}

/// The closed-shell density C C^T of the converged orbitals of a case.
std::vector<double> converged_density(const std::string& name) {
  const testing::CaseResult r = testing::solve_case(name);
  const int n = r.nbf;
  const BuiltJob built = build_job(testing::case_spec(testing::read_case(name)));
  const int occupied = built.state->ham_shell_counts.electron_count / 2;
  std::vector<double> d(to_size(n * n), 0.0);
  for (int o = 0; o < occupied; ++o)
    for (int b = 0; b < n; ++b)
      for (int a = 0; a < n; ++a)
        d[to_size(a + n * b)] += r.scf.orbitals[to_size(a + n * o)] * r.scf.orbitals[to_size(b + n * o)];
  return d;
}

TEST_F(GridJkJob, WaterConvergesToTheExactCoulombAndExchangeAsTheGridGrows) {
  const std::vector<double> d = converged_density("water");
  std::vector<GridError> errors;
  for (const char* quality : {"coarse", "medium", "fine"}) {
    JobSpec spec = testing::case_spec(testing::read_case("water"));
    spec.grid = quality;
    const std::filesystem::path dir = folder_ / quality;
    create_job(dir.string(), spec);
    with_job(dir, [&](JobState& job) { errors.push_back(grid_error(job, d)); });
    std::printf("  %-6s  max |dJ| %.2e  max |dK| %.2e  |dE| %.2e hartree\n", quality, errors.back().coulomb,
                errors.back().exchange, errors.back().energy);
  }
  for (std::size_t q = 1; q < errors.size(); ++q) {
    EXPECT_LT(errors[q].coulomb, errors[q - 1].coulomb);
    EXPECT_LT(errors[q].exchange, errors[q - 1].exchange);
  }
  EXPECT_LT(errors.back().energy, 1e-3);
}

TEST_F(GridJkJob, AQFileOfWeightedValuesGivesWhatModeTwoGives) {
  JobSpec spec = testing::case_spec(testing::read_case("water"));
  spec.grid = "coarse";
  const std::filesystem::path dir = folder_ / "job";
  create_job(dir.string(), spec);
  const std::vector<double> d = converged_density("water");
  with_job(dir, [&](JobState& job) {
    const auto [weighted_j, weighted_k] = grid_coulomb_exchange(job, d);
    write_weighted_q_file(job);
    job.grid_block_lists.q_mode(1) = 11;  // read from the Q file (the last digit counts)
    const auto [file_j, file_k] = grid_coulomb_exchange(job, d);
    double scale = 0;
    for (double v : weighted_j) scale = std::max(scale, std::abs(v));
    for (std::size_t e = 0; e < d.size(); ++e) {
      EXPECT_NEAR(file_j[e], weighted_j[e], 1e-12 * scale) << e;
      EXPECT_NEAR(file_k[e], weighted_k[e], 1e-12 * scale) << e;
    }
  });
}

/// A near-field part that adds fixed symmetric matrices, recording the levels it was asked for.
class FixedCorrections final : public NearFieldCorrections {
 public:
  explicit FixedCorrections(int n) : n_(n) {}
  void add(const JobState&, const JkLevels& levels, ConstMatrixView, MatrixView coulomb,
           MatrixView exchange) override {
    asked = levels;
    for (int c = 0; c < n_; ++c)
      for (int r = 0; r < n_; ++r) {
        coulomb(to_size(r), to_size(c)) += value(r, c);
        exchange(to_size(r), to_size(c)) += 2 * value(r, c);
      }
  }
  static double value(int r, int c) { return 0.01 * (r + c + 1) + 0.001 * r * c; }
  JkLevels asked;

 private:
  int n_;
};

TEST_F(GridJkJob, NearFieldCorrectionsAreAddedInFullAcrossBlockSets) {
  JobSpec spec = testing::case_spec(testing::read_case("water"));
  spec.grid = "coarse";
  const std::filesystem::path dir = folder_ / "job";
  create_job(dir.string(), spec);
  const std::vector<double> d = converged_density("water");
  with_job(dir, [&](JobState& job) {
    const int n = job.sizes.nbf;
    // Two block sets: the oxygen's functions in one, the hydrogens' in the other.
    for (int f = 1; f <= n; ++f)
      job.block_set_tables.function_superblock(to_size(f)) = f <= job.basis_indices.naf(1) ? 1 : 0;
    const auto [grid_j, grid_k] = grid_coulomb_exchange(job, d);
    job.int_options[IntOption::cutoff_sequence_step] = 0;  // levels (1, 1)
    FixedCorrections corrections(n);
    JKMAKE0(job, ConstMatrixView(d.data(), to_size(n), to_size(n)), &corrections);
    EXPECT_EQ(corrections.asked.jcor, 1);
    EXPECT_EQ(corrections.asked.kcor, 1);
    std::vector<double> j(d.size()), k(d.size());
    RDSTRIP(job, n, n, 1001, 0, j);
    RDSTRIP(job, n, n, 1002, 0, k);
    for (int c = 0; c < n; ++c)
      for (int r = 0; r < n; ++r) {
        const auto e = to_size(r + n * c);
        EXPECT_NEAR(j[e], grid_j[e] + FixedCorrections::value(r, c), 1e-12) << r << " " << c;
        EXPECT_NEAR(k[e], grid_k[e] + 2 * FixedCorrections::value(r, c), 1e-12) << r << " " << c;
      }
  });
}

TEST_F(GridJkJob, BuildsThatCannotRunStopBeforeAnyGridWork) {
  JobSpec spec = testing::case_spec(testing::read_case("water"));
  spec.grid = "coarse";
  const std::filesystem::path dir = folder_ / "job";
  create_job(dir.string(), spec);
  struct Case {
    const char* name;
    void (*spoil)(JobState&);
    const char* message;
  };
  const Case cases[] = {
      {"a cut-off set with jcor 2",
       [](JobState& job) {
         job.cutoff_set_table.set_integers(static_cast<std::size_t>(CutoffSetInteger::jcor), 1) = 2;
       },
       "jcor=2 disabled, sorry"},
      {"levels (1, 1) from int_options(161) = 0",
       [](JobState& job) { job.int_options[IntOption::cutoff_sequence_step] = 0; },
       "near-field corrections of levels +1 +1"},
      // A fully analytic job keeps its levels (5, 2) whatever int_options(161) says.
      {"a fully analytic job",
       [](JobState& job) {
         job.int_options[IntOption::cutoff_sequence_step] = 0;
         job.jk_mode.fully_analytic = 1;
       },
       "levels +5 +2"},
      {"a grid of two block classes", [](JobState& job) { job.grid_types.class_count(1) = 2; },
       "block classes; this build runs grids of one class only"},
      {"Q fitted on the fly without fit sets", [](JobState& job) { job.grid_block_lists.q_mode(1) = 10; },
       "Q fit on the fly"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    with_job(dir, [&](JobState& job) {
      c.spoil(job);
      const std::vector<double> d(to_size(job.sizes.nbf * job.sizes.nbf), 0.0);
      EXPECT_FATAL(JKMAKE0(job, ConstMatrixView(d.data(), to_size(job.sizes.nbf), to_size(job.sizes.nbf))));
      close_unit(6);
      const std::string printed = ::torvex::testing::read_file("fort.6");
      EXPECT_TRUE(std::regex_search(printed, std::regex(c.message))) << printed;
      std::filesystem::remove("fort.6");
    });
  }
}

}  // namespace
}  // namespace torvex::standin
