/*
 * Turns one list of atoms and shells into two descriptions of the same basis: the job tables of
 * the integral code and a plain list of reference shells. Both walk atoms and shells in the same
 * order, split an sp shell into s then p, and scale coefficients by the same primitive norm. Job
 * tables are indexed from 1, the input vectors from 0.
 */
#pragma once

#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "basis/cartesian_components.hpp"
#include "state/fixed_table.hpp"
#include "state/job_state.hpp"
#include "support/overlap_kinetic_reference.hpp"

namespace torvex::fixture {

// Header only, so that it needs no library of its own.
// A job state holding a small hand-made basis, filled the way the basis set-up leaves the shell
// tables: blocks, primitive shells (sp blocks with their p part iskip2 slots on), contracted blocks
// (an sp block as an s and a p block), counts and the constants the integral code reads.

struct ShellSpec {
  // The type is also the number of Cartesian functions, by which the function count advances. Each
  // coefficient list in use needs one entry per exponent, since one builder loops over the
  // exponents and the other over the coefficients.
  int type;  // 1 s, 3 p, 4 sp, 6 d, 10 f
  std::vector<double> exponents;
  std::vector<double> coefficients;    // over normalised primitives (s part of sp)
  std::vector<double> p_coefficients;  // p part of sp
};

struct AtomInput {
  std::array<double, 3> position;
  std::vector<ShellSpec> shells;
};

namespace detail {

// An sp shell has no single l and gives -1, so callers must handle type 4 first.
inline int l_of_type(int type) {
  return type == 1 ? 0 : type == 3 ? 1 : type == 6 ? 2 : type == 10 ? 3 : type == 15 ? 4 : -1;
}

// The second index also serves for contracted blocks, where an sp shell counts twice; an atom's
// total must stay within max_atom_blocks.
inline std::int32_t& flat(FixedTable<std::int32_t, max_atoms, max_atom_blocks>& t, int atom, int block) {
  return t(to_size(atom), to_size(block));
}

inline std::vector<reference::Powers> components(int l) {
  return package_component_powers(l);
}

}  // namespace detail

using detail::components;
using detail::flat;
using detail::l_of_type;

inline std::unique_ptr<JobState> make_basis_job(const std::vector<AtomInput>& atoms) {
  auto job = make_job_state();
  JobState& j = *job;
  j.sizes.natoms = static_cast<int>(atoms.size());
  // Function numbers run on across atoms, while slots and both block counters restart for each
  // atom.
  int next_function = 1;
  for (int a = 1; a <= j.sizes.natoms; ++a) {
    const AtomInput& atom = atoms[to_size(a - 1)];
    for (int d = 0; d < 3; ++d) j.atom_geometry.xyz(to_size(a), to_size(d + 1)) = atom.position[to_size(d)];
    j.atom_table.table(to_size(a), 1) = 1;
    int slot = 1, block = 0, cblock = 0;
    const int first_function = next_function;
    // Advances the captured slot past the primitives it stores, so block limits based on slot must
    // be recorded before the call.
    auto add_slots = [&](const std::vector<double>& exps, const std::vector<double>& coefs, int l, int nfsh) {
      for (std::size_t p = 0; p < exps.size(); ++p, ++slot) {
        j.contraction_tables.z(to_size(slot), to_size(a)) = exps[p];
        j.basis_shell_data.rcoef(to_size(slot), to_size(a)) =
            coefs[p] * reference::primitive_norm(l, exps[p]);
        j.contraction_tables.l(to_size(slot), to_size(a)) = l + 1;
        j.basis_shell_data.nfsh(to_size(slot), to_size(a)) = nfsh;
      }
    };
    auto add_contracted = [&](int first, int last, int lcode) {
      ++cblock;
      flat(j.basis_block_table.block_first, a, cblock) = first;
      flat(j.basis_block_table.block_last, a, cblock) = last;
      flat(j.basis_block_table.block_l1, a, cblock) = lcode;
    };
    for (const ShellSpec& shell : atom.shells) {
      ++block;
      const int n = static_cast<int>(shell.exponents.size());
      flat(j.shell_table.nblkf, a, block) = shell.type;
      flat(j.shell_table.ifstrt, a, block) = next_function;
      flat(j.shell_table.icstr2, a, block) = slot;
      flat(j.shell_table.icend2, a, block) = slot + n - 1;
      j.block_set_tables.ksbl(to_size(a), to_size(block)) = block;
      if (shell.type == 4) {
        // With three primitives starting at slot 1, the s part takes slots 1 to 3 and the p part 4
        // to 6. The primitive shell block still ends at 3, and iskip2 = 3 leads from an s slot to
        // its p slot.
        flat(j.shell_table.iskip2, a, block) = n;
        add_contracted(slot, slot + n - 1, 1);
        add_slots(shell.exponents, shell.coefficients, 0, next_function - 1);
        add_contracted(slot, slot + n - 1, 2);
        // nfsh counts the functions before the part. If the shell starts at function 5, its s part
        // has 4 and its p part 5, because the s function comes in between.
        add_slots(shell.exponents, shell.p_coefficients, 1, next_function);
      } else {
        const int l = l_of_type(shell.type);
        add_contracted(slot, slot + n - 1, l + 1);
        add_slots(shell.exponents, shell.coefficients, l, next_function - 1);
      }
      next_function += shell.type;
    }
    j.shell_table.nsbl(to_size(a)) = j.shell_table.nsbl1(to_size(a)) = j.shell_table.nsbl2(to_size(a)) =
        block;
    // Larger than the primitive block count by one for each sp shell on the atom.
    j.basis_block_table.ncblk(to_size(a)) = cblock;
    j.basis_indices.nash(to_size(a)) = j.basis_indices.nash1(to_size(a)) = j.basis_indices.nash2(to_size(a)) =
        slot - 1;
    j.basis_indices.naf(to_size(a)) = next_function - first_function;
  }
  j.sizes.nbf = next_function - 1;
  j.math_constants.norm_const = std::pow(std::numbers::pi, 1.5);
  j.math_constants.cart_norm_d = std::sqrt(3.0);
  for (int m = 1; m <= 17; ++m) {  // (2m-3)!!
    // For m = 1 and 2 the loop does not run and the value is 1; m = 4 gives 5 * 3 = 15.
    double v = 1;
    for (int k = 2 * m - 3; k > 1; k -= 2) v *= k;
    j.math_constants.norm_l_table(to_size(m)) = v;
  }
  j.keycut_settings(25) = 1e-17;
  j.integral_flags.olke_memory_words = 200'000;
  return job;
}

inline std::vector<reference::Shell> reference_shells(const std::vector<AtomInput>& atoms) {
  std::vector<reference::Shell> out;
  for (const AtomInput& atom : atoms) {
    for (const ShellSpec& shell : atom.shells) {
      auto add = [&](int l, const std::vector<double>& coefs) {
        reference::Shell s;
        s.centre = atom.position;
        s.components = components(l);
        s.exponents = shell.exponents;
        for (std::size_t p = 0; p < coefs.size(); ++p)
          s.coefficients.push_back(coefs[p] * reference::primitive_norm(l, shell.exponents[p]));
        out.push_back(s);
      };
      // The s shell goes out before the p shell, matching the function order in the job tables.
      if (shell.type == 4) {
        add(0, shell.coefficients);
        add(1, shell.p_coefficients);
      } else {
        add(l_of_type(shell.type), shell.coefficients);
      }
    }
  }
  return out;
}

}  // namespace torvex::fixture
