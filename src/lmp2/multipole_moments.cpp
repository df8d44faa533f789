/*
 * Computes Cartesian multipole moments of a density and of the nuclei about a given origin, prints
 * them, and separately clears the derivative basis from the job state. DENTS empties the shared
 * moment table and fills it from the density; POLES then adds the nuclei to the same table and
 * prints the sum. They must run in that order and with the same origin, or the two parts do not
 * belong together. RESET takes no part in the moments.
 */
#include "lmp2/multipole_moments.hpp"

#include <cmath>
#include <vector>

#include "basis/cartesian_components.hpp"
#include "basis/dipole.hpp"
#include "runtime/fatal.hpp"
#include "runtime/output.hpp"

namespace torvex {

namespace {

// The number of Cartesian components of degree t - 1.
constexpr int component_count(int t) {
  return t * (t + 1) / 2;
}

// The orders asked for: 1 (the charge) to 5 (the hexadecapole), the size of the moment table.
int moment_orders(const JobState& job) {
  // The value bounds the loops over the moment table and the per-order arrays, so it is checked
  // before either routine uses it.
  const int orders = job.dipole_results.moment_orders;
  if (orders < 1 || orders > max_moment_orders)
    fatal(" multipole moments of", orders, "orders asked for; there are 1 to", max_moment_orders);
  return orders;
}

// Both indices are 1-based: component c of order t, where order t holds the monomials of degree t
// - 1.
double& moment(JobState& job, int c, int t) {
  return job.dipole_results.moments(to_size(c), to_size(t));
}

// C(n, k) for n below 10.
double binomial(int n, int k) {
  double c = 1.0;
  // Multiplying before dividing keeps each step a whole number: C(4, 2) goes 1, 3, 6. For k = 0
  // the loop is skipped and the result is 1.
  for (int j = 1; j <= k; ++j) c = c * (n - k + j) / j;
  return c;
}

// The primitive shells of every atom with its centre, as the moment integrals walk them.
struct AtomShells {
  std::array<double, 3> centre{};
  std::vector<PrimitiveShell> shells;
};

std::vector<AtomShells> atom_shells(const JobState& job) {
  std::vector<AtomShells> atoms(to_size(job.sizes.natoms));
  for (int a = 1; a <= job.sizes.natoms; ++a) {
    const auto sa = to_size(a);
    AtomShells& atom = atoms[sa - 1];
    const auto& xyz = job.atom_geometry.xyz;
    atom.centre = {xyz(sa, 1), xyz(sa, 2), xyz(sa, 3)};
    for (int k = 1; k <= job.basis_indices.nash(sa); ++k) {
      const auto sk = to_size(k);
      // The values go in as shell type, function offset, exponent and coefficient, the order in
      // which MomentSum relies on them.
      atom.shells.push_back({job.contraction_tables.l(sk, sa), job.basis_shell_data.nfsh(sk, sa),
                             job.contraction_tables.z(sk, sa), job.basis_shell_data.rcoef(sk, sa)});
    }
  }
  return atoms;
}

}  // namespace

namespace {

// The integral of (x - A)^a (x - B)^b (x - O)^(t-1) over the Gaussian product, by the expansion
// (x - O) = (x - B) + (B - O): sum_k C(t-1, k) (B - O)^k I(a, b + t - 1 - k).
double axis_moment(int a, int b, int t, double PA, double PB, double h2, double bo) {
  double e = 0.0, power = 1.0;
  // For t = 3 the sum is I(a, b + 2) + 2 bo I(a, b + 1) + bo^2 I(a, b). With the origin on B, bo
  // is 0 and only the first term is left; t = 1 is the plain overlap.
  for (int k = 0; k < t; ++k) {
    e += binomial(t - 1, k) * power * CVLPY(a, b + t - 1 - k, PA, PB, h2);
    power *= bo;
  }
  return e;
}

// The moments of the density over the products of two primitive shells, added into the job's
// moment table: sum over the component pairs (u, v) of D_uv K prod_axis E_axis(order).
struct MomentSum {
  JobState& job;
  const std::array<double, 3>& origin;
  ConstMatrixView density;
  const std::vector<OwnedShellComponents>& types;  // by shell type, and the monomials of each order
  int orders;
  double overlap_constant;

