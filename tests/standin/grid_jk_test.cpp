// The pseudospectral J and K of a job written by the stand-in, on its own molecular grid, against
// the exact J and K of the same density: the error falls as the grid grows.

#include "grid_job_fixture.hpp"
#include "support/expect_fatal.hpp"
#include "support/files.hpp"

#include <fstream>
#include <regex>
#include <sstream>

#include "gradient/derivative_basis.hpp"
#include "runtime/work_array.hpp"
#include "standin/cutoff_levels.hpp"
#include "storage/work_files.hpp"
#include "symmetry/shell_rotations.hpp"
#include "two_electron/driver/analytic_gradient.hpp"
#include "two_electron/driver/fully_analytic.hpp"
#include "two_electron/driver/job_molecule.hpp"
#include "two_electron/setup/block_classes.hpp"
#include "two_electron/setup/density_vectors.hpp"
#include "two_electron/setup/overlap_screening.hpp"

namespace torvex::standin {
namespace {

TEST_F(GridJkJob, WaterConvergesToTheExactCoulombAndExchangeAsTheGridGrows) {
  const std::vector<double> d = converged_density("water");
  std::vector<GridError> errors;
  for (const char* quality : {"coarse", "medium", "fine"}) {
    JobRequest request = testing::case_request(testing::read_case("water"));
    request.grid = quality;
    const std::filesystem::path dir = folder_ / quality;
    create_job(dir.string(), request);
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
  JobRequest request = testing::case_request(testing::read_case("water"));
  request.grid = "coarse";
  const std::filesystem::path dir = folder_ / "job";
  create_job(dir.string(), request);
  const std::vector<double> d = converged_density("water");
  with_job(dir, [&](JobState& job) {
    use_weighted_values(job);
    const CoulombExchange weighted_jk = grid_coulomb_exchange(job, d);
    const std::vector<double>&weighted_j = weighted_jk.coulomb, &weighted_k = weighted_jk.exchange;
    write_weighted_q_file(job);
    job.grid_block_lists.q_mode(1) = 11;  // read from the Q file (the last digit counts)
    const CoulombExchange file_jk = grid_coulomb_exchange(job, d);
    const std::vector<double>&file_j = file_jk.coulomb, &file_k = file_jk.exchange;
    double scale = 0;
    for (double v : weighted_j) scale = std::max(scale, std::abs(v));
    for (std::size_t e = 0; e < d.size(); ++e) {
      EXPECT_NEAR(file_j[e], weighted_j[e], 1e-12 * scale) << e;
      EXPECT_NEAR(file_k[e], weighted_k[e], 1e-12 * scale) << e;
    }
  });
}

// The route of a problem decides the build, not the job's flag: on a job marked fully analytic the
// grid route gives the grid's J and K of an unmarked job and leaves the mark, and the job's route
// gives the exact matrices.
TEST_F(GridJkJob, TheGridRouteBuildsOnTheGridWhateverTheJobsFullyAnalyticFlag) {
  JobRequest request = testing::case_request(testing::read_case("water"));
  request.grid = "coarse";
  const std::filesystem::path dir = folder_ / "job";
  create_job(dir.string(), request);
  const std::vector<double> d = converged_density("water");
  with_job(dir, [&](JobState& job) {
    const auto n = to_size(job.sizes.nbf);
    const ConstMatrixView density(d.data(), n, n);
    job.jk_mode.fully_analytic = 0;
    const CoulombExchange unmarked = grid_coulomb_exchange(job, d);
    job.jk_mode.fully_analytic = 1;
    const CoulombExchange grid = grid_coulomb_exchange(job, d);
    EXPECT_EQ(job.jk_mode.fully_analytic, 1);
    const CoulombExchange by_job = build(job, energy_problem(job, density)).jk;
    const CoulombExchange exact = exact_coulomb_exchange(job, density);
    double scale = 0, grid_error = 0;
    for (std::size_t e = 0; e < d.size(); ++e) {
      scale = std::max(scale, std::abs(exact.coulomb[e]));
      grid_error = std::max(grid_error, std::abs(grid.coulomb[e] - exact.coulomb[e]));
      ASSERT_EQ(grid.coulomb[e], unmarked.coulomb[e]) << e;
      ASSERT_EQ(grid.exchange[e], unmarked.exchange[e]) << e;
      ASSERT_NEAR(by_job.coulomb[e], exact.coulomb[e], 1e-12 * scale) << e;
      ASSERT_NEAR(by_job.exchange[e], exact.exchange[e], 1e-12 * scale) << e;
    }
    EXPECT_GT(grid_error, 1e-8 * scale);  // the grid's J is not the exact one
  });
}

// From the size limit on, the grid part collects in per-atom rows on unit 80 and is poured into J
// and K at the end: the same numbers as in memory, with one class and with two, at the job's
// levels (5, 2), build after build; the density rows lead the file.
TEST_F(GridJkJob, RowsOnDiskGiveWhatRowsInMemoryGive) {
  JobRequest request = testing::case_request(testing::read_case("water"));
  request.grid = "coarse";
  const std::filesystem::path dir = folder_ / "job";
  create_job(dir.string(), request);
  const std::vector<double> d = converged_density("water");
  for (const int classes : {1, 2}) {
    SCOPED_TRACE(classes);
    with_job(dir, [&](JobState& job) {
      job.grid_types.class_count(1) = classes;
      job.jk_density_switches.disk_mode_limit = job.sizes.nbf + 1;
      const CoulombExchange memory_jk = grid_coulomb_exchange(job, d);
      const std::vector<double>&memory_j = memory_jk.coulomb, &memory_k = memory_jk.exchange;
      job.jk_density_switches.disk_mode_limit = job.sizes.nbf;  // nham nbf reaches it
      const CoulombExchange disk_jk = grid_coulomb_exchange(job, d);
      const std::vector<double>&disk_j = disk_jk.coulomb, &disk_k = disk_jk.exchange;
      // A second build reopens the file and starts its rows from zero again.
      const CoulombExchange again_jk = grid_coulomb_exchange(job, d);
      const std::vector<double>&again_j = again_jk.coulomb, &again_k = again_jk.exchange;
      double scale = 0;
      for (double v : memory_j) scale = std::max(scale, std::abs(v));
      for (std::size_t e = 0; e < d.size(); ++e) {
        EXPECT_NEAR(disk_j[e], memory_j[e], 1e-11 * scale) << e;
        EXPECT_NEAR(disk_k[e], memory_k[e], 1e-11 * scale) << e;
        EXPECT_EQ(again_j[e], disk_j[e]) << e;
        EXPECT_EQ(again_k[e], disk_k[e]) << e;
      }
      const BuildBlocks blocks(job);
      const JkHamPointers pointers = HAMPOINT(blocks, 1, false);
      std::vector<double> rows(to_size(pointers.one_ham_length));
      DVECTOR2B(blocks, ConstMatrixView(d.data(), to_size(job.sizes.nbf), to_size(job.sizes.nbf)),
                {.rows = rows, .offsets = pointers.one_ham_offset, .h = 1, .group = 0, .on_disk = false});
      for (int a = 1; a <= job.sizes.natoms; ++a) {
        std::vector<double> record(to_size(BLIND(blocks, a).length()));
        RDVECD(80, record, a);
        for (std::size_t x = 0; x < record.size(); ++x)
          ASSERT_EQ(record[x], rows[to_size(pointers.one_ham_offset[to_size(a - 1)]) + x]) << a << " " << x;
      }
    });
  }
}

void set_levels(JobState& job, int jcor, int kcor);

/// A grid of two block classes: the first atom's functions of the first class (block set 1), the
/// others' of the second.
void use_two_classes(JobState& job) {
  job.grid_types.class_count(1) = 2;
  for (int a = 1; a <= job.sizes.natoms; ++a)
    for (int b = 1; b <= job.shell_table.nsbl(to_size(a)); ++b)
      job.block_set_tables.ksbl(to_size(a), to_size(b)) = a == 1 ? 1 : 0;
  for (int f = 1; f <= job.sizes.nbf; ++f)
    job.block_set_tables.function_superblock(to_size(f)) = f <= job.basis_indices.naf(1) ? 1 : 0;
}

// The sums of each level of the " sum qdrx(ig,i,ih) " lines of a print, over all its lines.
std::array<double, 5> fitted_sums(const std::string& printed) {
  std::array<double, 5> sums{};
  const std::string text = " sum qdrx(ig,i,ih) ";
  for (std::size_t at = printed.find(text); at != std::string::npos; at = printed.find(text, at + 1)) {
    std::istringstream values(printed.substr(at + text.size(), 120));
    int level = 0, h = 0;
    double sum = 0;
    values >> level >> h >> sum;
    sums.at(to_size(level - 1)) += sum;
  }
  return sums;
}

// At print level 2 of element 195 every image ends with the sums of squares of its blocks by
// kind, and at level 2 of element 121 J and K are printed before their completion and after.
TEST_F(GridJkJob, DiagnosticsPrintTheBlockSumsAndTheMatrices) {
  JobRequest request = testing::case_request(testing::read_case("water"));
  request.grid = "coarse";
  const std::filesystem::path dir = folder_ / "job";
  create_job(dir.string(), request);
  const std::vector<double> d = converged_density("water");
  with_job(dir, [&](JobState& job) {
    job.print_levels[PrintLevel::grid_block_sums] = 2;
    job.print_levels[PrintLevel::jk_matrices] = 2;
    (void)grid_coulomb_exchange(job, d);
    close_unit(6);
    const std::string printed = ::torvex::testing::read_file("fort.6");
    const auto count = [&printed](const std::string& text) {
      std::size_t n = 0;
      for (std::size_t at = printed.find(text); at != std::string::npos; at = printed.find(text, at + 1)) ++n;
      return n;
    };
    const int images = std::max(job.symmetry_control.ngrdop, 1);
    EXPECT_EQ(count(" sum gbybl-tot "), to_size(14 * images * job.grid_catalog.grid_block_count(1)));
    EXPECT_EQ(count(" sum gbybl-at "), 0u);
    // The Coulomb vectors before and after their negation, ten kinds each per image.
    const std::size_t vectors = to_size(10 * images * job.grid_catalog.grid_block_count(1));
    EXPECT_EQ(count(" sum crpt(ig,i,ih) fin"), vectors);
    EXPECT_EQ(count(" sum crpt(ig,i,ih) "), 2 * vectors);
    EXPECT_EQ(count("J in AO"), 2u) << printed.substr(0, 2000);
    EXPECT_EQ(count("K in AO"), 2u);
    // The fitted density's five levels, which a grid of one class does not form: 0.
    EXPECT_EQ(count(" sum qdrx(ig,i,ih) "), vectors / 2);
    for (double sum : fitted_sums(printed)) EXPECT_EQ(sum, 0.0);
    std::filesystem::remove("fort.6");

    // On a grid of two classes (the hydrogens' functions the second) they are formed: at levels
    // (0, 0) all five are the whole fitted density, from the Coulomb level 4 on each level takes
    // pairs away (on water every pair on two atoms is large: the fifth level is the fourth).
    use_two_classes(job);
    job.print_levels[PrintLevel::jk_matrices] = 0;
    for (const int jcor : {0, 5}) {
      set_levels(job, jcor, 0);
      (void)grid_coulomb_exchange(job, d);
      close_unit(6);
      const std::array<double, 5> sums = fitted_sums(::torvex::testing::read_file("fort.6"));
      std::filesystem::remove("fort.6");
      EXPECT_GT(sums[0], 1e-3);
      if (jcor == 0)
        for (std::size_t i = 1; i < 5; ++i) EXPECT_EQ(sums[i], sums[0]) << i;
      else
        for (std::size_t i : {1, 3}) EXPECT_NE(sums[i], sums[i - 1]) << i;
    }
  });
}

// The grid's half form is made in its own work array, "divby2", once per build.
TEST_F(GridJkJob, TheHalfFormIsMadeInItsNamedWorkArray) {
  JobRequest request = testing::case_request(testing::read_case("water"));
  request.grid = "coarse";
  const std::filesystem::path dir = folder_ / "job";
  create_job(dir.string(), request);
  const std::vector<double> d = converged_density("water");
  with_job(dir, [&](JobState& job) {
    ASSERT_EQ(live_work_arrays(), 0);
    MEMINIT({.memory_print_level = 3});
    (void)grid_coulomb_exchange(job, d);
    ASSERT_EQ(live_work_arrays(), 0);
    MEMINIT(MemorySettings{});
    close_unit(6);
    const std::string printed = ::torvex::testing::read_file("fort.6");
    std::filesystem::remove("fort.6");
    const std::size_t first = printed.find("  fmalloc divby2  \n");
    EXPECT_NE(first, std::string::npos);
    EXPECT_EQ(first, printed.rfind("  fmalloc divby2  \n"));
  });
}

/// A near-field part that adds nothing (the grid alone, its share of the corrected quartets left
/// out) or fixed symmetric matrices, recording the levels it was asked for.
class FixedCorrections final : public NearFieldCorrections {
 public:
  FixedCorrections(int n, double scale) : n_(n), scale_(scale) {}
  void add(const JobState&, const JkLevels& levels, ConstMatrixView, MatrixView coulomb,
           MatrixView exchange) override {
    asked = levels;
    for (int c = 0; c < n_; ++c)
      for (int r = 0; r < n_; ++r) {
        coulomb(to_size(r), to_size(c)) += scale_ * value(r, c);
        exchange(to_size(r), to_size(c)) += 2 * scale_ * value(r, c);
      }
  }
  static double value(int r, int c) { return 0.01 * (r + c + 1) + 0.001 * r * c; }
  JkLevels asked;

 private:
  int n_;
  double scale_;
};

TEST_F(GridJkJob, NearFieldCorrectionsAreAddedInFullAcrossBlockSets) {
  JobRequest request = testing::case_request(testing::read_case("water"));
  request.grid = "coarse";
  const std::filesystem::path dir = folder_ / "job";
  create_job(dir.string(), request);
  const std::vector<double> d = converged_density("water");
  with_job(dir, [&](JobState& job) {
    const int n = job.sizes.nbf;
    // Two block sets: the oxygen's functions in one, the hydrogens' in the other.
    for (int f = 1; f <= n; ++f)
      job.block_set_tables.function_superblock(to_size(f)) = f <= job.basis_indices.naf(1) ? 1 : 0;
    job.int_options[IntOption::cutoff_sequence_step] = 0;  // levels (1, 1)
    const auto strips = [&](NearFieldCorrections& corrections) {
      JKMAKE0(job, ConstMatrixView(d.data(), to_size(n), to_size(n)), &corrections);
      std::vector<double> j(d.size()), k(d.size());
      RDSTRIP(job, n, n, strip::coulomb, 0, j);
      RDSTRIP(job, n, n, strip::exchange, 0, k);
      return std::pair{j, k};
    };
    FixedCorrections none(n, 0.0), fixed(n, 1.0);
    const auto [grid_j, grid_k] = strips(none);
    const auto [j, k] = strips(fixed);
    EXPECT_EQ(fixed.asked.jcor, 1);
    EXPECT_EQ(fixed.asked.kcor, 1);
    for (int c = 0; c < n; ++c)
      for (int r = 0; r < n; ++r) {
        const auto e = to_size(r + n * c);
        EXPECT_NEAR(j[e], grid_j[e] + FixedCorrections::value(r, c), 1e-12) << r << " " << c;
        EXPECT_NEAR(k[e], grid_k[e] + 2 * FixedCorrections::value(r, c), 1e-12) << r << " " << c;
      }
  });
}

/// A job of the atoms of `xyz` (its text) in 6-31G* on the coarse grid, with the levels of its cut-off set.
std::filesystem::path small_job(const std::filesystem::path& folder, const std::string& name,
                                const std::string& xyz) {
  const std::filesystem::path file = folder / (name + ".xyz");
  std::ofstream(file) << xyz;
  JobRequest request;
  request.xyz_file = file.string();
  request.basis = "6-31g*";
  request.grid = "coarse";
  std::filesystem::path dir = folder / name;
  create_job(dir.string(), request);
  return dir;
}

void set_levels(JobState& job, int jcor, int kcor) {
  job.cutoff_set_table.set_integers(static_cast<std::size_t>(CutoffSetInteger::jcor),
                                    standin::cutoff_set_in_force(job)) = jcor;
  job.cutoff_set_table.set_integers(static_cast<std::size_t>(CutoffSetInteger::kcor),
                                    standin::cutoff_set_in_force(job)) = kcor;
}

std::vector<double> random_density(int n, unsigned seed) {
  std::vector<double> d(to_size(n * n));
  unsigned x = seed;
  for (int c = 0; c < n; ++c)
    for (int r = 0; r <= c; ++r) {
      x = x * 1103515245u + 12345u;
      d[to_size(r + n * c)] = d[to_size(c + n * r)] = static_cast<double>((x >> 8) % 2001) / 1000.0 - 1.0;
    }
  return d;
}

// A gradient build reads the Q of the derivative blocks from the Q file too: the file of the
// weighted values of every block, derivative blocks included, gives the gradient of Q = w R.
TEST_F(GridJkJob, AQFileWithTheDerivativeBlocksGivesTheGradientModeTwoGives) {
  JobRequest request = testing::case_request(testing::read_case("water"));
  request.grid = "coarse";
  const std::filesystem::path dir = folder_ / "job";
  create_job(dir.string(), request);
  with_job(dir, [&](JobState& job) {
    DERIV1(job, {});
    use_weighted_values(job);
    const auto n = to_size(job.sizes.nbf);
    const std::vector<double> a = random_density(job.sizes.nbf, 3), b = random_density(job.sizes.nbf, 4);
    const ConstMatrixView A(a.data(), n, n), B(b.data(), n, n);
    const GridGradientTerms weighted = grid_jk_gradient(job, A, B);
    write_weighted_q_file(job, ShellSet::basis_and_derivatives);
    job.grid_block_lists.q_mode(1) = 1;
    const GridGradientTerms file = grid_jk_gradient(job, A, B);
    double size = 0;
    for (double v : weighted.coulomb.values) size = std::max(size, std::abs(v));
    ASSERT_GT(size, 0.0);
    for (int at = 0; at < job.sizes.natoms; ++at)
      for (int x = 0; x < 3; ++x) {
        EXPECT_NEAR(file.coulomb(at, x), weighted.coulomb(at, x), 1e-12 * size) << at << " " << x;
        EXPECT_NEAR(file.exchange(at, x), weighted.exchange(at, x), 1e-12 * size) << at << " " << x;
      }
  });
}

// The gradient passes page too: from the size limit on, the J and K weights of each density go to
// unit 80 as the J and K rows of its Hamiltonian (groups 2h - 1 and 2h) and are read back atom by
// atom, with the same gradient as in memory, with one class and with two.
TEST_F(GridJkJob, GradientWeightsOnDiskGiveWhatWeightsInMemoryGive) {
  JobRequest request = testing::case_request(testing::read_case("water"));
  request.grid = "coarse";
  const std::filesystem::path dir = folder_ / "job";
  create_job(dir.string(), request);
  for (const int classes : {1, 2}) {
    SCOPED_TRACE(classes);
    with_job(dir, [&](JobState& job) {
      job.grid_types.class_count(1) = classes;
      DERIV1(job, {});
      refit_q(job);
      const auto n = to_size(job.sizes.nbf);
      const std::vector<double> a = random_density(job.sizes.nbf, 3), b = random_density(job.sizes.nbf, 4);
      const ConstMatrixView A(a.data(), n, n), B(b.data(), n, n);
      job.jk_density_switches.disk_mode_limit = job.sizes.nbf + 1;
      const GridGradientTerms memory = grid_jk_gradient(job, A, B);
      job.jk_density_switches.disk_mode_limit = job.sizes.nbf;
      const GridGradientTerms disk = grid_jk_gradient(job, A, B);
      double size = 0;
      for (double v : memory.coulomb.values) size = std::max(size, std::abs(v));
      for (double v : memory.exchange.values) size = std::max(size, std::abs(v));
      ASSERT_GT(size, 0.0);
      for (int at = 0; at < job.sizes.natoms; ++at)
        for (int x = 0; x < 3; ++x) {
          EXPECT_NEAR(disk.coulomb(at, x), memory.coulomb(at, x), 1e-13 * size) << at << " " << x;
          EXPECT_NEAR(disk.exchange(at, x), memory.exchange(at, x), 1e-13 * size) << at << " " << x;
        }
      // The J weights of the first density are 4 A (group 1), its K weights -2 A (group 2).
      const BuildBlocks blocks(job);
      const JkHamPointers pointers = HAMPOINT(blocks, 1, false);
      for (const auto& [group, factor] : {std::pair{1, 4.0}, std::pair{2, -2.0}}) {
        std::vector<double> scaled(a.size());
        for (std::size_t e = 0; e < a.size(); ++e) scaled[e] = factor * a[e];
        std::vector<double> rows(to_size(pointers.one_ham_length));
        DVECTOR2B(blocks, ConstMatrixView(scaled.data(), n, n),
                  {.rows = rows, .offsets = pointers.one_ham_offset, .h = 1, .group = 0, .on_disk = false});
        for (int atom = 1; atom <= job.sizes.natoms; ++atom) {
          std::vector<double> record(to_size(BLIND(blocks, atom).length()));
          RDVECD(80, record, group * job.sizes.natoms + atom);
          for (std::size_t x = 0; x < record.size(); ++x)
            ASSERT_EQ(record[x], rows[to_size(pointers.one_ham_offset[to_size(atom - 1)]) + x])
                << group << " " << atom << " " << x;
        }
      }
    });
  }
}

// Where the corrected quartets are all the quartets there are, the grid's share cancels exactly:
// J and K are the analytic ones whatever the grid.
TEST_F(GridJkJob, WhereTheCorrectionsCoverEveryQuartetTheBuildIsExactOnAnyGrid) {
  struct Case {
    const char* name;
    const char* xyz;
    int jcor, kcor;
  };
  const Case cases[] = {
      {"one atom at levels (1, 1)", "1\nneon\nNe 0.1 -0.2 0.3\n", 1, 1},
      {"a near diatomic at (5, 2)", "2\ncarbon monoxide\nC 0.0 0.1 0.0\nO 0.3 0.2 1.1\n", 5, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path dir = small_job(folder_, c.jcor == 1 ? "atom" : "diatomic", c.xyz);
    with_job(dir, [&](JobState& job) {
      set_levels(job, c.jcor, c.kcor);
      // Every pair on two atoms counts as large; the pair is near.
      job.cutoff_set_table.cutoff_sets(static_cast<std::size_t>(KeycutSetting::bc_pair_1), 1) = 0.0;
      job.cutoff_set_table.cutoff_sets(static_cast<std::size_t>(KeycutSetting::bc_pair_2), 1) = 0.0;
      const int n = job.sizes.nbf;
      const std::vector<double> d = random_density(n, 7);
      const CoulombExchange grid_jk = grid_coulomb_exchange(job, d);
      const std::vector<double>&j = grid_jk.coulomb, &k = grid_jk.exchange;
      const CoulombExchange exact =
          exact_coulomb_exchange(job, ConstMatrixView(d.data(), to_size(n), to_size(n)));
      double scale = 0;
      for (double v : exact.coulomb) scale = std::max(scale, std::abs(v));
      for (std::size_t e = 0; e < d.size(); ++e) {
        ASSERT_NEAR(j[e], exact.coulomb[e], 1e-11 * scale) << e;
        ASSERT_NEAR(k[e], exact.exchange[e], 1e-11 * scale) << e;
      }
      // The gradient likewise: the grid's part vanishes, the exact derivative is all of it.
      DERIV1(job, {});
      refit_q(job);
      const std::vector<double> b = random_density(n, 8);
      const ConstMatrixView A(d.data(), to_size(n), to_size(n)), B(b.data(), to_size(n), to_size(n));
      const GridGradientTerms grid = grid_jk_gradient(job, A, B);
      const TwoElectronGradient want = exact_two_electron_gradient(job, A, B);
      double size = 0;
      for (int a = 0; a < job.sizes.natoms; ++a)
        for (int x = 0; x < 3; ++x)
          size = std::max({size, std::abs(want.coulomb(a, x)), std::abs(want.exchange(a, x))});
      for (int a = 0; a < job.sizes.natoms; ++a)
        for (int x = 0; x < 3; ++x) {
          EXPECT_NEAR(grid.coulomb(a, x), want.coulomb(a, x), 1e-11 * std::max(size, 1.0)) << a << " " << x;
          EXPECT_NEAR(grid.exchange(a, x), want.exchange(a, x), 1e-11 * std::max(size, 1.0)) << a << " " << x;
        }
    });
  }
}

// A build writes the pair screening file first, and the corrections of both sides read it: the
// estimates of every block pair as PSDOLAP forms them, a partner with none above 1e-6 (the helium
// far from carbon monoxide) as 0. The set-up leaves the helium's pairs out of the grid build.
TEST_F(GridJkJob, ABuildWritesThePairScreeningFileThatBothSidesRead) {
  const std::filesystem::path dir =
      small_job(folder_, "far", "3\nfar helium\nC 0.0 0.1 0.0\nO 0.3 0.2 1.1\nHe 0.2 -0.1 30.0\n");
  with_job(dir, [&](JobState& job) {
    for (int a = 1; a <= 3; ++a)
      for (int c = 1; c <= 3; ++c)
        EXPECT_EQ(job.rcut_table.pair_skip_flags(to_size(a), to_size(c)), (a == 3) != (c == 3) ? 1 : 0);
    const int n = job.sizes.nbf;
    (void)grid_coulomb_exchange(job, random_density(n, 5));
    ASSERT_TRUE(unit(pair_screening_unit).is_open());
    const PairScreeningFile file(job);
    const auto estimate = file.estimate();
    const GridCorrectionSets sets = correction_sets(job, {5, 2, 0});
    ASSERT_TRUE(estimate && sets.overlap);
    const BuildBlocks blocks(job);
    for (int a = 1; a <= 3; ++a)
      for (int c = 1; c <= 3; ++c)
        for (int b = 1; b <= blocks.blocks(a); ++b)
          for (int e = 1; e <= blocks.blocks(c); ++e) {
            const bool dropped = (a == 3) != (c == 3);
            const double want = dropped ? 0.0 : pair_overlap_estimate(job, blocks, a, b, c, e);
            EXPECT_EQ(estimate(a - 1, b - 1, c - 1, e - 1), want) << a << b << c << e;
            EXPECT_EQ(sets.overlap(a - 1, b - 1, c - 1, e - 1), want);
          }
  });
}

// A job at the package's levels (5, 2): the corrected build is much closer to the exact J and K
// than the plain grid on the same grid.
TEST_F(GridJkJob, TheCorrectionsBringWaterCloserToTheExactCoulombAndExchange) {
  JobRequest request = testing::case_request(testing::read_case("water"));
  request.grid = "coarse";
  const std::filesystem::path dir = folder_ / "job";
  create_job(dir.string(), request);
  const std::vector<double> d = converged_density("water");
  std::vector<GridError> errors;
  for (const JkLevels levels : {JkLevels{0, 0}, JkLevels{1, 1}, JkLevels{5, 2}})
    with_job(dir, [&](JobState& job) {
      set_levels(job, levels.jcor, levels.kcor);
      errors.push_back(grid_error(job, d));
      std::printf("  levels (%d, %d)  max |dJ| %.2e  max |dK| %.2e  |dE| %.2e hartree\n", levels.jcor,
                  levels.kcor, errors.back().coulomb, errors.back().exchange, errors.back().energy);
    });
  EXPECT_LT(errors[2].coulomb, 0.1 * errors[0].coulomb);
  EXPECT_LT(errors[2].exchange, 0.2 * errors[0].exchange);
  EXPECT_LT(errors[2].energy, 0.1 * errors[0].energy);
}

// The images of a grid's blocks under the point group (isymm 4: every block taken once per
// operation, points turned, weights over the operation count, point groups on the image atoms)
// give the J and K of the full grid of those images written out block by block.
TEST_F(GridJkJob, SymmetryImagesGiveWhatTheFullGridOfTheImagesGives) {
  const std::filesystem::path file = folder_ / "water.xyz";
  std::ofstream(file) << "3\nwater in the xz plane\nO 0 0 0.12\nH 0.76 0 -0.48\nH -0.76 0 -0.48\n";
  JobRequest request;
  request.xyz_file = file.string();
  request.basis = "6-31g*";
  request.grid = "coarse";
  request.symmetry = "C2v";
  const std::filesystem::path dir = folder_ / "job";
  create_job(dir.string(), request);
  with_job(dir, [&](JobState& job) {
    const int n = job.sizes.nbf;
    const std::vector<double> d = random_density(n, 3);  // not of the group's symmetry
    std::vector<std::array<double, 3>> centres;
    for (int a = 1; a <= job.sizes.natoms; ++a)
      centres.push_back({job.atom_geometry.xyz(to_size(a), 1), job.atom_geometry.xyz(to_size(a), 2),
                         job.atom_geometry.xyz(to_size(a), 3)});
    const int blocks = job.grid_catalog.grid_block_count(1);
    const auto rewrite = [&job](const std::vector<GridBlock>& grid) {
      close_unit(41);
      ASSERT_TRUE(
          try_open_unit(41, {.file = "fort.41", .form = FileForm::unformatted, .status = FileStatus::replace})
              .ok());
      for (const GridBlock& b : grid) unit(41).write_record(grid_block_record(b));
      seal_grid_file(job, 41);  // as the set-up that writes the grid does
      close_unit(41);
    };
    // The job's grid moved point by point, so that it has no symmetry of its own.
    std::vector<GridBlock> moved;
    unit(41).rewind();
    for (int b = 0; b < blocks; ++b) {
      const GridBlockRecord block = read_grid_block(41, centres);
      GridBlock m;
      m.npts = block.npts;
      for (std::size_t g = 0; g < to_size(block.npts); ++g) {
        m.x[g] = block.x[g] + 0.05 * std::sin(3.0 * static_cast<double>(g) + b);
        m.y[g] = block.y[g] + 0.04 * std::cos(2.0 * static_cast<double>(g) + b);
        m.z[g] = block.z[g] + 0.03;
        m.w[g] = block.w[g];
      }
      m.ngroup = block.ngroup;
      m.last = block.last;
      m.atom = block.atom;
      moved.push_back(m);
    }
    rewrite(moved);
    job.symmetry_control.isymm = 4;
    const ScfSymmetry scf = SYMSCF(job);
    const int images = job.symmetry_control.ngrdop;
    ASSERT_EQ(images, 4);
    const CoulombExchange image_jk = grid_coulomb_exchange(job, d);
    const std::vector<double>&image_j = image_jk.coulomb, &image_k = image_jk.exchange;

    // Every block's images as blocks of their own.
    unit(41).rewind();
    std::vector<GridBlock> full;
    for (int b = 0; b < blocks; ++b) {
      const GridBlockRecord block = read_grid_block(41, centres);
      for (int s = 0; s < images; ++s) {
        const int op = scf.igrdop[to_size(s)];
        const auto R = [&](int i, int k) {
          return job.symmetry_tables.operation_matrix(to_size(i + 3 * k + 1), to_size(op));
        };
        GridBlock image;
        image.npts = block.npts;
        for (std::size_t g = 0; g < to_size(block.npts); ++g) {
          const std::array<double, 3> p{block.x[g], block.y[g], block.z[g]};
          image.x[g] = R(0, 0) * p[0] + R(0, 1) * p[1] + R(0, 2) * p[2];
          image.y[g] = R(1, 0) * p[0] + R(1, 1) * p[1] + R(1, 2) * p[2];
          image.z[g] = R(2, 0) * p[0] + R(2, 1) * p[1] + R(2, 2) * p[2];
          image.w[g] = block.w[g] / images;
        }
        image.ngroup = block.ngroup;
        for (std::size_t e = 0; e < to_size(block.ngroup); ++e) {
          image.last[e] = block.last[e];
          image.atom[e] = job.symmetry_tables.iopmap(to_size(block.atom[e]), to_size(op));
        }
        full.push_back(image);
      }
    }
    // The moved grid alone, without its images, is another grid.
    job.symmetry_control.isymm = 0;
    const CoulombExchange moved_jk = grid_coulomb_exchange(job, d);
    const std::vector<double>& moved_j = moved_jk.coulomb;
    rewrite(full);
    job.grid_catalog.grid_block_count(1) = static_cast<std::int32_t>(full.size());
    const CoulombExchange full_jk = grid_coulomb_exchange(job, d);
    const std::vector<double>&full_j = full_jk.coulomb, &full_k = full_jk.exchange;
    EXPECT_EQ(job.symmetry_control.ngrdop, 1);

    double scale = 0;
    for (double v : full_j) scale = std::max(scale, std::abs(v));
    double apart = 0;
    for (std::size_t e = 0; e < d.size(); ++e) {
      ASSERT_NEAR(image_j[e], full_j[e], 1e-11 * scale) << e;
      ASSERT_NEAR(image_k[e], full_k[e], 1e-11 * scale) << e;
      apart = std::max(apart, std::abs(moved_j[e] - full_j[e]));
    }
    EXPECT_GT(apart, 1e-6 * scale);
  });
}

// A grid of two classes (the hydrogens' functions of the second class, the oxygen's of the first)
// converges to the exact J and K as the grid grows, as the grid of one class does.
TEST_F(GridJkJob, TwoClassesConvergeToTheExactCoulombAndExchangeAsTheGridGrows) {
  const std::vector<double> d = converged_density("water");
  std::vector<GridError> errors;
  for (const char* quality : {"coarse", "medium", "fine"}) {
    JobRequest request = testing::case_request(testing::read_case("water"));
    request.grid = quality;
    const std::filesystem::path dir = folder_ / quality;
    create_job(dir.string(), request);
    with_job(dir, [&](JobState& job) {
      set_levels(job, 0, 0);
      use_two_classes(job);
      errors.push_back(grid_error(job, d));
    });
    std::printf("  two classes %-6s  max |dJ| %.2e  max |dK| %.2e  |dE| %.2e hartree\n", quality,
                errors.back().coulomb, errors.back().exchange, errors.back().energy);
  }
  for (std::size_t q = 1; q < errors.size(); ++q) {
    EXPECT_LT(errors[q].coulomb, errors[q - 1].coulomb);
    EXPECT_LT(errors[q].exchange, errors[q - 1].exchange);
  }
  EXPECT_LT(errors.back().energy, 1e-3);
}

TEST_F(GridJkJob, BuildsThatCannotRunStopBeforeAnyGridWork) {
  JobRequest request = testing::case_request(testing::read_case("water"));
  request.grid = "coarse";
  const std::filesystem::path dir = folder_ / "job";
  create_job(dir.string(), request);
  struct Case {
    const char* name;
    void (*spoil)(JobState&);
    const char* message;
  };
  const Case cases[] = {
      {"a cut-off set with jcor 2",
       [](JobState& job) {
         job.cutoff_set_table.set_integers(static_cast<std::size_t>(CutoffSetInteger::jcor),
                                           standin::cutoff_set_in_force(job)) = 2;
       },
       "jcor=2 disabled, sorry"},
      {"a grid of three block classes", [](JobState& job) { job.grid_types.class_count(1) = 3; },
       "block classes; a grid has one or two"},
      {"Q fitted on the fly without fit sets", [](JobState& job) { job.zmatrix_state.fit_set_count = 0; },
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
