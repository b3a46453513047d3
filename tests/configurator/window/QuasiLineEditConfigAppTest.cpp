/*
 * Drives the hotkey sequence edit through recordings, with message boxes that need no user. An
 * entry ends either through keys sent to the recorder or through a rejection signal from the
 * edit's handle. A rejection puts the old sequence back, and it opens a box if the handle is
 * recording at that moment; either way editingFinished comes once. startRecording has to succeed
 * first, and the tests skip where the form gets no keyboard focus.
 */
#include "configurator/QuasiLineEditConfigApp.h"

#include "configurator/widgets/ScriptedEditorDialogs.h"
#include "input/keybd/SpecialKeyHandle.h"
#include "support/EventLoop.h"
#include "support/QuasiSequenceKeys.h"

#include <QApplication>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

using ConfigApp::QuasiLineEditConfigApp;
using Receiver::SpecialKeyHandle;

// The two texts differ, so a check can tell the partial entry from the restored sequence.
const QString kOldSequence = QStringLiteral("LCtrl Down, LAlt Down, LAlt Up");
const QString kPartial = QStringLiteral("LShift Down");

// The edit on a shown form, showing an old sequence, its message boxes
// answered by the test.
class QuasiLineEditConfigAppTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        form = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(form.get());
        edit = new QuasiLineEditConfigApp(form.get());
        edit->setObjectName(QStringLiteral("Qxreceiver_Hotkeys_SetupModeSequence"));
        edit->setDialogs(dialogs);
        layout->addWidget(edit);
        form->show();
        form->activateWindow();
        // Recording needs the keyboard focus; this makes the form Qt's active window without
        // waiting for the window system.
        QApplication::setActiveWindow(form.get());
        edit->setQuasiSequenceText(kOldSequence);
        finished = std::make_unique<QSignalSpy>(edit, &QuasiLineEditConfigApp::editingFinished);
    }

    // Deletes the edit together with its form while the dialogs and the spy still exist.
    void TearDown() override { form.reset(); }

    bool startRecording() { return QxTest::startQuasiSequenceRecording(edit); }
    void key(uint32_t virtualKey, bool down) { QxTest::sendHookKeyMessage(edit, virtualKey, down); }

    std::shared_ptr<QxTest::ScriptedEditorDialogs> dialogs = std::make_shared<QxTest::ScriptedEditorDialogs>();
    std::unique_ptr<QWidget> form;
    QuasiLineEditConfigApp* edit = nullptr;
    std::unique_ptr<QSignalSpy> finished;
};

