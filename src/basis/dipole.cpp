/*
 * Computes the x, y and z dipole matrices of the basis and stores them as strips. DIPOLE gathers
 * each atom's primitives and the component tables from the job, DINTS sums over pairs of
 * primitives, and CVLPY delivers the one-dimensional factors whose products make up each element.
 * DINTS sees only the lists it is given, so type codes, function offsets and component tables must
 * agree before it is called.
 */
#include "basis/dipole.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "runtime/fatal.hpp"
#include "runtime/work_array.hpp"
#include "storage/strip_labels.hpp"
#include "storage/strip_store.hpp"

namespace torvex {

double CVLPY(int a, int b, double PA, double PB, double t) {
  // Exchanging the powers together with their distances leaves the integral unchanged. With a as
  // the larger power, the single limit check below bounds both indices of the 9 x 9 table.
  if (a < b) {
    std::swap(a, b);
    std::swap(PA, PB);
  }
  if (a > 8) fatal(" Illegal call to cvlpy ", a + 1, b + 1);
  // I(i+1, 0) = PA I(i, 0) + (t/2) i I(i-1, 0); I(i, j+1) = PB I(i, j) + (t/2) (i I(i-1, j) + j I(i, j-1)).
  double I[9][9];
  const double h = 0.5 * t;
  I[0][0] = 1.0;
  // Column 0 has to be complete up to a first, since every later column is built from the one or
  // two before it. For a = 2, b = 1 this gives I(2, 0) = PA^2 + t/2 and then I(2, 1) = PB I(2, 0)
  // + t PA.
  for (int i = 0; i < a; ++i) I[i + 1][0] = PA * I[i][0] + (i > 0 ? h * i * I[i - 1][0] : 0.0);
  for (int j = 0; j < b; ++j)
    for (int i = 0; i <= a; ++i)
      I[i][j + 1] = PB * I[i][j] + h * ((i > 0 ? i * I[i - 1][j] : 0.0) + (j > 0 ? j * I[i][j - 1] : 0.0));
  return I[a][b];
}

// Both orders of each atom pair are visited, so the full square is filled without a separate
// mirroring step.
DipoleMatrices DINTS(int nbf, std::span<const AtomPrimitives> atoms,
                     std::span<const ShellComponents> components, double c) {
  const std::size_t size = static_cast<std::size_t>(nbf) * nbf;
  DipoleMatrices d{std::vector<double>(size), std::vector<double>(size), std::vector<double>(size)};
  for (const AtomPrimitives& atom_i : atoms) {
    for (const AtomPrimitives& atom_j : atoms) {
      const auto& A = atom_i.centre;
      const auto& B = atom_j.centre;
      const double R2 =
          (A[0] - B[0]) * (A[0] - B[0]) + (A[1] - B[1]) * (A[1] - B[1]) + (A[2] - B[2]) * (A[2] - B[2]);
      for (const PrimitiveShell& k : atom_i.shells) {
        for (const PrimitiveShell& l : atom_j.shells) {
          const double p = k.exponent + l.exponent;
          const double t = 1.0 / p;
          std::array<double, 3> PA, PB;
          for (int x = 0; x < 3; ++x) {
            // The product of two Gaussians is centred at the exponent-weighted mean. Exponents 1
            // and 3 at 0 and 4 give P = 3, PA = 3 and PB = -1.
            const double P = (k.exponent * A[x] + l.exponent * B[x]) * t;
            PA[x] = P - A[x];
            PB[x] = P - B[x];
          }
          const double K = c * std::pow(t, 1.5) * std::exp(-k.exponent * l.exponent * R2 * t) *
                           k.coefficient * l.coefficient;
          const ShellComponents& cu = components[k.type - 1];
          const ShellComponents& cv = components[l.type - 1];
          for (int u = 0; u < cu.count(); ++u) {
            for (int v = 0; v < cv.count(); ++v) {
              const double w = K * cu.normalisation[u] * cv.normalisation[v];
              std::array<double, 3> S, T;
              for (int x = 0; x < 3; ++x) {
                S[x] = CVLPY(cu.powers[u][x], cv.powers[v][x], PA[x], PB[x], t);
                // The raised power also falls under CVLPY's limit of 8, so the highest angular
                // momentum that gets through here is l = 7.
                T[x] = CVLPY(cu.powers[u][x], cv.powers[v][x] + 1, PA[x], PB[x], t);
              }
              // x = (x - B_x) + B_x: the position operator as a raised power on centre B.
              const std::size_t e =
                  (k.function_offset + u) + static_cast<std::size_t>(nbf) * (l.function_offset + v);
              // Adds rather than assigns, because all primitives of a contracted shell share one
              // function offset and land on the same elements.
              d.x[e] += w * (T[0] + B[0] * S[0]) * S[1] * S[2];
              d.y[e] += w * S[0] * (T[1] + B[1] * S[1]) * S[2];
              d.z[e] += w * S[0] * S[1] * (T[2] + B[2] * S[2]);
            }
          }
        }
      }
    }
  }
  return d;
}

void DIPOLE(JobState& job) {
  const int nbf = job.sizes.nbf, natoms = job.sizes.natoms;
  WorkArray<double> dx("dintxdin", std::int64_t{nbf} * nbf);
  WorkArray<double> dy("dintydin", std::int64_t{nbf} * nbf);
  WorkArray<double> dz("dintzdin", std::int64_t{nbf} * nbf);

  // Sized once for all atoms, and each inner list is filled before its span is taken below. Adding
  // to a list after that could move its storage and leave the span dangling.
  std::vector<std::vector<PrimitiveShell>> shells(static_cast<std::size_t>(natoms));
  std::vector<AtomPrimitives> atoms;
  // Starts at 1 so that the component table holds at least the s entry.
  int max_type = 1;
  for (int a = 1; a <= natoms; ++a) {
    const auto sa = static_cast<std::size_t>(a);
    auto& list = shells[sa - 1];
    for (int k = 1; k <= job.basis_indices.nash(sa); ++k) {
      const auto sk = static_cast<std::size_t>(k);
      list.push_back({job.contraction_tables.l(sk, sa), job.basis_shell_data.nfsh(sk, sa),
                      job.contraction_tables.z(sk, sa), job.basis_shell_data.rcoef(sk, sa)});
      max_type = std::max(max_type, list.back().type);
    }
    const auto& xyz = job.atom_geometry.xyz;
    // The coordinates are stored as all x, then all y, then all z, with 200 slots each: the y of
    // atom 2 is element 202.
    atoms.push_back({{xyz(sa), xyz(sa + 200), xyz(sa + 400)}, list});
  }
  std::vector<OwnedShellComponents> owned;
  owned.reserve(static_cast<std::size_t>(std::max(max_type, 0)));
  // Every code up to the largest is loaded, including unused ones, because DINTS finds a shell's
  // components at index type - 1.
  for (int L = 1; L <= max_type; ++L) owned.push_back(shell_components(job, L));
  std::vector<ShellComponents> components;
  components.reserve(owned.size());
  // These views are spans into owned, which must stay alive and unchanged until DINTS returns.
  for (const auto& o : owned) components.push_back(o.view());

  const DipoleMatrices d = DINTS(nbf, atoms, components, job.math_constants.norm_const);
  std::copy(d.x.begin(), d.x.end(), dx.begin());
  std::copy(d.y.begin(), d.y.end(), dy.begin());
  std::copy(d.z.begin(), d.z.end(), dz.begin());
  int rows = nbf, columns = nbf;
  WRSTRIP(job, rows, columns, strip::dipole_x, 0, dx.span());
  WRSTRIP(job, rows, columns, strip::dipole_y, 0, dy.span());
  WRSTRIP(job, rows, columns, strip::dipole_z, 0, dz.span());
}

}  // namespace torvex
