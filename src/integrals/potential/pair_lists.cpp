#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "integrals/potential/point_set_integrals.hpp"
#include "integrals/potential/potential_errors.hpp"
#include "numerics/exponential.hpp"
#include "numerics/inverse_sqrt.hpp"

namespace torvex {

namespace {

using potential_kernels::column;

/// s/p coefficient ratio of an sp primitive. A primitive with no p part carries no s part in this
/// scheme (its weight is 0); one that has an s part only cannot be represented and is fatal.
double sp_ratio(double s, double p) {
  if (p != 0.0) return s / p;
  if (s == 0.0) return 0.0;
  fatal_lines(" sp shell with a zero p coefficient and a non-zero s coefficient",
              " give its s and p parts as separate shells");
}

/// Weight and ratios of one primitive pair from the coefficients of its two primitives.
void store_coefficients(const Block& bi, const Block& bj, std::size_t ka, std::size_t kb, double factor,
                        PrimitivePairs& pairs, int n) {
  const double ca = bi.coefficients[ka], cb = bj.coefficients[kb];
  if (bi.is_sp() && bj.is_sp()) {
    const double cap = bi.p_coefficients[ka], cbp = bj.p_coefficients[kb];
    pairs.weight[n] = factor * cap * cbp;
    pairs.sp_ratio[n] = sp_ratio(cb, cbp);
    pairs.sp_ratio_first[n] = sp_ratio(ca, cap);
    pairs.ratio_both[n] = pairs.sp_ratio[n] * pairs.sp_ratio_first[n];
  } else if (bi.is_sp()) {
    const double cap = bi.p_coefficients[ka];
    pairs.weight[n] = factor * cap * cb;
    pairs.sp_ratio[n] = sp_ratio(ca, cap);
  } else if (bj.is_sp()) {
    const double cbp = bj.p_coefficients[kb];
    pairs.weight[n] = factor * ca * cbp;
    pairs.sp_ratio[n] = sp_ratio(cb, cbp);
  } else {
    pairs.weight[n] = factor * ca * cb;
  }
}

bool left_out(const PairOmissions* omit, int t) {
  return omit != nullptr && t < static_cast<int>(omit->flags.size()) &&
         omit->flags[static_cast<std::size_t>(t)] == 1;
}

// The smallest of r2[first..last-1] and `start`, all non-negative. Such doubles order as their
// bits do, and a minimum over integers, unlike one over doubles, runs as vector instructions;
// the value is the same.
double smallest(const double* r2, int first, int last, double start) {
  std::int64_t m = std::bit_cast<std::int64_t>(start);
  for (int i = first; i < last; ++i) m = std::min(m, std::bit_cast<std::int64_t>(r2[i]));
  return std::bit_cast<double>(m);
}

void store_exponent_sum(double p, PrimitivePairs& pairs, int n) {
  pairs.p[n] = p;
  pairs.half_inv_p[n] = 0.5 / p;
  pairs.rsqrt_p[n] = std::sqrt(1.0 / p);
}

}  // namespace

void smallest_exponents(std::span<const Block> blocks, std::span<double> min_exponent) {
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    double smallest = 1e6;
    for (double e : blocks[b].exponents) smallest = std::min(smallest, e);
    min_exponent[b] = smallest;
  }
}

BatchAtomNearest batch_distances(const PointBatch& batch, std::span<const Point> atoms) {
  const auto np = static_cast<std::size_t>(batch.count);
  const GridPoints points{{batch.x.data(), np}, {batch.y.data(), np}, {batch.z.data(), np}};
  return DIST1(atoms, points, {batch.group_end.data() + 1, static_cast<std::size_t>(batch.group_count)});
}

void set_point_groups(PointBatch& batch, int count, int group_length) {
  if (group_length < (batch_points + max_point_groups - 1) / max_point_groups) {
    GIVEUP();
    out().list(" points per point group must be at least 5, not", group_length);
    SPLAT();
  }
  batch.count = count;
  batch.group_count = (count - 1) / group_length + 1;
  batch.group_end[0] = 0;
  for (int g = 1; g < batch.group_count; ++g) batch.group_end[g] = g * group_length;
  batch.group_end[batch.group_count] = count;
}

namespace {

/// The distinct values among the smallest exponents of an atom's blocks (a derivative block has
/// its basis block's), and the one of each block: values[index[b]]. Only the entries in use are
/// written (clearing both arrays took a call to memset an atom pair and block).
struct DistinctExponents {
  std::array<double, max_blocks_per_atom> values;
  std::array<int, max_blocks_per_atom> index;
  int count = 0;

