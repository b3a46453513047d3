#include "ui/ErrorHandler.h"

#include "app/StartupOptions.h"
#include "core/CustomEventObject.h"
#include "core/LogCapture.h"
#include "support/EventLoop.h"
#include "ui/ErrorEvent.h"
#include "ui/KvMessageBox.h"
#include "ui/KvMessageBoxBody.h"
#include "ui/KvMessageBrowser.h"
#include "ui/KvWindowStyle.h"
#include "ui/SynchronousMessageHandler.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTextDocument>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Receiver::ErrorHandler;

// Test names by code ("Code26", "CodeMinus1").
std::string codeName(int code)
{
    return code < 0 ? "CodeMinus" + std::to_string(-code) : "Code" + std::to_string(code);
}

// Whole messages of the rows made of a heading and at most one paragraph.
struct WholeMessage
{
    int code;
    const char* text;
};

void PrintTo(const WholeMessage& row, std::ostream* out)
{
    *out << "code " << row.code;
}

class ErrorHandlerMessageTest : public ::testing::TestWithParam<WholeMessage>
{
};

TEST_P(ErrorHandlerMessageTest, ComposesTheRow)
{
    EXPECT_EQ(ErrorHandler::messageForCode(GetParam().code), QString::fromUtf8(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ErrorHandlerMessageTest,
    ::testing::Values(
        // A heading alone.
        WholeMessage{3, "Directory not found or can't access!"},
        // One paragraph of three sentences after the heading, no list.
        WholeMessage{
            6, "Authorization failed!<p>When you attempt to connect to another user's desktop a dialog is "
               "displayed on the Sender desktop asking the logged in user to allow your connection.  A user "
               "is not allowed to connect to another user's desktop unless they are explicitly "
               "allowed/authorized.  Either you were not granted access or the dialog timed-out and you "
               "were implicitly denied access."},
        // Headings of two sentences.
        WholeMessage{
            20, "Setup Mode hotkey sequence may only consist of Ctrl, Alt, Shift and Space.  The sequence "
                "must start with Ctrl, Alt or Shift, and the first key pressed must be held down through "
                "the entire sequence."},
        WholeMessage{22,
                     "Setup Mode hotkey sequence is invalid.  The sequence has been reset to the default."},
        // The first sentence carries its own two blanks: none are added.
        WholeMessage{32,
                     "The password is shorter than required.  (The password could also be too long, be too "
                     "recent in its change history, not have enough unique characters, or not meet another "
                     "password policy requirement.)"},
        // Codes without a row.
        WholeMessage{5, ""}, WholeMessage{37, ""}, WholeMessage{-1, ""}),
    [](const ::testing::TestParamInfo<WholeMessage>& info) { return codeName(info.param.code); });

TEST(ErrorHandlerMessageListTest, ConnectFailureListsEightReasons)
{
    const QString text = ErrorHandler::messageForCode(1);
    EXPECT_TRUE(
        text.startsWith("Unable to connect to Sender!<p>There are several possibilities:<ol><li>The hostname "
                        "or IP address that you entered is incorrect or invalid.  Verify that the hostname "
                        "or IP address that you entered is correct.</li><li>"))
        << text.toStdString();
    EXPECT_EQ(text.count("<li>"), 8);
    EXPECT_EQ(text.count("</li>"), 8);
    EXPECT_TRUE(
        text.endsWith("If this is the case you'll need to re-start the Sender service/daemon.</li></ol>"))
        << text.toStdString();
}

TEST(ErrorHandlerMessageListTest, ClosingSentenceFollowsTheList)
{
    const QString text = ErrorHandler::messageForCode(2);
    EXPECT_TRUE(text.startsWith("Authentication failed!<p>Possible reasons include the following:<ol><li>"));
    EXPECT_EQ(text.count("<li>"), 2);
    EXPECT_TRUE(
        text.endsWith("The Sender's authentication is not configured appropriately.</li></ol>Please consult "
                      "the user guide and README.txt for the latest directions and issues with respect to "
                      "configuring authentication."))
        << text.toStdString();
}

// What a box showed when it was closed.
struct SeenBox
{
    QString caption;
    QString text;
    QString windowTitle;
    Qt::WindowModality modality = Qt::NonModal;
    int minimumWidth = 0;
    QWidget* owner = nullptr;
    // Whether the reporter had returned before the box was closed.
    bool reporterReturned = false;
};

std::vector<KvMessageBox*> openBoxes()
{
    std::vector<KvMessageBox*> boxes;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<KvMessageBox*>(widget);
        if (box && box->isVisible())
            boxes.push_back(box);
    }
    return boxes;
}

// The plain text that rich text shows as.
QString shownAs(const QString& html)
{
    QTextDocument document;
    document.setHtml(html);
    return document.toPlainText();
}

// On the GUI thread, a timer that finds the open message boxes and closes
// each with OK, noting what it showed.
class BoxCloser
{
public:
    explicit BoxCloser(const std::atomic<bool>* reporterReturned = nullptr) : m_reporterReturned(reporterReturned)
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { closeOpenBoxes(); });
        m_timer.start(5);
    }
    ~BoxCloser()
    {
        m_timer.stop();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    std::vector<SeenBox> seen() const { return m_seen; }

private:
    void closeOpenBoxes()
    {
        for (KvMessageBox* box : openBoxes()) {
            SeenBox seen;
            seen.caption = box->body()->modalTitle->text();
            seen.text = box->body()->message->toPlainText();
            seen.windowTitle = box->windowTitle();
            seen.modality = box->windowModality();
            seen.minimumWidth = box->minimumWidth();
            seen.owner = box->owner();
            seen.reporterReturned = m_reporterReturned && m_reporterReturned->load();
            m_seen.push_back(seen);
            box->body()->okPB->click();
        }
    }

    const std::atomic<bool>* m_reporterReturned;
    QTimer m_timer;
    std::vector<SeenBox> m_seen;
};

class ErrorHandlerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ErrorHandler::setSink(nullptr);
        m_wasShown = Receiver::StartupOptions::instance().errorDialogsShown.exchange(true);
    }
    void TearDown() override
    {
        Receiver::StartupOptions::instance().errorDialogsShown.store(m_wasShown);
        Utilities::CustomEventObject::setShutdownStarted(false);
        for (KvMessageBox* box : openBoxes())
            box->close();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    static void dialogsShown(bool shown) { Receiver::StartupOptions::instance().errorDialogsShown.store(shown); }

private:
    bool m_wasShown = true;
};

// A report's box: caption and icon of the code's kind, the code's message,
// the program's name as title, at least 300 pixels wide, over its parent.
TEST_F(ErrorHandlerTest, TheBoxShowsTheKindAndMessageOfTheCode)
{
    struct Case
    {
        int code;
        const char* caption;
    };
    const Case cases[] = {{0, InformationCaption},  {1, InformationCaption}, {26, InformationCaption},
                          {5, InformationCaption},  {18, WarningCaption},    {36, WarningCaption},
                          {25, CriticalCaption},    {33, CriticalCaption}};
    QWidget parent;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        QxTest::LogCapture log;
        BoxCloser closer;
        ErrorHandler::reportError(c.code, &parent, true);
        ASSERT_TRUE(QxTest::processEventsUntil([&] { return !closer.seen().empty(); }));
        const SeenBox seen = closer.seen().front();
        EXPECT_EQ(seen.caption, QString::fromLatin1(c.caption));
        EXPECT_EQ(seen.text, shownAs(ErrorHandler::messageForCode(c.code)));
        EXPECT_EQ(seen.windowTitle, QString::fromLatin1(ApplicationTitle));
        EXPECT_EQ(seen.modality, Qt::ApplicationModal);
        EXPECT_EQ(seen.minimumWidth, 300);
        EXPECT_EQ(seen.owner, &parent);
        EXPECT_TRUE(log.contains("INFO  - ErrorHandler::reportError: code " + std::to_string(c.code) + "\n"));
    }
    EXPECT_TRUE(shownAs(ErrorHandler::messageForCode(0)).startsWith("Connection Lost!"));
}

// From a session thread and from the GUI thread: an asynchronous report
// returns before its box shows; a synchronous one returns only after its box
// has been closed.
TEST_F(ErrorHandlerTest, AsynchronousReportsReturnAtOnceAndSynchronousOnesAfterTheBoxIsClosed)
{
    struct Case
    {
        const char* name;
        bool fromWorker;
        bool asynchronous;
    };
    const Case cases[] = {{"worker, asynchronous", true, true},
                          {"worker, synchronous", true, false},
                          {"GUI thread, asynchronous", false, true},
                          {"GUI thread, synchronous", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> returned{false};
        BoxCloser closer(&returned);
        std::thread worker;
        if (c.fromWorker) {
            worker = std::thread([&] {
                ErrorHandler::reportError(29, nullptr, c.asynchronous);
                returned = true;
            });
        } else {
            ErrorHandler::reportError(29, nullptr, c.asynchronous);
            returned = true;
        }
        if (c.asynchronous && c.fromWorker) {
            worker.join();
            EXPECT_TRUE(closer.seen().empty()); // the GUI thread has not run yet
        } else if (c.asynchronous) {
            EXPECT_TRUE(closer.seen().empty());
        }
        ASSERT_TRUE(QxTest::processEventsUntil([&] { return returned.load() && !closer.seen().empty(); }));
        if (worker.joinable())
            worker.join();
        ASSERT_EQ(closer.seen().size(), 1u);
        EXPECT_EQ(closer.seen()[0].reporterReturned, c.asynchronous);
        EXPECT_TRUE(closer.seen()[0].text.startsWith("Unable to connect to Sender!"));
    }
}

// A peer that repeats the event behind a report opens one box for the code
// while it waits or shows, not one box (and one nested loop) per report; once
// closed, the code's next report shows again.
TEST_F(ErrorHandlerTest, RepeatedAsynchronousReportsOfACodeShowOneBoxAtATime)
{
    BoxCloser closer;
    std::thread worker([] {
        for (int i = 0; i < 1000; ++i)
            ErrorHandler::reportError(29, nullptr, true);
    });
    worker.join();
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return !closer.seen().empty(); }));
    ErrorHandler::reportError(18, nullptr, true); // another code: a box of its own
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return closer.seen().size() >= 2; }));
    ErrorHandler::reportError(29, nullptr, true); // closed meanwhile: shows again
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return closer.seen().size() >= 3; }));
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(3u, closer.seen().size());
    EXPECT_TRUE(closer.seen()[0].text.startsWith("Unable to connect to Sender!"));
    EXPECT_TRUE(closer.seen()[2].text.startsWith("Unable to connect to Sender!"));
}

