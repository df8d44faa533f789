/*
 * Compares analytic overlap and kinetic gradients with numerical derivatives of the same traces.
 * For each atom, integrals between its derivative set and the full basis are contracted with that
 * atom's rows of the density. Afterwards the atoms are displaced one coordinate at a time and the
 * traces recomputed from the job. The derivative set must be built before the integrals over it,
 * and both ways of splitting sp shells have to give the same agreement.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "basis/basis_view.hpp"
#include "gradient/derivative_basis.hpp"
#include "gradient/first_derivative_terms.hpp"
#include "integrals/overlap_kinetic/olke.hpp"
#include "integrals/overlap_kinetic/shell_list.hpp"
#include "support/derivative_basis_fixture.hpp"

namespace torvex {
namespace {

using fixture::AtomInput;

// s, sp, d on one atom and p, d, s on the other: every derivative pattern of the matrix form.
std::vector<AtomInput> two_atoms() {
  // A block lists its type (1 s, 3 p, 4 sp, 6 d), exponents, coefficients and, for sp only, the p
  // coefficients.
  return {
      {{0.1, -0.2, 0.3},
       {{1, {3.0, 0.5}, {0.4, 0.7}, {}}, {4, {1.2, 0.3}, {-0.3, 1.0}, {0.5, 0.6}}, {6, {0.8}, {1.0}, {}}}},
      {{1.1, 0.6, -0.7},
       {{3, {2.0, 0.4}, {0.5, 0.6}, {}}, {6, {1.5, 0.5}, {0.4, 0.7}, {}}, {1, {0.9}, {1.0}, {}}}}};
}

struct Energies {
  double overlap = 0;
  double kinetic = 0;
};

// tr(P S) and tr(P T) of the job's basis at its current geometry.
Energies traces(const JobState& job, const std::vector<double>& density) {
  const int nbf = job.sizes.nbf;
  OverlapShellList list;
  GETOLBS(job, list);
  const auto xyz = atom_coordinates(job);
  const ComponentTables components = job_component_tables(job);
  std::vector<double> s(static_cast<std::size_t>(nbf * nbf)), t = s;
  OLKE({list, xyz, components, overlap_kinetic_settings(job)}, MatrixView(s.data(), nbf, nbf),
       MatrixView(t.data(), nbf, nbf), {0, job.sizes.natoms - 1}, {0, job.sizes.natoms - 1}, true);
  Energies e;
  // The elementwise sum equals the trace of the product because the density is symmetric.
  for (std::size_t k = 0; k < s.size(); ++k) {
    e.overlap += density[k] * s[k];
    e.kinetic += density[k] * t[k];
  }
  return e;
}

// GASSEM over the derivative-set overlap and kinetic integrals against a finite difference (fourth
// order) of tr(P S) and tr(P T) with a fixed random symmetric density; the bra-only assembly gives
// half the derivative of the trace.
TEST(GradientAssembly, MatchesDifferencesOfExactIntegrals) {
  for (int split : {0, 2}) {
    SCOPED_TRACE(testing::Message() << "sp_split_option " << split);
    auto job = fixture::make_basis_job(two_atoms());
    DerivativeBasisOptions options;
    options.sp_split_option = split;
    DERIV1(*job, options);
    const int nbf = job->sizes.nbf;
    std::mt19937 random(7);
    std::uniform_real_distribution<double> value(-1, 1);
    std::vector<double> density(static_cast<std::size_t>(nbf * nbf));
    for (int j = 0; j < nbf; ++j)
      for (int i = 0; i <= j; ++i)
        density[static_cast<std::size_t>(i + j * nbf)] = density[static_cast<std::size_t>(j + i * nbf)] =
            value(random);

    Gradient overlap_gradient, kinetic_gradient;
    for (int atom = 0; atom < 2; ++atom) {
      OverlapShellList list;
      GETOLBS3(*job, atom, list);
      // Atom 0 has 3 + 10 + 13 = 26 derivative functions from s, sp and d; atom 1 has 7 + 13 + 3 =
      // 23. The table counts atoms from one.
      const int rows = job->basis_indices.naf1(static_cast<std::size_t>(atom + 1));
      std::vector<double> ds(static_cast<std::size_t>(rows * nbf)), dt = ds;
      const auto xyz = atom_coordinates(*job);
      const ComponentTables components = job_component_tables(*job);
      OLKE({list, xyz, components, overlap_kinetic_settings(*job)}, MatrixView(ds.data(), rows, nbf),
           MatrixView(dt.data(), rows, nbf), {atom, atom}, {0, 1}, false);
      const int first = basis_function_offset(*job, atom);
      const int count = job->basis_indices.naf(static_cast<std::size_t>(atom + 1));
      // This selects the rows of the atom's own functions against all columns: for atom 1, ten
      // rows starting at 11.
      const ConstMatrixView b = ConstMatrixView(density.data(), nbf, nbf).block(first, 0, count, nbf);
      // GASSEM adds to the gradient and rescales the d rows of its integral matrix in place, so a
      // matrix can be assembled only once.
      GASSEM(*job, atom, MatrixView(ds.data(), rows, nbf), overlap_gradient, b);
      GASSEM(*job, atom, MatrixView(dt.data(), rows, nbf), kinetic_gradient, b);
    }

    const double h = 1e-3;
    for (int atom = 0; atom < 2; ++atom) {
      for (int c = 0; c < 3; ++c) {
        // A reference into the job, so that traces sees the displaced atom when it reads the
        // coordinates again.
        double& coordinate =
            job->atom_geometry.xyz(static_cast<std::size_t>(atom + 1), static_cast<std::size_t>(c + 1));
        const double x0 = coordinate;
        Energies e[4];
        const double steps[4] = {-2 * h, -h, h, 2 * h};
        for (int k = 0; k < 4; ++k) {
          coordinate = x0 + steps[k];
          e[k] = traces(*job, density);
        }
        // Restoring the saved value, not undoing the last step, leaves no rounding residue for the
        // next coordinate.
        coordinate = x0;
        // For a linear function the weights give (-2h + 8h + 8h - 2h) / 12h = 1.
        const double ds = (e[0].overlap - 8 * e[1].overlap + 8 * e[2].overlap - e[3].overlap) / (12 * h);
        const double dt = (e[0].kinetic - 8 * e[1].kinetic + 8 * e[2].kinetic - e[3].kinetic) / (12 * h);
        // A moving atom changes both rows and columns of the symmetric matrix by equal amounts,
        // while the assembly covers the rows alone; hence the factor 2.
        EXPECT_NEAR(2 * overlap_gradient(atom, c), ds, 1e-9) << "atom " << atom << " direction " << c;
        EXPECT_NEAR(2 * kinetic_gradient(atom, c), dt, 1e-9) << "atom " << atom << " direction " << c;
      }
    }
  }
}

}  // namespace
}  // namespace torvex