  explicit DistinctExponents(const AtomShells& atom) {
    for (int b = 0; b < atom.block_count(); ++b) {
      const double x = atom.min_exponent[to_size(b)];
      int k = 0;
      while (k < count && values[to_size(k)] != x) ++k;
      if (k == count) values[to_size(count++)] = x;
      index[to_size(b)] = k;
    }
  }
};

}  // namespace

void PREPREF(const AtomShells& a, const AtomShells& b, double r2, const PotentialSettings& settings,
             std::span<int> skip) {
  // The test depends on the two smallest exponents alone: each distinct pair is tested once.
  const DistinctExponents ea(a), eb(b);
  constexpr std::size_t most_pairs = std::size_t{max_blocks_per_atom} * max_blocks_per_atom;
  std::array<int, most_pairs> flags;
  // exp(-a b r2 / (a + b)) of each distinct pair, its arguments taken first, so that the
  // exponentials run four at a time.
  std::array<double, most_pairs> decay_values;
  const std::span<double> decay(decay_values.data(), to_size(ea.count * eb.count));
  for (int y = 0; y < eb.count; ++y)
    for (int x = 0; x < ea.count; ++x) {
      const double ax = ea.values[to_size(x)], by = eb.values[to_size(y)];
      decay[to_size(x + ea.count * y)] = -ax * by * r2 / (ax + by);
    }
  exponentials(decay, decay);
  for (int y = 0; y < eb.count; ++y)
    for (int x = 0; x < ea.count; ++x) {
      const double ax = ea.values[to_size(x)], by = eb.values[to_size(y)];
      const double v = settings.prefactor * decay[to_size(x + ea.count * y)] / (ax + by);
      flags[to_size(x + ea.count * y)] = v <= settings.pair_cutoff ? 1 : 0;
    }
  for (int bi = 0; bi < a.block_count(); ++bi) {
    for (int bj = 0; bj < b.block_count(); ++bj) {
      int& flag = skip[bi + max_blocks_per_atom * bj];
      flag = 1;
      if (!a.is_derivative(bi) || !b.is_derivative(bj))
        flag = flags[to_size(ea.index[to_size(bi)] + ea.count * eb.index[to_size(bj)])];
    }
  }
}

void SUMXX(int i, int bi, int j, int bj, const double* block, int ncomp, int npts, int print_level,
           double& total) {
  double sum = 0.0;
  for (int c = 0; c < ncomp; ++c) {
    double f = 0.0;
    for (int k = 0; k < npts; ++k) f += block[column * c + k];
    if (print_level >= 4) out().list(" function sum ", c + 1, f);
    sum += f;
  }
  if (print_level >= 3) out().list(" block sum ", i + 1, bi + 1, j + 1, bj + 1, sum);
  total += sum;
  if (i == j && bi != bj) total += sum;
}

int NCONAB(const Block& bi, const Block& bj, const std::array<double, 3>& A, const std::array<double, 3>& B,
           double r2, double pair_scale, const PotentialSettings& settings, PrimitivePairs& pairs,
           PairPrefactors* record) {
  return screened_primitive_pairs(bi, bj, A, B, r2, pair_scale, settings, pairs, "ncon.gt.npcn in nconab",
                                  nullptr, record);
}

int reweighted_primitive_pairs(const Block& bi, const Block& bj, const PairPrefactors& record,
                               PrimitivePairs& pairs) {
  for (int n = 0; n < record.count; ++n)
    store_coefficients(bi, bj, to_size(record.first[to_size(n)]), to_size(record.second[to_size(n)]),
                       record.prefactor[to_size(n)], pairs, n);
  return record.count;
}

