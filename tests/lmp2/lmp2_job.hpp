#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "lmp2/lmp2_inputs.hpp"
#include "lmp2/pair_file.hpp"
#include "lmp2_fixture.hpp"
#include "storage/strip_labels.hpp"
#include "storage/work_files.hpp"

namespace torvex::testing {

/// The shape of a small local-MP2 job: functions per atom, the domain of every correlated orbital,
/// the occupied count o, the offset c0 and the pair-file record length R.
struct Lmp2Shape {
  std::vector<int> functions_per_atom;
  std::vector<std::vector<int>> domains;  // 1-based function numbers
  int occupied = 0;
  int offset = 0;
  int record_length = 0;
  double skew = 0.0;  // H = S-orthonormal orbitals + skew x random: then C_o^T S C_o is not 1
};

/// Random S > 0, S-orthonormal canonical orbitals H, a symmetric F not diagonal in H, localised
/// orbitals C_a = H_a L^T with L orthogonal, the projected space of H_o, random pair amplitudes
/// (C_ii symmetric) in the pair file, and every label the LMP2 algebra reads.
class Lmp2Job : public StripStoreJob {
 protected:
  void prepare_lmp2(const Lmp2Shape& shape) {
    shape_ = shape;
    int nbf = 0;
    for (int count : shape.functions_per_atom) nbf += count;
    n_ = nbf;
    prepare(nbf);
    JobState& job = *job_;
    job.sizes.natoms = static_cast<int>(shape.functions_per_atom.size());
    job.orbital_counts.occupied = shape.occupied;
    job.lmp2_sizes.projected_virtual_count = nbf;
    job.lmp2_sizes.pair_record_length = shape.record_length;
    job.lmp2_controls.occupied_offset = shape.offset;
    const int nc = static_cast<int>(shape.domains.size());
    job.lmp2_pair_domains.correlated_count = nc;
    int function = 1;
    for (std::size_t atom = 0; atom < shape.functions_per_atom.size(); ++atom)
      for (int f = 0; f < shape.functions_per_atom[atom]; ++f)
        job.lmp2_virtual_sets.virt_atom(to_size(function++)) = static_cast<int>(atom) + 1;
    for (int i = 1; i <= nc; ++i) {
      const auto& domain = shape.domains[to_size(i - 1)];
      job.lmp2_virtual_sets.virt_count(to_size(i)) = static_cast<int>(domain.size());
      for (std::size_t m = 0; m < domain.size(); ++m)
        job.lmp2_virtual_sets.virt_members(to_size(i), m + 1) = domain[m];
      job.lmp2_pair_domains.corr_orbitals(to_size(i)) = i;
    }
    job.lmp2_sizes.max_domain_size = max_pair_domain;
    tables_ = std::make_unique<PairTables>(job);
    // Record bases and the largest domain.
    int records = 0;
    int largest = 0;
    for (int i = 1; i <= nc; ++i) {
      job.lmp2_orbital_map.record_base(to_size(i)) = records + 2;  // two unused records between blocks
      records += 2;
      for (int k = 1; k <= i; ++k) {
        const int size = VIRTSETAC(*tables_, i, k);
        largest = std::max(largest, size);
        records += pair_records(size, shape.record_length);
      }
    }
    job.lmp2_sizes.max_domain_size = largest;
    tables_ = std::make_unique<PairTables>(job);
    // The amplitudes, and the pair file.
    LMPIO4(shape.record_length);
    for (int i = 1; i <= nc; ++i)
      for (int k = 1; k <= i; ++k) {
        const int size = VIRTSETAC(*tables_, i, k);
        lmp2::Matrix c = testing::random_matrix(size, size, random_, 0.3);
        if (i == k) lmp2::symmetrise(c);
        amplitudes_[{i, k}] = c;
        std::int64_t irec = IHRECNUM(*tables_, i, k) - 1;
        INKWRITE(pair_file_unit, size, shape.record_length, irec, c.span());
      }
    // The matrices.
    overlap_ = random_overlap(nbf, random_);
    fock_ = random_symmetric(nbf, random_, 0.5);
    canonical_ = orthonormal_columns(overlap_, nbf, random_);
    lmp2::add(canonical_, testing::random_matrix(nbf, nbf, random_), shape.skew);
    const int m = shape.occupied - shape.offset;
    rotation_ = orthonormal_columns(
        [m] {
          lmp2::Matrix unit(m, m);
          for (int i = 0; i < m; ++i) unit(i, i) = 1.0;
          return unit;
        }(),
        m, random_);
    std::uniform_real_distribution<double> spread(0.0, 0.5);
    for (int k = 1; k <= nbf; ++k)
      job.hf_saved_state.orbital_energies(to_size(k)) = (k <= shape.occupied ? -1.0 : 1.0) + spread(random_);
    store_matrices();
  }

  // Labels 2, 4, 1003, 1004, 1005, 1010, 1012 from S, F, H and the rotation.
  void store_matrices() {
    JobState& job = *job_;
    torvex::store(job, strip::overlap, overlap_);
    torvex::store(job, strip::ao_fock, fock_);
    torvex::store(job, strip::canonical_orbitals, canonical_);
    torvex::store(job, strip::localised_orbitals, localised(canonical_));
    const lmp2::Matrix pv = projector(overlap_, occupied_of(canonical_));
    torvex::store(job, strip::projector, pv);
    torvex::store(job, strip::projected_overlap,
                  lmp2::product(lmp2::product(pv, lmp2::T, overlap_, lmp2::N), pv));
    torvex::store(job, strip::projected_fock, lmp2::product(lmp2::product(pv, lmp2::T, fock_, lmp2::N), pv));
  }

