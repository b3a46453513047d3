// The Hotkeys page with the editor's setup-mode sequence edit in its row:
// the edit is bound to the sequence's key, a finished recording is reported,
// "set" starts a recording and "reset" shows the default and reports it.
#include "PageFixture.h"

#include "configurator/QuasiLineEditConfigApp.h"
#include "input/keybd/SpecialKeyHandle.h"

#include <QCheckBox>
#include <QPushButton>

#include "../widgets/QtTextPrinting.h"

#include <algorithm>

namespace QxPagesTest {
namespace {

// Runs the Hotkeys page with a sequence edit that the test supplies through the factory given to
// open(). SetUp stores a sequence other than the default, so a default shown or reported can be
// told from the stored value. The tests act on the edit or the page's two buttons and read the
// outcome from the edit, the collected reports and the saved file.
const char* const kDefaultSequence = "Shift Down, Space Down, Space Up";
const QString kKey = QStringLiteral("Qxreceiver.Hotkeys.SetupModeSequence");

class HotkeysPageTest : public PageFixture
{
protected:
    void SetUp() override
    {
        // The factory keeps the pointer it hands out, so the first test can check that the page
        // uses this very object.
        open("Qxreceiver.Hotkeys.SetupModeSequence=LCtrl Down, LAlt Down, LAlt Up\n", [this] {
            made = new ConfigApp::QuasiLineEditConfigApp;
            return made;
        });
        edit = editor<ConfigApp::QuasiLineEditConfigApp>(Hotkeys, "Qxreceiver_Hotkeys_SetupModeSequence");
        ASSERT_NE(edit, nullptr);
    }

    // Looks for the exact pair of key and value; its position and repeats do not matter.
    bool reported(const QString& value) const
    {
        return std::find(reports.begin(), reports.end(), Report(kKey, value)) != reports.end();
    }

    ConfigApp::QuasiLineEditConfigApp* made = nullptr;
    ConfigApp::QuasiLineEditConfigApp* edit = nullptr;
};

TEST_F(HotkeysPageTest, TheEditMadeByTheFactoryShowsTheStoredSequenceInItsRow)
{
    EXPECT_EQ(edit, made);
    EXPECT_EQ(edit->parentWidget()->objectName(), "sequenceEditorSlot");
    EXPECT_EQ(edit->text(), "LCtrl Down, LAlt Down, LAlt Up");
    EXPECT_FALSE(edit->isEnabled()) << "the edit is enabled only while recording";
}

TEST_F(HotkeysPageTest, AFinishedRecordingIsReportedAndSaved)
{
    const QString recorded = QStringLiteral("RCtrl Down, Space Down, Space Up");
    edit->handle()->setText(recorded);
    // Puts the handle into the state of a running recording, which the signal below then ends, so
    // no key events are needed.
    edit->handle()->setRecording(true);
    edit->setText(recorded);
    Q_EMIT edit->handle()->signalEndQuasiSequence();
    EXPECT_TRUE(reported(recorded));
    EXPECT_EQ(saveAndRead(), "Qxreceiver.Hotkeys.SetupModeSequence=" + recorded.toUtf8() + "\n");
}

TEST_F(HotkeysPageTest, ResetShowsTheDefaultAndReportsIt)
{
    editor<QPushButton>(Hotkeys, "resetQuasiSequencePB")->click();
    EXPECT_EQ(edit->text(), kDefaultSequence);
    EXPECT_TRUE(reported(kDefaultSequence));
    // The default is written out as a value; the line is not dropped from the file.
    EXPECT_EQ(saveAndRead(), QByteArray("Qxreceiver.Hotkeys.SetupModeSequence=") + kDefaultSequence + "\n");
}

TEST_F(HotkeysPageTest, SetStartsARecordingInTheEdit)
{
    editor<QPushButton>(Hotkeys, "setQuasiSequencePB")->click();
    EXPECT_TRUE(edit->isEnabled());
    EXPECT_TRUE(edit->handle()->isRecording());
    // Leaves no recording running when the fixture is torn down.
    edit->handle()->stopRecording();
}

TEST_F(HotkeysPageTest, WithoutTheSetupModeHotKeyNeitherButtonWorks)
{
    auto* setupMode = editor<QCheckBox>(Hotkeys, "Qxreceiver_Hotkeys_IsSetupModeEnabled");
    // click() toggles the box, so it must start checked for the next line to switch the hot key
    // off.
    ASSERT_TRUE(setupMode->isChecked());
    setupMode->click();
    auto* set = editor<QPushButton>(Hotkeys, "setQuasiSequencePB");
    auto* reset = editor<QPushButton>(Hotkeys, "resetQuasiSequencePB");
    EXPECT_FALSE(set->isEnabled());
    EXPECT_FALSE(reset->isEnabled());
    // A disabled button does not take a click.
    set->click();
    reset->click();
    EXPECT_FALSE(edit->isEnabled());
    EXPECT_EQ(edit->text(), "LCtrl Down, LAlt Down, LAlt Up");
    EXPECT_FALSE(reported(kDefaultSequence));
}

} // namespace
} // namespace QxPagesTest
