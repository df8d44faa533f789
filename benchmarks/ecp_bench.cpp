// The hot kernels of the effective core potentials: the special functions and radial vectors of
// one potential term, and the block pairs of a silver-like atom pair over a silver centre (the
// matrix and the gradient's derivative blocks).

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <deque>
#include <vector>

#include "basis/block.hpp"
#include "integrals/ecp/ecp_derivatives.hpp"
#include "integrals/ecp/ecp_tables.hpp"
#include "integrals/ecp/radial.hpp"
#include "integrals/ecp/shell_pair.hpp"
#include "integrals/ecp/special_functions.hpp"

namespace torvex {
namespace {

const EcpTables& bench_tables() {
  static const EcpTables tables = PREECP();
  return tables;
}

// A potential shaped like a heavy atom's: local f with steep terms, projectors s, p and d whose
// large coefficients of both signs cancel.
EcpAtomPotential heavy_potential() {
  EcpAtomPotential p;
  p.local_l = 3;
  p.core_electrons = 28;
  const std::vector<std::vector<std::array<double, 3>>> blocks{
      {{0, 560.0, -0.06}, {1, 160.0, -20.1}, {2, 51.0, -104.3}, {2, 16.9, -40.5}, {2, 6.2, -3.4}},
      {{0, 76.1, 3.0}, {1, 15.3, 35.2}, {2, 18.8, 450.2}, {2, 13.4, -866.0}, {2, 9.8, 523.1}},
      {{0, 56.3, 5.0}, {1, 69.1, 21.5}, {2, 19.3, 546.0}, {2, 12.6, -600.4}, {2, 8.8, 348.3}},
      {{0, 53.5, 3.0}, {1, 40.2, 23.4}, {2, 11.9, 777.3}, {2, 9.8, -1238.9}, {2, 8.2, 608.1}}};
  for (const auto& block : blocks) {
    p.block_terms.push_back(static_cast<int>(block.size()));
    for (const auto& t : block) {
      p.powers.push_back(static_cast<int>(t[0]));
      p.exponents.push_back(t[1]);
      p.coefficients.push_back(t[2]);
    }
  }
  return p;
}

// The valence blocks of a silver-like atom: s, p and d, a few primitives each; with derivatives,
// also the blocks one l up (the derivative set).
struct HeavyAtom {
  std::deque<std::vector<double>> arrays;
  std::vector<Block> blocks;
  std::vector<Block> derivative_blocks;

