/*
 * Measures the orbital population of each symmetry type, clears matrix elements that couple
 * different types, and assigns types to orbitals. EVECNT and SYMZERO read their data from a strip
 * and walk the consecutive SO ranges that type_ranges derives from nsybf, so the stored matrices
 * must have their rows in that grouping. GETMOSY works from a type label per SO instead: it writes
 * imosy first and then measures how far the same coefficients stray from those types. The counts,
 * labels and overlap eigenvalues in the job state must be in place before the routines that read
 * them run.
 */
#include "orthogonal_basis/orbital_types.hpp"

#include <algorithm>
#include <cmath>

#include "basis/basis_bookkeeping.hpp"
#include "runtime/fatal.hpp"
#include "runtime/output.hpp"
#include "state/fixed_table.hpp"
#include "storage/strip_labels.hpp"
#include "storage/strip_store.hpp"

namespace torvex {

namespace {

/// The 0-based SO range [first, first + count) of each type.
struct TypeRange {
  int first = 0, count = 0;
};
// Adds up the counts nsybf type by type. Counts of 3, 0 and 2 give the ranges [0, 3), [3, 3) and
// [3, 5): an empty type keeps its entry, so index t of the result stands for type t + 1.
std::vector<TypeRange> type_ranges(const JobState& job) {
  std::vector<TypeRange> ranges;
  int first = 0;
  for (int t = 1; t <= job.point_group_tables.nsytyp; ++t) {
    const int count = job.orbital_symmetry_tables.nsybf(to_size(t));
    ranges.push_back({first, count});
    first += count;
  }
  return ranges;
}

std::string type_name(const JobState& job, int t) {
  return std::string(job.point_group_tables.symmetry_type_name[to_size(t - 1)].view());
}

}  // namespace

bool SymmetryPopulation::EVECNT(const JobState& job, std::span<double> c, int compare) {
  const int nbf = job.sizes.nbf, norb = job.orbital_counts.occupied;
  const auto ranges = type_ranges(job);
  // A changed number of types also resets the counts to zero. If compare is not 0 in that call, a
  // type with a non-zero population is then reported as changed.
  if (compare == 0 || counts_.size() != ranges.size()) counts_.assign(ranges.size(), 0);
  int rows = nbf, columns = norb;
  RDSTRIP(job, rows, columns, strip::orthogonal_orbitals, 0, c);
  std::vector<double> occupation(to_size(nbf), 0.0);
  for (int k = 0; k < norb; ++k) {
    // c is stored by columns, so r + nbf * k is row r of orbital k. Summing the squares along a
    // row gives the share of SO r in the orbitals.
    for (int r = 0; r < nbf; ++r) occupation[to_size(r)] += c[to_size(r + nbf * k)] * c[to_size(r + nbf * k)];
  }
  const bool trace = job.print_levels[PrintLevel::orbital_types] > 3;
  if (trace) {
    out().list(" Occupation over COs for each symmetry");
    for (std::size_t t = 0; t < ranges.size(); ++t) {
      out().format("(' Population for each SOs in symmetry ',A8)", type_name(job, static_cast<int>(t + 1)));
      out().format(
          "(' Pop ',8F9.6)",
          std::span<const double>(occupation).subspan(to_size(ranges[t].first), to_size(ranges[t].count)));
    }
    out().list(" Occupation for each symmetry type ");
  }
  bool changed = false;
  for (std::size_t t = 0; t < ranges.size(); ++t) {
    double s = 0;
    for (int r = ranges[t].first; r < ranges[t].first + ranges[t].count; ++r) s += occupation[to_size(r)];
    // The sums are whole numbers only up to rounding and symmetry mixing: 4.9999999 has to count
    // as 5, where plain truncation would give 4.
    const int n = static_cast<int>(std::floor(s + 0.5));  // half up, below zero too
    if (compare != 0 && n != counts_[t]) changed = true;
    // Stored whether or not it changed, so the next call compares with this count and not with the
    // first reference.
    counts_[t] = n;
    if (trace) {
      out().format("(' Pop ',A8,I5,I5,F25.15)", type_name(job, static_cast<int>(t + 1)), ranges[t].count, n,
                   s);
    }
  }
  if (changed) out().list(" WARNING : Population by symmetry has changed ");
  return changed;
}

double SYMZERO(JobState& job, int label, std::span<double> f) {
  int nbf = job.sizes.nbf, columns = job.sizes.nbf;
  RDSTRIP(job, nbf, columns, label, 0, f);
  const auto ranges = type_ranges(job);
  double largest = 0;
  int row = 0, column = 0;
  for (std::size_t t = 0; t < ranges.size(); ++t) {
    // Running over both orders of two types clears the block above the diagonal as well as the one
    // below it.
    for (std::size_t u = 0; u < ranges.size(); ++u) {
      if (u == t) continue;
      for (int c = ranges[u].first; c < ranges[u].first + ranges[u].count; ++c) {
        for (int r = ranges[t].first; r < ranges[t].first + ranges[t].count; ++r) {
          double& x = f[to_size(r + nbf * c)];
          // Tested before the element is cleared. The strict comparison keeps the first of equal
          // magnitudes, and row and column stay 0 if nothing non-zero is found.
          if (std::abs(x) > largest) {
            largest = std::abs(x);
            row = r + 1;
            column = c + 1;
          }
          x = 0;
        }
      }
    }
  }
  WRSTRIP(job, nbf, columns, label, 0, f);
  if (job.print_levels[PrintLevel::symmetry_setup] > 2) {
    out().list(" Largest Off-DiagBlock Symm Element of F(SO) ", row, column, largest);
    out().list(" Diagonal Element of F(SO) for each symmetry");
    for (std::size_t t = 0; t < ranges.size(); ++t) {
      out().format("(' F(SO)(i,i) for symmetry ',A8)", type_name(job, static_cast<int>(t + 1)));
      std::vector<double> diagonal;
      for (int r = ranges[t].first; r < ranges[t].first + ranges[t].count; ++r)
        diagonal.push_back(f[to_size(r + nbf * r)]);
      out().format("(' F(SO) ',8F9.6)", diagonal);
    }
  }
  return largest;
}

namespace {

/// Gives each orbital m1..m2 the symmetry type of its largest component (`keep`: the type of each
/// symmetry function); an orbital with no component of any type is fatal.
void type_by_largest_component(JobState& job, int m1, int m2, ConstMatrixView c,
                               std::span<const std::int32_t> keep) {
  const int nbf = job.sizes.nbf;
  auto& imosy = job.orbital_symmetry_tables.imosy;
  for (int m = m1; m <= m2; ++m) {
    // 0 means that no component has been found yet. An orbital of zeros, or of NaNs, for which no
    // comparison holds, keeps the 0 and ends in the fatal branch below.
    imosy(to_size(m)) = 0;
    double largest = 0;
    for (int k = 0; k < nbf; ++k) {
      const double x = c(to_size(k), to_size(m - 1)) * c(to_size(k), to_size(m - 1));
      // Coefficients 0.8 on a type 1 function and 0.6 on a type 2 function square to 0.64 and
      // 0.36, so the orbital gets type 1.
      if (x > largest) {
        imosy(to_size(m)) = keep[to_size(k)];
        largest = x;
      }
    }
    if (imosy(to_size(m)) == 0) {
      GIVEUP();
      out().list(" Get_MO_Symmetry failed ", m);
      std::vector<double> column;
      column.reserve(to_size(nbf));
      for (int k = 0; k < nbf; ++k) column.push_back(c(to_size(k), to_size(m - 1)));
      out().format("(5E15.6)", column);
      SPLAT();
    }
  }
}

/// The largest squared component of orbitals m1..m2 outside each orbital's own type; at print
/// level 4 each orbital's population of its own type.
SymmetryDeviation largest_deviation(const JobState& job, int m1, int m2, ConstMatrixView c,
                                    std::span<const std::int32_t> keep, int print) {
  SymmetryDeviation deviation;
  const int nbf = job.sizes.nbf, nsytyp = job.point_group_tables.nsytyp;
  const auto& imosy = job.orbital_symmetry_tables.imosy;
  // A type code above the job's type count (a state without a point group) still gets its slot.
  const int type_slots = std::max(nsytyp, keep.empty() ? 0 : *std::max_element(keep.begin(), keep.end())) + 1;
  if (print > 3) out().list(" Population/sym for each orbtials ", nsytyp);
  for (int m = m1; m <= m2; ++m) {
    const int own = imosy(to_size(m));
    std::vector<double> population(to_size(type_slots), 0.0);
    for (int k = 0; k < nbf; ++k) {
      const double x = c(to_size(k), to_size(m - 1)) * c(to_size(k), to_size(m - 1));
      // An orbital typed by a dropped function has a negative own type; its share on such
      // functions goes to slot 0, because a negative number cannot index the slots.
      if (keep[to_size(k)] == own) {
        population[to_size(std::max(own, 0))] += x;
      } else if (x > deviation.largest) {
        // largest starts at -1, so the first component of another type is recorded even if it is
        // 0.
        deviation = {x, m, keep[to_size(k)]};
      }
    }
    if (print > 3) out().format("(8F9.5)", population);
  }
  return deviation;
}

}  // namespace

SymmetryDeviation GETMOSY(JobState& job, int m1, int m2, ConstMatrixView c) {
  // The early return leaves imosy untouched and reports no deviation: largest is -1, orbital and
  // type are 0.
  if (job.zero_integrals_mode == 1 || m1 > m2) return {};
  const int nbf = job.sizes.nbf, p = job.print_levels[PrintLevel::small_eigenvalues];
  const double threshold = job.keycut_settings[KeycutSetting::small_eigenvalue];
  // One label per SO, shared by the assignment and the deviation below, so both treat the same
  // functions as dropped.
  const std::vector<std::int32_t> keep = SMALLE(
      threshold, std::span<const std::int32_t>(job.orbital_symmetry_tables.isosy.column(1), to_size(nbf)),
      std::span<const double>(job.orthogonalisation_state.overlap_eigenvalues.column(1), to_size(nbf)), p);
  if (p > 1) {
    out().list(" GETMOSY : SO -> Symmetry type", threshold);
    out().format("(16I5)", keep);
  }
  // Has to come before largest_deviation, which reads the types written to imosy here.
  type_by_largest_component(job, m1, m2, c, keep);
  if (p > 1) {
    out().list(" GETMOSY : MO -> Symmetry type", m1, " to ", m2);
    std::vector<int> types;
    for (int m = m1; m <= m2; ++m) types.push_back(job.orbital_symmetry_tables.imosy(to_size(m)));
    out().format("(16I5)", types);
  }
  const SymmetryDeviation deviation = largest_deviation(job, m1, m2, c, keep, p);
  if (p > 1) {
    out().list(" Max population deviation from symmetry ", deviation.largest);
    out().list(" for orbital ", deviation.orbital);
    out().list(" in symmetry ", deviation.type);
  }
  return deviation;
}

}  // namespace torvex
