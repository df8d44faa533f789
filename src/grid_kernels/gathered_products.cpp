#include "grid_kernels/gathered_products.hpp"

#include "grid_kernels/point_loops.hpp"

namespace torvex {

void GatheredColumns::clear(std::size_t width, bool weighted) {
  width_ = width;
  weighted_ = weighted;
  columns_.clear();
  weights_.clear();
  coefficients_.clear();
}

template <bool transposed>
void GatheredColumns::add_block(ConstMatrixView y, ConstMatrixView density, double f, const double* v) {
  if constexpr (bounds_checked) {
    const std::size_t rows = transposed ? width_ : y.columns(), columns = transposed ? y.columns() : width_;
    if (density.rows() != rows || density.columns() != columns || (v != nullptr) != weighted_)
      matrix_index_failure(density.rows(), density.columns(), rows, columns);
  }
  for (std::size_t h = 0; h < y.columns(); ++h) {
    columns_.push_back(y.data() + h * y.leading_dimension());
    if (weighted_) weights_.push_back(v);
    for (std::size_t m = 0; m < width_; ++m)
      coefficients_.push_back(f * (transposed ? density(m, h) : density(h, m)));
  }
}

void GatheredColumns::add(ConstMatrixView y, ConstMatrixView density, double f, const double* v) {
  add_block<false>(y, density, f, v);
}

void GatheredColumns::add_transposed(ConstMatrixView y, ConstMatrixView density, double f, const double* v) {
  add_block<true>(y, density, f, v);
}

void gathered_product(MatrixView x, const GatheredColumns& terms) {
  if constexpr (bounds_checked) {
    if (x.columns() != terms.width()) matrix_index_failure(x.rows(), x.columns(), x.rows(), terms.width());
  }
  if (terms.weighted())
    grid::gathered_columns_product<true>(x, terms.columns(), terms.weights(), terms.coefficients());
  else
    grid::gathered_columns_product<false>(x, terms.columns(), terms.weights(), terms.coefficients());
}

}  // namespace torvex