TEST_F(QuasiLineEditConfigAppTest, EachRejectionDuringARecordingShowsItsMessageThenTheOldSequenceReturns)
{
    const QString invalid = QStringLiteral("Setup Mode hotkey sequence is invalid.");
    // Ids 18 to 23 have a text of their own. The ids 0, 24 and -1 have none, but the box still
    // opens, with an empty text.
    const struct
    {
        int id;
        QString text;
    } cases[] = {
        {18, QStringLiteral("Setup Mode hotkey sequence too short.")},
        {19, QStringLiteral("Setup Mode hotkey sequence too long.")},
        {20, QStringLiteral("Setup Mode hotkey sequence may only consist of Ctrl, Alt, Shift and Space.  The sequence "
                            "must start with Ctrl, Alt or Shift, and the first key pressed must be held down through "
                            "the entire sequence.")},
        {21, QStringLiteral("A space may only be entered after Ctrl, Alt or Shift is pressed")},
        {22, invalid + QStringLiteral("  The sequence has been reset to the default.")},
        {23, invalid + QStringLiteral("  The sequence has been disabled.")},
        {0, QString()},
        {24, QString()},
        {-1, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(QuasiLineEditConfigApp::errorMessage(c.id), c.text);
        dialogs->messages.clear();
        finished->clear();
        edit->setQuasiSequenceText(kOldSequence);
        if (!startRecording())
            GTEST_SKIP() << "the platform gives the form no keyboard focus";
        // The handle has taken a first key when it rejects the entry.
        edit->handle()->setText(kPartial);
        edit->setText(kPartial);
        // The next test shows that startRecording followed by the handle's setText leaves
        // isRecording false, so the flag has to be set here for the rejection to open a box.
        edit->handle()->setRecording(true);
        bool recordingWhileShown = false;
        QString shownWhileOpen;
        // Runs inside showMessage and so samples the state while the box is open. The old text
        // returns and the recording ends after this callback is done.
        dialogs->onMessage = [&](const QString&) {
            recordingWhileShown = edit->handle()->isRecording();
            shownWhileOpen = edit->text();
        };

        Q_EMIT edit->handle()->signalDisplayErrorMessage(c.id);

        ASSERT_EQ(dialogs->messages.size(), 1);
        EXPECT_EQ(dialogs->messages.at(0), c.text);
        EXPECT_TRUE(recordingWhileShown) << "the entry ends only once the box is closed";
        EXPECT_EQ(shownWhileOpen, kPartial);
        EXPECT_EQ(edit->text(), kOldSequence);
        EXPECT_EQ(edit->enteredSequence(), kOldSequence);
        EXPECT_FALSE(edit->handle()->isRecording());
        EXPECT_FALSE(edit->hasFocus());
        EXPECT_EQ(finished->count(), 1);
    }
}

TEST_F(QuasiLineEditConfigAppTest, ARejectionOutsideARecordingShowsNoBoxButStillEndsTheEntry)
{
    if (!startRecording())
        GTEST_SKIP() << "the platform gives the form no keyboard focus";
    // The recording has stopped (the keyboard was let go) when the
    // rejection comes.
    edit->handle()->setText(kPartial);
    ASSERT_FALSE(edit->handle()->isRecording());

    // Here the handle is not recording, so no box opens, but the rest matches the test above: the
    // old sequence returns, the focus goes and the edit finishes once.
    Q_EMIT edit->handle()->signalDisplayErrorMessage(SpecialKeyHandle::kErrorUnsupportedKey);

    EXPECT_TRUE(dialogs->messages.isEmpty());
    EXPECT_EQ(edit->text(), kOldSequence);
    EXPECT_EQ(edit->enteredSequence(), kOldSequence);
    EXPECT_FALSE(edit->hasFocus());
    EXPECT_EQ(finished->count(), 1);
}

TEST_F(QuasiLineEditConfigAppTest, KeysThroughTheRealRecorder)
{
    // In the first case letting go of Shift ends the entry, and that last release is not part of
    // the text. The rejected cases end at the offending key: a letter after Shift, or Space with
    // no modifier held.
    const struct
    {
        const char* name;
        std::vector<std::pair<uint32_t, bool>> keys;
        QString text;     // shown afterwards
        int messageCount; // boxes shown
        QString message;  // the box's text, when one is shown
    } cases[] = {
        {"shift space is accepted",
         {{VK_LSHIFT, true}, {VK_SPACE, true}, {VK_SPACE, false}, {VK_LSHIFT, false}},
         QStringLiteral("LShift Down, Space Down, Space Up"),
         0,
         QString()},
        {"a letter is rejected", {{VK_LSHIFT, true}, {'A', true}}, kOldSequence, 1,
         QuasiLineEditConfigApp::errorMessage(SpecialKeyHandle::kErrorUnsupportedKey)},
        {"space first is rejected", {{VK_SPACE, true}}, kOldSequence, 1,
         QuasiLineEditConfigApp::errorMessage(SpecialKeyHandle::kErrorSpaceWithoutModifier)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs->messages.clear();
        finished->clear();
        // An accepted case leaves its own sequence in the edit, so the old one has to be set again
        // before a later rejection can restore it.
        edit->setQuasiSequenceText(kOldSequence);
        if (!startRecording())
            GTEST_SKIP() << "the platform gives the form no keyboard focus";
        for (const auto& k : c.keys)
            key(k.first, k.second);

        EXPECT_EQ(edit->text(), c.text);
        EXPECT_EQ(edit->enteredSequence(), c.text);
        ASSERT_EQ(dialogs->messages.size(), c.messageCount);
        // at(0) needs an entry, so it is read just for the cases that expect a box.
        if (c.messageCount > 0)
            EXPECT_EQ(dialogs->messages.at(0), c.message);
        EXPECT_EQ(finished->count(), 1) << "each ended entry is one finished edit";
        EXPECT_FALSE(edit->isEnabled());
        EXPECT_FALSE(edit->handle()->isRecording());
    }
}

} // namespace
