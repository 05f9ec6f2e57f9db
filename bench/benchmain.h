// The main of a benchmark whose data must exist before any timing starts
// (and before the peer tools of bench/compare look for it).
#ifndef BV_BENCHMAIN_H
#define BV_BENCHMAIN_H

#include <benchmark/benchmark.h>

namespace bvbench {

inline int runAfter(void (*prepare)(), int argc, char** argv)
{
    prepare();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace bvbench

#endif
