/*
 * Forms the five nested levels of the fitted density at the grid points and prints the sum of
 * absolute values of each. The pair loop adds every block pair to the full density and to at most
 * one of four parts, chosen by atom, angular momentum and overlap class; the levels then follow by
 * subtracting parts from copies of the full density. GridJkBuild gathers the block data into an
 * image for each slot, and on a grid of one class it passes no image, so zeros are printed.
 */
#include "pseudospectral/fitted_density_levels.hpp"

#include <cmath>

#include "pseudospectral/grid_jk.hpp"
#include "runtime/output.hpp"

namespace torvex {

std::array<std::vector<double>, 5> fitted_density_levels(const FittedLevelImage& image) {
  const auto n = to_size(image.npts);
  std::vector<double> whole(n, 0.0), one_atom_plain(n, 0.0), one_atom_high(n, 0.0), large(n, 0.0),
      middle(n, 0.0);
  std::vector<double> pair(n);
  const auto blocks = [&](int a) { return static_cast<int>(image.functions[to_size(a)].size()); };
  const int natoms = image.r.atoms();
  // An atom or block without an entry counts as not high.
  const auto high = [&](int a, int b) {
    return to_size(a) < image.high_angular.size() && to_size(b) < image.high_angular[to_size(a)].size() &&
           image.high_angular[to_size(a)][to_size(b)];
  };
  for (int a = 0; a < natoms; ++a)
    for (int ba = 0; ba < blocks(a); ++ba) {
      if (image.levels[to_size(a)][to_size(ba)] != 1 || !image.q.has(a, ba)) continue;
      const ConstMatrixView q = image.q.get(a, ba);
      const int mu0 = image.first_function[to_size(a)][to_size(ba)];
      for (int c = 0; c < natoms; ++c)
        for (int bc = 0; bc < blocks(c); ++bc) {
          if (!image.r.has(c, bc)) continue;
          const ConstMatrixView r = image.r.get(c, bc);
          const int nu0 = image.first_function[to_size(c)][to_size(bc)];
          // A second-class block is skipped as the outer block above, so its transposed pair is
          // never visited and the factor 2 stands in for it.
          const double f = image.levels[to_size(c)][to_size(bc)] == 2 ? 2.0 : 1.0;
          std::fill(pair.begin(), pair.end(), 0.0);
          for (int nu = 0; nu < image.functions[to_size(c)][to_size(bc)]; ++nu)
            for (int mu = 0; mu < image.functions[to_size(a)][to_size(ba)]; ++mu) {
              const double d = f * image.density(to_size(mu0 + mu), to_size(nu0 + nu));
              for (std::size_t g = 0; g < n; ++g) pair[g] += d * q(g, to_size(mu)) * r(g, to_size(nu));
            }
          // Stays null for two-atom pairs of overlap class 0, which therefore remain in all five
          // levels.
          std::vector<double>* part = nullptr;
          if (a == c) {
            part = high(a, ba) || high(c, bc) ? &one_atom_high : &one_atom_plain;
          } else if (const int size = image.overlap_class(a, ba, c, bc); size > 0) {
            part = size == 2 ? &large : &middle;
          }
          for (std::size_t g = 0; g < n; ++g) {
            whole[g] += pair[g];
            if (part != nullptr) (*part)[g] += pair[g];
          }
        }
    }
  std::array<std::vector<double>, 5> levels{whole, whole, whole, whole, whole};
  // Subtracts from the given level and all later ones, which keeps them nested. If a point has 10
  // in full and parts 1, 2, 3 and 1, correction level 4 gives 10, 9, 7, 4, 3, and level 2 gives
  // 10, 9, 7, 7, 7.
  const auto take_away = [&](int from, const std::vector<double>& part) {
    for (int level = from; level < 5; ++level)
      for (std::size_t g = 0; g < n; ++g) levels[to_size(level)][g] -= part[g];
  };
  if (image.jcor > 1) {
    take_away(1, one_atom_plain);
    take_away(2, one_atom_high);
  }
  if (image.jcor >= 4) {
    take_away(3, large);
    take_away(4, middle);
  }
  return levels;
}

void print_fitted_density_sums(const FittedLevelImage* image, int h) {
  std::array<std::vector<double>, 5> levels;
  // Without an image the vectors stay empty and each sum is 0.
  if (image != nullptr) levels = fitted_density_levels(*image);
  for (int i = 1; i <= 5; ++i) {
    double sum = 0;
    for (double v : levels[to_size(i - 1)]) sum += std::abs(v);
    out().list(" sum qdrx(ig,i,ih) ", i, h, sum);
  }
}

// The print of the build's density products (print_levels(195) 2 or more), kept beside the levels.
void GridJkBuild::print_fitted_density_sums(std::span<const GridJkSlot> slots, int npts) const {
  if (block_sum_level_ < 2) return;
  for (const GridJkSlot& slot : slots) {
    if (!two_classes()) {
      // The qualification is needed because the member function of the same name hides the free
      // one here.
      torvex::print_fitted_density_sums(nullptr, slot.hamiltonian);
      continue;
    }
    // Positional initialization, so the values must follow the member order of FittedLevelImage.
    // The empty lists are filled below, one inner list per atom.
    FittedLevelImage image{r_, q_, {}, {}, {}, sets_.high_angular, {}, sets_.levels.jcor, slot.density, npts};
    for (int a = 0; a < atoms(); ++a) {
      image.first_function.emplace_back();
      image.functions.emplace_back();
      image.levels.emplace_back();
      for (int b = 0; b < basis_blocks(a); ++b) {
        image.first_function.back().push_back(block(a, b).first_function);
        image.functions.back().push_back(block(a, b).functions());
        image.levels.back().push_back(class_level(a, b));
      }
    }
    // Must be set before the print, which calls it for pairs on two atoms.
    image.overlap_class = [this](int a, int ba, int c, int bc) { return sets_.overlap_class(a, ba, c, bc); };
    torvex::print_fitted_density_sums(&image, slot.hamiltonian);
  }
}

}  // namespace torvex
