// The main of a benchmark binary whose run leaves something alive (a file
// set, a context, a folder) that must be released before the process ends.
#pragma once

#include <benchmark/benchmark.h>

// Runs the benchmarks the command line selects, then release(); 1 for a flag
// the benchmark library does not know.
template <class Release>
int BenchMain(int argc, char** argv, Release release) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  release();
  benchmark::Shutdown();
  return 0;
}
