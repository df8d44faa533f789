// The dense steps of onee and the derivative programs: the eigen-solver and the canonical
// orthogonalisation on an overlap matrix of 800 functions, and one overlap/kinetic block pair with
// the block pairs of its derivative.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "integrals/overlap_kinetic/olke.hpp"
#include "numerics/block_diagonalisation.hpp"
#include "numerics/vector_routines.hpp"
#include "orthogonal_basis/orthogonal_basis.hpp"
#include "records/units.hpp"
#include "runtime/work_array.hpp"
#include "state/job_state.hpp"

namespace torvex {
namespace {

constexpr int functions = 800;

// The overlap of normalised s Gaussians spread through a box as the functions of a cluster of
// molecules are: a full, positive definite matrix with eigenvalues from about 1e-2 to 20.
std::vector<double> cluster_overlap(int n) {
  std::mt19937 random(11);
  std::uniform_real_distribution<double> position(0.0, 2.2 * std::cbrt(static_cast<double>(n)));
  const std::array<double, 3> exponents{0.3, 1.2, 5.0};
  std::vector<std::array<double, 4>> centres(static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k)
    centres[static_cast<std::size_t>(k)] = {position(random), position(random), position(random),
                                            exponents[static_cast<std::size_t>(k % 3)]};
  std::vector<double> S(static_cast<std::size_t>(n) * n);
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      const auto& a = centres[static_cast<std::size_t>(i)];
      const auto& b = centres[static_cast<std::size_t>(j)];
      const double r2 =
          (a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]);
      const double p = a[3] + b[3];
      S[static_cast<std::size_t>(i) + static_cast<std::size_t>(n) * j] =
          std::pow(2 * std::sqrt(a[3] * b[3]) / p, 1.5) * std::exp(-a[3] * b[3] / p * r2);
    }
  }
  return S;
}

// The printed output goes nowhere, and the memory manager is ready for the work arrays.
void quiet_process() {
  static const bool ready = [] {
    MEMINIT(MemorySettings{});
    open_unit(6, {.file = "/dev/null"});
    return true;
  }();
  benchmark::DoNotOptimize(ready);
}

void EigenSolver(benchmark::State& state) {
  quiet_process();
  const int n = static_cast<int>(state.range(0));
  const std::vector<double> S = cluster_overlap(n);
  const std::vector<std::int32_t> labels(static_cast<std::size_t>(n), 1);
  std::vector<double> V(S.size()), e(static_cast<std::size_t>(n));
  for (auto _ : state) {
    V = S;
    ZDIABLK(1, 0, MatrixView(V.data(), n, n), e, labels);
    benchmark::DoNotOptimize(V.data());
  }
}
BENCHMARK(EigenSolver)->ArgName("n")->Arg(functions)->Unit(benchmark::kMillisecond);

void GramSchmidt(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<double> Q = cluster_overlap(n), C(Q.size());
  const std::vector<std::int32_t> labels(static_cast<std::size_t>(n), 1);
  std::vector<double> e(static_cast<std::size_t>(n));
  quiet_process();
  ZDIABLK(1, 0, MatrixView(Q.data(), n, n), e, labels);  // orthonormal columns, as the solver leaves them
  for (auto _ : state) {
    C = Q;
    ORTHD(MatrixView(C.data(), n, n));
    benchmark::DoNotOptimize(C.data());
  }
}
BENCHMARK(GramSchmidt)->ArgName("n")->Arg(functions)->Unit(benchmark::kMillisecond);

// CANORTH without symmetry from the unit-shell matrix (here the unit matrix) to X.
void CanonicalOrthogonalisation(benchmark::State& state) {
  quiet_process();
  const int n = static_cast<int>(state.range(0));
  const std::vector<double> S = cluster_overlap(n);
  std::unique_ptr<JobState> job = make_job_state();
  job->sizes.nbf = n;
  std::vector<double> unit(S.size(), 0.0), X(S.size());
  for (int k = 0; k < n; ++k) unit[static_cast<std::size_t>(k) * (n + 1)] = 1.0;
  for (auto _ : state) {
    for (int k = 1; k <= n; ++k) job->orbital_symmetry_tables.isosy(static_cast<std::size_t>(k)) = 1;
    X = unit;
    CANORTH(*job, ConstMatrixView(S.data(), n, n), MatrixView(X.data(), n, n));
    benchmark::DoNotOptimize(X.data());
  }
}
BENCHMARK(CanonicalOrthogonalisation)->ArgName("n")->Arg(functions)->Unit(benchmark::kMillisecond);

// Two atoms with contracted blocks; side a holds blocks of the angular momenta `a_ls`, side b one d block.
struct BlockPair {
  std::vector<std::array<double, 3>> coordinates{{0.1, -0.2, 0.3}, {1.3, 0.8, -1.1}};
  ComponentTables components = standard_component_tables();
  OverlapShellList list;
  std::vector<double> S, T;
  int rows = 0, columns = 0;

  explicit BlockPair(const std::vector<int>& a_ls) {
    const std::array<double, 4> exponents{9.1, 2.2, 0.63, 0.19};
    const std::array<double, 4> coefficients{0.11, 0.42, 0.51, 0.23};
    auto add = [&](OverlapSide& side, int atom, int l, int& offset) {
      const int slot = side.blocks[static_cast<std::size_t>(atom)].empty()
                           ? 0
                           : side.blocks[static_cast<std::size_t>(atom)].back().last + 1;
      for (std::size_t p = 0; p < exponents.size(); ++p) {
        side.exponents[static_cast<std::size_t>(atom)][slot + p] = exponents[p];
        side.coefficients[static_cast<std::size_t>(atom)][slot + p] = coefficients[p];
      }
      side.blocks[static_cast<std::size_t>(atom)].push_back(
          {slot, slot + static_cast<int>(exponents.size()) - 1, l, offset});
      offset += components[static_cast<std::size_t>(l)].count;
    };
    list.a.reset(2);
    list.b.reset(2);
    for (int l : a_ls) add(list.a, 0, l, rows);
    add(list.b, 1, 2, columns);
    S.assign(static_cast<std::size_t>(rows) * columns, 0.0);
    T = S;
  }

  void compute() {
    const OverlapKineticInput input{list, coordinates, components, {}};
    OLKE(input, MatrixView(S.data(), rows, columns), MatrixView(T.data(), rows, columns), {0, 0}, {1, 1},
         false);
  }
};

void OverlapKineticBlockPair(benchmark::State& state) {
  BlockPair pair({2});  // d | d
  for (auto _ : state) {
    pair.compute();
    benchmark::DoNotOptimize(pair.S.data());
  }
}
BENCHMARK(OverlapKineticBlockPair);

// The derivative of a d block is an f and a p block, each against the d block of the other side.
void OverlapKineticDerivativePair(benchmark::State& state) {
  BlockPair pair({3, 1});
  for (auto _ : state) {
    pair.compute();
    benchmark::DoNotOptimize(pair.S.data());
  }
}
BENCHMARK(OverlapKineticDerivativePair);

}  // namespace
}  // namespace torvex
