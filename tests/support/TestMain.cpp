// Test entry: the main thread becomes the GUI thread and owns a QApplication,
// as in the receiver, so that posted events and widgets behave as they do there.
#include "core/CustomEventInvoker.h"
#include "core/ExitLeakCheck.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Run by ctest with a "screens" resource (scripts/test offers one Xvfb per
// slot, the id naming the display: "d99" is ":99"), the process and every
// program it starts use the display given to it.
void useAllocatedScreen()
{
    const char* count = std::getenv("CTEST_RESOURCE_GROUP_COUNT");
    if (!count)
        return;
    const int groups = std::atoi(count);
    for (int i = 0; i < groups; ++i) {
        const std::string prefix = "CTEST_RESOURCE_GROUP_" + std::to_string(i);
        const char* type = std::getenv(prefix.c_str());
        if (!type || std::string(type) != "screens")
            continue;
        const char* allocation = std::getenv((prefix + "_SCREENS").c_str());
        if (!allocation)
            continue;
        // "id:d99,slots:1"
        const std::string text(allocation);
        const std::string key = "id:d";
        const size_t start = text.find(key);
        if (start == std::string::npos)
            continue;
        const size_t end = text.find(',', start);
        const std::string number = text.substr(start + key.size(), end == std::string::npos ? end : end - start - key.size());
        setenv("DISPLAY", (":" + number).c_str(), 1);
        return;
    }
}

} // namespace

int main(int argc, char** argv)
{
    Utilities::initMainThreadId();
    useAllocatedScreen();
    if (!std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int status = 0;
    {
        QApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        status = RUN_ALL_TESTS();
    }
    Utilities::ExitLeakCheck::runNow();
    return status;
}