  void add(std::vector<Block>& to, int l, std::vector<double> exponents, std::vector<double> coefficients) {
    Block b;
    b.l = l;
    b.type = cartesian_count(l);
    arrays.push_back(std::move(exponents));
    b.exponents = arrays.back();
    arrays.push_back(std::move(coefficients));
    b.coefficients = arrays.back();
    to.push_back(b);
  }
  HeavyAtom() {
    for (auto* list : {&blocks, &derivative_blocks}) {
      const int up = list == &derivative_blocks ? 1 : 0;
      add(*list, 0 + up, {2.4, 1.3}, {-1.1, 1.5});
      add(*list, 0 + up, {0.6}, {1.0});
      add(*list, 1 + up, {5.4, 0.9}, {-0.1, 0.6});
      add(*list, 1 + up, {0.2}, {1.0});
      add(*list, 2, {1.6, 0.5}, {0.6, 0.5});
      add(*list, 2, {0.2}, {1.0});
    }
  }
};

const std::array<double, 3> centre_position{0.0, 0.0, 0.0};
const std::array<double, 3> first_neighbour{2.9, 0.4, -0.3};
const std::array<double, 3> second_neighbour{-1.1, 2.7, 1.2};

void BM_FinitePartMomentPair(benchmark::State& state) {
  double w = 0.35;
  for (auto _ : state) {
    benchmark::DoNotOptimize(finite_part_moment_pair(w));
    w = w < 6.5 ? w + 0.71 : 0.35;
  }
}
BENCHMARK(BM_FinitePartMomentPair);

// One term's one-Bessel vector on both sides of the series limit x = 1.
void BM_OneBesselVector(benchmark::State& state) {
  const double kappa = static_cast<double>(state.range(0)) / 10, a = 2.78, s = 1 / std::sqrt(a),
               x = kappa * s;
  const OneBesselArguments args{x, s, std::exp(-kappa * 0.9), std::exp(x * x - kappa * 0.9), 16};
  for (auto _ : state) benchmark::DoNotOptimize(FINLP(2, 1.0, 1 / (2 * kappa), args));
}
BENCHMARK(BM_OneBesselVector)->Arg(5)->Arg(40);

// One term's two-Bessel vector of projector d: a series case and a closed-form case.
void BM_TwoBesselVector(benchmark::State& state) {
  const double alpha = 0.8, beta = 0.7, zeta = 0.4, ca = 0.5, cb = static_cast<double>(state.range(0)) / 10;
  TwoBesselArguments p;
  p.a = alpha + beta + zeta;
  p.s = 1 / std::sqrt(p.a);
  p.A = alpha * ca;
  p.B = beta * cb;
  p.ka = p.A * p.s;
  p.kb = p.B * p.s;
  p.s0 = alpha * ca * ca + beta * cb * cb;
  const bool closed = p.ka * p.kb > 0.2;
  p.X1 = std::exp((closed ? (p.ka + p.kb) * (p.ka + p.kb) : p.ka * p.ka) - p.s0);
  p.X2 = std::exp((closed ? (p.ka - p.kb) * (p.ka - p.kb) : p.kb * p.kb) - p.s0);
  p.exp_s0 = std::exp(-p.s0);
  p.np = 5;
  for (auto _ : state) benchmark::DoNotOptimize(FJNLLP(2, 1.0, 2, p));
}
BENCHMARK(BM_TwoBesselVector)->Arg(10)->Arg(60);

// Every block pair of two neighbours over the centre (both off it), as the matrix takes them.
void BM_BlockPairsOffTheCentre(benchmark::State& state) {
  const HeavyAtom basis;
  const EcpAtomPotential potential = heavy_potential();
  const EcpCentreTerms terms = SETVEFF(potential, 1);
  std::array<double, 20> norm{};
  norm.fill(1.0);
  const EcpAtom centre{centre_position, basis.blocks, 2};
  const EcpAtom a{first_neighbour, basis.blocks, 2}, b{second_neighbour, basis.blocks, 2};
  std::array<double, 100> storage{};
  for (auto _ : state) {
    EcpShellPairs pairs(bench_tables(), terms, EcpPart::both, norm);
    for (int ja = 0; ja < static_cast<int>(a.blocks.size()); ++ja)
      for (int jb = 0; jb < static_cast<int>(b.blocks.size()); ++jb) {
        storage.fill(0.0);
        pairs.ABCSUPER(0, centre, 1, a, ja, 2, b, jb, MatrixView(storage.data(), 10, 10));
        benchmark::DoNotOptimize(storage.data());
      }
  }
}
BENCHMARK(BM_BlockPairsOffTheCentre)->Unit(benchmark::kMillisecond);

// The derivative blocks of one neighbour against the basis blocks of the other, as the gradient
// takes them.
void BM_DerivativeBlockPairs(benchmark::State& state) {
  const HeavyAtom basis;
  const EcpAtomPotential potential = heavy_potential();
  const EcpCentreTerms terms = SETVEFF(potential, 1);
  std::array<double, 20> norm{};
  norm.fill(1.0);
  const EcpAtom centre{centre_position, {}, 0};
  const EcpAtom derivative_atom{first_neighbour, basis.derivative_blocks, 3};
  const EcpAtom basis_atom{second_neighbour, basis.blocks, 3};
  for (auto _ : state) {
    double sum = 0;
    ecp_derivative_block_pairs(bench_tables(), terms, norm, 0, centre, 1, derivative_atom, 2, basis_atom,
                               [&sum](int, int, ConstMatrixView block) { sum += block(0, 0); });
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_DerivativeBlockPairs)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace torvex
