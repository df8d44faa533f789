// The SCF-side drivers on a stand-in water job and its own grid: every driver against the live
// build JKMAKE run once per density, and the far field against the plain potential integrals.

#include "pseudospectral/scf_side/scf_jk_drivers.hpp"

#include <algorithm>
#include <regex>

#include "standin/grid_job_fixture.hpp"
#include "support/expect_fatal.hpp"
#include "support/files.hpp"

namespace torvex::standin {
namespace {

class ScfJkDrivers : public GridJkJob {
 protected:
  void SetUp() override {
    GridJkJob::SetUp();
    JobSpec spec = testing::case_spec(testing::read_case("water"));
    spec.grid = "coarse";
    dir_ = folder_ / "job";
    create_job(dir_.string(), spec);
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
    int grid_type = 0;
    JKMAKE(job, 1, slot, build_levels(job, grid_type));
    return {std::move(j), std::move(k)};
  }
  /// The slots of both densities into `out` (J and K per density).
  std::vector<GridJkSlot> slots(std::array<std::vector<double>, 4>& out) {
    for (std::vector<double>& m : out) m.assign(n_ * n_, 0.0);
    std::vector<GridJkSlot> s;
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
// Q from the Q file) give each density's J and K as the live build gives them alone.
TEST_F(ScfJkDrivers, EveryDriverEqualsTheLiveBuildPerDensity) {
  with_job(dir_, [&](JobState& job) {
    write_weighted_q_file(job);
    job.grid_block_lists.q_mode(1) = 11;  // the Q file: what JKCALLBIG needs, the same Q as mode 2
    const auto [closed_j, closed_k] = live(job, closed_);
    const auto [open_j, open_k] = live(job, open_);
    const std::array<const std::vector<double>*, 4> expected = {&closed_j, &closed_k, &open_j, &open_k};
    const char* names[] = {"closed J", "closed K", "open J", "open K"};
    for (const char* driver : {"jkcall", "jkcallop", "jkcallbig"}) {
      SCOPED_TRACE(driver);
      std::array<std::vector<double>, 4> out;
      const std::vector<GridJkSlot> s = slots(out);
      if (std::string(driver) == "jkcall") JKCALL(job, 1, s);
      if (std::string(driver) == "jkcallop") JKCALLOP(job, 1, s[0], s[1]);
      if (std::string(driver) == "jkcallbig") JKCALLBIG(job, 1, s);
      for (std::size_t m = 0; m < 4; ++m) expect_equal(out[m], *expected[m], names[m]);
    }
  });
}

// J alone and K alone are the parts of the full build; with J alone and the far field asked for,
// the far field replaces the distant potential integrals and changes J only by its expansion
// error: the order-6 expansion is good to 4e-5 of the potential it replaces at 5 bohr, its
// nearest use, and falls as R^-7. (Here it replaces about 0.5 of J's largest 8.7, and J moves by
// about 9e-6.)
TEST_F(ScfJkDrivers, CoulombAloneWithTheFarFieldStaysWithinItsExpansionError) {
  with_job(dir_, [&](JobState& job) {
    const std::vector<ConstMatrixView> d = {view(closed_)};
    const std::vector<ScfCoulombExchange> both = scf_coulomb_exchange(job, d, true, true);
    const std::vector<ScfCoulombExchange> coulomb = scf_coulomb_exchange(job, d, true, false);
    const std::vector<ScfCoulombExchange> exchange = scf_coulomb_exchange(job, d, false, true);
    EXPECT_TRUE(coulomb[0].exchange.empty());
    expect_equal(coulomb[0].coulomb, both[0].coulomb, "J alone");
    expect_equal(exchange[0].exchange, both[0].exchange, "K alone");

    EXPECT_FALSE(far_field_switch(job, false));
    job.job_flags.flag7 = 1;
    EXPECT_FALSE(far_field_switch(job, true));  // never with exchange
    ASSERT_TRUE(far_field_switch(job, false));
    // With the near-field corrections on, the far field refuses; it runs with the grid alone.
    EXPECT_FATAL(scf_coulomb_exchange(job, d, true, false));
    for (const CutoffSetInteger level : {CutoffSetInteger::jcor, CutoffSetInteger::kcor})
      job.cutoff_set_table.set_integers(static_cast<std::size_t>(level), 1) = 0;
    const std::vector<ScfCoulombExchange> far = scf_coulomb_exchange(job, d, true, false);
    job.job_flags.flag7 = 0;
    const std::vector<ScfCoulombExchange> plain = scf_coulomb_exchange(job, d, true, false);
    job.job_flags.flag7 = 1;
    double change = 0;
    for (std::size_t e = 0; e < far[0].coulomb.size(); ++e)
      change = std::max(change, std::abs(far[0].coulomb[e] - plain[0].coulomb[e]));
    const double scale = largest(plain[0].coulomb);
    std::printf("  far field: max |dJ| %.3e of max |J| %.3e\n", change, scale);
    EXPECT_GT(change, 0.0);  // the far field took part
    EXPECT_LT(change, 4e-5 * scale);
    job.int_options(388) = 388;
    EXPECT_FALSE(far_field_switch(job, false));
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
         job.cutoff_set_table.set_integers(static_cast<std::size_t>(CutoffSetInteger::jcor), 1) = 2;
         JKCALL(job, 1, s);
       },
       "jcor=2 disabled, sorry"},
      {"slots out of order",
       [](JobState& job, std::span<const GridJkSlot> s) { JKCALLOP(job, 1, s[1], s[0]); },
       "jkcallop: density +1 has Hamiltonian +2"},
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
