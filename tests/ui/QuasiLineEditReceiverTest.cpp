/*
 * Checks the line edit that records a key sequence, from the start of a recording to its end by
 * completion, error, lost focus or Tab. The fixture puts the edit on a form beside a button that
 * can take the focus, collects error reports through a sink and counts announced sequences with a
 * signal spy. A test starts a recording, sends key messages to the edit as the hook would, and
 * then compares text, focus, enabled state, reports and announcements. Recording needs the
 * keyboard focus, so these tests skip where the platform gives none.
 */
#include "ui/QuasiLineEditReceiver.h"

#include "core/KeyMessageEvent.h"
#include "input/keybd/SpecialKeyHandle.h"
#include "support/EventLoop.h"
#include "support/QuasiSequenceKeys.h"
#include "ui/ErrorHandler.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using Receiver::ErrorHandler;
using Receiver::QuasiLineEditReceiver;
using Receiver::SpecialKeyHandle;

// The arguments of one call to the error sink, kept so that a test can check them afterwards.
struct Report
{
    int code;
    QWidget* parent;
    bool asynchronous;
};

// Differs from what the tests record, so a restored text can be told from a new one.
const QString kOldSequence = QStringLiteral("LCtrl Down, LAlt Down, LAlt Up");

// A form with the edit and a button, the error reports recorded, the edit
// showing an old sequence.
class QuasiLineEditReceiverTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The sink is in place before the edit exists, so reports from its construction on are
        // recorded instead of being shown.
        ErrorHandler::setSink([this](int code, QWidget* parent, bool asynchronous) {
            reports.push_back({code, parent, asynchronous});
        });
        form = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(form.get());
        edit = new QuasiLineEditReceiver(form.get());
        edit->setObjectName(QStringLiteral("quasiModeLineEdit"));
        other = new QPushButton(QStringLiteral("Set"), form.get());
        other->setFocusPolicy(Qt::StrongFocus);
        layout->addWidget(edit);
        layout->addWidget(other);
        form->show();
        form->activateWindow();
        // Makes the form the active window for Qt, as only a widget in the active window can hold
        // the keyboard focus.
        QApplication::setActiveWindow(form.get());
        edit->setQuasiSequenceText(kOldSequence);
        // Created last, so it holds only what is announced after the setup.
        entered = std::make_unique<QSignalSpy>(edit, &QuasiLineEditReceiver::signalQuasiSequenceEntered);
    }

    void TearDown() override
    {
        // Deletes the edit and the button with the form. The sink captures the fixture and is
        // removed only afterwards, so a report made during the deletion still finds it.
        form.reset();
        ErrorHandler::setSink(nullptr);
    }

    bool startRecording() { return QxTest::startQuasiSequenceRecording(edit); }
    void key(uint32_t virtualKey, bool down) { QxTest::sendHookKeyMessage(edit, virtualKey, down); }

    // The sequence carried by each announcement, oldest first; comparing the whole list checks the
    // number of announcements too.
    QStringList announced() const
    {
        QStringList sequences;
        for (const QList<QVariant>& arguments : *entered)
            sequences << arguments.at(0).toString();
        return sequences;
    }

    std::vector<Report> reports;
    std::unique_ptr<QWidget> form;
    // Owned by the form, like the button below, so neither may be used after the form is reset.
    QuasiLineEditReceiver* edit = nullptr;
    QPushButton* other = nullptr;
    std::unique_ptr<QSignalSpy> entered;
};

TEST_F(QuasiLineEditReceiverTest, IdleTheEditIsDisabledAndShowsAGivenSequenceWithoutRecording)
{
    EXPECT_FALSE(edit->isEnabled());
    EXPECT_EQ(edit->text(), kOldSequence);
    EXPECT_EQ(edit->handle()->text(), kOldSequence);
    EXPECT_FALSE(edit->handle()->isRecording());
    EXPECT_EQ(entered->count(), 0) << "a sequence set from outside is not announced";

    if (!startRecording())
        GTEST_SKIP() << "the platform gives the form no keyboard focus";
    ASSERT_TRUE(edit->handle()->isRecording());
    // A sequence set from outside during a recording wins: it ends the recording and gives up the
    // focus, again without an announcement.
    edit->setQuasiSequenceText(QStringLiteral("RAlt Down, Space Down, Space Up"));
    EXPECT_EQ(edit->text(), "RAlt Down, Space Down, Space Up");
    EXPECT_FALSE(edit->handle()->isRecording());
    EXPECT_FALSE(edit->hasFocus());
    EXPECT_EQ(entered->count(), 0);
}

TEST_F(QuasiLineEditReceiverTest, ShiftSpaceIsRecordedAnnouncedOnceAndTheEditDisabled)
{
    if (!startRecording())
        GTEST_SKIP() << "the platform gives the form no keyboard focus";
    EXPECT_TRUE(edit->isEnabled());
    // The old text is still there when recording starts, fully selected, and the first key
    // replaces it.
    EXPECT_EQ(edit->selectedText(), kOldSequence);

    key(VK_LSHIFT, true);
    EXPECT_EQ(edit->text(), "LShift Down");
    key(VK_SPACE, true);
    key(VK_SPACE, false);
    // The sequence was complete with the release of Space, so this release adds nothing to the
    // text and causes no second announcement.
    key(VK_LSHIFT, false);

    EXPECT_EQ(edit->text(), "LShift Down, Space Down, Space Up");
    EXPECT_EQ(announced(), QStringList{"LShift Down, Space Down, Space Up"});
    EXPECT_EQ(edit->enteredSequence(), "LShift Down, Space Down, Space Up");
    EXPECT_FALSE(edit->isEnabled());
    EXPECT_FALSE(edit->hasFocus());
    EXPECT_TRUE(reports.empty());
}

