// The session's lock order check: locks taken in rank order pass, a held lock
// may be taken again, and an outer lock taken while an inner one is held
// stops a debug build.
#include "session/OrderedMutex.h"

#include <gtest/gtest.h>

#include <mutex>

namespace {

using Receiver::OrderedMutex;

TEST(LockOrderTest, AnOuterLockTakenUnderAnInnerOneStopsADebugBuild)
{
#ifdef NDEBUG
    GTEST_SKIP() << "the lock order is checked in debug builds only";
#else
    OrderedMutex<std::mutex> outer{1, "outer"};
    OrderedMutex<std::recursive_mutex> inner{2, "inner"};
    {
        std::lock_guard<OrderedMutex<std::mutex>> first(outer);
        std::lock_guard<OrderedMutex<std::recursive_mutex>> second(inner);
        std::lock_guard<OrderedMutex<std::recursive_mutex>> again(inner);
    }
    {
        // Released locks are forgotten: the inner one alone, then the outer.
        { std::lock_guard<OrderedMutex<std::recursive_mutex>> alone(inner); }
        std::lock_guard<OrderedMutex<std::mutex>> after(outer);
    }
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_DEATH(
        {
            std::lock_guard<OrderedMutex<std::recursive_mutex>> second(inner);
            std::lock_guard<OrderedMutex<std::mutex>> first(outer);
        },
        "lock order violated");
#endif
}

} // namespace
