// The program's error reporter and credential prompts, used from session
// threads.
#include "DirectorFixture.h"

#include "core/CustomEventObject.h"
#include "director/GuiErrorReporter.h"
#include "director/PromptObjectCredentialPrompts.h"
#include "prompts/ErrorHandler.h"

#include <QApplication>
#include "support/Gate.h"

using namespace DirectorTest;

namespace {

struct ErrorSink
{
    ErrorSink()
    {
        Receiver::ErrorHandler::setSink([this](int code, QWidget*, bool synchronous) {
            std::lock_guard<std::mutex> lock(mutex);
            reports.push_back({code, synchronous, onGuiThread()});
        });
    }
    ~ErrorSink() { Receiver::ErrorHandler::setSink(nullptr); }
    struct Report
    {
        int code;
        bool synchronous;
        bool gui;
    };
    std::vector<Report> all()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return reports;
    }
    std::mutex mutex;
    std::vector<Report> reports;
};

} // namespace

TEST(GuiErrorReporterTest, AsynchronousReportsAreQueuedToTheGuiThread)
{
    ErrorSink sink;
    Receiver::GuiErrorReporter reporter;
    std::thread([&] { reporter.reportError(29, nullptr, true); }).join();
    EXPECT_TRUE(sink.all().empty()); // the session thread did not wait
    EXPECT_TRUE(QxTest::processEventsUntil([&] { return !sink.all().empty(); }));
    ASSERT_EQ(sink.all().size(), 1u);
    EXPECT_EQ(sink.all()[0].code, 29);
    EXPECT_TRUE(sink.all()[0].gui);
}

TEST(GuiErrorReporterTest, SynchronousReportsWaitForTheGuiThread)
{
    ErrorSink sink;
    Receiver::GuiErrorReporter reporter;
    std::atomic<bool> returned{false};
    std::thread session([&] {
        reporter.reportError(33, nullptr, false);
        returned = true;
    });
    EXPECT_TRUE(QxTest::processEventsUntil([&] { return returned.load(); }));
    session.join();
    ASSERT_EQ(sink.all().size(), 1u);
    EXPECT_TRUE(sink.all()[0].synchronous);
    EXPECT_TRUE(sink.all()[0].gui);
}

TEST(PromptObjectCredentialPromptsTest, AWaitingPromptGivesUpAtShutdownWithARefusal)
{
    Receiver::PromptObjectCredentialPrompts prompts;
    bool result = true;
    std::string user = "stale", password = "stale";
    QxTest::Gate asked;
    std::thread session([&] {
        asked.open();
        prompts.promptUserDomainPassword("pc1", result, user, password);
    });
    ASSERT_TRUE(asked.wait());
    // The receiver shuts down before anyone answered.
    Utilities::CustomEventObject::setShutdownStarted(true);
    session.join();
    Utilities::CustomEventObject::setShutdownStarted(false);
    EXPECT_FALSE(result);
    EXPECT_TRUE(user.empty());
    EXPECT_TRUE(password.empty());
    // The abandoned prompt is still delivered and freed on the GUI thread.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (QWidget* w : QApplication::topLevelWidgets())
        w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(PromptObjectCredentialPromptsTest, OnTheGuiThreadItRefusesInsteadOfWaitingForever)
{
    Receiver::PromptObjectCredentialPrompts prompts;
    bool result = true;
    std::string user, password;
    LogCapture capture(2);
    prompts.promptUserDomainPassword("pc1", result, user, password);
    EXPECT_FALSE(result);
    EXPECT_TRUE(capture.contains("a prompt cannot wait on the GUI thread"));
}
