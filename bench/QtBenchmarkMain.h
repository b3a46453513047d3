#pragma once
// The main() of benchmarks that need a QApplication on the main thread:
// offscreen unless a display is there (or the platform is chosen already).

#include "core/CustomEventInvoker.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdlib>

namespace QxBench {

// beforeRun runs once the application exists, before the benchmarks.
template <typename BeforeRun>
int runQtBenchmarks(int argc, char** argv, bool offscreenAlways, BeforeRun beforeRun)
{
    Utilities::initMainThreadId();
    if (!std::getenv("QT_QPA_PLATFORM") && (offscreenAlways || !std::getenv("DISPLAY")))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    beforeRun();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// Always offscreen, with a reporter of the benchmark's own; afterRun runs once
// the benchmarks have run (to print what the reporter gathered).
template <typename AfterRun>
int runOffscreenQtBenchmarks(int argc, char** argv, benchmark::BenchmarkReporter& reporter, AfterRun afterRun)
{
    Utilities::initMainThreadId();
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    afterRun();
    benchmark::Shutdown();
    return 0;
}

inline int runQtBenchmarks(int argc, char** argv, bool offscreenAlways = false)
{
    return runQtBenchmarks(argc, argv, offscreenAlways, [] {});
}

} // namespace QxBench