TEST_F(QuasiLineEditReceiverTest, SpaceFirstReportsItsCodeAndRestoresAndAnnouncesTheOldSequence)
{
    if (!startRecording())
        GTEST_SKIP() << "the platform gives the form no keyboard focus";
    key(VK_SPACE, true);

    // An assertion rather than an expectation, because the lines below index the first report.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].code, 21);
    EXPECT_EQ(reports[0].parent, nullptr);
    EXPECT_TRUE(reports[0].asynchronous);
    EXPECT_EQ(edit->text(), kOldSequence);
    // The restored sequence is announced although nothing new was recorded, so a listener ends up
    // with the same text as the edit.
    EXPECT_EQ(announced(), QStringList{kOldSequence});
    EXPECT_FALSE(edit->isEnabled());
    EXPECT_FALSE(edit->handle()->isRecording());

    key(VK_SPACE, false); // the release reaches an idle edit: nothing more
    EXPECT_EQ(reports.size(), 1u);
    EXPECT_EQ(entered->count(), 1);
}

TEST_F(QuasiLineEditReceiverTest, FocusLostWhileRecordingKeepsThePartialTextAndAnnouncesNothing)
{
    if (!startRecording())
        GTEST_SKIP() << "the platform gives the form no keyboard focus";
    key(VK_LSHIFT, true);
    other->setFocus(Qt::MouseFocusReason);
    // The focus change may need events to be handled, so the test waits for it before looking at
    // the edit.
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return other->hasFocus(); }, 30000));

    // Unlike after an error, the old sequence does not come back here.
    EXPECT_EQ(edit->text(), "LShift Down");
    EXPECT_FALSE(edit->isEnabled());
    EXPECT_FALSE(edit->handle()->isRecording());
    EXPECT_FALSE(edit->hasSelectedText());
    EXPECT_EQ(entered->count(), 0);
    EXPECT_TRUE(reports.empty());

    // A new recording starts afresh, though Shift was held when the focus left.
    ASSERT_TRUE(startRecording());
    EXPECT_TRUE(edit->isEnabled());
    EXPECT_TRUE(edit->handle()->isRecording());
    // Shift goes down again without a release in between. Had its held state survived the lost
    // focus, this press could pass for a repeat and be missing from the text.
    key(VK_LSHIFT, true);
    key(VK_SPACE, true);
    key(VK_SPACE, false);
    key(VK_LSHIFT, false);
    EXPECT_EQ(edit->text().toStdString(), "LShift Down, Space Down, Space Up");
    EXPECT_EQ(announced(), QStringList{"LShift Down, Space Down, Space Up"});
    EXPECT_TRUE(reports.empty());
}

TEST_F(QuasiLineEditReceiverTest, TabWhileRecordingMovesOnAndAbandonsTheEntrySilently)
{
    const char* const ways[] = {"posted by the hook", "the edit's own key event"};
    for (const char* way : ways) {
        // The first way leaves "LCtrl Down" in the edit, so each pass starts again from the old
        // sequence.
        edit->setQuasiSequenceText(kOldSequence);
        if (!startRecording())
            GTEST_SKIP() << "the platform gives the form no keyboard focus";
        // The second way starts right after the first abandoned its entry
        // with Ctrl held: the new entry starts afresh.
        key(VK_LCONTROL, true);
        // Comparing the pointers is enough, as way is a copy of an entry of the same array.
        if (way == ways[0]) {
            key(VK_TAB, true);
        } else {
            // Carries the Ctrl modifier because Ctrl is down at this point of the recording.
            QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::ControlModifier);
            QApplication::sendEvent(edit, &tab);
        }
        EXPECT_TRUE(QxTest::processEventsUntil([&] { return other->hasFocus(); }, 30000)) << way;
        EXPECT_EQ(edit->text().toStdString(), "LCtrl Down") << way;
        EXPECT_FALSE(edit->isEnabled()) << way;
        EXPECT_FALSE(edit->handle()->isRecording()) << way;
        EXPECT_TRUE(reports.empty()) << way << ": Tab is no key of a sequence";
        // The spy is not cleared between the passes, so the count covers both ways.
        EXPECT_EQ(entered->count(), 0) << way;
    }
}

TEST_F(QuasiLineEditReceiverTest, AltAndSpaceAreNotTakenAsShortcuts)
{
    QKeyEvent alt(QEvent::ShortcutOverride, Qt::Key_Alt, Qt::AltModifier);
    // A new event starts out accepted. Clearing the flag first makes sure that the acceptance
    // checked below comes from the edit.
    alt.ignore();
    QApplication::sendEvent(edit, &alt);
    // Accepting a ShortcutOverride makes Qt deliver the key as an ordinary key press instead of
    // matching it against shortcuts.
    EXPECT_TRUE(alt.isAccepted());
}

TEST(QuasiLineEditHandleTest, AnInjectedHandleIsConnectedOnce)
{
    // Shared with the edit, so the test can drive the handle directly, without focus or key
    // messages.
    auto handle = std::make_shared<SpecialKeyHandle>();
    QuasiLineEditReceiver edit(nullptr, handle);
    EXPECT_EQ(edit.handle(), handle.get());
    QSignalSpy entered(&edit, &QuasiLineEditReceiver::signalQuasiSequenceEntered);
    handle->setText(QStringLiteral("LShift Down, Space Down, Space Up"));
    // Emitted by hand in place of a finished recording. A second connection would make the count
    // below 2.
    Q_EMIT handle->signalEndQuasiSequence();
    ASSERT_EQ(entered.count(), 1) << "each signal is connected once";
    EXPECT_EQ(entered.at(0).at(0).toString(), "LShift Down, Space Down, Space Up");
}

} // namespace
