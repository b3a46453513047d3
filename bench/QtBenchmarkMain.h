#pragma once
// The main program of a benchmark that needs a Qt application: records the
// GUI thread, draws offscreen without a display, and runs the benchmarks.
#include "core/CustomEventInvoker.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdlib>

namespace QxBench {

inline int runWithQtApplication(int argc, char** argv)
{
    Utilities::initMainThreadId();
    if (!std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace QxBench