int screened_primitive_pairs(const Block& bi, const Block& bj, const std::array<double, 3>& A,
                             const std::array<double, 3>& B, double r2, double pair_scale,
                             const PotentialSettings& settings, PrimitivePairs& pairs,
                             std::string_view overflow_line, PairOmissions* omit, PairPrefactors* record) {
  PairPrefactors* const kept = record != nullptr && record->recording && omit == nullptr ? record : nullptr;
  int n = 0, passed = 0;
  for (std::size_t ka = bi.primitives(); ka-- > 0;) {
    const int row_start = passed;
    const double a = bi.exponents[ka];
    for (std::size_t kb = bj.primitives(); kb-- > 0;) {
      const double b = bj.exponents[kb];
      const double p = a + b;
      // One value at a time: each decides whether the next is wanted, and runs of four in the
      // vectorised exponential were no faster.
      const double K = settings.prefactor * (1.0 / p) * std::exp(-a * b * r2 / p);
      if (K * pair_scale <= settings.pair_cutoff) break;
      if (left_out(omit, passed++)) continue;
      if (n == max_primitive_pairs) fatal_lines(overflow_line);
      store_exponent_sum(p, pairs, n);
      store_coefficients(bi, bj, ka, kb, K, pairs, n);
      if (kept != nullptr) {
        kept->prefactor[to_size(n)] = K;
        kept->first[to_size(n)] = static_cast<int>(ka);
        kept->second[to_size(n)] = static_cast<int>(kb);
      }
      for (int d = 0; d < 3; ++d) {
        const double P = (a * A[d] + b * B[d]) / p;
        pairs.centre[d][n] = P;
        pairs.pa[d][n] = P - A[d];
        pairs.pb[d][n] = P - B[d];
      }
      ++n;
    }
    if (passed == row_start) break;
  }
  if (omit != nullptr) omit->visited = passed;
  pairs.count = n;
  if (kept != nullptr) {
    kept->count = n;
    kept->pair_scale = pair_scale;
    kept->recorded = true;
  }
  return n;
}

int NCONAA(const Block& bi, const Block& bj, const PotentialSettings& settings, PrimitivePairs& pairs,
           PairOmissions* omit) {
  int n = 0, visited = 0;
  for (std::size_t ka = 0; ka < bi.primitives(); ++ka) {
    for (std::size_t kb = 0; kb < bj.primitives(); ++kb) {
      if (left_out(omit, visited++)) continue;
      if (n == max_primitive_pairs) fatal_lines("ncon.gt.npcn in nconaa");
      const double p = bi.exponents[ka] + bj.exponents[kb];
      store_exponent_sum(p, pairs, n);
      store_coefficients(bi, bj, ka, kb, settings.prefactor / p, pairs, n);
      for (int d = 0; d < 3; ++d) pairs.centre[d][n] = pairs.pa[d][n] = pairs.pb[d][n] = 0.0;
      ++n;
    }
  }
  if (omit != nullptr) omit->visited = visited;
  pairs.count = n;
  return n;
}

void PCAB(const PointBatch& batch, const PrimitivePairs& pairs, double* work) {
  const int ncon = pairs.count, np = batch.count;
  for (int k = 0; k < ncon; ++k) {
    double* x = work + column * k;
    double* y = work + column * (ncon + k);
    double* z = work + column * (2 * ncon + k);
    double* r2 = work + column * (3 * ncon + k);
    const double px = pairs.centre[0][k], py = pairs.centre[1][k], pz = pairs.centre[2][k];
    for (int i = 0; i < np; ++i) {
      x[i] = px - batch.x[i];
      y[i] = py - batch.y[i];
      z[i] = pz - batch.z[i];
      r2[i] = x[i] * x[i] + y[i] * y[i] + z[i] * z[i];
    }
  }
}

void PCAA(const PointBatch& batch, const std::array<double, 3>& A, double* work) {
  double* x = work;
  double* y = work + column;
  double* z = work + column * 2;
  double* r2 = work + column * 3;
  double* inv_r = work + column * 4;
  for (int i = 0; i < batch.count; ++i) {
    x[i] = A[0] - batch.x[i];
    y[i] = A[1] - batch.y[i];
    z[i] = A[2] - batch.z[i];
    r2[i] = x[i] * x[i] + y[i] * y[i] + z[i] * z[i];
    inv_r[i] = r2[i] > 0.0 ? inverse_sqrt(r2[i]) : 0.0;
  }
}

