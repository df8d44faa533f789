// The LMP2 gradient and dipole of arbitrary amplitudes over unequal, overlapping domains with a
// core offset: with labels 30 = 51 = 0 the programs differentiate E_HF + E_F at fixed amplitudes,
// E_F = sum_ik T_ik . [F~ C_ik S~ + S~ C_ik F~ - sum_j S~ (f_ij C_jk + f_kj C_ij) S~],
// the localised orbitals carried along as C_a(x) = C' polar(C'^T S(x) C_a), C' the occupied
// orbitals at x. der1a + lmp2gdb is checked against five-point differences of that energy over
// the geometry, lmp2dip against a finite field made by two far point charges of opposite sign
// (their field gradient vanishes between them). Water in STO-3G; every energy is a converged
// Hartree-Fock run of the stand-in.

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <random>

#include "lmp2/dense.hpp"
#include "lmp2/function_sets.hpp"
#include "lmp2/pair_file.hpp"
#include "lmp2/stored.hpp"
#include "lmp2_chain.hpp"
#include "standin/hartree_fock.hpp"
#include "standin/job_input.hpp"

namespace torvex {
namespace {

using namespace testing;
using lmp2::Matrix;

constexpr double step = 2e-3;     // bohr
constexpr double field = 2e-4;    // atomic units
constexpr double distance = 1e3;  // bohr, of each field charge from the middle
constexpr int offset = 1;         // the oxygen 1s stays uncorrelated
constexpr int record_length = 5;
constexpr double amplitude_scale = 0.05;

// Functions 1..5 on O, 6 on H1, 7 on H2: four correlated orbitals, domains of 3, 3, 2 and 4.
const std::vector<std::vector<int>> domains{{1, 2, 6}, {3, 4, 7}, {6, 7}, {2, 5, 6, 7}};

struct Atom {
  std::string symbol;
  std::array<double, 3> r;  // angstrom
};

std::vector<Atom> water() {
  std::ifstream in(case_folder() + "water.xyz");
  int count = 0;
  std::string title;
  in >> count;
  std::getline(in, title);
  std::getline(in, title);
  std::vector<Atom> atoms(to_size(count));
  for (Atom& a : atoms) in >> a.symbol >> a.r[0] >> a.r[1] >> a.r[2];
  return atoms;
}

Matrix square(const JobState& job, int label) {
  return stored(job, label, job.sizes.nbf, job.sizes.nbf);
}

Matrix projector(const Matrix& s, const Matrix& c_o) {
  Matrix pv = lmp2::product(lmp2::product(c_o, lmp2::N, c_o, lmp2::T), s);
  lmp2::scale(pv, -1.0);
  for (int i = 0; i < pv.rows(); ++i) pv(i, i) += 1.0;
  return pv;
}

// M (M^T M)^(-1/2).
Matrix polar(const Matrix& m) {
  const int k = m.columns();
  const Matrix g = lmp2::product(m, lmp2::T, m, lmp2::N);
  std::vector<double> vectors(g.span().begin(), g.span().end());
  const std::vector<double> values = standin::symmetric_eigen(vectors, k);
  Matrix root(k, k);
  for (int p = 0; p < k; ++p)
    for (int q = 0; q < k; ++q)
      for (int e = 0; e < k; ++e)
        root(p, q) +=
            vectors[to_size(p + k * e)] * vectors[to_size(q + k * e)] / std::sqrt(values[to_size(e)]);
  return lmp2::product(m, root);
}

// What one converged run at a geometry gives: its orbitals, and S, F = h + G[D] and the energy
// 2 tr(D h) + tr(D G[D]) + E_nuc of D = C_o C_o^T from the stand-in's exact integrals. The
// interpolated Boys function of the programs' integrals would put a noise of about 1e-9 hartree
// into the energies, 1e-6 in their differences.
struct Solved {
  Matrix s, f, h;
  double energy = 0;
  int occupied = 0;
};

class FixedAmplitudes : public ::testing::Test {
 protected:
  // A converged job in `folder` for the atoms moved by `shift` (bohr, atom-major) in the field
  // of the two charges of `charges` (none when empty).
  void solve(const JobFolder& folder, const std::vector<double>& shift, const std::string& charges = "") {
    const double bohr = standin::angstrom_per_bohr;
    const fs::path xyz = scratch_.path() / "moved.xyz";
    {
      std::ofstream out(xyz);
      out << atoms_.size() << "\nmoved water\n";
      char line[128];
      for (std::size_t a = 0; a < atoms_.size(); ++a) {
        (void)std::snprintf(line, sizeof line, "%s %.12f %.12f %.12f\n", atoms_[a].symbol.c_str(),
                            atoms_[a].r[0] + shift[3 * a] * bohr, atoms_[a].r[1] + shift[3 * a + 1] * bohr,
                            atoms_[a].r[2] + shift[3 * a + 2] * bohr);
        out << line;
      }
    }
    standin::JobRequest request;
    request.xyz_file = xyz.string();
    request.basis = "sto-3g";
    request.point_charge_file = charges;
    solved_job(folder, fully_analytic(request), {"int:445=1000"});
  }

