#pragma once
// A test of windows on the shared X display: skipped, with the reason, where
// such tests cannot run (no X display, no xdotool).
#include "support/XWindows.h"

#include <gtest/gtest.h>

#include <string>

namespace QxAppTest {

class XDisplayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::string missing = QxTest::missingForXWindowTests();
        if (!missing.empty())
            GTEST_SKIP() << missing;
    }
};

} // namespace QxAppTest
