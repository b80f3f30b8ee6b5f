// bench_core's entry: the cases of bench/core/, timed or counted (benchcounted.h).
#include "benchcounted.h"

int main(int argc, char** argv) {
    return BenchOrCountMain(argc, argv, "bench_core");
}