  void add(const AtomShells& A, const PrimitiveShell& p, const AtomShells& B, const PrimitiveShell& q,
           double R2) const {
    const double sum = p.exponent + q.exponent, inverse = 1.0 / sum;
    // Everything that does not depend on the components: the coefficients, the Gaussian product's
    // prefactor and its decay with the squared distance of the centres.
    const double K = p.coefficient * q.coefficient * overlap_constant * std::pow(inverse, 1.5) *
                     std::exp(-p.exponent * q.exponent * R2 * inverse);
    std::array<double, 3> PA{}, PB{}, BO{};
    for (std::size_t x = 0; x < 3; ++x) {
      // The exponent-weighted centre of the product. Exponents 3 and 1 at 0 and 4 give P = 1,
      // hence PA = 1 and PB = -3.
      const double P = (p.exponent * A.centre[x] + q.exponent * B.centre[x]) * inverse;
      PA[x] = P - A.centre[x];
      PB[x] = P - B.centre[x];
      BO[x] = B.centre[x] - origin[x];
    }
    const ShellComponents mu = types[to_size(p.type - 1)].view();
    const ShellComponents nu = types[to_size(q.type - 1)].view();
    for (int u = 0; u < mu.count(); ++u) {
      for (int v = 0; v < nu.count(); ++v) {
        const double w = K * density(to_size(p.function_offset + u), to_size(q.function_offset + v)) *
                         mu.normalisation[to_size(u)] * nu.normalisation[to_size(v)];
        // A zero weight adds nothing to any order, so its integrals are skipped.
        if (w == 0.0) continue;
        // E[axis][t - 1] for t = 1 .. orders.
        std::array<std::array<double, max_moment_orders>, 3> E{};
        // The axis integrals depend on the component pair but not on the monomial, so they are
        // formed once here and shared by all orders below.
        for (std::size_t x = 0; x < 3; ++x)
          for (int t = 1; t <= orders; ++t)
            E[x][to_size(t - 1)] = axis_moment(mu.powers[to_size(u)][x], nu.powers[to_size(v)][x], t, PA[x],
                                               PB[x], inverse, BO[x]);
        for (int t = 1; t <= orders; ++t) {
          const ShellComponents monomials = types[to_size(t - 1)].view();
          for (int c = 0; c < monomials.count(); ++c) {
            const auto& e = monomials.powers[to_size(c)];
            // The power of each axis picks its integral, since slot t - 1 holds degree t - 1: the
            // monomial xy, powers (1, 1, 0), takes E[0][1] E[1][1] E[2][0].
            moment(job, c + 1, t) += w * E[0][to_size(e[0])] * E[1][to_size(e[1])] * E[2][to_size(e[2])];
          }
        }
      }
    }
  }
};

}  // namespace

void DENTS(JobState& job, const std::array<double, 3>& origin, ConstMatrixView density) {
  const int orders = moment_orders(job);
  // The whole table is cleared, orders not asked for included, so nothing from an earlier run
  // remains. 15 is the component count of the highest order, 5 * 6 / 2.
  for (int t = 1; t <= max_moment_orders; ++t)
    for (int c = 1; c <= 15; ++c) moment(job, c, t) = 0.0;
  const std::vector<AtomShells> atoms = atom_shells(job);
  int max_type = 1;
  for (const AtomShells& atom : atoms)
    for (const PrimitiveShell& s : atom.shells) max_type = std::max(max_type, s.type);
  std::vector<OwnedShellComponents> types;
  // One list serves both the shells and the moment monomials, so it must reach the larger of the
  // two: highest shell type 4 with 2 orders needs 4 entries, type 2 with 5 orders needs 5.
  for (int t = 1; t <= std::max(max_type, orders); ++t) types.push_back(shell_components(job, t));

  const MomentSum moments{job, origin, density, types, orders, job.math_constants.norm_const};
  // Runs over ordered atom pairs, so (A, B) and (B, A) both contribute. The density must therefore
  // be the full square matrix, not one triangle.
  for (const AtomShells& A : atoms) {
    for (const AtomShells& B : atoms) {
      double R2 = 0.0;
      for (std::size_t x = 0; x < 3; ++x) R2 += (A.centre[x] - B.centre[x]) * (A.centre[x] - B.centre[x]);
      for (const PrimitiveShell& p : A.shells)
        for (const PrimitiveShell& q : B.shells) moments.add(A, p, B, q, R2);
    }
  }
}

namespace {

// The moments of one order in the unit of factor f, with their traceless forms.
void print_order(const JobState& job, int t, bool atomic_units, double f) {
  auto v = [&job, t, f](int c) { return f * job.dipole_results.moments(to_size(c), to_size(t)); };
  switch (t) {
    case 2:
      out().list(atomic_units ? " Dipole Moments  (A.U.)" : " Dipole Moments  (Debye)");
      // The fourth value is no component but the length of the dipole, which POLES puts in that
      // slot before printing.
      out().format("(5X,'X=',F11.4,5X,'Y=',F11.4,5X,'Z=',F11.4,'  Tot=',F11.4)", v(1), v(2), v(3), v(4));
      break;
    case 3:
      out().list(atomic_units ? " Quadrupole Moments  (A.U.)" : " Quadrupole Moments  (Debye-Ang)");
      out().format("(4X,'XX=',F11.4,4X,'YY=',F11.4,4X,'ZZ=',F11.4)", v(1), v(2), v(3));
      out().format("(4X,'XY=',F11.4,4X,'XZ=',F11.4,4X,'YZ=',F11.4)", v(4), v(5), v(6));
      out().list(atomic_units ? " Traceless Quadrupole Moments  (A.U.)"
                              : " Traceless Quadrupole Moments  (Debye-Ang)");
      // Both combinations vanish when XX, YY and ZZ are equal, so a spherical distribution prints
      // zeros here. The mixed components have no trace part and are repeated as they are.
      out().format("(1X,'XX-YY=',F11.4,15X,'2ZZ-XX-YY=',F11.4)", v(1) - v(2), 2.0 * v(3) - v(1) - v(2));
      out().format("(4X,'XY=',F11.4,4X,'XZ=',F11.4,4X,'YZ=',F11.4)", v(4), v(5), v(6));
      break;
    case 4: {
      // 2 sqrt(5) / 3, formed as the package forms it.
      const double g = (std::sqrt(5.0) + std::sqrt(5.0)) * (1.0 / 3.0);
      out().list(atomic_units ? " Octapole Moments  (A.U.)" : " Octapole Moments  (Debye-Ang**2)");
      out().format("(2X,' XXX=',F11.4,2X,' YYY=',F11.4,2X,' ZZZ=',F11.4,2X,' XYY=',F11.4)", v(1), v(2), v(3),
                   v(4));
      out().format("(2X,' XXY=',F11.4,2X,' XXZ=',F11.4,2X,' XZZ=',F11.4,2X,' YZZ=',F11.4)", v(5), v(6), v(7),
                   v(8));
      out().format("(2X,' YYZ=',F11.4,2X,' XYZ=',F11.4)", v(9), v(10));
      out().list(atomic_units ? " Traceless Octapole Moments  (A.U.)"
                              : " Traceless Octapole Moments  (Debye-Ang**2)");
      out().format("(4X,' XXX=',F9.4,4X,' YYY=',F9.4,4X,' ZZZ=',F9.4,4X,' XYZ=',F9.4)",
                   g * v(1) - v(4) - v(7), g * v(2) - v(5) - v(8), g * v(3) - v(6) - v(9), v(10));
      out().format("(1X,'XYY-XZZ=',F9.4,1X,'XXY-YZZ=',F9.4,1X,'XXZ-YYZ=',F9.4)", v(4) - v(7), v(5) - v(8),
                   v(6) - v(9));
      break;
    }
    // Takes order 5. Here the table runs from ZZZZ at 1 to XXXX at 15, unlike the lower orders,
    // which start with x, so the indices do not follow the printed labels.
    default:
      out().list(atomic_units ? " Hexadecapole Moments  (A.U.)" : " Hexadecapole Moments  (Debye-Ang**3)");
      out().format("(2X,'XXXX=',F11.4,2X,'YYYY=',F11.4,2X,'ZZZZ=',F11.4,2X,'XXXY=',F11.4)", v(15), v(5), v(1),
                   v(14));
      out().format("(2X,'XXXZ=',F11.4,2X,'YYYX=',F11.4,2X,'YYYZ=',F11.4,2X,'ZZZX=',F11.4)", v(13), v(9), v(4),
                   v(6));
      out().format("(2X,'ZZZY=',F11.4,2X,'XXYY=',F11.4,2X,'XXZZ=',F11.4,2X,'YYZZ=',F11.4)", v(2), v(12),
                   v(10), v(3));
      out().format("(2X,'XXYZ=',F11.4,2X,'YYXZ=',F11.4,2X,'ZZXY=',F11.4)", v(11), v(8), v(7));
      break;
  }
}

}  // namespace

// Adds to whatever the table holds and never clears it: a second call without DENTS in between
// would count the nuclei twice.
void POLES(JobState& job, const std::array<double, 3>& origin) {
  const int orders = moment_orders(job);
  std::vector<OwnedShellComponents> types;
  for (int t = 1; t <= orders; ++t) types.push_back(shell_components(job, t));
  for (int a = 1; a <= job.sizes.natoms; ++a) {
    const auto sa = to_size(a);
    const double z = job.atom_geometry.charge(sa);
    std::array<double, 3> d{};
    for (int x = 0; x < 3; ++x)
      d[to_size(x)] = job.atom_geometry.xyz(sa, to_size(x + 1)) - origin[to_size(x)];
    for (int t = 1; t <= orders; ++t) {
      const ShellComponents monomials = types[to_size(t - 1)].view();
      for (int c = 0; c < monomials.count(); ++c) {
        const auto& e = monomials.powers[to_size(c)];
        // std::pow gives 1 for a zero power even of 0, so a nucleus at the origin still adds its
        // full charge to order 1 and nothing to the higher orders.
        moment(job, c + 1, t) += z * std::pow(d[0], e[0]) * std::pow(d[1], e[1]) * std::pow(d[2], e[2]);
      }
    }
  }
  // The dipole has three components, so slot 4 is free for its length. It is taken after the
  // nuclei are in, because the length of a sum is not the sum of the lengths.
  moment(job, 4, 2) =
      std::sqrt(moment(job, 1, 2) * moment(job, 1, 2) + moment(job, 2, 2) * moment(job, 2, 2) +
                moment(job, 3, 2) * moment(job, 3, 2));
  // The charge alone is left in the table and not printed.
  if (orders == 1) return;

  // Debye, Debye-angstrom, ... for the orders 2 .. 5.
  const double angstrom = job.solvation_state.angstrom_per_bohr;
  // Each order brings one more length and so one more angstrom factor. Entry t - 2 belongs to
  // order t: the quadrupole, t = 3, takes entry 1, debye times angstrom.
  const std::array<double, 4> unit_factor{au_to_debye, au_to_debye * angstrom,
                                          au_to_debye * angstrom * angstrom,
                                          au_to_debye * angstrom * angstrom * angstrom};
  const bool atomic_units = job.print_levels[PrintLevel::moments] >= 2;
  for (int t = 2; t <= orders; ++t) {
    // Atomic units are printed in addition to the Debye units, not in their place.
    if (atomic_units) print_order(job, t, true, 1.0);
    print_order(job, t, false, unit_factor[to_size(t - 2)]);
  }
  if (orders == max_moment_orders)
    out().list("");
  else
    out().list(" ");
}

// Returns the job state to the plain basis by making the derivative ranges empty; the ordinary
// basis itself is not changed.
void RESET(JobState& job) {
  job.sizes.derivative_flag = 0;
  job.sizes.derivative_basis_1 = 0;
  job.sizes.derivative_basis_2 = 0;
  job.sizes.derivative_basis_3 = 0;
  job.sizes.derivative_basis_4 = job.sizes.nbf;
  job.sizes.derivative_basis_5 = job.sizes.nbf;
  auto& index = job.basis_indices;
  for (int i = 1; i <= job.sizes.natoms; ++i) {
    const auto si = to_size(i);
    index.naf1(si) = index.naf2(si) = 0;
    index.nast1(si) = index.nast2(si) = 0;
    index.nash1(si) = index.nash2(si) = index.nash(si);
    // With these ends equal to nsbl, loops from nsbl + 1 to nsbl1, such as the derivative pass of
    // PIKFUN2, do not run.
    job.shell_table.nsbl1(si) = job.shell_table.nsbl2(si) = job.shell_table.nsbl(si);
  }
  // The offset tables have one entry past the last atom, which the loop does not reach.
  const auto closing = to_size(job.sizes.natoms + 1);
  index.nast1(closing) = index.nast2(closing) = 0;
  // The widest atom of the derivative basis goes with it: kept, it would exceed the plain
  // basis, and every later program would refuse the job state.
  job.derivative_counts.max_deriv_functions = 0;
}

}  // namespace torvex
