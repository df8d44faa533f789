// The SCF-side drivers on a stand-in water job and its own grid: every driver against the live
// build JKMAKE run once per density, and the far field against the plain potential integrals.

#include "pseudospectral/scf_side/scf_jk_drivers.hpp"

#include "pseudospectral/scf_side/coulomb_potential.hpp"

#include <algorithm>
#include <fstream>
#include <regex>

#include "runtime/timer.hpp"
#include "standin/cutoff_levels.hpp"
#include "standin/grid_job_fixture.hpp"
#include "standin/hartree_fock.hpp"
#include "support/expect_fatal.hpp"
#include "support/files.hpp"

namespace torvex::standin {
namespace {

class ScfJkDrivers : public GridJkJob {
 protected:
  void SetUp() override {
    GridJkJob::SetUp();
    JobRequest request = testing::case_request(testing::read_case("water"));
    request.grid = "coarse";
    dir_ = folder_ / "job";
    create_job(dir_.string(), request);
    closed_ = converged_density("water");
    // A second density of rank one, as of one open-shell orbital.
    const auto n = static_cast<std::size_t>(std::sqrt(static_cast<double>(closed_.size())));
    n_ = n;
    open_.assign(n * n, 0.0);
    for (std::size_t b = 0; b < n; ++b)
      for (std::size_t a = 0; a < n; ++a)
        open_[a + n * b] =
            0.5 * std::sin(1.0 + static_cast<double>(a)) * std::sin(1.0 + static_cast<double>(b));
  }
  ConstMatrixView view(const std::vector<double>& d) const { return {d.data(), n_, n_}; }

  /// J and K of one density by the live build, in half form.
  std::pair<std::vector<double>, std::vector<double>> live(JobState& job, const std::vector<double>& d) {
    std::vector<double> j(n_ * n_, 0.0), k(n_ * n_, 0.0);
    const std::vector<GridJkSlot> slot = {{.density = view(d),
                                           .hamiltonian = 1,
                                           .kind_offset = 0,
                                           .coulomb = MatrixView(j.data(), n_, n_),
                                           .exchange = MatrixView(k.data(), n_, n_),
                                           .coulomb_weights = {},
                                           .coulomb_gradient = nullptr,
                                           .exchange_weights = {},
                                           .exchange_gradient = nullptr}};
    JKMAKE(job, 1, slot, build_levels(job).levels);
    return {std::move(j), std::move(k)};
  }
  /// The slots of both densities into `out` (J and K per density).
  std::vector<GridJkSlot> slots(std::array<std::vector<double>, 4>& out) {
    for (std::vector<double>& m : out) m.assign(n_ * n_, 0.0);
    std::vector<GridJkSlot> s;
    s.reserve(2);
    const std::array<const std::vector<double>*, 2> d = {&closed_, &open_};
    for (int h = 0; h < 2; ++h)
      s.push_back({.density = view(*d[to_size(h)]),
                   .hamiltonian = h + 1,
                   .kind_offset = h,
                   .coulomb = MatrixView(out[to_size(2 * h)].data(), n_, n_),
                   .exchange = MatrixView(out[to_size(2 * h + 1)].data(), n_, n_),
                   .coulomb_weights = {},
                   .coulomb_gradient = nullptr,
                   .exchange_weights = {},
                   .exchange_gradient = nullptr});
    return s;
  }
  /// A grid of two block classes: the hydrogens' functions of the second class (block set 0), the
  /// oxygen's of the first.
  static void use_two_classes(JobState& job) {
    job.grid_types.class_count(1) = 2;
    for (int a = 1; a <= job.sizes.natoms; ++a)
      for (int b = 1; b <= job.shell_table.nsbl(to_size(a)); ++b)
        job.block_set_tables.ksbl(to_size(a), to_size(b)) = a == 1 ? 1 : 0;
    for (int f = 1; f <= job.sizes.nbf; ++f)
      job.block_set_tables.function_superblock(to_size(f)) = f <= job.basis_indices.naf(1) ? 1 : 0;
  }
  static double largest(const std::vector<double>& m) {
    double most = 0;
    for (double v : m) most = std::max(most, std::abs(v));
    return most;
  }
  static void expect_equal(const std::vector<double>& a, const std::vector<double>& b, const char* what) {
    const double scale = largest(b);
    ASSERT_GT(scale, 0.0) << what;
    for (std::size_t e = 0; e < a.size(); ++e) EXPECT_NEAR(a[e], b[e], 1e-11 * scale) << what << " " << e;
  }