void DISTPC(int atom_i, int atom_j, const PointBatch& batch, const BatchAtomNearest& distances, int mode,
            const PrimitivePairs& pairs, double far_cut, PointRuns& runs) {
  const int ncon = pairs.count, groups = batch.group_count, np = batch.count;
  if (mode == 1) {
    runs.single_run(ncon, np);
    return;
  }
  if (groups == 0) {
    std::fill_n(runs.count.begin(), ncon, 0);
    return;
  }
  const bool one_centre = atom_i == atom_j;
  // Where the lower bound of each group comes from, the same for every pair: the distance of the
  // group's nearest point to the atom (one centre), the distance to P of the point nearest to both
  // atoms (`point`), or the group's smallest distance to P (point -1).
  std::array<int, max_point_groups> point;
  std::array<double, max_point_groups> atom_bound;
  for (int g = 0; g < groups; ++g) {
    const int gi = atom_i + distances.atoms * g, gj = atom_j + distances.atoms * g;
    atom_bound[g] = distances.distance2[gi];
    point[g] = distances.point[gi] == distances.point[gj] ? distances.point[gi] : -1;
  }
  const double nearest_to_atom = *std::min_element(atom_bound.begin(), atom_bound.begin() + groups);
  // The batch's nearest distance to each atom (bohr). Every point C has |P - C| >= |A - C| - |P - A|,
  // so the batch lies at least near_i - |P - A| and near_j - |P - B| from P, less a rounding
  // allowance of 1e-13 of the terms, which keeps the bound below the distance of every point.
  double near_i = distances.distance[atom_i], near_j = distances.distance[atom_j];
  for (int g = 1; g < groups; ++g) {
    near_i = std::min(near_i, distances.distance[atom_i + distances.atoms * g]);
    near_j = std::min(near_j, distances.distance[atom_j + distances.atoms * g]);
  }
  const auto lower_bound2 = [&](int k) {
    const double to_a = std::sqrt(pairs.pa[0][k] * pairs.pa[0][k] + pairs.pa[1][k] * pairs.pa[1][k] +
                                  pairs.pa[2][k] * pairs.pa[2][k]);
    const double to_b = std::sqrt(pairs.pb[0][k] * pairs.pb[0][k] + pairs.pb[1][k] * pairs.pb[1][k] +
                                  pairs.pb[2][k] * pairs.pb[2][k]);
    const double lower =
        std::max({0.0, near_i - to_a - 1e-13 * (near_i + to_a), near_j - to_b - 1e-13 * (near_j + to_b)});
    return lower * lower;
  };
  // t < 1: general, t > far cut: far, else scaled; by comparisons of the bits (t >= 0), so
  // that the kinds, which vary from group to group, take no branch.
  const std::int64_t one = std::bit_cast<std::int64_t>(1.0), cut = std::bit_cast<std::int64_t>(far_cut);
  const auto far_from = [&](int k, double bound) {
    return std::bit_cast<std::int64_t>(pairs.p[k] * bound) > cut;
  };
  const auto one_far_run = [&](int k) {
    runs.count[k] = 1;
    runs.kinds[k][0] = RunKind::far;
    runs.ends[k][0] = batch.group_end[groups];
  };
  alignas(64) double r2[batch_points];
  for (int k = 0; k < ncon; ++k) {
    // A bound over the whole batch is at most every group's: a pair far from all of it, as most
    // are, has one far run, which is what the groups would give, without a look at the points.
    // Any other pair takes its groups' bounds.
    const std::array<double, 3> P{pairs.centre[0][k], pairs.centre[1][k], pairs.centre[2][k]};
    if (far_from(k, one_centre ? nearest_to_atom : std::min(lower_bound2(k), 10000.0))) {
      one_far_run(k);
      continue;
    }
    const auto distance2 = [&](int i) {
      const double x = P[0] - batch.x[i], y = P[1] - batch.y[i], z = P[2] - batch.z[i];
      return x * x + y * y + z * z;
    };
    std::array<RunKind, max_point_groups> kind;
    for (int g = 0; g < groups; ++g) {
      double bound;
      if (one_centre) {
        bound = atom_bound[g];
      } else if (point[g] >= 0) {
        bound = distance2(point[g]);
      } else {
        for (int i = batch.group_end[g]; i < batch.group_end[g + 1]; ++i) r2[i] = distance2(i);
        bound = smallest(r2, batch.group_end[g], batch.group_end[g + 1], 10000.0);
      }
      const std::int64_t t = std::bit_cast<std::int64_t>(pairs.p[k] * bound);
      kind[g] = t < one ? RunKind::general : (t > cut ? RunKind::far : RunKind::scaled);
    }
    // Mostly every group of a pair has one kind (a block far from the pair, or around it).
    if (std::all_of(kind.begin() + 1, kind.begin() + groups, [&](RunKind x) { return x == kind[0]; })) {
      runs.count[k] = 1;
      runs.kinds[k][0] = kind[0];
      runs.ends[k][0] = batch.group_end[groups];
      continue;
    }
    int count = 0;
    for (int g = 0; g < groups; ++g) {
      if (count == 0 || runs.kinds[k][count - 1] != kind[g]) {
        runs.kinds[k][count] = kind[g];
        ++count;
      }
      runs.ends[k][count - 1] = batch.group_end[g + 1];
    }
    runs.count[k] = count;
  }
}

}  // namespace torvex
