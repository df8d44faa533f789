/*
 * Evaluates the potential of the far-field moments at the points of a grid block. ADDBINS must
 * first turn the radius bins into running sums, once per density. For each centre DRVMPL then gets
 * the block's geometry from GRDMPL, records the cut-off distance and hands the geometry to CALCJ,
 * which reads the one bin that matches the block's nearest distance. GRIDCEN gives the same
 * cut-offs without the potential, as both geometry routines end in set_bin.
 */
#include "pseudospectral/far_field/far_potential.hpp"

#include <algorithm>
#include <cmath>

namespace torvex {

std::size_t FarFieldMoments::offset(int centre, int bin, int pair_class, int density, int classes) const {
  // The term runs fastest, then centre, bin, class and density. With 3 centres and 2 classes,
  // centre 2, bin 3, class 1 of density 2 is column 1 + 3 (2 + 20 (0 + 2)) = 127.
  const int column =
      (centre - 1) + centres_ * ((bin - 1) + far_field_bins * ((pair_class - 1) + classes * (density - 1)));
  return to(slots_ * column);
}

void ADDBINS(FarFieldMoments& moments, int density) {
  const auto accumulate = [](std::span<double> below, std::span<double> bin) {
    for (std::size_t t = 0; t < bin.size(); ++t) bin[t] += below[t];
  };
  // The bins must rise, so that bin - 1 is already a full sum when it is added: 2, 0, 3 become 2,
  // 2, 5. A second call for the same density would sum the sums.
  for (int centre = 1; centre <= moments.centres(); ++centre)
    for (int bin = 2; bin <= far_field_bins; ++bin) {
      for (int c = 1; c <= moments.classes(); ++c)
        accumulate(moments.two_centre(centre, bin - 1, c, density),
                   moments.two_centre(centre, bin, c, density));
      accumulate(moments.one_centre(centre, bin - 1, density), moments.one_centre(centre, bin, density));
    }
}

namespace {

// The bin of the nearest distance, truncated and capped at 20, and the distance recorded for the
// integrals: 0 in bin 0, 20 beyond it. The reciprocal keeps the true distance.
void set_bin(BlockGeometry& g) {
  // Taken before the cap, so that the bounds in CALCJ use the true distance. A nearest distance of
  // 27.4 gives bin 20 and records 20, while 20.6 truncates to bin 20, is not capped and stays
  // recorded as 20.6.
  g.inverse_nearest = 1 / g.nearest;
  g.bin = static_cast<int>(g.nearest);
  g.recorded_distance = g.nearest;
  if (g.bin == 0) g.recorded_distance = 0;
  if (g.bin > far_field_bins) {
    g.bin = far_field_bins;
    g.recorded_distance = far_field_bins;
  }
}

/// Adds the CPU seconds of its scope to `total`, when there is one: the clock is read only then.
class StepTime {
 public:
  explicit StepTime(TimePair* total) : total_(total) {
    if (total_ != nullptr) start_ = TIME1();
  }
  ~StepTime() {
    if (total_ == nullptr) return;
    TIME4(start_);
    total_->user += start_.user;
    total_->user_sys += start_.user_sys;
  }
  // A copy would add its time to the same total again when it is destroyed.
  StepTime(const StepTime&) = delete;
  StepTime& operator=(const StepTime&) = delete;

 private:
  TimePair* total_;
  TimePair start_;
};

}  // namespace

BlockGeometry GRDMPL(const FarFieldBlock& block, const std::array<double, 3>& centre) {
  const auto n = static_cast<std::size_t>(block.points());
  BlockGeometry g;
  // The fifth column stays 1, so a term raised with axis 4 keeps its predecessor's values and
  // bound.
  for (auto& column : g.factors) column.assign(n, 1.0);
  g.inverse_distance.assign(n, 0.0);
  for (std::size_t k = 0; k < n; ++k) {
    const double x = block.x[k] - centre[0];
    const double y = block.y[k] - centre[1];
    const double z = block.z[k] - centre[2];
    const double r2 = x * x + y * y + z * z;
    const double r = std::sqrt(r2);
    // A point on the centre makes these values infinite or undefined, but it also sets nearest to
    // 0 and so the bin to 0, for which DRVMPL skips CALCJ.
    g.inverse_distance[k] = 1 / r;
    g.factors[3][k] = 1 / r2;
    g.factors[0][k] = x / r2;
    g.factors[1][k] = y / r2;
    g.factors[2][k] = z / r2;
    g.nearest = std::min(g.nearest, r);
  }
  // Each bound is a maximum of its own, perhaps at a different point, so a product of bounds in
  // CALCJ may overestimate a term.
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t k = 0; k < n; ++k) g.bounds[i] = std::max(g.bounds[i], std::abs(g.factors[i][k]));
  g.bounds[3] = 1 / (g.nearest * g.nearest);
  g.bounds[4] = 1;
  set_bin(g);
  return g;
}

