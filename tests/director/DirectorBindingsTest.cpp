// The program's error reporter and credential prompts, used from session
// threads.
#include "DirectorFixture.h"

#include "core/CustomEventObject.h"
#include "director/GuiErrorReporter.h"
#include "director/NotificationBoxes.h"
#include "director/PromptObjectCredentialPrompts.h"
#include "ui/ErrorHandler.h"

#include "support/Gate.h"
#include "ui/KvMessageBox.h"
#include "ui/KvMessageBoxBody.h"
#include "ui/KvMessageBrowser.h"

#include <QApplication>
#include <QTextDocument>

#include <atomic>
#include <string>
#include <thread>

using namespace DirectorTest;

namespace {

struct ErrorSink
{
    ErrorSink()
    {
        Receiver::ErrorHandler::setSink([this](int code, QWidget* parent, bool asynchronous) {
            std::lock_guard<std::mutex> lock(mutex);
            reports.push_back({code, parent, asynchronous});
        });
    }
    ~ErrorSink() { Receiver::ErrorHandler::setSink(nullptr); }
    struct Report
    {
        int code;
        QWidget* parent;
        bool asynchronous;
    };
    std::vector<Report> all()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return reports;
    }
    std::mutex mutex;
    std::vector<Report> reports;
};

std::vector<KvMessageBox*> messageBoxes()
{
    std::vector<KvMessageBox*> boxes;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<KvMessageBox*>(widget))
            if (box->isVisible())
                boxes.push_back(box);
    return boxes;
}

QString shownText(const KvMessageBox* box)
{
    return box->body()->message->toPlainText();
}

// The box whose message shows the text.
KvMessageBox* boxWithText(const QString& text)
{
    for (KvMessageBox* box : messageBoxes())
        if (shownText(box) == text)
            return box;
    return nullptr;
}

void closeMessageBoxes()
{
    for (KvMessageBox* box : messageBoxes())
        box->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

TEST(GuiErrorReporterTest, AFloodOfSenderNotificationsKeepsOneBoxPerSession)
{
    Receiver::GuiErrorReporter reporter;
    // Enough to show the bound; the unbounded path took minutes for 2,000.
    const int kNotifications = 300;
    auto text = [](int session, int i) {
        return "session " + std::to_string(session) + " notice " + std::to_string(i);
    };
    std::vector<std::thread> senders;
    for (int session : {0, 1})
        senders.emplace_back([&, session] {
            for (int i = 0; i < kNotifications; ++i)
                reporter.postMessage(session, 1 + i % 3, text(session, i), nullptr);
        });
    for (std::thread& sender : senders)
        sender.join();
    auto last = [&](int session) { return QString::fromStdString(text(session, kNotifications - 1)); };
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return boxWithText(last(0)) && boxWithText(last(1)); }));
    EXPECT_EQ(2u, messageBoxes().size());
    // The boxes do not block other windows.
    EXPECT_EQ(Qt::NonModal, boxWithText(last(0))->windowModality());

    // A later notice replaces the session's text in the same box, its markup
    // shown as it is, and a notice with the handler's own text (code 0) does
    // too.
    KvMessageBox* first = boxWithText(last(0));
    const QString markup = QStringLiteral("<b>later</b> <a href=\"http://127.0.0.1/\">link</a> "
                                          "<img src=\"file:///etc/hostname\">");
    reporter.postMessage(0, 7, markup.toStdString(), nullptr);
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return boxWithText(markup) != nullptr; }));
    EXPECT_EQ(first, boxWithText(markup));
    reporter.postMessage(0, 0, "<b>ignored</b>", nullptr);
    QTextDocument own;
    own.setHtml(Receiver::ErrorHandler::notificationText(0, QString()));
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return shownText(first) == own.toPlainText(); }));
    EXPECT_TRUE(own.toPlainText().startsWith("Sender resolution exceeds"));
    EXPECT_EQ(2u, messageBoxes().size());

    // Once the user has closed it, the next notice opens a new box.
    closeMessageBoxes();
    EXPECT_TRUE(messageBoxes().empty());
    reporter.postMessage(1, 2, "after closing", nullptr);
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return boxWithText("after closing") != nullptr; }));
    EXPECT_EQ(1u, messageBoxes().size());
    closeMessageBoxes();
}

