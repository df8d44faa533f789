/*
 * Computes Mulliken populations from stored orbitals and overlap and prints them. ZMULLPOP obtains
 * three work matrices and hands them to MULLPOP, which reads the occupied orbitals C and the
 * overlap S from the strip store, forms S C in one multiplication and contracts it with C row by
 * row. The job state is only read, and the results go to the output and the atom printer instead
 * of back to the caller.
 */
#include "molecule/populations.hpp"

#include <vector>

#include "numerics/blas.hpp"
#include "runtime/output.hpp"
#include "runtime/work_array.hpp"
#include "storage/strip_labels.hpp"
#include "storage/strip_store.hpp"

namespace torvex {

// The reads and SGEMM work on the raw data with nbf as leading dimension, so all three views must
// be contiguous with nbf rows.
void MULLPOP(const JobState& job, MatrixView olap, MatrixView product, MatrixView orbitals,
             const AtomPopulationPrinter& print_atom) {
  const int nbf = job.sizes.nbf, nmo = job.orbital_counts.occupied;
  RDSTRIP(job, nbf, nmo, strip::orbitals, 0, {orbitals.data(), static_cast<std::size_t>(nbf) * nmo});
  RDSTRIP(job, nbf, nbf, strip::overlap, 0, {olap.data(), static_cast<std::size_t>(nbf) * nbf});
  SGEMM("n", "n", nbf, nmo, nbf, 1.0, olap.data(), nbf, orbitals.data(), nbf, 0.0, product.data(), nbf);
  const bool detail = job.print_levels[PrintLevel::populations] >= 2;
  if (detail) out().list(" Population for each basis function");
  std::vector<double> P(static_cast<std::size_t>(nbf), 0.0);
  double total = 0.0;
  for (int i = 0; i < nbf; ++i) {
    for (int k = 0; k < nmo; ++k) {
      // The shell table counts orbitals from 1, hence k + 1.
      const auto shell =
          static_cast<std::size_t>(job.gvb_shell_tables.orbital_shell(static_cast<std::size_t>(k) + 1));
      // With f = 1, C = 0.6 and S C = 0.8 this adds 0.96. Summed over i, a normalised orbital
      // contributes 2 f to the total.
      P[i] += 2.0 * job.shell_coupling.f(shell) * orbitals(i, k) * product(i, k);
    }
    if (detail) out().format("(I5,F20.15)", i + 1, P[i]);
    total += P[i];
  }
  // Atom a's functions are nast(a) + 1 .. nast(a) + naf(a).
  const int natoms = job.sizes.natoms;
  std::vector<double> atom_population(static_cast<std::size_t>(natoms), 0.0);
  for (int a = 1; a <= natoms; ++a) {
    const auto slot = static_cast<std::size_t>(a);
    // nast = 3 and naf = 2 select P[3] and P[4], the 1-based functions 4 and 5.
    const int offset = job.basis_indices.nast(slot), count = job.basis_indices.naf(slot);
    for (int i = offset; i < offset + count; ++i) atom_population[a - 1] += P[i];
  }
  out().list(" ");
  out().list(" Mulliken Population for each atom");
  out().format("(8F10.4)", atom_population);
  out().list(" ");
  out().list(" Mulliken population for each basis function");
  for (int a = 1; a <= natoms; ++a) {
    const auto slot = static_cast<std::size_t>(a);
    const int offset = job.basis_indices.nast(slot), count = job.basis_indices.naf(slot);
    // An empty printer skips the lists per atom; the headings and totals still appear.
    if (print_atom) print_atom(a, std::span<const double>(P).subspan(offset, count), 0.05);
  }
  out().list(" ");
  out().format("(A,F12.6)", " Total Mulliken Population ", total);
  out().list(" ");
}

void ZMULLPOP(const JobState& job, const AtomPopulationPrinter& print_atom) {
  const int nbf = job.sizes.nbf, nmo = job.orbital_counts.occupied;
  WorkArray<double> olap("olapmpop", std::int64_t{nbf} * nbf);
  WorkArray<double> product("evslmpop", std::int64_t{nbf} * nmo);
  WorkArray<double> orbitals("tmpmpopu", std::int64_t{nbf} * nmo);
  MULLPOP(job, MatrixView(olap.data(), nbf, nbf), MatrixView(product.data(), nbf, nmo),
          MatrixView(orbitals.data(), nbf, nmo), print_atom);
}

}  // namespace torvex
