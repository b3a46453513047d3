// The program's binding of the start-up sequence's subsystems.
#include "app/ReceiverSubsystems.h"

#include "core/LogCapture.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

TEST(ReceiverSubsystemsTest, ErrorCodesGoToTheReporterTheProgramHandsIn)
{
    // Declared ahead of the subsystems because the reporter lambda holds a reference to it and
    // must not outlive it.
    std::vector<std::pair<int, bool>> reports;
    Receiver::ReceiverSubsystems subsystems(Receiver::ReceiverSubsystems::UiDirectorFactory(),
                                            [&reports](int code, bool synchronous) {
                                                reports.emplace_back(code, synchronous);
                                            });
    QxTest::LogCapture log;
    subsystems.reportError(3, true);
    subsystems.reportError(15, false);
    // The two calls differ in both code and flag, so a reporter given a fixed flag, or calls in
    // the wrong order, would fail the comparison.
    const std::vector<std::pair<int, bool>> expected = {{3, true}, {15, false}};
    EXPECT_EQ(reports, expected);
    EXPECT_TRUE(log.contains("ReceiverSubsystems::reportError: error code 3"));

    // Without a reporter the code is only logged.
    Receiver::ReceiverSubsystems bare;
    // Code 4 is new here: the same log capture is still in use, and codes 3 and 15 cannot satisfy
    // the search below.
    bare.reportError(4, true);
    EXPECT_TRUE(log.contains("ReceiverSubsystems::reportError: error code 4"));
}

} // namespace
