// The Hessian files: any input Hessian file (unit 36, read for the restart input) or Hessian file
// of the second-derivative program (unit 89, read for the Hessian section) gives finite numbers in
// the leading block of a 9 x 9 matrix, or ends the run with status 1. The first byte picks the
// file; the rest is the file.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_input.hpp"
#include "numerics/matrix_view.hpp"
#include "restart/hessian_block.hpp"
#include "restart/zmatrix_input.hpp"

namespace {

using namespace torvex;

constexpr std::size_t order = 9;  // three atoms

void read_hessian(bool input_file) {
  std::vector<double> values(order * order, -1.0);
  MatrixView h(values.data(), order, order);
  const int m = input_file ? RDHESSIN(h) : RDHESS(h);
  if (m > static_cast<int>(order)) fuzz::fail("a Hessian larger than its matrix");
  for (double v : values) fuzz::require_finite(v, "a Hessian element");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  fuzz::enter_scratch_folder();
  const bool input_file = (data[0] & 1) != 0;
  fuzz::write_input(input_file ? "fort.36" : "fort.89", data + 1, size - 1);
  fuzz::run_reader([&] { read_hessian(input_file); });
  return 0;
}
