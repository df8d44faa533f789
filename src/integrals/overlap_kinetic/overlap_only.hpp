#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "integrals/overlap_kinetic/class_pair_buckets.hpp"
#include "integrals/overlap_kinetic/olke.hpp"
#include "numerics/matrix_view.hpp"
#include "state/job_state.hpp"

namespace torvex {

// The overlap of the dealiasing functions of the pseudospectral method with the basis functions of
// one function set, through the class-by-class overlap code without the kinetic energy or through a
// plain sum over the primitive pairs.

/// The batch of one class pair for overlaps only: cost = nci*ncj + 3 (la+1)(lb+1) + 8P words per pair,
/// and 5P words after the u pairs.
OlkeBatch olonly_batch(int la, int lb, std::int64_t max_pairs, std::int64_t memory_words,
                       const ComponentTables& tables);

/// OLONLY: the overlaps <a|b> of every block pair with side a on `a_atoms` and side b on
/// `b_atoms`, assigned into S (rows side a, columns side b); no triangle mode. The one-centre
/// block pairs are those of the atoms in both ranges. Without a norm_l table in the settings the
/// plain moment factors are used.
void OLONLY(const OverlapKineticInput& input, MatrixView overlap, AtomRange a_atoms, AtomRange b_atoms);
/// OLAB: the two-centre block pairs of the class pair in `work` (KEAB without the kinetic energy).
void OLAB(ClassPairWork& work, const OverlapKineticInput& input, const ComponentPairList& list,
          MatrixView overlap, AtomRange a_atoms, AtomRange b_atoms);
/// OLAA: the one-centre block pairs of the atoms in `atoms`, with the list of PROLAA.
void OLAA(ClassPairWork& work, const OverlapKineticInput& input, const ComponentPairList& one_centre_list,
          MatrixView overlap, AtomRange atoms);

/// (2h - 1)!! for h = 0..16 at h: the one-dimensional moment factors of norm_l_table.
std::array<double, 17> standard_norm_l_table();

/// PROLAA: the component pairs of the class pair (la, lb) at one centre. Group 0 (entries up to
/// group_end[0]): the pairs whose power sums are even in every direction, with half_sum the sum
/// of the half power sums and factor norm(a) norm(b) prod_d norm_l(h_d); group 1: the others,
/// whose overlap vanishes by parity. `norm_l` holds norm_l_table, h_d at h_d.
ComponentPairList PROLAA(int la, int lb, const ComponentTables& tables, std::span<const double> norm_l);

/// CVLPX: the one-dimensional overlap of powers la on A and lb on B relative to the power-0 one,
///   sum over i <= la, j <= lb, i + j even, of C(la,i) C(lb,j) PA^(la-i) PB^(lb-j) (i+j-1)!! (s/2)^((i+j)/2),
/// s = 1/(a+b); la 0..5, lb 0..3, anything else fatal (" ERROR IN OVLAP").
double CVLPX(int la, int lb, double PA, double PB, double s);

/// TESTOL: adds the overlap of every block pair of the list, every atom with every atom, by the
/// plain sum over primitive pairs (no screening), into A.
void TESTOL(const OverlapKineticInput& input, MatrixView a);

/// OVERZ: a(i) := 0.5/a(i) and b(i) := 0.5/b(i).
void OVERZ(std::span<double> a, std::span<double> b);

/// The dealiasing functions of every atom (0-based), as the pseudospectral set-up leaves them.
struct DealiasingAtom {
  int flag = 0;        // third word of atom_table: the atom has dealiasing functions
  int primitives = 0;  // daf_nprim
  std::array<double, overlap_primitive_slots> exponents{};     // daf_z
  std::array<double, overlap_primitive_slots> coefficients{};  // daf_rcoef, normalisation included
  std::array<int, overlap_primitive_slots> first{};            // daf_first: > 0 opens a block
  std::array<int, overlap_primitive_slots> class_index{};      // daf_ltyfn: l + 1 of the block it opens
  std::array<int, overlap_primitive_slots> offset{};           // daf_nfbl: row offset of that block
};
struct DealiasingFunctions {
  std::vector<DealiasingAtom> atoms;
  std::vector<int> fcode;  // daf_fcode: the row code of MSTAR for every dealiasing function
};

/// The function set whose functions give the columns: the current set w (1-based, rwr_sizes(1)),
/// the set of every function (0-based function, 1-based set), the atom of every set (1-based set at
/// w - 1, 1-based atom) and every function's 1-based index within its set.
struct FunctionSetSelection {
  int current = 0;
  std::span<const int> set_of_function;
  std::span<const int> atom_of_set;
  std::span<const int> index_in_set;
};

/// GETOLBS2: side a the dealiasing functions, side b the blocks (basis and derivative set) of the
/// current function set, with offsets within the set. More than 136 blocks on an atom is fatal.
void GETOLBS2(const JobState& job, const DealiasingFunctions& daf, const FunctionSetSelection& sets,
              OverlapShellList& list);

/// DAFOLAP: the overlap of the dealiasing functions (rows) with the functions of the current set
/// (columns) into A (nrow x ncol): zeroed, then, unless integrals are off, OLONLY (or TESTOL when
/// IntOption::overlap_test_path asks for it), then every row packed by MSTAR with its code.
void DAFOLAP(const JobState& job, const DealiasingFunctions& daf, const FunctionSetSelection& sets,
             MatrixView a);

}  // namespace torvex
