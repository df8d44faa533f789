#include "pseudospectral/pair_potentials.hpp"

#include <algorithm>

#include "integrals/potential/grouped_pair_loop.hpp"
#include "runtime/fatal.hpp"

namespace torvex {

namespace {

constexpr int density_weighted_screening = 2;  // vorna_state_flag 2: ten times the density maxima

/// The rules of a pair loop, and only the block pairs that the build will read: the others'
/// integrals would go unused (every block pair when `wanted` is empty).
template <class Rules>
struct WantedPairs : Rules {
  std::span<const char> wanted;
  bool select(const AtomShells& i, int bi, const AtomShells& j, int bj, const PairLoopCall& call,
              double& pair_scale) const {
    return (wanted.empty() || wanted[to_size(bi + max_blocks_per_atom * bj)] != 0) &&
           Rules::select(i, bi, j, bj, call, pair_scale);
  }
};

double pair_distance2(const AtomShells& a, const AtomShells& b) {
  double r2 = 0.0;
  for (int d = 0; d < 3; ++d)
    r2 += (a.centre[to_size(d)] - b.centre[to_size(d)]) * (a.centre[to_size(d)] - b.centre[to_size(d)]);
  return r2;
}

}  // namespace

PointSetPairPotentials::PointSetPairPotentials(std::span<const AtomShells> atoms,
                                               const PotentialSettings& settings,
                                               std::span<const int> pair_skip, ShellSet shells,
                                               FarFieldLists* far)
    : atoms_(atoms), settings_(settings), pair_skip_(pair_skip), shells_(shells), far_(far) {
  if (far_ != nullptr) {
    if (shells != ShellSet::basis) fatal(" the far field takes the basis blocks only");
    // The far field's pass took the pairs of every block class but its current one; it screened
    // their primitive pairs with ten times the pair's density maxima, and the integrals reading
    // its lists must meet the same primitive pairs.
    grid_.current_class = far_->current_class();
    grid_.pair_scale_mode = density_weighted_screening;
  }
  // The block pairs of one atom pair lie one after the other, ni nj columns of 128 rows each:
  // at most d0^2 + 2 d0 d1 columns, d0 the most basis functions and d1 the most derivative
  // functions on one atom (no pair of two derivative blocks is computed).
  int d0 = 0, d1 = 0;
  for (const AtomShells& a : atoms) {
    int basis = 0, derivative = 0;
    for (int b = 0; b < a.block_count(); ++b)
      (a.is_derivative(b) ? derivative : basis) += a.blocks[to_size(b)].type;
    d0 = std::max(d0, basis);
    if (shells == ShellSet::basis_and_derivatives) d1 = std::max(d1, derivative);
  }
  ints_.assign(to_size(batch_points) * to_size(d0 * d0 + 2 * d0 * d1), 0.0);
  if (shells == ShellSet::basis_and_derivatives) {
    for (const AtomShells& a : atoms) exponent_groups_.push_back(exponent_groups(a.blocks));
  }
  work_.assign(to_size(batch_points) * to_size(settings.sizes->columns), 0.0);
}

BatchAtomNearest load_block_points(const GridBlockRecord& block, std::span<const AtomShells> atoms,
                                   PointBatch& batch) {
  batch.count = block.npts;
  std::copy_n(block.x.begin(), block.npts, batch.x.begin());
  std::copy_n(block.y.begin(), block.npts, batch.y.begin());
  std::copy_n(block.z.begin(), block.npts, batch.z.begin());
  batch.group_count = block.ngroup;
  batch.group_end[0] = 0;
  for (int d = 0; d < block.ngroup; ++d) batch.group_end[to_size(d + 1)] = block.last[to_size(d)];
  std::vector<Point> centres;
  for (const AtomShells& a : atoms) centres.push_back(a.centre);
  return batch_distances(batch, centres);
}

void PointSetPairPotentials::set_points(const GridBlockRecord& block) {
  distances_ = load_block_points(block, atoms_, *batch_);
  i_ = j_ = -1;
  if (far_ != nullptr) far_->set_points(block);
}

bool PointSetPairPotentials::left_out(int i, int j) const {
  return i != j && !pair_skip_.empty() &&
         pair_skip_[to_size(i + PointSetBasis::pair_leading_dimension * j)] == 1;
}

void PointSetPairPotentials::compute(int i, int j, std::span<const char> wanted) {
  TimePair* const timed = time_integrals_ && clock_settings().timing_print_level >= 3 ? &cpu_ : nullptr;
  const PairLoopCall call{*batch_,      distances_,   0,    shells_, settings_, grid_, *scratch_,
                          ints_.data(), work_.data(), timed};
  const AtomShells& a = atoms_[to_size(i)];
  const AtomShells& b = atoms_[to_size(j)];
  i_ = i;
  j_ = j;
  if (left_out(i, j)) {
    scratch_->columns.clear(a.block_count(), b.block_count());
    return;
  }
  // The far field's variants keep their own rules: they take every block pair.
  if (far_ == nullptr && !exponent_groups_.empty()) {
    // A basis block pair and the pairs of its derivative blocks share their primitive pairs.
    const ExponentGroups& groups_i = exponent_groups_[to_size(i)];
    const ExponentGroups& groups_j = exponent_groups_[to_size(j)];
    if (i == j) {
      WantedPairs<OneCentreScreening> screening{{}, wanted};
      grouped_pairs<true>(a, a, 0.0, call, screening, groups_i, groups_i, *shared_list_);
    } else {
      WantedPairs<MolecularFrameScreening> screening{{}, wanted};
      grouped_pairs<false>(a, b, pair_distance2(a, b), call, screening, groups_i, groups_j, *shared_list_);
    }
    return;
  }
  if (far_ == nullptr && !wanted.empty()) {
    if (i == j) {
      WantedPairs<OneCentreScreening> screening{{}, wanted};
      point_set_pairs<true>(a, a, 0.0, call, screening);
    } else {
      WantedPairs<MolecularFrameScreening> screening{{}, wanted};
      molecular_frame_pairs(a, b, pair_distance2(a, b), call, screening);
    }
    return;
  }
  if (i == j) {
    if (far_ != nullptr)
      NAIATMUL(a, call, far_->cutoffs());
    else
      NAIAT(a, call);
    return;
  }
  const double r2 = pair_distance2(a, b);
  if (far_ == nullptr) {
    NAIMF(a, b, r2, call);
    return;
  }
  maxima_ = far_->maxima(i + 1, j + 1);
  grid_.density_max = maxima_.values;
  grid_.density_leading_dimension = maxima_.rows;
  NAIMFMUL(a, b, r2, call, far_->cutoffs());
}

ConstMatrixView PointSetPairPotentials::block_pair(int bi, int bj) const {
  const int column = scratch_->columns(bi, bj);
  if (column == BlockPairColumns::not_computed) return {};
  const int n = atoms_[to_size(i_)].blocks[to_size(bi)].type * atoms_[to_size(j_)].blocks[to_size(bj)].type;
  return {ints_.data() + to_size(batch_points) * to_size(column), to_size(batch_->count), to_size(n),
          to_size(batch_points)};
}

std::span<const PairPotentials::ComputedPair> PointSetPairPotentials::computed_pairs() {
  computed_.clear();
  if (i_ < 0) return {};
  // The pair loops name the block pairs within these limits only (their columns' table holds
  // older entries beyond them).
  const int ni = detail::block_limit(atoms_[to_size(i_)], shells_);
  const int nj = detail::block_limit(atoms_[to_size(j_)], shells_);
  for (int bi = 0; bi < ni; ++bi)
    for (int bj = 0; bj < (i_ == j_ ? bi + 1 : nj); ++bj)
      if (scratch_->columns(bi, bj) != BlockPairColumns::not_computed)
        computed_.push_back({bi, bj, block_pair(bi, bj)});
  return computed_;
}

}  // namespace torvex
