// Test entry: the main thread becomes the GUI thread and owns a QApplication,
// as in the receiver, so that posted events and widgets behave as they do there.
#include "core/CustomEventInvoker.h"
#include "core/ExitLeakCheck.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    Utilities::initMainThreadId();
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
