/*
 * Checks the text composed for an error code and the message box that a report opens. Short
 * messages are compared whole, one parameterized row per code, while messages with a list are
 * checked by their start, end and number of items. The box tests first clear the sink and turn
 * error dialogs on, then report a code and look for the resulting box among the application's
 * top-level widgets. They compare its text with ErrorHandler::message(), so the wording itself is
 * pinned down only by the message tests.
 */
#include "prompts/ErrorHandler.h"

#include "app/StartupOptions.h"
#include "core/LogCapture.h"

#include <QApplication>
#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

using Receiver::ErrorHandler;

// Test names by code ("Code26", "CodeMinus1").
std::string codeName(int code)
{
    // googletest allows no minus sign in a test name, so -1 becomes "CodeMinus1" and 26 becomes
    // "Code26".
    return code < 0 ? "CodeMinus" + std::to_string(-code) : "Code" + std::to_string(code);
}

// Whole messages of the rows made of a heading and at most one paragraph.
struct WholeMessage
{
    int code;
    const char* text;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// WholeMessage. A failure then names the code.
void PrintTo(const WholeMessage& row, std::ostream* out)
{
    *out << "code " << row.code;
}

class ErrorHandlerMessageTest : public ::testing::TestWithParam<WholeMessage>
{
};

TEST_P(ErrorHandlerMessageTest, ComposesTheRow)
{
    EXPECT_EQ(ErrorHandler::message(GetParam().code), QString::fromUtf8(GetParam().text));
}

// A code can be listed only once, because the test names are built from it and must be unique
// within the suite.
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
    const QString text = ErrorHandler::message(1);
    EXPECT_TRUE(
        text.startsWith("Unable to connect to Sender!<p>There are several possibilities:<ol><li>The hostname "
                        "or IP address that you entered is incorrect or invalid.  Verify that the hostname "
                        "or IP address that you entered is correct.</li><li>"))
        << text.toStdString();
    // "</li>" does not contain "<li>", so the two counts are independent, and equal numbers show
    // that every item is closed.
    EXPECT_EQ(text.count("<li>"), 8);
    EXPECT_EQ(text.count("</li>"), 8);
    EXPECT_TRUE(
        text.endsWith("If this is the case you'll need to re-start the Sender service/daemon.</li></ol>"))
        << text.toStdString();
}

// The closing sentence comes straight after "</ol>", with no new paragraph in between, and the
// list has two items.
TEST(ErrorHandlerMessageListTest, ClosingSentenceFollowsTheList)
{
    const QString text = ErrorHandler::message(2);
    EXPECT_TRUE(text.startsWith("Authentication failed!<p>Possible reasons include the following:<ol><li>"));
    EXPECT_EQ(text.count("<li>"), 2);
    EXPECT_TRUE(
        text.endsWith("The Sender's authentication is not configured appropriately.</li></ol>Please consult "
                      "the user guide and README.txt for the latest directions and issues with respect to "
                      "configuring authentication."))
        << text.toStdString();
}

// The box a report puts on screen: icon and caption by the code's kind, the
// code's message as rich text.
struct BoxKind
{
    int code;
    QMessageBox::Icon icon;
    const char* caption;
};

void PrintTo(const BoxKind& kind, std::ostream* out)
{
    *out << "code " << kind.code;
}

class ErrorHandlerBoxTest : public ::testing::TestWithParam<BoxKind>
{
protected:
    void SetUp() override
    {
        // With no sink set, the report goes on to open a box.
        ErrorHandler::setSink(nullptr);
        // exchange() turns the dialogs on and returns the former setting in one step, so that
        // TearDown can put it back for later tests.
        m_wasShown = Receiver::StartupOptions::instance().errorDialogsShown.exchange(true);
    }
    void TearDown() override { Receiver::StartupOptions::instance().errorDialogsShown.store(m_wasShown); }

    // reportError() hands back no box, so it is looked up among the top-level widgets. Hidden
    // boxes are passed over, and nullptr means that none is open yet.
    static QMessageBox* openBox()
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (box && box->isVisible())
                return box;
        }
        return nullptr;
    }

private:
    bool m_wasShown = true;
};

TEST_P(ErrorHandlerBoxTest, ShowsTheKindOfTheCode)
{
    const BoxKind expected = GetParam();
    // Has to exist before the report, or the line logged by it would be missed.
    QxTest::LogCapture log;
    ErrorHandler::reportError(expected.code, nullptr, false);

    QMessageBox* box = nullptr;
    // The predicate stores the box as it polls, so box is set once the wait succeeds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (box = openBox()) != nullptr; }));
    EXPECT_EQ(box->icon(), expected.icon);
    EXPECT_EQ(box->windowTitle(), QString::fromUtf8(expected.caption));
    EXPECT_EQ(box->textFormat(), Qt::RichText);
    EXPECT_EQ(box->text(), ErrorHandler::message(expected.code));
    // The newline ends the match, so looking for code 1 can't be satisfied by a line for code 18.
    EXPECT_TRUE(
        log.contains("INFO  - ErrorHandler::reportError: code " + std::to_string(expected.code) + "\n"));

    // The QPointer turns null when the box is destroyed, which shows that closing deletes the box
    // and does not merely hide it.
    QPointer<QMessageBox> guard(box);
    box->close();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        // Deferred deletes are sent explicitly, since ordinary event processing may leave them
        // pending.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return guard.isNull();
    }));
}

// Code 5 has no message of its own, as the rows above show, yet it still opens an Information box,
// with an empty text.
INSTANTIATE_TEST_SUITE_P(Kinds, ErrorHandlerBoxTest,
                         ::testing::Values(BoxKind{1, QMessageBox::Information, "Information"},
                                           BoxKind{26, QMessageBox::Information, "Information"},
                                           BoxKind{5, QMessageBox::Information, "Information"},
                                           BoxKind{18, QMessageBox::Warning, "Warning"},
                                           BoxKind{36, QMessageBox::Warning, "Warning"},
                                           BoxKind{25, QMessageBox::Critical, "Critical"},
                                           BoxKind{33, QMessageBox::Critical, "Critical"}),
                         [](const ::testing::TestParamInfo<BoxKind>& info) {
                             return codeName(info.param.code);
                         });

} // namespace
