/*
 * Reads the occupied orbitals, builds the derivative basis sets and sums the overlap,
 * kinetic-energy and nuclear-attraction contributions into one Hessian, which is then saved. The
 * integral routines share a HessianStep whose matrix is a scratch term: a contribution is gathered
 * there, completed by symmetry, added to the total, and the scratch is cleared before the next
 * one. Both derivative sets must exist before the block tables are made from them. A Lagrangian
 * read from file lives only until the overlap and kinetic-energy part is done.
 */
#include "programs/hessian/der2nda.hpp"

#include <vector>

#include "basis/basis_bookkeeping.hpp"
#include "basis/basis_view.hpp"
#include "gradient/derivative_basis.hpp"
#include "numerics/boys.hpp"
#include "print/basis_print.hpp"
#include "print/matrix_print.hpp"
#include "programs/hessian/hessian_matrix.hpp"
#include "programs/hessian/hessian_terms.hpp"
#include "runtime/work_array.hpp"
#include "state/fixed_table.hpp"
#include "storage/strip_labels.hpp"
#include "storage/strip_store.hpp"
#include "storage/work_files.hpp"

namespace torvex {

namespace {

// Lays a rows x cols matrix over the work array without copying or checking, so rows times cols
// must not exceed the allocated length and the array must outlive the view.
MatrixView view(WorkArray<double>& w, int rows, int cols) {
  return {w.data(), to_size(rows), to_size(cols)};
}

// Completes a term (upper elements to their mirror places, then exactly symmetric) and adds it.
void complete_and_add(Hessian& total, Hessian& term, int natoms) {
  // The term stays completed in place after the addition, so it has to be cleared before it
  // gathers anything else, or its elements would be counted twice.
  SYMHESS2ND(term, natoms);
  SYMHESSF(hessian_dimension, 3 * natoms, term.view());
  ADDGRAD2ND(total, term, natoms);
}

void print_term(const JobState& job, const char* title, const Hessian& term) {
  if (job.print_levels[PrintLevel::gradient] < 2) return;
  const std::size_t n = to_size(3 * job.sizes.natoms);
  // Only the leading part in use is printed: three atoms give a 9 x 9 block.
  OUTSYM(job, title, term.view().block(0, 0, n, n));
}

// The orbitals of the Hessian's densities: coefficients, energies, the SCF shell of every occupied
// orbital (shell_of) and their occupations, and each atom's basis functions.
HessianOrbitals hessian_orbitals(const JobState& job, ConstMatrixView c, std::span<const int> shell_of) {
  HessianOrbitals orbitals;
  orbitals.c = c;
  // The job's table counts from 1, so the span starts at its first entry; its length is the number
  // of occupied orbitals, taken from shell_of.
  orbitals.energies = {&job.orbital_energies.values(1), shell_of.size()};
  // A stored count of 0 is treated as one shell, which also means that no Lagrangian is fetched.
  orbitals.shells = std::max(1, job.zmatrix_state.deriv_shell_count);
  orbitals.shell_of = shell_of;
  orbitals.occupation = {&job.shell_coupling.f(1), job.shell_coupling.f.size};
  orbitals.core_orbitals = job.orbital_counts.core;
  for (int a = 0; a < job.sizes.natoms; ++a) {
    orbitals.atom_offset.push_back(basis_function_offset(job, a));
    orbitals.atom_functions.push_back(job.basis_indices.naf(to_size(a + 1)));
  }
  return orbitals;
}

// The second derivatives of the overlap and kinetic-energy integrals, added into the step's term.
void overlap_kinetic_term(const HessianStep& step) {
  const int nbf = step.job.sizes.nbf, mb = step.job.derivative_counts.max_atom_functions;
  const int m2 = step.set.max_functions;
  WorkArray<double> t2("rkeder2a", std::int64_t{nbf} * m2);
  WorkArray<double> s2("olapder2", std::int64_t{nbf} * m2);
  WorkArray<double> p("dender2a", std::int64_t{mb} * mb);
  WorkArray<double> we("dender2a", std::int64_t{nbf} * mb);
  WorkArray<double> wd("dender2a", std::int64_t{nbf} * mb);
  ZGDOLKE2ND(step, view(t2, m2, nbf), view(s2, m2, nbf), view(p, mb, mb), view(we, mb, nbf),
             view(wd, mb, nbf));
}

}  // namespace

std::unique_ptr<Hessian> one_electron_hessian(JobState& job, ConstMatrixView c,
                                              ConstMatrixView given_lagrangian) {
  const BoysTable boys = FNU();
  DerivativeBasisOptions first_set;
  first_set.print_shells = PRINTBF1;
  first_set.print_blocks = PRINTBL;
  DERIV1(job, first_set);
  const SecondDerivativeSet set = DERIV2ND(job);
  const int natoms = job.sizes.natoms;
  const int nocc = job.orbital_counts.occupied;

  // The total receives completed terms only, so completing a new term never touches what was
  // summed before.
  auto total = std::make_unique<Hessian>();
  auto term = std::make_unique<Hessian>();
  GRAD2ND0(*total);
  GRAD2ND0(*term);

  // The orbitals and the SCF shells der2a left; an open shell also needs its Lagrangian.
  std::vector<int> shell_of(to_size(nocc), 1);
  for (int k = 0; k < nocc; ++k) shell_of[to_size(k)] = job.zmatrix_state.deriv_shell_tables(to_size(k + 1));
  HessianOrbitals orbitals = hessian_orbitals(job, c, shell_of);
  WorkArray<double> lagrangian;
  // A view with a null data pointer means that the caller gave no Lagrangian; with a single shell
  // a given one is ignored.
  if (orbitals.shells > 1 && given_lagrangian.data() != nullptr) {
    orbitals.lagrangian = given_lagrangian;
  } else if (orbitals.shells > 1) {
    lagrangian = WorkArray<double>("epsilder", static_cast<std::int64_t>(nocc) * nocc);
    IOEPSILON(nocc * nocc);
    RDVECD(75, lagrangian.span(), 1);
    orbitals.lagrangian = ConstMatrixView(lagrangian.data(), to_size(nocc), to_size(nocc));
  }
  const AssemblyBasis basis = assembly_basis(job, set);
  const HessianStep step{job, set, basis, orbitals, term->view()};

  overlap_kinetic_term(step);
  // From here orbitals.lagrangian points to released memory if the matrix came from the file, so
  // no later step may read it.
  if (lagrangian.data() != nullptr) lagrangian = WorkArray<double>();
  complete_and_add(*total, *term, natoms);
  print_term(job, "G(olke )  ", *term);
  GRAD2ND0(*term);

  DRIVENAI2NDA(step, boys);
  // This print and the next show the raw sum before completion, and G(nai2 ) includes the first
  // part because the term is not cleared in between.
  print_term(job, "G(nai1 )  ", *term);
  DRIVENAI2NDB(step, boys);
  print_term(job, "G(nai2 )  ", *term);
  complete_and_add(*total, *term, natoms);
  print_term(job, "G(nai  )  ", *term);

  job.jk_mode.fully_analytic = 0;
  NSTWO(job, 0);
  return total;
}

void DER2NDA(JobState& job) {
  require_derivative_shells(job, "der2nda");
  const int nbf = job.sizes.nbf;
  const int nocc = job.orbital_counts.occupied;
  WorkArray<double> c("evslder1", static_cast<std::int64_t>(nbf) * nocc);
  RDSTRIP(job, nbf, nocc, strip::orbitals, 0, c.span());
  const auto total = one_electron_hessian(job, ConstMatrixView(c.data(), to_size(nbf), to_size(nocc)));
  // The order saved is three coordinates per atom, while hessian_dimension describes the storage
  // of the full array.
  SAVHESS(total->view(), hessian_dimension, 3 * job.sizes.natoms);
}

}  // namespace torvex