  Solved read(const JobFolder& folder) const {
    Solved r;
    with_job(folder.path(), [&](JobState& job) {
      const int n = job.sizes.nbf;
      r.h = square(job, 6);
      r.occupied = job.orbital_counts.occupied;
      const standin::GaussianBasis basis = standin::basis_of_job(job);
      const auto as_matrix = [n](const std::vector<double>& v) {
        Matrix m(n, n);
        std::copy(v.begin(), v.end(), m.data());
        return m;
      };
      r.s = as_matrix(standin::overlap_matrix(basis));
      Matrix core = as_matrix(standin::kinetic_matrix(basis));
      lmp2::add(core, as_matrix(standin::attraction_matrix(basis, standin::attracting_charges(job))));
      const Matrix c_o(lmp2::column_block(r.h, 0, r.occupied));
      Matrix total = lmp2::product(c_o, lmp2::N, c_o, lmp2::T);
      lmp2::scale(total, 2.0);
      const Matrix g = as_matrix(standin::ElectronRepulsion(basis).closed_shell_g(total.span()));
      r.f = core;
      lmp2::add(r.f, g);
      r.energy = 0.5 * lmp2::dot(total, core) + 0.5 * lmp2::dot(total, r.f) + standin::nuclear_repulsion(job);
    });
    return r;
  }

