// The benchmarks of the sound module.
#include <benchmark/benchmark.h>

BENCHMARK_MAIN();
