#include "platform/CpuFeatures.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(CpuFeatures, ReportsTheSimdSupportOfThisProcessor)
{
#if defined(__x86_64__)
    const CpuFeatures features;
    // Every x86-64 processor has MMX and SSE2.
    EXPECT_TRUE(features.hasMmx());
    EXPECT_TRUE(features.hasSse2());
    EXPECT_EQ(features.hasSse2(), __builtin_cpu_supports("sse2") != 0);
    features.endMmx();
    // Floating-point code after endMmx computes as usual.
    volatile double x = 2.0;
    EXPECT_DOUBLE_EQ(1.4142135623730951, std::sqrt(x));
#else
    GTEST_SKIP() << "not an x86-64 processor";
#endif
}