BlockGeometry GRDCENT(const FarFieldBlock& block, const std::array<double, 3>& centre) {
  BlockGeometry g;
  for (std::size_t k = 0; k < static_cast<std::size_t>(block.points()); ++k) {
    const double x = block.x[k] - centre[0];
    const double y = block.y[k] - centre[1];
    const double z = block.z[k] - centre[2];
    g.nearest = std::min(g.nearest, std::sqrt(x * x + y * y + z * z));
  }
  set_bin(g);
  return g;
}

void CALCJ(const FarFieldEvaluation& evaluation, const FarFieldMoments& moments, int centre,
           const BlockGeometry& geometry, BlockPotential& potential) {
  const MultipoleTerms& terms = *evaluation.terms;
  const auto n = geometry.inverse_distance.size();
  const int count = terms.count();
  const int bin = geometry.bin;
  const int atom = centre;
  const int max_degree = evaluation.one_centre_degree[static_cast<std::size_t>(atom - 1)];
  // At most the first two densities decide whether a term is kept, whatever only_density selects.
  const int sum_densities = std::min(moments.densities(), 2);
  const int first_density = evaluation.only_density == 0 ? 1 : evaluation.only_density;
  const int last_density = evaluation.only_density == 0 ? moments.densities() : evaluation.only_density;

  // T_t(k) = x^a y^b z^c / R^(2n+1) over the points, built term by term from its predecessor.
  std::vector<std::vector<double>> interaction(static_cast<std::size_t>(count));
  std::vector<double> bound(static_cast<std::size_t>(count));
  for (int t = 0; t < count; ++t) {
    auto& column = interaction[static_cast<std::size_t>(t)];
    if (t == 0) {
      column = geometry.inverse_distance;
      bound[0] = geometry.inverse_nearest;
    } else {
      const auto axis = static_cast<std::size_t>(terms.last_axis(t));
      const auto& previous = interaction[static_cast<std::size_t>(terms.predecessor(t))];
      column.resize(n);
      for (std::size_t k = 0; k < n; ++k) column[k] = previous[k] * geometry.factors[axis][k];
      // With the nearest point at 5 and |x/R^2| at most 0.2, the term raised once in x has the
      // bound 0.2 * 0.2 = 0.04, so at a threshold of 1e-9 its moments must sum to more than
      // 2.5e-8.
      bound[static_cast<std::size_t>(t)] =
          bound[static_cast<std::size_t>(terms.predecessor(t))] * geometry.bounds[axis];
    }
    const bool with_one_centre = terms[t].degree <= max_degree;
    double largest = 0;
    for (int density = 1; density <= sum_densities; ++density) {
      double sum = 0;
      for (int c = 1; c <= moments.classes(); ++c)
        sum += std::abs(moments.two_centre(centre, bin, c, density)[static_cast<std::size_t>(t)]);
      if (with_one_centre)
        sum += std::abs(moments.one_centre(atom, bin, density)[static_cast<std::size_t>(t)]);
      largest = std::max(largest, sum);
    }
    // The test comes after the column is stored, because a later term may be raised from one that
    // is skipped here. The negated comparison also skips a NaN.
    if (!(std::abs(largest * bound[static_cast<std::size_t>(t)]) > evaluation.term_threshold)) continue;
    for (int density = first_density; density <= last_density; ++density) {
      for (int c = 1; c <= moments.classes(); ++c) {
        const double moment = moments.two_centre(centre, bin, c, density)[static_cast<std::size_t>(t)];
        for (std::size_t k = 0; k < n; ++k)
          potential.pot(static_cast<int>(k), c, density) += column[k] * moment;
      }
      if (with_one_centre) {
        const double moment = moments.one_centre(atom, bin, density)[static_cast<std::size_t>(t)];
        for (std::size_t k = 0; k < n; ++k)
          potential.pot1(static_cast<int>(k), atom, density) += column[k] * moment;
      }
    }
  }
}

void DRVMPL(const FarFieldEvaluation& evaluation, const FarFieldMoments& moments,
            std::span<const std::array<double, 3>> centres, const FarFieldBlock& block,
            std::span<double> block_cutoffs, BlockPotential& potential) {
  std::fill(potential.two_centre.begin(), potential.two_centre.end(), 0.0);
  std::fill(potential.one_centre.begin(), potential.one_centre.end(), 0.0);
  FarFieldTimes* times = evaluation.times;
  for (std::size_t c = 0; c < centres.size(); ++c) {
    const BlockGeometry geometry = [&] {
      const StepTime step(times != nullptr ? &times->geometry : nullptr);
      return GRDMPL(block, centres[c]);
    }();
    block_cutoffs[c] = geometry.recorded_distance;
    // Bins count from 1, so bin 0 has no moments to read and must not reach CALCJ. The cut-off is
    // stored before this skip, so a block this close still records its 0.
    if (geometry.bin == 0) continue;
    const StepTime step(times != nullptr ? &times->potential : nullptr);
    CALCJ(evaluation, moments, static_cast<int>(c + 1), geometry, potential);
  }
}

void GRIDCEN(std::span<const std::array<double, 3>> centres, const FarFieldBlock& block,
             std::span<double> block_cutoffs) {
  for (std::size_t c = 0; c < centres.size(); ++c)
    block_cutoffs[c] = GRDCENT(block, centres[c]).recorded_distance;
}

}  // namespace torvex
