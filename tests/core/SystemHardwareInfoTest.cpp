#include "core/WinSystemHardwareInfo.h"
#include "platform/TouchDetector.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(SystemHardwareInfo, TouchAnswerAndItsDebugLine)
{
    for (int touch : {1, 0}) {
        QxTest::LogCapture log;
        Platform::setTouchScreenOverride(touch);
        Utilities::WinSystemHardwareInfo info;
        Platform::setTouchScreenOverride(-1);
        EXPECT_EQ(info.isTouchEnabled(), touch == 1);
        const std::string line =
            "DEBUG - WinSystemHardwareInfo::initTouchEnabled - m_isTouchEnabled=" + std::to_string(touch) +
            "\n";
        const auto lines = log.lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].substr(lines[0].size() - std::min(lines[0].size(), line.size())), line);
    }
}

TEST(SystemHardwareInfo, AskTheDisplay)
{
    // Neither a missing display nor the test display has a touch screen.
    Utilities::WinSystemHardwareInfo info;
    if (!std::getenv("DISPLAY")) {
        EXPECT_FALSE(info.isTouchEnabled());
    }
}
