// The label-based entry on real jobs: the density under label 5, the results under the request
// labels, the stored matrices in the job's component order before and after.

#include <gtest/gtest.h>

#include <random>

#include "../../standin/reference_case.hpp"
#include "runtime/work_array.hpp"
#include "standin/gaussian_integrals.hpp"
#include "standin/job_builder.hpp"
#include "storage/work_files.hpp"
#include "support/expect_fatal.hpp"
#include "support/output_capture.hpp"
#include "symmetry/folding.hpp"
#include "two_electron/driver/analytic_gradient.hpp"
#include "two_electron/driver/entry.hpp"
#include "two_electron/driver/fully_analytic.hpp"
#include "two_electron/driver/job_molecule.hpp"
#include "two_electron/setup/cutoff_sets.hpp"

namespace torvex {
namespace {

using testing::OutputTest;

class AnalyticEntry : public OutputTest {
 protected:
  /// A job of one reference case, its strip store ready: one strip, or one strip per atom.
  void prepare(const std::string& name, const std::string& symmetry = "", bool strip_per_atom = false) {
    standin::JobRequest request = standin::testing::case_request(standin::testing::read_case(name));
    request.symmetry = symmetry;
    standin::BuiltJob built = standin::build_job(request);
    job_ = std::move(built.state);
    JobState& job = *job_;
    if (strip_per_atom) {
      const AtomBlocks atoms = atom_blocks_of(job);
      job.strips.nstrip = job.sizes.natoms;
      job.strips.mtrip = atoms.dimension;
      for (int a = 0; a < job.sizes.natoms; ++a)
        job.strips.strip_columns(static_cast<std::size_t>(a + 1)) =
            atoms.functions[static_cast<std::size_t>(a)];
    }
    INITIO(work_file_sizes(job));
    nbf_ = job.sizes.nbf;
  }

  /// The job made fully analytic as a build entry makes it: CUTLERY then counts every atom pair
  /// near and every pair large.
  void make_fully_analytic() {
    job_->jk_mode.fully_analytic = 1;
    (void)CUTLERY(*job_, 0);
  }

  std::vector<double> random_symmetric() {
    std::uniform_real_distribution<double> u(-0.5, 0.5);
    const auto n = static_cast<std::size_t>(nbf_);
    std::vector<double> d(n * n);
    for (std::size_t j = 0; j < n; ++j)
      for (std::size_t i = 0; i <= j; ++i) d[i + n * j] = d[j + n * i] = u(random_);
    return d;
  }
  void store(int label, const std::vector<double>& a) {
    int rows = nbf_, columns = nbf_;
    WRSTRIP(*job_, rows, columns, label, 0, a);
  }
  std::vector<double> stored(int label) {
    std::vector<double> a(static_cast<std::size_t>(nbf_) * static_cast<std::size_t>(nbf_));
    RDSTRIP(*job_, nbf_, nbf_, label, 0, a);
    return a;
  }
  static JkRequestList jk_requests() {
    JkRequestList list;
    list.add({jkty_density_matrix, JkKind::coulomb, 1001, 0, 0});
    list.add({jkty_density_matrix, JkKind::exchange, 1002, 0, 0});
    return list;
  }
  ConstMatrixView view(const std::vector<double>& a) const {
    return {a.data(), static_cast<std::size_t>(nbf_), static_cast<std::size_t>(nbf_)};
  }

