// The LMP2 programs on water in STO-3G through the real executables: what they print and leave in
// the job state, and the moments of a density against the Hartree-Fock dipole of the reference.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "basis/cartesian_components.hpp"
#include "lmp2/multipole_moments.hpp"
#include "lmp2/pair_file.hpp"
#include "lmp2_chain.hpp"
#include "programs/lmp2/lmp2_programs.hpp"
#include "records/units.hpp"
#include "support/expect_fatal.hpp"

namespace torvex {
namespace {

using namespace testing;

std::size_t count_of(const std::string& text, const std::string& word) {
  std::size_t n = 0;
  for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
  return n;
}

TEST(Lmp2Programs, GradientPassesPrintTheirTermsAndLeaveThePlainBasis) {
  JobFolder folder;
  small_lmp2_job(folder);
  with_job(
      folder.path(), [](JobState& job) { job.print_levels[PrintLevel::gradient] = 2; }, true);
  ASSERT_EQ(run_programs(folder, "lmp2gda der1a lmp2gdb"), 0) << folder.output();
  const std::string out = folder.output();
  for (const char* line :
       {" start of program lmp2gda", " end of program lmp2gda", " start of program lmp2gdb", "d(olaplmp)",
        "d(ke lmp2)", "d(nop.lmp)", "d(na.ilmp)", "lmp so far", "d(J) tot ", "d(2J-K)tot", "total     ",
        " end of program lmp2gdb"})
    EXPECT_NE(out.find(line), std::string::npos) << line;
  // No core potentials, no ECP lines.
  EXPECT_EQ(out.find("d(ecp op. mp)"), std::string::npos);
  const auto job = stored_state(folder.path());
  EXPECT_EQ(job->sizes.derivative_flag, 0);
  EXPECT_EQ(job->sizes.derivative_basis_1, 0);
  EXPECT_EQ(job->sizes.derivative_basis_4, job->sizes.nbf);
  EXPECT_EQ(job->derivative_counts.max_deriv_functions, 0);
  for (std::size_t a = 1; a <= to_size(job->sizes.natoms); ++a) {
    EXPECT_EQ(job->basis_indices.nash1(a), job->basis_indices.nash(a));
    EXPECT_EQ(job->shell_table.nsbl2(a), job->shell_table.nsbl(a));
    EXPECT_EQ(job->basis_indices.naf1(a), 0);
  }
  // The state it leaves is one that the next program accepts.
  EXPECT_EQ(run_programs(folder, "der1a"), 0) << folder.output();
}

// A grid job runs J, K and the two-electron gradient on its grid, a fully analytic one from exact
// integrals: the two gradients of zero amplitudes (Hartree-Fock) differ by the grid's error only.
TEST(Lmp2Programs, TheJobsModeChoosesTheBuild) {
  standin::JobRequest request;
  request.xyz_file = case_folder() + "water.xyz";
  request.basis = "sto-3g";
  std::vector<std::array<double, 3>> gradients[2];
  for (const bool grid : {false, true}) {
    JobFolder folder;
    solved_job(folder, grid ? request : fully_analytic(request), {}, grid ? "--jk grid" : "");
    ASSERT_EQ(torvex_job(folder, "lmp2 . --amplitudes zero"), 0);
    ASSERT_EQ(run_programs(folder, "lmp2gda der1a lmp2gdb"), 0) << folder.output();
    gradients[grid] = saved_gradient(*stored_state(folder.path()));
  }
  double largest = 0;
  for (std::size_t a = 0; a < gradients[0].size(); ++a)
    for (std::size_t d = 0; d < 3; ++d)
      largest = std::max(largest, std::abs(gradients[1][a][d] - gradients[0][a][d]));
  // Measured: 1.5e-6.
  EXPECT_GT(largest, 1e-7);
  EXPECT_LT(largest, 2e-5);
}

TEST(Lmp2Programs, TermsArePrintedOnlyAtTheGradientLevelButTheTotalAlways) {
  JobFolder folder;
  small_lmp2_job(folder, "zero");
  ASSERT_EQ(run_programs(folder, "lmp2gda der1a lmp2gdb"), 0) << folder.output();
  const std::string out = folder.output();
  EXPECT_EQ(count_of(out, "d(olaplmp)"), 0U);
  EXPECT_EQ(count_of(out, "forces (hartrees/bohr)"), 1U);
  EXPECT_EQ(count_of(out, ": total     "), 1U);
}

TEST(Lmp2Programs, DipoleRunKeepsTheCanonicalOrbitalsAndPrintsTheEnergy) {
  JobFolder folder;
  small_lmp2_job(folder);
  int n = 0;
  const std::vector<double> canonical = stored_matrix(folder.path(), 1003, n);
  ASSERT_EQ(run_programs(folder, "lmp2dip"), 0) << folder.output();
  const std::string out = folder.output();
  EXPECT_NE(out.find("E2 From LMP density"), std::string::npos);
  EXPECT_NE(out.find(" Dipole Moments  (Debye)"), std::string::npos);
  EXPECT_EQ(out.find(" Dipole Moments  (A.U.)"), std::string::npos);
  EXPECT_EQ(stored_matrix(folder.path(), 6, n), canonical);
  // Label 52 is half the relaxed density: its charge is the electron count over two.
  with_job(folder.path(), [](JobState& job) {
    EXPECT_NEAR(job.dipole_results.moments(1, 1), 0.0, 1e-8);
    EXPECT_EQ(job.dipole_results.moment_orders, 2);
  });
}

// The two-electron term takes the grid part unless the run is fully analytic or the integrals are
// off, the analytic part whenever the build has one, and refuses a run that has neither.
TEST(Lmp2Programs, TwoElectronTermLeavesTheGridOutOfAFullyAnalyticRun) {
  JobFolder folder;
  small_lmp2_job(folder);
  ASSERT_EQ(run_programs(folder, "lmp2gda"), 0) << folder.output();
  with_job(folder.path(), [&](JobState& job) {
    const PairTables tables(job);
    LMPIOLMP2G(tables.record_length());
    const PairFile pairs(tables);
    auto part = [](double value) {
      return [value](JobState&, ConstMatrixView, ConstMatrixView) {
        TwoElectronGradient g;
        g.coulomb(0, 0) = value;
        g.exchange(1, 2) = -value;
        return g;
      };
    };
    const TwoElectronGradientBuilder both{part(1.0), part(10.0)};
    struct Case {
      int fully_analytic, zero_integrals;
      double expected;
    };
    for (const Case& c : {Case{0, 0, 11.0}, Case{1, 0, 10.0}, Case{0, 1, 10.0}}) {
      job.jk_mode.fully_analytic = c.fully_analytic;
      job.zero_integrals_mode = c.zero_integrals;
      Gradient running{};
      running(0, 0) = 0.5;
      DER1BLMP2G(job, both, tables, pairs, running);
      EXPECT_EQ(running(0, 0), 0.5 + c.expected);
      EXPECT_EQ(running(1, 2), -c.expected);
    }
    job.jk_mode.fully_analytic = 1;
    job.zero_integrals_mode = 0;
    Gradient running{};
    EXPECT_FATAL(DER1BLMP2G(job, TwoElectronGradientBuilder{part(1.0), {}}, tables, pairs, running));
  });
}

// An analytic part by integral class: at gradient print level 2 each class sum is printed under
// its title, and the corrections are the sums of the J and the K classes.
TEST(Lmp2Programs, TwoElectronTermPrintsTheAnalyticClassesAndAddsTheirSums) {
  JobFolder folder;
  small_lmp2_job(folder);
  ASSERT_EQ(run_programs(folder, "lmp2gda"), 0) << folder.output();
  std::string printed;
  with_job(folder.path(), [&](JobState& job) {
    const PairTables tables(job);
    LMPIOLMP2G(tables.record_length());
    const PairFile pairs(tables);
    TwoElectronGradientBuilder builder;
    builder.grid = [](JobState&, ConstMatrixView, ConstMatrixView) { return TwoElectronGradient{}; };
    builder.analytic_classes = [](JobState&, ConstMatrixView, ConstMatrixView) {
      GradientParts parts;
      for (std::size_t k = 0; k < GradientParts::class_parts; ++k)
        parts.parts[k](0, 1) = std::ldexp(1.0, int(k));
      return parts;
    };
    job.print_levels[PrintLevel::gradient] = 2;
    Gradient running{};
    DER1BLMP2G(job, builder, tables, pairs, running);
    EXPECT_EQ(running(0, 1), 63.0);  // J 1 + 4 + 16, K 2 + 8 + 32
    close_unit(6);                   // what the call printed, on unit 6 of the folder
    std::ifstream file("fort.6");
    printed.assign(std::istreambuf_iterator<char>(file), {});
  });
  std::size_t at = 0;
  for (const char* title :
       {"daabbj", "daabbk", "daabcj", "daabck", "dababj", "dababk", "d2ej-corr.", "d2ek-corr."}) {
    at = printed.find(title, at);
    EXPECT_NE(at, std::string::npos) << title << "\n" << printed;
  }
}

// Zero amplitudes in a basis larger than a pair domain: the stand-in gives each orbital a local
// domain, and the tables, the record bases and the pair file agree with one another.
TEST(Lmp2Inputs, ZeroAmplitudesBeyondAPairDomainGetLocalDomains) {
  JobFolder folder;
  standin::JobRequest request;
  request.xyz_file = source_dir() + "/benchmarks/workloads/water16.xyz";
  request.basis = "6-31g**";
  make_job(folder, request);
  ASSERT_EQ(run_programs(folder, "onee"), 0) << folder.output();
  ASSERT_EQ(torvex_job(folder, "orbitals . --guess"), 0) << read_file(folder.path() / "torvex-job.out");
  ASSERT_EQ(torvex_job(folder, "lmp2 . --amplitudes zero"), 0) << read_file(folder.path() / "torvex-job.out");
  with_job(folder.path(), [](JobState& job) {
    const PairTables tables(job);
    ASSERT_EQ(tables.correlated(), 80);
    EXPECT_GT(tables.max_domain(), 0);
    EXPECT_LE(tables.max_domain(), max_pair_domain);
    LMPIOLMP2G(tables.record_length());
    check_pair_file_length(tables);
    const PairFile pairs(tables);
    int largest = 0;
    for (int i = 1; i <= tables.correlated(); ++i) {
      EXPECT_LT(job.lmp2_virtual_sets.virt_count(to_size(i)), job.sizes.nbf);
      for (int k = 1; k <= tables.correlated(); ++k) {
        const PairMatrix p = pairs.fetch(i, k);
        ASSERT_EQ(p.size(), VIRTSETAC(tables, std::max(i, k), std::min(i, k)));
        largest = std::max(largest, p.size());
        for (double x : p.amplitudes.span()) ASSERT_EQ(x, 0.0);
      }
    }
    EXPECT_EQ(largest, tables.max_domain());
  });
}

// The moments of the Hartree-Fock density about the centre of mass, with the nuclei: the dipole
// of the reference; about another origin the same dipole of the neutral molecule, and second
// moments that move by the binomial rule, M_xy(O) = M_xy(0) - O_x M_y(0) - O_y M_x(0) + O_x O_y M_1.
TEST(MultipoleMoments, HartreeFockDipoleAndShiftedSecondMoments) {
  const nlohmann::json c = read_case("water");
  const nlohmann::json want =
      nlohmann::json::parse(std::ifstream(source_dir() + "/tests/programs/lmp2/mp2_reference.json"))
          .at("water");
  JobFolder folder;
  standin::JobRequest request = case_request(c);
  solved_job(folder, request, {}, "--jk standin");
  with_job(folder.path(), [&](JobState& job) {
    const int n = job.sizes.nbf, o = job.orbital_counts.occupied;
    std::vector<double> orbitals(to_size(n * n));
    RDSTRIP(job, n, n, 6, 0, orbitals);
    lmp2::Matrix d(n, n);
    for (int k = 0; k < o; ++k)
      for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) d(i, j) += orbitals[to_size(i + n * k)] * orbitals[to_size(j + n * k)];
    const std::array<double, 3> centre{0.3, -0.2, 0.7};
    LMP2DIPOLE(job, centre, d);
    for (std::size_t x = 0; x < 3; ++x)
      EXPECT_NEAR(job.dipole_results.moments(x + 1, 2), want["rhf_dipole"][x].get<double>(), 1e-6);
    EXPECT_NEAR(job.dipole_results.moments(1, 1), 0.0, 1e-8);

    job.dipole_results.moment_orders = 3;
    DENTS(job, {0.0, 0.0, 0.0}, d);
    const auto at_zero = job.dipole_results.moments;
    const std::array<double, 3> origin{0.4, -1.1, 0.25};
    DENTS(job, origin, d);
    const auto& at_origin = job.dipole_results.moments;
    // Components of order 3: xx yy zz xy xz yz.
    const std::array<std::array<int, 2>, 6> pairs{{{0, 0}, {1, 1}, {2, 2}, {0, 1}, {0, 2}, {1, 2}}};
    for (std::size_t k = 0; k < pairs.size(); ++k) {
      const auto [p, q] = pairs[k];
      const double shifted = at_zero(k + 1, 3) - origin[to_size(p)] * at_zero(to_size(q + 1), 2) -
                             origin[to_size(q)] * at_zero(to_size(p + 1), 2) +
                             origin[to_size(p)] * origin[to_size(q)] * at_zero(1, 1);
      EXPECT_NEAR(at_origin(k + 1, 3), shifted, 1e-10) << "component " << k + 1;
    }
    EXPECT_NEAR(at_origin(1, 1), 0.5 * job.ham_shell_counts.electron_count, 1e-8);
  });
}

/// The n-point Gauss-Hermite rule, int f(u) exp(-u^2) du = sum_i w_i f(u_i), exact for
/// polynomials of degree below 2n: the roots of the orthonormal Hermite function psi_n by
/// bracketing and bisection, w_i = 2 / psi_n'(u_i)^2 (n even, so that no root is 0).
std::vector<std::array<double, 2>> gauss_hermite(int n) {
  // psi_n(u) and psi_n'(u) = sqrt(2n) psi_(n-1)(u) by the recursion.
  auto hermite = [n](double u) {
    double p0 = std::pow(M_PI, -0.25), p1 = 0.0;
    for (int k = 1; k <= n; ++k)
      p1 = std::exchange(p0, u * std::sqrt(2.0 / k) * p0 - std::sqrt((k - 1.0) / k) * p1);
    return std::array<double, 2>{p0, std::sqrt(2.0 * n) * p1};
  };
  std::vector<std::array<double, 2>> rule;
  const double step = 1e-3, end = std::sqrt(2.0 * n + 1.0) + 1.0;
  for (double lo = -end; lo < end; lo += step) {
    double a = lo, b = lo + step;
    if (hermite(a)[0] * hermite(b)[0] > 0) continue;
    for (int it = 0; it < 100; ++it) {
      const double mid = 0.5 * (a + b);
      (hermite(a)[0] * hermite(mid)[0] <= 0 ? b : a) = mid;
    }
    const double u = 0.5 * (a + b), derivative = hermite(u)[1];
    rule.push_back({u, 2.0 / (derivative * derivative)});
  }
  EXPECT_EQ(rule.size(), to_size(n));
  return rule;
}

/// M(c, t) of the density d and the nuclei about `origin`, by quadrature: each primitive product
/// exp(-a (x - A)^2 - b (x - B)^2) = exp(-ab/p (A - B)^2) exp(-p (x - P)^2) integrated per axis
/// by Gauss-Hermite, for the monomials of the orders in their storage order.
std::vector<std::vector<double>> quadrature_moments(const JobState& job, ConstMatrixView d,
                                                    const std::array<double, 3>& origin) {
  const std::vector<std::vector<std::string>> monomials = {
      {""},
      {"x", "y", "z"},
      {"xx", "yy", "zz", "xy", "xz", "yz"},
      {"xxx", "yyy", "zzz", "xyy", "xxy", "xxz", "xzz", "yzz", "yyz", "xyz"},
      {"zzzz", "yzzz", "yyzz", "yyyz", "yyyy", "xzzz", "xyzz", "xyyz", "xyyy", "xxzz", "xxyz", "xxyy", "xxxz",
       "xxxy", "xxxx"}};
  auto power = [](const std::string& m, char axis) { return static_cast<int>(std::ranges::count(m, axis)); };
  const auto rule = gauss_hermite(10);
  std::vector<std::vector<double>> moments;
  for (const auto& order : monomials) moments.emplace_back(order.size(), 0.0);
  const auto& xyz = job.atom_geometry.xyz;
  for (int a = 1; a <= job.sizes.natoms; ++a) {
    const auto sa = to_size(a);
    for (std::size_t t = 0; t < monomials.size(); ++t)
      for (std::size_t c = 0; c < monomials[t].size(); ++c) {
        double v = job.atom_geometry.charge(sa);
        for (int x = 0; x < 3; ++x)
          v *= std::pow(xyz(sa, to_size(x + 1)) - origin[to_size(x)], power(monomials[t][c], "xyz"[x]));
        moments[t][c] += v;
      }
  }
  for (int a = 1; a <= job.sizes.natoms; ++a)
    for (int b = 1; b <= job.sizes.natoms; ++b)
      for (int p = 1; p <= job.basis_indices.nash(to_size(a)); ++p)
        for (int q = 1; q <= job.basis_indices.nash(to_size(b)); ++q) {
          const auto sa = to_size(a), sb = to_size(b), sp = to_size(p), sq = to_size(q);
          const double alpha = job.contraction_tables.z(sp, sa), beta = job.contraction_tables.z(sq, sb);
          const OwnedShellComponents mu = shell_components(job, job.contraction_tables.l(sp, sa));
          const OwnedShellComponents nu = shell_components(job, job.contraction_tables.l(sq, sb));
          const double sum = alpha + beta;
          for (std::size_t u = 0; u < mu.powers.size(); ++u)
            for (std::size_t v = 0; v < nu.powers.size(); ++v) {
              const double w = d(to_size(job.basis_shell_data.nfsh(sp, sa)) + u,
                                 to_size(job.basis_shell_data.nfsh(sq, sb)) + v) *
                               job.basis_shell_data.rcoef(sp, sa) * job.basis_shell_data.rcoef(sq, sb) *
                               mu.normalisation[u] * nu.normalisation[v];
              for (std::size_t t = 0; t < monomials.size(); ++t)
                for (std::size_t c = 0; c < monomials[t].size(); ++c) {
                  double product = w;
                  for (int x = 0; x < 3; ++x) {
                    const double A = xyz(sa, to_size(x + 1)), B = xyz(sb, to_size(x + 1));
                    const double P = (alpha * A + beta * B) / sum;
                    double axis = 0.0;
                    for (const auto& [node, weight] : rule) {
                      const double r = P + node / std::sqrt(sum);
                      axis += weight * std::pow(r - A, mu.powers[u][to_size(x)]) *
                              std::pow(r - B, nu.powers[v][to_size(x)]) *
                              std::pow(r - origin[to_size(x)], power(monomials[t][c], "xyz"[x]));
                    }
                    product *= axis * std::exp(-alpha * beta / sum * (A - B) * (A - B)) / std::sqrt(sum);
                  }
                  moments[t][c] += product;
                }
            }
        }
  return moments;
}

/// The value printed after `field` (the first one after `from`).
double printed_value(const std::string& text, const std::string& field, std::size_t from) {
  const auto at = text.find(field, from);
  EXPECT_NE(at, std::string::npos) << field;
  return at == std::string::npos ? 0.0 : std::stod(text.substr(at + field.size(), 11));
}

// All five orders: the atomic-unit block of each order before its converted one at moment print
// level 2, the layouts of the lines, and the magnitude of the dipole in M(4, 2).
TEST(MultipoleMoments, PolesPrintEveryOrder) {
  JobFolder folder;
  small_lmp2_job(folder, "zero");
  std::string printed;
  with_job(folder.path(), [&](JobState& job) {
    const int n = job.sizes.nbf;
    std::vector<double> orbitals(to_size(n * n));
    RDSTRIP(job, n, n, 6, 0, orbitals);
    lmp2::Matrix d(n, n);
    for (int k = 0; k < job.orbital_counts.occupied; ++k)
      for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
          d(i, j) -= 2.0 * orbitals[to_size(i + n * k)] * orbitals[to_size(j + n * k)];
    job.dipole_results.moment_orders = max_moment_orders;
    job.print_levels[PrintLevel::moments] = 2;
    open_unit(6, {.file = (folder.path() / "moments.out").string(), .status = FileStatus::replace});
    DENTS(job, {0.1, 0.2, 0.3}, d);
    POLES(job, {0.1, 0.2, 0.3});
    close_unit(6);
    const auto& m = job.dipole_results.moments;
    EXPECT_NEAR(m(4, 2), std::sqrt(m(1, 2) * m(1, 2) + m(2, 2) * m(2, 2) + m(3, 2) * m(3, 2)), 1e-14);
    // Every component against the quadrature, which is exact for these polynomial degrees.
    const auto want = quadrature_moments(job, d, {0.1, 0.2, 0.3});
    for (std::size_t t = 0; t < want.size(); ++t)
      for (std::size_t c = 0; c < want[t].size(); ++c)
        EXPECT_NEAR(m(c + 1, t + 1), want[t][c], 1e-9 * (1.0 + std::abs(want[t][c])))
            << t + 1 << " " << c + 1;
    printed = read_file(folder.path() / "moments.out");
    // The hexadecapole lines take their components out of storage order; the atomic-unit block
    // comes first.
    const auto hexadecapole = printed.find(" Hexadecapole Moments  (A.U.)");
    for (const auto& [field, c] : std::vector<std::pair<std::string, std::size_t>>{{"XXXX=", 15},
                                                                                   {"YYYY=", 5},
                                                                                   {"ZZZZ=", 1},
                                                                                   {"XXXY=", 14},
                                                                                   {"XXXZ=", 13},
                                                                                   {"YYYX=", 9},
                                                                                   {"YYYZ=", 4},
                                                                                   {"ZZZX=", 6},
                                                                                   {"ZZZY=", 2},
                                                                                   {"XXYY=", 12},
                                                                                   {"XXZZ=", 10},
                                                                                   {"YYZZ=", 3},
                                                                                   {"XXYZ=", 11},
                                                                                   {"YYXZ=", 8},
                                                                                   {"ZZXY=", 7}})
      EXPECT_NEAR(printed_value(printed, field, hexadecapole), want[4][c - 1], 6e-5) << field;
    EXPECT_NEAR(printed_value(printed, "  Tot=", 0), std::hypot(want[1][0], want[1][1], want[1][2]), 6e-5);
  });
  std::size_t at = 0;
  for (const char* heading :
       {" Dipole Moments  (A.U.)", " Dipole Moments  (Debye)", " Quadrupole Moments  (A.U.)",
        " Traceless Quadrupole Moments  (A.U.)", " Quadrupole Moments  (Debye-Ang)",
        " Octapole Moments  (A.U.)", " Traceless Octapole Moments  (Debye-Ang**2)",
        " Hexadecapole Moments  (A.U.)", " Hexadecapole Moments  (Debye-Ang**3)"}) {
    at = printed.find(heading, at);
    EXPECT_NE(at, std::string::npos) << heading;
  }
  for (const char* field :
       {"     X=", "  Tot=", "    XX=", " XX-YY=", "2ZZ-XX-YY=", "   XXX=", "XYY-XZZ=", "  XXXX=", "  ZZXY="})
    EXPECT_NE(printed.find(field), std::string::npos) << field;
}

TEST(MultipoleMoments, OrdersBeyondTheTableAreRefused) {
  JobFolder folder;
  small_lmp2_job(folder, "zero");
  with_job(folder.path(), [&](JobState& job) {
    const auto n = to_size(job.sizes.nbf);
    const std::vector<double> d(n * n, 0.0);
    for (const int orders : {0, max_moment_orders + 1}) {
      job.dipole_results.moment_orders = orders;
      SCOPED_TRACE(orders);
      EXPECT_FATAL(DENTS(job, {0.0, 0.0, 0.0}, ConstMatrixView(d.data(), n, n)));
      EXPECT_FATAL(POLES(job, {0.0, 0.0, 0.0}));
    }
  });
}

}  // namespace
}  // namespace torvex
