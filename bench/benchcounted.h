// Benchmark cases that scripts/bench --callgrind counts by instructions, for the suites whose
// programs end in BenchOrCountMain. A case registers itself both as a timed benchmark and
// under its name here, with the number of steps that make a count; bench_<suite>
// --instructions=<case>/<impl> runs those steps under callgrind's instrumentation (after a
// few steps that warm the caches and the heap) and prints "steps N", --list-counted prints
// the names. Single-thread only. Also what several suites measure alike: the peak resident
// memory.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>

struct CountedCase {
    std::function<void(uint64_t)> run; // n steps, the last n under instrumentation
    uint64_t steps;
};

std::map<std::string, CountedCase>& CountedCases();
// The program's main after its cases are registered: one counted case, the names, or the
// registered benchmarks. `program` names it in messages.
int BenchOrCountMain(int argc, char** argv, const char* program);
void CountingStart();
// The process's peak resident memory in KiB (VmHWM), 0 when it cannot be read.
long PeakResidentKiB();
void CountingStop();

// Registers Case (a class with Step(), built from args) as the benchmark `name`, timed one
// Step per iteration, and as a counted case of `steps` steps.
template <class Case, class... Args>
void AddCounted(const std::string& name, uint64_t steps, Args... args) {
    benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& state) {
        Case c{args...};
        for (auto _ : state)
            c.Step();
    });
    CountedCases()[name] = {[=](uint64_t n) {
                                Case c{args...};
                                for (uint64_t i = 0; i < n / 8 + 1; ++i)
                                    c.Step();
                                CountingStart();
                                for (uint64_t i = 0; i < n; ++i)
                                    c.Step();
                                CountingStop();
                            },
                            steps};
}
