// The entry of torvex-benchmarks: the cases of every *_bench.cpp of this folder.
#include <benchmark/benchmark.h>

BENCHMARK_MAIN();
