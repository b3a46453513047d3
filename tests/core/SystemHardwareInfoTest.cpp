#include "core/WinSystemHardwareInfo.h"
#include "platform/TouchDetector.h"

#include "LogCapture.h"
#include "support/PrivateXServer.h"

#include <gtest/gtest.h>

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
    // A display that cannot be opened has no touch screen.
    EXPECT_FALSE(Platform::hasTouchScreen("qx-no-such-display"));
    // Nor has a virtual X server of the test's own (only a core pointer and
    // keyboard and their test devices), whatever the machine's own screens.
    QxTest::PrivateXServer server;
    if (!server.running())
        GTEST_SKIP() << server.failure();
    EXPECT_FALSE(Platform::hasTouchScreen(server.name()));
}