// While error dialogs are off only the password-change codes show, and a
// synchronous one still blocks until its box is closed.
TEST_F(ErrorHandlerTest, WithDialogsOffOnlyThePasswordChangeCodesShow)
{
    dialogsShown(false);
    std::atomic<bool> returned{false};
    BoxCloser closer(&returned);
    for (int code : {0, 1, 29, 39, 40, 41}) {
        ErrorHandler::reportError(code, nullptr, true);
        ErrorHandler::reportError(code, nullptr, false);
    }
    ErrorHandler::postMessage(5, QStringLiteral("dropped"), nullptr);
    std::thread worker([&] {
        ErrorHandler::reportError(33, nullptr, false);
        returned = true;
    });
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return returned.load(); }));
    worker.join();
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(closer.seen().size(), 1u);
    EXPECT_FALSE(closer.seen()[0].reporterReturned);
    EXPECT_EQ(closer.seen()[0].caption, QString::fromLatin1(CriticalCaption));
    EXPECT_EQ(closer.seen()[0].text, "You must change your password before logging on.");
}

// Notifications: the Sender's text shows as it is, markup and all, in a box
// that does not block other windows; id 0 shows the receiver's own text; a
// negative id reads nothing outside the receiver's table.
TEST_F(ErrorHandlerTest, NotificationsShowTheirTextLiterallyInBoxesThatDoNotBlock)
{
    const QString markup = QStringLiteral("<a href=\"http://127.0.0.1/\">link</a> <img src=\"file:///etc/hostname\"> "
                                          "<b>bold</b> & done");
    struct Case
    {
        int id;
        QString text;
        QString shown;
    };
    const Case cases[] = {
        {5, QStringLiteral("short"), QStringLiteral("short")},
        {5, markup, markup},
        {0, markup,
         shownAs(QStringLiteral("Sender resolution exceeds the capabilities of the \"Advanced Compression\" "
                                "encoder.<br><br>Please reconnect without \"Advanced Compression\" enabled."))},
        {-3, markup, markup},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        std::atomic<bool> returned{false};
        BoxCloser closer(&returned);
        std::thread worker([&] {
            ErrorHandler::postMessage(c.id, c.text, nullptr);
            returned = true;
        });
        worker.join();
        ASSERT_TRUE(QxTest::processEventsUntil([&] { return !closer.seen().empty(); }));
        const SeenBox seen = closer.seen().front();
        EXPECT_EQ(seen.caption, QString::fromLatin1(InformationCaption));
        EXPECT_EQ(seen.text, c.shown);
        EXPECT_EQ(seen.modality, Qt::NonModal);
        EXPECT_EQ(seen.minimumWidth, 300);
    }
    EXPECT_EQ(ErrorHandler::notificationText(-3, QStringLiteral("own")), "own");
    EXPECT_EQ(ErrorHandler::notificationKind(-3), KvMessageBox::Information);
}

// Delivers nothing while watching: at the moment the hand-over of a
// synchronous report is about to be delivered, the receiver begins to shut
// down and the waiter is let go first.
class ShutdownBeforeDelivery : public QObject
{
public:
    explicit ShutdownBeforeDelivery(std::thread& waiter) : m_waiter(waiter) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (Receiver::ErrorEvent::isA(event) &&
            qobject_cast<Receiver::ErrorHandler::SynchronousMessageHandler*>(watched) && !m_seen) {
            m_seen = true;
            Utilities::CustomEventObject::setShutdownStarted(true);
            m_waiter.join();
        }
        return false;
    }

    bool seen() const { return m_seen; }

private:
    std::thread& m_waiter;
    bool m_seen = false;
};

// A session thread waiting for its box when the receiver shuts down gives
// up; the hand-over, delivered later, is freed on the GUI thread without
// showing anything (and without use after its free).
TEST_F(ErrorHandlerTest, ASynchronousReporterGivesUpAtShutdown)
{
    std::atomic<bool> returned{false};
    std::thread worker([&] {
        ErrorHandler::reportError(33, nullptr, false);
        returned = true;
    });
    ShutdownBeforeDelivery filter(worker);
    qApp->installEventFilter(&filter);
    BoxCloser closer;
    const bool delivered = QxTest::processEventsUntil([&] { return filter.seen(); });
    qApp->removeEventFilter(&filter);
    if (worker.joinable())
        worker.join();
    ASSERT_TRUE(delivered);
    EXPECT_TRUE(returned.load());
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(closer.seen().empty());
    EXPECT_TRUE(openBoxes().empty());
}

} // namespace