  lmp2::Matrix occupied_of(const lmp2::Matrix& h) const {
    return lmp2::Matrix(lmp2::column_block(h, 0, shape_.occupied));
  }
  /// C_loc: the core columns of H_o, then H_a L^T.
  lmp2::Matrix localised(const lmp2::Matrix& h_o) const {
    const int o = shape_.occupied;
    const int c0 = shape_.offset;
    lmp2::Matrix c(n_, o);
    for (int j = 0; j < c0; ++j)
      for (int i = 0; i < n_; ++i) c(i, j) = h_o(i, j);
    const lmp2::Matrix rotated =
        lmp2::product(lmp2::column_block(h_o, c0, o - c0), lmp2::N, rotation_, lmp2::T);
    for (int j = 0; j < o - c0; ++j)
      for (int i = 0; i < n_; ++i) c(i, c0 + j) = rotated(i, j);
    return c;
  }
  /// Pv = 1 - C_o C_o^T S.
  lmp2::Matrix projector(const lmp2::Matrix& s, const lmp2::Matrix& c_o) const {
    lmp2::Matrix pv = lmp2::product(lmp2::product(c_o, lmp2::N, c_o, lmp2::T), s);
    lmp2::scale(pv, -1.0);
    for (int i = 0; i < n_; ++i) pv(i, i) += 1.0;
    return pv;
  }

  /// C_ab embedded in the whole projected space.
  lmp2::Matrix embedded(int a, int b) const {
    const int p = std::max(a, b);
    const int q = std::min(a, b);
    const std::vector<int> domain = VIRTSETA(*tables_, p, q);
    const lmp2::Matrix& c = amplitudes_.at({p, q});
    lmp2::Matrix full(n_, n_);
    for (std::size_t s = 0; s < domain.size(); ++s)
      for (std::size_t r = 0; r < domain.size(); ++r) {
        const double value = a >= b ? c(static_cast<int>(r), static_cast<int>(s))
                                    : c(static_cast<int>(s), static_cast<int>(r));
        full(domain[r] - 1, domain[s] - 1) = value;
      }
    return full;
  }

  /// E_F = sum_ik T_ik . [F~ C_ik S~ + S~ C_ik F~ - sum_j S~ (f_ij C_jk + f_kj C_ij) S~], T = 2C - C^T,
  /// with Pv from H_o, S~ = Pv^T S Pv, F~ = Pv^T F Pv, f = C_a^T F C_a: straight from its definition.
  double functional(const lmp2::Matrix& s, const lmp2::Matrix& f, const lmp2::Matrix& h_o,
                    const lmp2::Matrix& ca) const {
    using lmp2::N;
    using lmp2::T;
    const lmp2::Matrix pv = projector(s, h_o);
    const lmp2::Matrix st = lmp2::product(lmp2::product(pv, T, s, N), pv);
    const lmp2::Matrix ft = lmp2::product(lmp2::product(pv, T, f, N), pv);
    const lmp2::Matrix fa = lmp2::product(lmp2::product(ca, T, f, N), ca);
    double energy = 0.0;
    for (int i = 1; i <= nc(); ++i)
      for (int k = 1; k <= nc(); ++k) {
        const lmp2::Matrix c = embedded(i, k);
        lmp2::Matrix t = c;
        lmp2::scale(t, 2.0);
        lmp2::add(t, lmp2::transposed(c), -1.0);
        lmp2::Matrix bracket = lmp2::product(lmp2::product(ft, c), st);
        lmp2::add(bracket, lmp2::product(lmp2::product(st, c), ft));
        for (int j = 1; j <= nc(); ++j) {
          lmp2::Matrix mix = embedded(j, k);
          lmp2::scale(mix, fa(i - 1, j - 1));
          lmp2::add(mix, embedded(i, j), fa(k - 1, j - 1));
          lmp2::add(bracket, lmp2::product(lmp2::product(st, mix), st), -1.0);
        }
        energy += lmp2::dot(t, bracket);
      }
    return energy;
  }
  double functional() const { return functional(overlap_, fock_, occupied_of(canonical_), correlated()); }
  /// C_a as stored.
  lmp2::Matrix correlated() const {
    return lmp2::Matrix(lmp2::column_block(localised(occupied_of(canonical_)), shape_.offset, nc()));
  }

  /// (-f(2h) + 8 f(h) - 8 f(-h) + f(-2h)) / (12 h).
  static double five_point(const std::function<double(double)>& f, double h) {
    return (-f(2 * h) + 8 * f(h) - 8 * f(-h) + f(-2 * h)) / (12 * h);
  }

  int nc() const { return static_cast<int>(shape_.domains.size()); }

  Lmp2Shape shape_;
  int n_ = 0;
  std::unique_ptr<PairTables> tables_;
  std::map<std::pair<int, int>, lmp2::Matrix> amplitudes_;
  lmp2::Matrix overlap_, fock_, canonical_, rotation_;
};

/// Seven functions on three atoms; domains of unequal size that overlap, so that [ik] and [ki]
/// differ in length and order; R = 5 spreads most pairs over several records.
inline Lmp2Shape offset_shape() {
  return {{3, 2, 2}, {{1, 2, 4}, {4, 5, 6, 7}}, 3, 1, 5};
}
inline Lmp2Shape full_shape() {
  return {{3, 2, 2}, {{1, 2, 4}, {4, 5, 6, 7}, {3, 7}}, 3, 0, 5};
}
/// The same with orbitals that are not S-orthonormal: C_o^T S Pv is no longer zero, so the terms
/// that vanish for consistent input count.
inline Lmp2Shape skewed(Lmp2Shape shape) {
  shape.skew = 0.05;
  return shape;
}

}  // namespace torvex::testing
