// Test entry: the main thread becomes the GUI thread and owns a QApplication,
// as in the receiver, so that posted events and widgets behave as they do there.
#include "core/CustomEventInvoker.h"
#include "core/ExitLeakCheck.h"
#include "support/PrivateXServer.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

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

// Run by ctest without such a resource, a group of tests that reads the
// screen back (QX_PRIVATE_SCREEN set) gets an X server of its own, with the
// shared display's screen: a window that another test process opens
// meanwhile can neither cover what it grabs nor take its focus or keys.
std::unique_ptr<QxTest::PrivateXServer> usePrivateScreen()
{
    const char* wanted = std::getenv("QX_PRIVATE_SCREEN");
    if (!wanted || std::string(wanted) != "1" || !std::getenv("DISPLAY"))
        return nullptr;
    auto server = std::make_unique<QxTest::PrivateXServer>(std::vector<std::string>{
        "-screen", "0", "1280x1024x24", "+extension", "GLX", "-nolisten", "tcp", "-noreset"});
    if (!server->running()) {
        std::fprintf(stderr, "TestMain: no X server of its own (%s); the tests use the shared display %s\n",
                     server->failure().c_str(), std::getenv("DISPLAY"));
        return nullptr;
    }
    setenv("DISPLAY", server->name().c_str(), 1);
    return server;
}

} // namespace

int main(int argc, char** argv)
{
    Utilities::initMainThreadId();
    useAllocatedScreen();
    // Ends after the application, whose connection it serves.
    const std::unique_ptr<QxTest::PrivateXServer> privateScreen = usePrivateScreen();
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
