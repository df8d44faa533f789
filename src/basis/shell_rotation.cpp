/*
 * Builds the matrix that carries a shell's Cartesian components through a 3 x 3 transformation R.
 * Shells with l = 0 and l = 1 are written directly; higher ones expand each transformed monomial
 * into products of R elements, gather equal monomials and then rescale by the normalisation
 * factors. Both public entries run this one body and differ only in the order of the indices when
 * storing.
 */
#include "basis/shell_rotation.hpp"

#include <array>

#include "runtime/fatal.hpp"

namespace torvex {

namespace {

// One body for both entries: `transposed` stores T(j, h) in place of T(h, j).
void shell_transformation(ConstMatrixView R, const ShellComponents& components, MatrixView T, int iprint,
                          bool transposed) {
  const int n = components.count();
  // The bound of 8 on l keeps each power a single base-9 digit in the key below and the factors
  // within the axis array.
  if (static_cast<int>(T.rows()) < n || static_cast<int>(T.columns()) < n || components.l() > 8) {
    GIVEUP();
    out().list(" Illegal call to getlrot ", n, static_cast<int>(T.rows()));
    SPLAT();
  }
  const int l = components.l();
  auto at = [&](int h, int j) -> double& { return transposed ? T(j, h) : T(h, j); };

  if (l == 0) {
    T(0, 0) = 1.0;
  } else if (l == 1) {
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) at(i, j) = R(i, j);
  } else {
    // The expansion adds into T, so it has to start from zero; this clears the whole of T,
    // including what lies beyond n.
    for (std::size_t j = 0; j < T.columns(); ++j)
      for (std::size_t i = 0; i < T.rows(); ++i) T(i, j) = 0.0;

    // Component number of each power triple (each power at most l).
    std::array<int, std::size_t{9} * 9 * 9> component_of{};
    auto key = [](int x, int y, int z) { return (x * 9 + y) * 9 + z; };
    for (int i = 0; i < n; ++i) {
      const auto& p = components.powers[i];
      component_of[key(p[0], p[1], p[2])] = i;
    }
    int assignments = 1;
    for (int m = 0; m < l; ++m) assignments *= 3;

    for (int h = 0; h < n; ++h) {
      // y_h = prod_m y_(a_m) with a_m the axis of factor m; expand every y_a = sum_d R(a, d) x_d.
      std::array<int, 16> axis{};
      int m = 0;
      for (int c = 0; c < 3; ++c)
        for (int k = 0; k < components.powers[h][c]; ++k) axis[m++] = c;
      // t read as l base-3 digits picks one x axis per factor. For h = xy, t = 1 gives R(0, 1)
      // R(1, 0) and t = 3 gives R(0, 0) R(1, 1); both land on monomial xy, hence the += below.
      for (int t = 0; t < assignments; ++t) {
        std::array<int, 3> count{};
        double product = 1.0;
        int digits = t;
        for (int f = 0; f < l; ++f, digits /= 3) {
          const int d = digits % 3;
          ++count[d];
          product *= R(axis[f], d);
        }
        at(h, component_of[key(count[0], count[1], count[2])]) += product;
      }
    }
    // Applied after the sums are complete, since the ratio belongs to the pair (h, j) and not to a
    // single product.
    for (int h = 0; h < n; ++h)
      for (int j = 0; j < n; ++j) at(h, j) *= components.normalisation[h] / components.normalisation[j];
  }

  if (iprint >= 2) {
    out().list(" transformation for shell ", l + 1);
    for (int i = 0; i < n; ++i) {
      std::array<double, 64> row{};
      for (int j = 0; j < n; ++j) row[j] = T(i, j);
      out().format("(10F7.4)", std::span<const double>(row.data(), n));
    }
  }
}

}  // namespace

void GETLROT(ConstMatrixView R, const ShellComponents& components, MatrixView T, int iprint) {
  shell_transformation(R, components, T, iprint, false);
}

void GETLROT1(ConstMatrixView R, const ShellComponents& components, MatrixView T, int iprint) {
  shell_transformation(R, components, T, iprint, true);
}

}  // namespace torvex
