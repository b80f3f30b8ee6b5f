/*
 * Keeps the table of counted cases and turns a program's arguments into one of three runs. Its own
 * flags are examined first, so a count or a name list returns before the benchmark library is
 * initialized. A counted case brackets its measured steps with CountingStart and CountingStop,
 * which do nothing when built without the callgrind header.
 */
#include "benchcounted.h"

#include <cstdio>
#include <cstdlib>

#if ZW_HAVE_CALLGRIND_H
#include <valgrind/callgrind.h>
#endif

std::map<std::string, CountedCase>& CountedCases() {
    // Built on first use, so a static initializer in another source file can register a case at
    // any point of start-up.
    static std::map<std::string, CountedCase> cases;
    return cases;
}

void CountingStart() {
#if ZW_HAVE_CALLGRIND_H
    CALLGRIND_START_INSTRUMENTATION;
#endif
}

void CountingStop() {
#if ZW_HAVE_CALLGRIND_H
    CALLGRIND_STOP_INSTRUMENTATION;
#endif
}

int BenchOrCountMain(int argc, char** argv, const char* program) {
    // --instructions=<case>/<impl> [--steps=N]: one counted case, no timing; prints the
    // number of steps run. --list-counted: the names such a count takes.
    std::string counted;
    uint64_t steps = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--instructions=", 0) == 0) {
            counted = arg.substr(15);
        } else if (arg.rfind("--steps=", 0) == 0) {
            steps = std::strtoull(arg.c_str() + 8, nullptr, 10);
        } else if (arg == "--list-counted") {
            for (const auto& [name, c] : CountedCases())
                std::printf("%s\n", name.c_str());
            return 0;
        }
    }
    if (!counted.empty()) {
        const auto found = CountedCases().find(counted);
        if (found == CountedCases().end()) {
            std::fprintf(stderr, "%s: no counted case %s\n", program, counted.c_str());
            return 2;
        }
        // Zero stands for no --steps, and strtoull also gives it for text without digits; the
        // case's registered count then runs.
        if (steps == 0) steps = found->second.steps;
        found->second.run(steps);
        std::printf("steps %llu\n", static_cast<unsigned long long>(steps));
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

long PeakResidentKiB() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) return 0;
    char line[256];
    long kib = 0;
    // Lines that don't match leave kib at 0, so 0 is also the result when VmHWM is absent.
    while (std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1) break;
    std::fclose(status);
    return kib;
}