  // The LMP2 inputs of the reference geometry: random amplitudes (C_ii symmetric), C_a = H_a L with
  // a random orthogonal L, labels 30 and 51 zero.
  void write_inputs(const JobFolder& folder) {
    with_job(
        folder.path(),
        [&](JobState& job) {
          const int n = job.sizes.nbf, o = job.orbital_counts.occupied, nc = o - offset;
          ASSERT_EQ(nc, static_cast<int>(domains.size()));
          const Matrix s = square(job, 2), f = square(job, 4), h = square(job, 6);
          const Matrix h_o(lmp2::column_block(h, 0, o));
          // L from the eigenvectors of a random symmetric matrix.
          std::mt19937 random(7);
          std::uniform_real_distribution<double> value(-1.0, 1.0);
          std::vector<double> sym(to_size(nc * nc));
          for (int p = 0; p < nc; ++p)
            for (int q = 0; q <= p; ++q) sym[to_size(p + nc * q)] = sym[to_size(q + nc * p)] = value(random);
          (void)standin::symmetric_eigen(sym, nc);
          Matrix rotation(nc, nc);
          std::copy(sym.begin(), sym.end(), rotation.data());
          correlated0_ = lmp2::product(lmp2::column_block(h_o, offset, nc), rotation);
          Matrix localised = h;
          for (int j = 0; j < nc; ++j)
            for (int r = 0; r < n; ++r) localised(r, offset + j) = correlated0_(r, j);
          const Matrix pv = projector(s, h_o);
          store(job, 1003, h);
          store(job, 6, localised);
          store(job, 10, pv);
          store(job, 11, lmp2::product(lmp2::product(pv, lmp2::T, s, lmp2::N), pv));
          store(job, 12, lmp2::product(lmp2::product(pv, lmp2::T, f, lmp2::N), pv));
          store(job, 30, Matrix(n, o));
          store(job, 51, Matrix(n, n));

          job.lmp2_sizes.projected_virtual_count = n;
          job.lmp2_sizes.pair_record_length = record_length;
          job.lmp2_sizes.max_domain_size = max_pair_domain;
          job.lmp2_controls.occupied_offset = offset;
          job.lmp2_pair_domains.correlated_count = nc;
          for (int a = 1; a <= job.sizes.natoms; ++a)
            for (int k = 1; k <= job.basis_indices.naf(to_size(a)); ++k)
              job.lmp2_virtual_sets.virt_atom(to_size(job.basis_indices.nast(to_size(a)) + k)) = a;
          for (int i = 1; i <= nc; ++i) {
            const auto& d = domains[to_size(i - 1)];
            job.lmp2_virtual_sets.virt_count(to_size(i)) = static_cast<int>(d.size());
            for (std::size_t m = 0; m < d.size(); ++m)
              job.lmp2_virtual_sets.virt_members(to_size(i), m + 1) = d[m];
            job.lmp2_pair_domains.corr_orbitals(to_size(i)) = i;
          }
          PairTables provisional(job);
          int records = 0;
          for (int i = 1; i <= nc; ++i) {
            job.lmp2_orbital_map.record_base(to_size(i)) = records;
            for (int k = 1; k <= i; ++k) records += pair_records(VIRTSETAC(provisional, i, k), record_length);
          }
          job.run_switches.lmp2_run_flag = 1.0;
          HODSETKSBL(job);
          tables_ = std::make_unique<PairTables>(job);
          { std::ofstream create(default_file_name(pair_file_unit), std::ios::binary); }
          LMPIO4(record_length);
          for (int i = 1; i <= nc; ++i)
            for (int k = 1; k <= i; ++k) {
              const std::vector<int> domain = VIRTSETA(*tables_, i, k);
              const int size = static_cast<int>(domain.size());
              Matrix c(size, size);
              for (double& x : c.span()) x = amplitude_scale * value(random);
              if (i == k) lmp2::symmetrise(c);
              std::int64_t irec = IHRECNUM(*tables_, i, k) - 1;
              INKWRITE(pair_file_unit, size, record_length, irec, c.span());
              // C_ab embedded in the whole projected space; C_ki = C_ik^T.
              Matrix full(n, n);
              for (int q = 0; q < size; ++q)
                for (int p = 0; p < size; ++p) full(domain[to_size(p)] - 1, domain[to_size(q)] - 1) = c(p, q);
              pairs_[{i, k}] = full;
              pairs_[{k, i}] = lmp2::transposed(full);
            }
          seal_pair_file(job);
        },
        true);
  }

  // E_HF + E_F of the solved run, the amplitudes held and the localised orbitals carried along.
  double energy(const Solved& r) const {
    using lmp2::N;
    using lmp2::T;
    const int o = r.occupied, nc = o - offset;
    const Matrix c_o(lmp2::column_block(r.h, 0, o));
    const Matrix c_a = lmp2::product(c_o, polar(lmp2::product(lmp2::product(c_o, T, r.s, N), correlated0_)));
    const Matrix pv = projector(r.s, c_o);
    const Matrix st = lmp2::product(lmp2::product(pv, T, r.s, N), pv);
    const Matrix ft = lmp2::product(lmp2::product(pv, T, r.f, N), pv);
    const Matrix fa = lmp2::product(lmp2::product(c_a, T, r.f, N), c_a);
    double e = 0.0;
    for (int i = 1; i <= nc; ++i)
      for (int k = 1; k <= nc; ++k) {
        const Matrix& c = pairs_.at({i, k});
        Matrix t = c;
        lmp2::scale(t, 2.0);
        lmp2::add(t, lmp2::transposed(c), -1.0);
        Matrix bracket = lmp2::product(lmp2::product(ft, c), st);
        lmp2::add(bracket, lmp2::product(lmp2::product(st, c), ft));
        for (int j = 1; j <= nc; ++j) {
          Matrix mix = pairs_.at({j, k});
          lmp2::scale(mix, fa(i - 1, j - 1));
          lmp2::add(mix, pairs_.at({i, j}), fa(k - 1, j - 1));
          lmp2::add(bracket, lmp2::product(lmp2::product(st, mix), st), -1.0);
        }
        e += lmp2::dot(t, bracket);
      }
    return r.energy + e;
  }