  std::filesystem::path dir_;
  std::size_t n_ = 0;
  std::vector<double> closed_, open_;
};

// JKCALL (two densities in one pass), JKCALLOP (the open-shell pair) and JKCALLBIG (superblocks,
// Q from the Q file) give each density's J and K as the live build gives them alone, on a grid of
// one block class and of two, at the job's levels (5, 2).
TEST_F(ScfJkDrivers, EveryDriverEqualsTheLiveBuildPerDensity) {
  for (const int classes : {1, 2}) {
    SCOPED_TRACE(classes);
    with_job(dir_, [&](JobState& job) {
      if (classes == 2) use_two_classes(job);
      write_weighted_q_file(job);
      job.grid_block_lists.q_mode(1) = 11;  // the Q file: what JKCALLBIG needs, the same Q as mode 2
      const auto [closed_j, closed_k] = live(job, closed_);
      const auto [open_j, open_k] = live(job, open_);
      const std::array<const std::vector<double>*, 4> expected = {&closed_j, &closed_k, &open_j, &open_k};
      const char* names[] = {"closed J", "closed K", "open J", "open K"};
      // The open density is c c^T of c = sin(1 + a) / sqrt 2: the second loop takes its exchange
      // from that orbital's values.
      std::vector<double> orbital(n_);
      for (std::size_t a = 0; a < n_; ++a)
        orbital[a] = std::sqrt(0.5) * std::sin(1.0 + static_cast<double>(a));
      const std::vector<std::span<const double>> orbitals = {{}, orbital};
      for (const char* driver : {"jkcall", "jkcall by atom", "jkcallop", "jkcallbig"}) {
        SCOPED_TRACE(driver);
        std::array<std::vector<double>, 4> out;
        const std::vector<GridJkSlot> s = slots(out);
        if (std::string(driver) == "jkcall") JKCALL(job, 1, s);
        if (std::string(driver) == "jkcall by atom") {
          job.jk_print_settings.exchange_layout = 2;
          JKCALL(job, 1, s, orbitals);
          job.jk_print_settings.exchange_layout = 1;
        }
        if (std::string(driver) == "jkcallop") JKCALLOP(job, 1, s[0], s[1]);
        if (std::string(driver) == "jkcallbig") JKCALLBIG(job, 1, s);
        for (std::size_t m = 0; m < 4; ++m) expect_equal(out[m], *expected[m], names[m]);
      }
      // One density: the closed-shell atom loop of the superblocks.
      std::array<std::vector<double>, 4> out;
      const std::vector<GridJkSlot> s = slots(out);
      JKCALLBIG(job, 1, std::span(s).first(1));
      expect_equal(out[0], closed_j, "closed J alone");
      expect_equal(out[1], closed_k, "closed K alone");
    });
  }
}

// At print level 2 of element 195 every image of every driver ends with its block sums, the fitted
// density's five levels of each density follow its density products, and with the far field the
// Coulomb vectors are printed before its terms too.
TEST_F(ScfJkDrivers, EveryDriverPrintsTheBlockSumsOfEachImage) {
  with_job(dir_, [&](JobState& job) {
    job.print_levels[PrintLevel::grid_block_sums] = 2;
    const int images = std::max(job.symmetry_control.ngrdop, 1) * job.grid_catalog.grid_block_count(1);
    for (const char* driver : {"jkcall", "jkcallop", "jkcall, Coulomb with the far field"}) {
      SCOPED_TRACE(driver);
      std::array<std::vector<double>, 4> out;
      std::vector<GridJkSlot> s = slots(out);
      const bool far = std::string(driver).ends_with("far field");
      if (far) {
        job.job_flags.dft = 1;
        for (GridJkSlot& slot : s) slot.exchange = MatrixView();
      }
      if (std::string(driver).starts_with("jkcall,") || std::string(driver) == "jkcall") JKCALL(job, 1, s);
      if (std::string(driver) == "jkcallop") JKCALLOP(job, 1, s[0], s[1]);
      job.job_flags.dft = 0;
      close_unit(6);
      const std::string printed = ::torvex::testing::read_file("fort.6");
      std::filesystem::remove("fort.6");
      const auto count = [&printed](const std::string& text) {
        int n = 0;
        for (auto at = printed.find(text); at != std::string::npos; at = printed.find(text, at + 1)) ++n;
        return n;
      };
      EXPECT_EQ(count(" sum gbybl-tot "), 14 * images);
      EXPECT_EQ(count(" sum qdrx(ig,i,ih) "), 2 * 5 * images);
      // With the far field the vectors are printed before its terms go in as well.
      EXPECT_EQ(count(" sum bef mults crpt(ig,i,ih) "), far ? 2 * 10 * images : 0);
    }
  });
}

// JKCALLGVB: J and K of each orbital slot's density c c^T as the live build gives them, on a grid
// of one block class and of two, and no far field even when one is asked for (a Coulomb-only
// build).
TEST_F(ScfJkDrivers, TheGvbDriverBuildsTheOrbitalDensitiesWithoutTheFarField) {
  const testing::CaseResult solved = testing::solve_case("water");
  const ConstMatrixView C(solved.scf.orbitals.data(), n_, 5, n_);
  const OrbitalSlots slots{.nfirst = 3, .norb = 5};
  for (const int classes : {1, 2}) {
    SCOPED_TRACE(classes);
    with_job(dir_, [&](JobState& job) {
      if (classes == 2) use_two_classes(job);
      write_weighted_q_file(job);
      job.grid_block_lists.q_mode(1) = 11;
      job.job_flags.dft = 1;
      std::array<std::vector<double>, 2> j;
      std::vector<MatrixView> coulomb, exchange(2);
      for (std::vector<double>& m : j) {
        m.assign(n_ * n_, 0.0);
        coulomb.emplace_back(m.data(), n_, n_);
      }
      JKCALLGVB(job, 1, C, slots, coulomb, exchange);
      std::array<std::vector<double>, 2> live_k;
      for (std::size_t k = 0; k < 2; ++k) {
        std::vector<double> d(n_ * n_);
        for (std::size_t b = 0; b < n_; ++b)
          for (std::size_t a = 0; a < n_; ++a) d[a + n_ * b] = C(a, 3 + k) * C(b, 3 + k);
        const auto [live_j, k_of_d] = live(job, d);
        expect_equal(j[k], live_j, "orbital J");
        live_k[k] = k_of_d;
      }
      // With K: the exchange of each orbital density from the orbital's values on the points.
      job.job_flags.dft = 0;
      std::array<std::vector<double>, 2> k;
      for (std::size_t s = 0; s < 2; ++s) {
        j[s].assign(n_ * n_, 0.0);
        k[s].assign(n_ * n_, 0.0);
        exchange[s] = MatrixView(k[s].data(), n_, n_);
      }
      JKCALLGVB(job, 1, C, slots, coulomb, exchange);
      for (std::size_t s = 0; s < 2; ++s) expect_equal(k[s], live_k[s], "orbital K");
    });
  }
}

// J alone and K alone are the parts of the full build; with J alone and the far field asked for,
// the far field replaces the distant potential integrals and changes J only by its expansion
// error: the order-6 expansion is good to 4e-5 of the potential it replaces at 5 bohr, its
// nearest use, and falls as R^-7. (Here it replaces about 0.5 of J's largest 8.7, and J moves by
// about 9e-6.) At correction levels the corrected quartets' far share must leave the grid part
// too, or the analytic corrections would count it twice: one-atom pairs per atom at every level,
// the large pairs on two atoms from level 4, with the near pairs' radii raised to 5 bohr at 5.
TEST_F(ScfJkDrivers, CoulombAloneWithTheFarFieldStaysWithinItsExpansionError) {
  with_job(dir_, [&](JobState& job) {
    // Both densities at once: each has its slice of the moments, and the integrals screen with
    // the larger of their maxima.
    const std::vector<ConstMatrixView> d = {view(closed_), view(open_)};
    const std::vector<CoulombExchange> both = scf_coulomb_exchange(job, d, true, true);
    const std::vector<CoulombExchange> coulomb = scf_coulomb_exchange(job, d, true, false);
    const std::vector<CoulombExchange> exchange = scf_coulomb_exchange(job, d, false, true);
    EXPECT_TRUE(coulomb[0].exchange.empty());
    for (std::size_t h = 0; h < 2; ++h) {
      expect_equal(coulomb[h].coulomb, both[h].coulomb, "J alone");
      expect_equal(exchange[h].exchange, both[h].exchange, "K alone");
    }

    EXPECT_FALSE(far_field_switch(job, false));
    job.job_flags.dft = 1;
    EXPECT_FALSE(far_field_switch(job, true));  // never with exchange
    ASSERT_TRUE(far_field_switch(job, false));
    const auto level = [&job](CutoffSetInteger which) -> std::int32_t& {
      return job.cutoff_set_table.set_integers(static_cast<std::size_t>(which),
                                               standin::cutoff_set_in_force(job));
    };
    ASSERT_EQ(level(CutoffSetInteger::jcor), 5);  // the job's own levels come first
    ASSERT_EQ(level(CutoffSetInteger::kcor), 2);
    const std::array<std::array<int, 2>, 4> levels = {{{5, 2}, {4, 0}, {1, 0}, {0, 0}}};
    for (const auto& [jcor, kcor] : levels) {
      SCOPED_TRACE(jcor);
      level(CutoffSetInteger::jcor) = jcor;
      level(CutoffSetInteger::kcor) = kcor;
      clock_settings().timing_print_level = 3;  // the far field's set-up and evaluation times
      const std::vector<CoulombExchange> far = scf_coulomb_exchange(job, d, true, false);
      clock_settings().timing_print_level = 0;
      job.job_flags.dft = 0;
      const std::vector<CoulombExchange> plain = scf_coulomb_exchange(job, d, true, false);
      job.job_flags.dft = 1;
      for (std::size_t h = 0; h < 2; ++h) {
        double change = 0;
        for (std::size_t e = 0; e < far[h].coulomb.size(); ++e)
          change = std::max(change, std::abs(far[h].coulomb[e] - plain[h].coulomb[e]));
        const double scale = largest(plain[h].coulomb);
        std::printf("  levels (%d, %d), density %zu: max |dJ| %.3e of max |J| %.3e\n", jcor, kcor, h + 1,
                    change, scale);
        EXPECT_GT(change, 0.0);  // the far field took part
        EXPECT_LT(change, 4e-5 * scale);
      }
    }
    close_unit(6);
    const std::string printed = ::torvex::testing::read_file("fort.6");
    EXPECT_NE(printed.find("Time mpset"), std::string::npos) << printed;
    EXPECT_NE(printed.find("T grdmpl tot"), std::string::npos) << printed;
    // The far field's two steps, and the potential integrals after the driver's own line.
    const auto count = [&printed](const std::string& text) {
      std::size_t n = 0;
      for (auto at = printed.find(text); at != std::string::npos; at = printed.find(text, at + 1)) ++n;
      return n;
    };
    EXPECT_EQ(count("T grdmpl"), 2 * count("T grdmpl tot"));
    EXPECT_EQ(count("T calcj"), count("T grdmpl tot"));
    const std::size_t driver = printed.find("jkcall    "), integrals = printed.find("  Aijg    ");
    ASSERT_NE(integrals, std::string::npos);
    EXPECT_LT(driver, integrals);
    job.int_options(388) = 388;
    EXPECT_FALSE(far_field_switch(job, false));
  });
}

// On a grid of two classes the far field leaves the pairs of two second-class blocks (here the
// hydrogens' pairs) whole, for the second-class potential as for the rest: J moves only by the
// expansion error of the other pairs, as on one class, at every correction level.
TEST_F(ScfJkDrivers, TheFarFieldOnAGridOfTwoClassesStaysWithinItsExpansionError) {
  with_job(dir_, [&](JobState& job) {
    use_two_classes(job);
    const std::vector<ConstMatrixView> d = {view(closed_)};
    const auto level = [&job](CutoffSetInteger which) -> std::int32_t& {
      return job.cutoff_set_table.set_integers(static_cast<std::size_t>(which), 1);
    };
    for (const auto& [jcor, kcor] : std::array<std::array<int, 2>, 2>{{{5, 2}, {0, 0}}}) {
      SCOPED_TRACE(jcor);
      level(CutoffSetInteger::jcor) = jcor;
      level(CutoffSetInteger::kcor) = kcor;
      job.job_flags.dft = 0;
      const std::vector<double> plain = scf_coulomb_exchange(job, d, true, false)[0].coulomb;
      job.job_flags.dft = 1;
      const std::vector<double> far = scf_coulomb_exchange(job, d, true, false)[0].coulomb;
      double change = 0;
      for (std::size_t e = 0; e < far.size(); ++e) change = std::max(change, std::abs(far[e] - plain[e]));
      const double scale = largest(plain);
      std::printf("  two classes, levels (%d, %d): max |dJ| %.3e of max |J| %.3e\n", jcor, kcor, change,
                  scale);
      EXPECT_GT(change, 0.0);
      EXPECT_LT(change, 4e-5 * scale);
    }
  });
}

// Two waters in STO-3G: the far field's pass screens its primitive pairs with ten times the
// pair's density maxima, so the integrals that read its lists must screen the same way, or the
// lists would belong to other pairs (" Ncont doesnt match nconw"). J alone with the far field
// again moves J only by its expansion error.
TEST_F(GridJkJob, FarFieldListsMeetTheIntegralsOfEveryPairOfAWaterDimer) {
  const std::filesystem::path xyz = folder_ / "dimer.xyz";
  {
    std::ofstream f(xyz);
    f << "6\ntwo waters\n"
      << "O     0.013259    0.075040   -0.440960\nH     0.184979    0.892569   -0.014929\n"
      << "H     0.094241    0.295991   -1.415813\nO    -1.306962   -1.273465    2.194201\n"
      << "H    -1.317372   -0.406826    1.890447\nH    -0.415041   -1.545330    2.182130\n";
  }
  JobRequest request;
  request.xyz_file = xyz.string();
  request.basis = "sto-3g";
  request.grid = "coarse";
  const std::filesystem::path dir = folder_ / "job";
  create_job(dir.string(), request);
  with_job(dir, [&](JobState& job) {
    // The density of the core-Hamiltonian guess.
    const GaussianBasis basis = basis_of_job(job);
    const std::vector<double> S = overlap_matrix(basis);
    std::vector<double> H = attraction_matrix(basis, attracting_charges(job));
    const std::vector<double> T = kinetic_matrix(basis);
    for (std::size_t x = 0; x < H.size(); ++x) H[x] += T[x];
    int m = 0;
    const std::vector<double> X = orthogonal_basis(basis, S, 6, 1e-6, m);
    ScfInput in;
    in.nbf = basis.nbf;
    in.X = X;
    in.columns = m;
    in.H = H;
    in.occupied = job.ham_shell_counts.electron_count / 2;
    const ScfResult r = closed_shell_scf(in);
    const auto n = to_size(basis.nbf);
    std::vector<double> d(n * n, 0.0);
    for (std::size_t o = 0; o < to_size(in.occupied); ++o)
      for (std::size_t b = 0; b < n; ++b)
        for (std::size_t a = 0; a < n; ++a) d[a + n * b] += r.orbitals[a + n * o] * r.orbitals[b + n * o];
    const std::vector<ConstMatrixView> dv = {ConstMatrixView(d.data(), n, n)};
    // At the job's levels (5, 2), the corrected quartets span both molecules, and with the grid
    // alone.
    for (const int jcor : {5, 0}) {
      SCOPED_TRACE(jcor);
      job.cutoff_set_table.set_integers(static_cast<std::size_t>(CutoffSetInteger::jcor),
                                        standin::cutoff_set_in_force(job)) = jcor;
      job.cutoff_set_table.set_integers(static_cast<std::size_t>(CutoffSetInteger::kcor),
                                        standin::cutoff_set_in_force(job)) = jcor == 5 ? 2 : 0;
      job.job_flags.dft = 0;
      const std::vector<double> plain = scf_coulomb_exchange(job, dv, true, false)[0].coulomb;
      job.job_flags.dft = 1;
      const std::vector<double> far = scf_coulomb_exchange(job, dv, true, false)[0].coulomb;
      double change = 0, scale = 0;
      for (std::size_t e = 0; e < d.size(); ++e) {
        change = std::max(change, std::abs(far[e] - plain[e]));
        scale = std::max(scale, std::abs(plain[e]));
      }
      std::printf("  dimer far field at jcor %d: max |dJ| %.3e of max |J| %.3e\n", jcor, change, scale);
      EXPECT_GT(change, 0.0);
      EXPECT_LT(change, 4e-5 * scale);
    }
  });
}

// VORNAC: the Coulomb potential of the density at the points of a block against the stand-in's
// own attraction integrals of a unit charge at each point (exact Boys function). The grid
// integrals interpolate the Boys table, good to 2e-9 of F_0 and 5e-8 of F_15: 1e-8 relative. The
// density-weighted screen (int_options(175) below 2) drops nothing of that size here.
TEST_F(ScfJkDrivers, TheCoulombPotentialAtThePointsIsTheDensitysAttraction) {
  with_job(dir_, [&](JobState& job) {
    const GaussianBasis basis = basis_of_job(job);
    std::vector<std::array<double, 3>> centres;
    for (int a = 1; a <= job.sizes.natoms; ++a)
      centres.push_back({job.atom_geometry.xyz(to_size(a), 1), job.atom_geometry.xyz(to_size(a), 2),
                         job.atom_geometry.xyz(to_size(a), 3)});
    unit(grid_block_unit_base + 1).rewind();
    const GridBlockRecord block = read_grid_block(grid_block_unit_base + 1, centres);
    std::vector<double> expected(to_size(block.npts));
    for (std::size_t g = 0; g < expected.size(); ++g) {
      const std::array<PointCharge, 1> unit_charge = {
          PointCharge{{block.x[g], block.y[g], block.z[g]}, -1.0}};
      const std::vector<double> V = attraction_matrix(basis, unit_charge);
      for (std::size_t e = 0; e < V.size(); ++e) expected[g] += closed_[e] * V[e];
    }
    for (const int screen : {2, 0}) {
      SCOPED_TRACE(screen);
      job.int_options(175) = screen;
      const std::vector<double> u = VORNAC(job, block, view(closed_));
      double worst = 0;
      for (std::size_t g = 0; g < u.size(); ++g)
        worst = std::max(worst, std::abs(u[g] - expected[g]) / std::abs(expected[g]));
      std::printf("  vornac, int_options(175) = %d: largest relative error %.2e\n", screen, worst);
      EXPECT_LT(worst, 1e-8);
    }
  });
}

TEST_F(ScfJkDrivers, DriversThatCannotRunStopWithAMessage) {
  struct Case {
    const char* name;
    void (*run)(JobState&, std::span<const GridJkSlot>);
    const char* message;
  };
  const Case cases[] = {
      {"superblocks without a Q file",
       [](JobState& job, std::span<const GridJkSlot> s) { JKCALLBIG(job, 1, s); },
       "Set iqdisk to 1 in jkcallbig"},
      {"jcor 2",
       [](JobState& job, std::span<const GridJkSlot> s) {
         job.cutoff_set_table.set_integers(static_cast<std::size_t>(CutoffSetInteger::jcor),
                                           standin::cutoff_set_in_force(job)) = 2;
         JKCALL(job, 1, s);
       },
       "jcor=2 disabled, sorry"},
      {"slots out of order",
       [](JobState& job, std::span<const GridJkSlot> s) { JKCALLOP(job, 1, s[1], s[0]); },
       "jkcallop: density +1 has Hamiltonian +2"},
      {"a density without its orbital after one with",
       [](JobState& job, std::span<const GridJkSlot> s) {
         const std::vector<double> orbital(s[0].density.rows(), 0.1);
         const std::vector<std::span<const double>> orbitals = {orbital, {}};
         job.jk_print_settings.exchange_layout = 2;
         JKCALL(job, 1, s, orbitals);
       },
       "jkcall: density +2 has no orbital but follows a one-orbital density"},
      {"a grid of three classes",
       [](JobState& job, std::span<const GridJkSlot> s) {
         job.grid_types.class_count(1) = 3;
         JKCALLOP(job, 1, s[0], s[1]);
       },
       "3 ?block classes; a grid has one or two"},
      {"an orbital of too few coefficients",
       [](JobState& job, std::span<const GridJkSlot> s) {
         const std::vector<double> orbital(3, 0.1);
         const std::vector<std::span<const double>> orbitals = {{}, orbital};
         job.jk_print_settings.exchange_layout = 2;
         JKCALL(job, 1, s, orbitals);
       },
       "the orbital of density +2 has +3 coefficients"},
      // Last: the grid block file is cut short for good.
      {"a grid block file cut short",
       [](JobState& job, std::span<const GridJkSlot> s) {
         std::filesystem::resize_file("fort.41", 100);
         JKCALLOP(job, 1, s[0], s[1]);
       },
       "Error reading from unit 41 in subr jkcallop"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    with_job(dir_, [&](JobState& job) {
      std::array<std::vector<double>, 4> out;
      const std::vector<GridJkSlot> s = slots(out);
      EXPECT_FATAL(c.run(job, s));
      close_unit(6);
      const std::string printed = ::torvex::testing::read_file("fort.6");
      EXPECT_TRUE(std::regex_search(printed, std::regex(c.message))) << printed;
      std::filesystem::remove("fort.6");
    });
  }
}

}  // namespace
}  // namespace torvex::standin