TEST(GuiErrorReporterTest, AHugeSenderTextIsCutBeforeTheBoxLaysItOut)
{
    const std::size_t limit = Receiver::NotificationBoxes::kMaximumTextBytes;
    struct Case
    {
        const char* name;
        std::string text;
        std::string shown;
    };
    const std::string euro = "\xe2\x82\xac";
    const Case cases[] = {
        {"short", "Sender shuts down", "Sender shuts down"},
        {"exactly the limit", std::string(limit, 'x'), std::string(limit, 'x')},
        {"1.8 MB", std::string(1800 * 1024, 'y'), std::string(limit, 'y') + "\xe2\x80\xa6"},
        {"a character across the limit", std::string(limit - 1, 'z') + euro + "tail",
         std::string(limit - 1, 'z') + "\xe2\x80\xa6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.shown, Receiver::NotificationBoxes::elide(c.text).toStdString());
    }
    // Through the reporter: the box is handed the cut text.
    Receiver::GuiErrorReporter reporter;
    std::string words;
    while (words.size() < 64 * 1024)
        words += "word ";
    reporter.postMessage(3, 1, words, nullptr);
    const QString shown = QString::fromStdString(words.substr(0, limit) + "\xe2\x80\xa6");
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return boxWithText(shown) != nullptr; }));
    EXPECT_EQ(static_cast<qsizetype>(limit + 1), shownText(boxWithText(shown)).size());
    closeMessageBoxes();
}

// The reporter hands every report to the error handler as it came; the
// handler's own tests show how each form is shown.
TEST(GuiErrorReporterTest, ReportsGoToTheErrorHandlerAsTheyCame)
{
    ErrorSink sink;
    Receiver::GuiErrorReporter reporter;
    QWidget parent;
    std::thread([&] {
        reporter.reportError(29, &parent, true);
        reporter.reportError(33, nullptr, false);
    }).join();
    const auto reports = sink.all();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].code, 29);
    EXPECT_EQ(reports[0].parent, &parent);
    EXPECT_TRUE(reports[0].asynchronous);
    EXPECT_EQ(reports[1].code, 33);
    EXPECT_EQ(reports[1].parent, nullptr);
    EXPECT_FALSE(reports[1].asynchronous);
}

// A prompt no one answers gives up with a refusal when the receiver shuts
// down, and when the asking session cancels: the prompt's window is for the
// GUI thread to close, which may itself be waiting for the session.
TEST(PromptObjectCredentialPromptsTest, AWaitingPromptGivesUpAtShutdownOrAtItsSessionsCancelWithARefusal)
{
    struct Case
    {
        const char* end;
        bool shutdown; // else the session's cancel
    };
    for (const Case& test : {Case{"shutdown", true}, Case{"the session's cancel", false}}) {
        SCOPED_TRACE(test.end);
        Receiver::PromptObjectCredentialPrompts prompts;
        bool result = true;
        std::string user = "stale", password = "stale";
        std::atomic<bool> cancelled{false};
        QxTest::Gate asked;
        std::thread session([&] {
            asked.open();
            prompts.promptUserDomainPassword("pc1", result, user, password, [&cancelled] { return cancelled.load(); });
        });
        ASSERT_TRUE(asked.wait());
        // The end comes before anyone answered.
        if (test.shutdown)
            Utilities::CustomEventObject::setShutdownStarted(true);
        else
            cancelled = true;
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
}

TEST(PromptObjectCredentialPromptsTest, OnTheGuiThreadItRefusesInsteadOfWaitingForever)
{
    Receiver::PromptObjectCredentialPrompts prompts;
    bool result = true;
    std::string user, password;
    LogCapture capture(2);
    prompts.promptUserDomainPassword("pc1", result, user, password, {});
    EXPECT_FALSE(result);
    EXPECT_TRUE(capture.contains("a prompt cannot wait on the GUI thread"));
}