  int nbf_ = 0;
  std::mt19937 random_{17};
};

double largest_difference(const std::vector<double>& a, const std::vector<double>& b) {
  double d = 0;
  for (std::size_t i = 0; i < a.size(); ++i) d = std::max(d, std::abs(a[i] - b[i]));
  return d;
}

double largest(const std::vector<double>& a) {
  double d = 0;
  for (double x : a) d = std::max(d, std::abs(x));
  return d;
}

// The fully analytic entry against the stand-in's own integrals (water in 6-31G**, d shells on
// oxygen): J and K under 1001 and 1002, label 5 untouched.
TEST_F(AnalyticEntry, FullyAnalyticJAndKUnderTheirLabels) {
  prepare("water");
  make_fully_analytic();
  const std::vector<double> D = random_symmetric();
  store(analytic_density_label, D);
  const JkRequestList requests = jk_requests();
  const int arrays = live_work_arrays();
  ZGHGPINT(*job_, {requests, {5, 2, 0}, nullptr}, 0);
  EXPECT_EQ(live_work_arrays(), arrays);  // no work array left behind

  const standin::ElectronRepulsion eri(standin::basis_of_job(*job_));
  const CoulombExchange exact = eri.coulomb_exchange(D);
  const std::vector<double>&J = exact.coulomb, &K = exact.exchange;
  // The analytic side interpolates its Boys table; the stand-in evaluates the functions directly.
  EXPECT_LE(largest_difference(stored(1001), J), 1e-8 * largest(J));
  EXPECT_LE(largest_difference(stored(1002), K), 1e-8 * largest(K));
  EXPECT_EQ(stored(analytic_density_label), D);
}

// The correction mode strip by strip (one strip per atom) equals the in-memory corrections, for
// levels that run every class, only the one-centre class, and none; label 5 comes back bit for bit.
TEST_F(AnalyticEntry, CorrectionModeStripByStripEqualsTheInMemoryCorrections) {
  prepare("water", "", true);
  const std::vector<double> D = random_symmetric();
  for (const JkLevels levels : {JkLevels{5, 2, 0}, JkLevels{3, 1, 0}, JkLevels{1, 1, 0}, JkLevels{0, 0, 0}}) {
    SCOPED_TRACE(::testing::Message() << "jcor " << levels.jcor << " kcor " << levels.kcor);
    store(analytic_density_label, D);
    const JkRequestList requests = jk_requests();
    ZGHGPINT(*job_, {requests, levels, nullptr}, 0);
    const CoulombExchange want = analytic_corrections(*job_, levels, view(D));
    const double scale = std::max(largest(want.coulomb), 1.0);
    EXPECT_LE(largest_difference(stored(1001), want.coulomb), 1e-12 * scale);
    EXPECT_LE(largest_difference(stored(1002), want.exchange), 1e-12 * scale);
    EXPECT_EQ(stored(analytic_density_label), D);
    if (levels.jcor == 0) {
      EXPECT_EQ(largest(stored(1001)), 0.0);
    }
  }
}

// A water job at (5, 2), one strip per atom: its closed-shell correction build takes the new (aa|bc)
// path, and gives what the same build gives by the old path, to rounding (the job's far form on).
TEST_F(AnalyticEntry, CorrectionModeByTheNewPathEqualsTheOldPath) {
  prepare("water", "", true);
  ASSERT_TRUE(takes_new_aabc_path(*job_));
  const std::vector<double> D = random_symmetric();
  store(analytic_density_label, D);
  ZGHGPINT(*job_, {jk_requests(), {5, 2, 0}, nullptr}, 0);

  const JobMolecule molecule(*job_);
  const std::vector<double> d = molecule.to_integral_order(view(D));
  const NearPairFlags near = SPREAD(*job_);
  CorrectionSettings settings{{5, 2, 0}, near};
  settings.primitive_threshold = job_->keycut_settings[KeycutSetting::contraction_cutoff];
  settings.screening.first_threshold = job_->keycut_settings[KeycutSetting::bc_pair_1];
  settings.screening.second_threshold = job_->keycut_settings[KeycutSetting::bc_pair_2];
  const PairScreeningFile estimates(*job_);
  settings.screening.estimate = estimates.estimate();
  if (job_->keycut_settings[KeycutSetting::far_form_accuracy] > 0)
    settings.far_form = aabc_far_form(job_->keycut_settings[KeycutSetting::far_form_accuracy]);
  settings.old_aabc_path = true;
  const auto n = static_cast<std::size_t>(nbf_);
  const CoulombExchange old_path = molecule.to_job_order(
      PARTLY(molecule.view(), ConstMatrixView(d.data(), n, n), analytic_boys_table(), settings));
  EXPECT_LE(largest_difference(stored(1001), old_path.coulomb), 1e-11 * largest(old_path.coulomb));
  EXPECT_LE(largest_difference(stored(1002), old_path.exchange), 1e-11 * largest(old_path.exchange));
}

// The correction mode works strip by strip on whole atoms: a store whose strips split an atom's
// functions is refused before anything is built (and before label 5 is rewritten).
TEST_F(AnalyticEntry, StripsThatSplitAnAtomAreRefused) {
  prepare("water");
  job_->strips.nstrip = 2;
  job_->strips.strip_columns(1) = 3;  // oxygen has 15 functions
  job_->strips.strip_columns(2) = nbf_ - 3;
  store(analytic_density_label, random_symmetric());
  const JkRequestList requests = jk_requests();
  const std::string text = fatal_output([&] { ZGHGPINT(*job_, {requests, {5, 2, 0}, nullptr}, 0); });
  EXPECT_NE(text.find("does not hold whole atoms"), std::string::npos);
}

// Orbital requests: the orbitals under label 6 (nbf x occupied, the job's order) come into the
// integrals' order with the matrices; J and K of orbital 2 (a request b..b, as LISTJK makes them)
// are those of its density c c^T.
TEST_F(AnalyticEntry, OrbitalRequestsReadTheOrbitals) {
  prepare("water");
  make_fully_analytic();
  job_->orbital_counts.occupied = 3;
  const auto n = static_cast<std::size_t>(nbf_);
  std::vector<double> C = random_symmetric();
  C.resize(3 * n);
  int rows = nbf_, columns = 3;
  WRSTRIP(*job_, rows, columns, 6, 0, C);
  std::vector<double> P(n * n, 0.0);
  for (std::size_t j = 0; j < n; ++j)
    for (std::size_t i = 0; i < n; ++i) P[i + n * j] = C[i + n] * C[j + n];
  store(analytic_density_label, random_symmetric());
  JkRequestList requests;
  requests.add({jkty_orbital_range, JkKind::coulomb, 1003, 2, 2});
  requests.add({jkty_orbital_range, JkKind::exchange, 1004, 2, 2});
  ZGHGPINT(*job_, {requests, {5, 2, 0}, nullptr}, 0);
  const CoulombExchange want = exact_coulomb_exchange(*job_, view(P));
  EXPECT_LE(largest_difference(stored(1003), want.coulomb), 1e-12 * largest(want.coulomb));
  EXPECT_LE(largest_difference(stored(1004), want.exchange), 1e-12 * largest(want.exchange));
}

// JKATAN: one request under label 10, the levels left at (1, 1): the one-centre J or K alone.
TEST_F(AnalyticEntry, OneCentreMatricesOfADensity) {
  prepare("water");
  const std::vector<double> D = random_symmetric();
  const CoulombExchange one_centre = analytic_corrections(*job_, {1, 1, 0}, view(D));
  for (const JkKind kind : {JkKind::coulomb, JkKind::exchange}) {
    std::vector<double> a = D;
    JkLevels levels{5, 2, 0};
    JKATAN(*job_, MatrixView(a.data(), static_cast<std::size_t>(nbf_), static_cast<std::size_t>(nbf_)), kind,
           levels);
    EXPECT_EQ(levels.jcor, 1);
    EXPECT_EQ(levels.kcor, 1);
    const std::vector<double>& want = kind == JkKind::coulomb ? one_centre.coulomb : one_centre.exchange;
    EXPECT_LE(largest_difference(a, want), 1e-12 * largest(want));
  }
}

// In zero-integrals mode nothing is built; the correction mode leaves label 5 as the store read
// it (zeros), the fully analytic mode leaves it alone.
TEST_F(AnalyticEntry, ZeroIntegralsMode) {
  prepare("water");
  const std::vector<double> D = random_symmetric();
  const JkRequestList requests = jk_requests();
  for (const int fully : {0, 1}) {
    store(analytic_density_label, D);
    job_->jk_mode.fully_analytic = fully;
    job_->zero_integrals_mode = 1;
    ZGHGPINT(*job_, {requests, {5, 2, 0}, nullptr}, 0);
    job_->zero_integrals_mode = 0;
    if (fully == 1) {
      EXPECT_EQ(stored(analytic_density_label), D);
    } else {
      EXPECT_EQ(largest(stored(analytic_density_label)), 0.0);
    }
  }
}

// SWAPMAT brings the d components of oxygen into the integrals' order (xx, xy, xz, yy, yz, zz
// from the job's xx, yy, zz, xy, xz, yz); SWAPBAK undoes it bit for bit; SWAPEV permutes rows only.
TEST_F(AnalyticEntry, ComponentPermutations) {
  prepare("water");
  const ComponentPermutation permutation(*job_);
  std::vector<double> a = random_symmetric();
  for (std::size_t i = 0; i < a.size(); ++i) a[i] += static_cast<double>(i);  // not symmetric
  const std::vector<double> original = a;
  const auto n = static_cast<std::size_t>(nbf_);
  SWAPMAT(permutation, MatrixView(a.data(), n, n));
  // Oxygen's blocks in 6-31G**: s, sp, sp, d: the d shell starts at function 9.
  const std::array<int, 6> job_component{0, 3, 4, 1, 5, 2};
  for (std::size_t i = 0; i < 6; ++i)
    EXPECT_EQ(a[9 + i + n * 9], original[9 + static_cast<std::size_t>(job_component[i]) + n * 9]);
  EXPECT_EQ(a[n - 1 + n * 3], original[n - 1 + n * 3]);  // s and p functions keep their places
  SWAPBAK(permutation, MatrixView(a.data(), n, n));
  EXPECT_EQ(a, original);

  std::vector<double> c(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(2 * n));
  SWAPEV(permutation, MatrixView(c.data(), n, 2));
  for (std::size_t k = 0; k < 2; ++k)
    for (std::size_t i = 0; i < 6; ++i)
      EXPECT_EQ(c[9 + i + n * k], original[9 + static_cast<std::size_t>(job_component[i]) + n * k]);
}

// With the point group on, the fully analytic results are skeletons; folded they equal the whole
// matrices built without symmetry (methane in Td, a totally symmetric density).
TEST_F(AnalyticEntry, SymmetryOnAndFoldedEqualsSymmetryOff) {
  prepare("methane", "Td");
  make_fully_analytic();
  const ScfSymmetry scf = SYMSCF(*job_);
  ASSERT_GE(job_->symmetry_control.nfoldop, 2);
  std::vector<double> D = random_symmetric();
  FOLDMAT(*job_, scf, -1, D);
  const CoulombExchange whole = exact_coulomb_exchange(*job_, view(D));

  store(analytic_density_label, D);
  const JkRequestList requests = jk_requests();
  ZGHGPINT(*job_, {requests, {5, 2, 0}, &scf}, 0);
  std::vector<double> J = stored(1001), K = stored(1002);
  EXPECT_GT(largest_difference(J, whole.coulomb), 1e-6 * largest(whole.coulomb));  // a skeleton indeed
  FOLDMAT(*job_, scf, -1, J);
  FOLDMAT(*job_, scf, -1, K);
  EXPECT_LE(largest_difference(J, whole.coulomb), 1e-11 * largest(whole.coulomb));
  EXPECT_LE(largest_difference(K, whole.exchange), 1e-11 * largest(whole.exchange));

  // The in-memory form gives the same skeletons.
  CoulombExchange skeleton = exact_coulomb_exchange(*job_, view(D), scf);
  FOLDMAT(*job_, scf, -1, skeleton.coulomb);
  EXPECT_LE(largest_difference(skeleton.coulomb, whole.coulomb), 1e-11 * largest(whole.coulomb));
}

// At statistics print level 2 the sums of squares of each class are printed, at level 3 their
// 15 x 15 tables by pair type as well (I4, I4, then G22.15).
TEST_F(AnalyticEntry, ClassStatistics) {
  prepare("water");
  make_fully_analytic();
  store(analytic_density_label, random_symmetric());
  const JkRequestList requests = jk_requests();
  const auto count = [](const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  for (const int level : {2, 3}) {
    job_->print_levels[PrintLevel::strip_debug] = level;
    ZGHGPINT(*job_, {requests, {5, 2, 0}, nullptr}, 0);
    const std::string text = printed();
    EXPECT_EQ(count(text, " sum of squares of aa|aa integrals "), 1u);
    EXPECT_EQ(count(text, " sum of squares of aa|bc J & K terms "), 1u);
    EXPECT_EQ(count(text, " sum of squares of ab|ab integrals "), 1u);
    EXPECT_EQ(count(text, " s. of s. of aa|aa "), level == 3 ? 225u : 0u);
    EXPECT_EQ(count(text, " s. of s. of ab|ab integrals "), level == 3 ? 225u : 0u);
    if (level == 3) {
      // The (ss|ss) one-centre entry: the two pair types, then the sum in a field of 22.
      const std::size_t at = text.find(" s. of s. of aa|aa    0   0");
      ASSERT_NE(at, std::string::npos);
      const std::size_t end = text.find('\n', at);
      EXPECT_EQ(end - at, std::string(" s. of s. of aa|aa    0   0").size() + 22);
    }
  }
}

// LISTJK: the closed shells' J and K, then one J and one K for every open-shell orbital by its
// shell; a list past 300 requests ends the run naming 150.
TEST_F(AnalyticEntry, RequestListOfTheOrbitals) {
  job_->orbital_counts.core = 3;
  job_->orbital_counts.occupied = 5;
  job_->gvb_shell_tables.shell_of_orbital(4) = 2;
  job_->gvb_shell_tables.shell_of_orbital(5) = 3;
  const JkRequestList list = LISTJK(*job_);
  ASSERT_EQ(list.count, 6);
  const std::array<int, 6> labels{1001, 1002, 1003, 1004, 1005, 1006};
  for (std::size_t r = 0; r < 6; ++r) EXPECT_EQ(list.entries[r].strip_label, labels[r]);
  EXPECT_EQ(list.entries[2].jkty, jkty_orbital_range);
  EXPECT_EQ(list.entries[3].kind, JkKind::exchange);
  EXPECT_EQ(list.entries[5].first_orbital, 5);

  job_->orbital_counts.core = 0;
  job_->orbital_counts.occupied = 151;
  const std::string text = fatal_output([&] { (void)LISTJK(*job_); });
  EXPECT_NE(text.find("error in jklist"), std::string::npos);
  EXPECT_NE(text.find("301"), std::string::npos);
  EXPECT_NE(text.find("150"), std::string::npos);
}

// The ket-pair estimates come from the pair screening file as the J/K build wrote it: each kept
// block pair's estimate, zero for a partner atom the file dropped; without the file, none.
TEST_F(AnalyticEntry, KetPairEstimatesFromThePairScreeningFile) {
  prepare("water");
  EXPECT_FALSE(PairScreeningFile(*job_).estimate());
  const BuildBlocks blocks(*job_);
  PSDOLAP(*job_, blocks);
  const PairScreeningFile file(*job_);
  const auto estimate = file.estimate();
  ASSERT_TRUE(estimate);
  for (int b = 1; b <= blocks.atoms(); ++b)
    for (int c = 1; c <= blocks.atoms(); ++c) {
      bool kept = false;  // the file keeps a partner with an estimate above 1e-6
      for (int jb = 1; jb <= blocks.blocks(b); ++jb)
        for (int jc = 1; jc <= blocks.blocks(c); ++jc)
          kept = kept || pair_overlap_estimate(*job_, blocks, b, jb, c, jc) > 1e-6;
      for (int jb = 1; jb <= blocks.blocks(b); ++jb)
        for (int jc = 1; jc <= blocks.blocks(c); ++jc)
          EXPECT_EQ(estimate(b - 1, jb - 1, c - 1, jc - 1),
                    kept ? pair_overlap_estimate(*job_, blocks, b, jb, c, jc) : 0.0)
              << b << " " << jb << " " << c << " " << jc;
    }
}

TEST(AtomPairVectors, AntisymmetricWithAZeroDiagonal) {
  auto job = make_job_state();
  job->sizes.natoms = 3;
  const std::array<std::array<double, 3>, 3> r{{{0.1, 0.2, 0.3}, {1.4, -0.5, 0.7}, {-2.0, 0.9, 1.1}}};
  for (std::size_t a = 0; a < 3; ++a)
    for (std::size_t k = 0; k < 3; ++k) job->atom_geometry.xyz(a + 1, k + 1) = r[a][k];
  const std::vector<double> dist = MKDIST(*job);
  for (std::size_t k = 0; k < 3; ++k)
    for (std::size_t b = 0; b < 3; ++b)
      for (std::size_t a = 0; a < 3; ++a) EXPECT_DOUBLE_EQ(dist[a + 3 * (b + 3 * k)], r[b][k] - r[a][k]);
}

// The derivative mode: two passes with the roles of A and B exchanged (A under label 5 and B under
// the request labels, then the other way) give the two-electron gradient of the job-level entries,
// in either mode, and leave every label as it was.
TEST_F(AnalyticEntry, DerivativePassesGiveTheTwoElectronGradient) {
  prepare("water");
  job_->sizes.derivative_flag = 1;
  const std::vector<double> A = random_symmetric(), B = random_symmetric();
  for (const int fully_analytic : {1, 0}) {
    SCOPED_TRACE(fully_analytic == 1 ? "fully analytic" : "corrections at (5, 2)");
    job_->jk_mode.fully_analytic = fully_analytic;
    const JkLevels levels{5, 2, 0};
    const JkRequestList requests = jk_requests();
    GradientParts parts;
    for (const auto& [reference, other] : {std::pair{&A, &B}, std::pair{&B, &A}}) {
      store(analytic_density_label, *reference);
      store(1001, *other);
      store(1002, *other);
      ZGHGPINT(*job_, {requests, levels, nullptr, &parts}, 1);
      EXPECT_EQ(stored(analytic_density_label), *reference);
      EXPECT_EQ(stored(1001), *other);
    }
    const TwoElectronGradient got = combined_gradient(parts);
    const TwoElectronGradient want = fully_analytic == 1
                                         ? exact_two_electron_gradient(*job_, view(A), view(B))
                                         : analytic_correction_gradient(*job_, levels, view(A), view(B));
    for (std::size_t e = 0; e < want.coulomb.values.size(); ++e) {
      EXPECT_NEAR(got.coulomb.values[e], want.coulomb.values[e], 1e-12);
      EXPECT_NEAR(got.exchange.values[e], want.exchange.values[e], 1e-12);
    }
  }
  // A derivative call with nowhere to add its parts ends the run.
  const JkRequestList requests = jk_requests();
  EXPECT_FATAL(ZGHGPINT(*job_, {requests, {5, 2, 0}, nullptr}, 1));
}

}  // namespace
}  // namespace torvex