  template <class Energy>
  static double five_point(Energy e, double h) {
    return (-e(2 * h) + 8 * e(h) - 8 * e(-h) + e(-2 * h)) / (12 * h);
  }

  JobFolder scratch_;
  std::vector<Atom> atoms_ = water();
  Matrix correlated0_;
  std::unique_ptr<PairTables> tables_;
  std::map<std::pair<int, int>, Matrix> pairs_;
};

TEST_F(FixedAmplitudes, GradientIsTheDerivativeOfTheFunctional) {
  JobFolder reference;
  const std::vector<double> none(3 * atoms_.size(), 0.0);
  solve(reference, none);
  write_inputs(reference);
  ASSERT_EQ(run_programs(reference, "lmp2gda der1a lmp2gdb"), 0) << reference.output();
  const auto gradient = saved_gradient(*stored_state(reference.path()));
  double largest = 0.0;
  for (std::size_t a = 0; a < atoms_.size(); ++a)
    for (std::size_t x = 0; x < 3; ++x) {
      const double derivative = five_point(
          [&](double h) {
            std::vector<double> shift = none;
            shift[3 * a + x] = h;
            JobFolder moved;
            solve(moved, shift);
            return energy(read(moved));
          },
          step);
      // The programs' derivative integrals use the interpolated Boys function (about 1e-8 each).
      EXPECT_NEAR(gradient[a][x], derivative, 1e-7) << "atom " << a + 1 << " direction " << x;
      largest = std::max(largest, std::abs(derivative));
    }
  EXPECT_GT(largest, 1e-2);
}

TEST_F(FixedAmplitudes, DipoleIsTheFieldDerivative) {
  JobFolder reference;
  const std::vector<double> none(3 * atoms_.size(), 0.0);
  solve(reference, none);
  write_inputs(reference);
  ASSERT_EQ(run_programs(reference, "lmp2dip"), 0) << reference.output();
  const std::array<double, 3> dipole = dipole_of(*stored_state(reference.path()));
  // The middle of the charges: the centre of the atoms.
  std::array<double, 3> middle{};
  for (const Atom& a : atoms_)
    for (std::size_t x = 0; x < 3; ++x) middle[x] += a.r[x] / standin::angstrom_per_bohr / atoms_.size();
  for (std::size_t x = 0; x < 3; ++x) {
    // +q at middle + d e_x and -q at middle - d e_x: the field -2q/d^2 e_x in the middle, which adds
    // -mu . F to the energy, so mu_x = dE/d(2q/d^2).
    const double derivative = five_point(
        [&](double g) {
          const double q = 0.5 * g * distance * distance;
          const fs::path file = scratch_.path() / "field.charges";
          {
            std::ofstream out(file);
            char line[160];
            for (int sign : {1, -1}) {
              std::array<double, 3> r = middle;
              r[x] += sign * distance;
              (void)std::snprintf(line, sizeof line, "%.12f %.12f %.12f %.12f\n",
                                  r[0] * standin::angstrom_per_bohr, r[1] * standin::angstrom_per_bohr,
                                  r[2] * standin::angstrom_per_bohr, sign * q);
              out << line;
            }
          }
          JobFolder in_field;
          solve(in_field, none, file.string());
          // The charges' repulsion with each other is not part of the job's energy.
          return energy(read(in_field));
        },
        field);
    // The same, and the field's curvature over the molecule, (r/d)^2 of it.
    EXPECT_NEAR(dipole[x], derivative, 3e-7) << "direction " << x;
  }
}

}  // namespace
}  // namespace torvex
