/*
 * Drives the receiver configuration editor through its own widgets and checks what ends up on
 * disk. The usual path is to write a configuration file into a temporary folder, start a
 * ReceiverConfigurator on it, click widgets found by object name, then compare the file byte for
 * byte. Message boxes and confirmations go to a scripted dialogs object that the fixture shares
 * with the editor, so a test can read the texts and set the answer beforehand. The file must be in
 * place before start(), unless its absence is the case under test.
 */
#include "configurator/ReceiverConfigurator.h"

#include "configurator/QuasiLineEditConfigApp.h"
#include "configurator/ReceiverConfigMainWindow.h"
#include "configurator/ReceiverPropertyAdapter.h"
#include "configurator/file/UserSettingsProfile.h"
#include "configurator/widgets/ScriptedEditorDialogs.h"
#include "input/keybd/SpecialKeyHandle.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using ConfigApp::ReceiverConfigMainWindow;
using ConfigApp::ReceiverConfigurator;

// Reads in binary so that CRLF line ends are compared as stored. A file that cannot be opened
// gives an empty string, the same as an empty file.
std::string bytesOf(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const fs::path& file, const std::string& bytes)
{
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // a caller starts the editor on the file.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

std::string templateText()
{
    // The template is a Qt resource compiled into the program. If it cannot be opened the result
    // is empty, which SetUp turns into a failure: an empty template would compare equal to a
    // missing file.
    QFile file(QStringLiteral(":/config/receiverConfig"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

// Twelve lines, the twelfth "=x", CRLF line ends.
std::string fileWithEmptyKeyOnLine12()
{
    std::string text;
    for (int line = 1; line <= 11; ++line)
        text += line == 3 ? "Qxreceiver.Log.Level=ERROR\r\n" : "# line " + std::to_string(line) + "\r\n";
    return text + "=x\r\nQxreceiver.Audio.IsEnabled=1\r\n";
}

// The editor started on a configuration file in a folder of its own, its
// boxes answered by the test. Per-user settings live in a profile of the
// test's own, with a settings file a restore removes.
class ReceiverConfiguratorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        ASSERT_FALSE(templateText().empty());
    }

    // Ends the editor while the fixture's folders, profile and dialogs still exist.
    void TearDown() override { configurator.reset(); }

    bool start(const std::string& fileName)
    {
        // The new editor is constructed before the assignment destroys one left from an earlier
        // call. The dialogs object is the same for both, so its messages add up until a test
        // clears them.
        configurator = std::make_unique<ReceiverConfigurator>(dialogs, fileName);
        return configurator->start();
    }

    ReceiverConfigMainWindow* window() const { return configurator->mainWindow(); }
    // Works only once start() has made the window. The name is the configuration key with its dots
    // turned into underscores, as in Qxreceiver_Log_Level for Qxreceiver.Log.Level; a wrong name
    // or type gives null.
    template <class T> T* widget(const char* name) const
    {
        return window()->findChild<T*>(QString::fromLatin1(name));
    }

    // Members are initialised in this order and later ones use earlier ones: home comes before
    // profile, profile before userSettings, and folder before file.
    QTemporaryDir folder;
    QTemporaryDir home;
    QxConfigTest::UserSettingsProfile profile{home.path().toStdString()};
    const fs::path& userSettings = profile.settingsFile();
    fs::path file = fs::path(folder.path().toStdString()) / "qxreceiverconfig";
    std::shared_ptr<QxTest::ScriptedEditorDialogs> dialogs = std::make_shared<QxTest::ScriptedEditorDialogs>();
    std::unique_ptr<ReceiverConfigurator> configurator;
};

TEST_F(ReceiverConfiguratorTest, AFileThatMayNotBeChangedShowsOnlyItsBoxAndEndsWithZero)
{
    // A folder that does not exist allows neither the temporary file nor
    // the rename, whoever runs the test.
    const std::string missingFolder = (fs::path(folder.path().toStdString()) / "absent" / "qxreceiverconfig").string();
    // Constructed directly because exec() and its return value are under test, not start().
    configurator = std::make_unique<ReceiverConfigurator>(dialogs, missingFolder);

    EXPECT_EQ(configurator->exec(), 0);

    EXPECT_EQ(dialogs->messages,
              QStringList{"Could not make changes to the config file.\nConsult the QXS user guide for details on how "
                          "to get edit access to the config file."});
    EXPECT_EQ(configurator->mainWindow(), nullptr);
    EXPECT_FALSE(fs::exists(fs::path(folder.path().toStdString()) / "absent")) << "the check creates nothing";
}

TEST_F(ReceiverConfiguratorTest, AMissingFileIsReportedAndReplacedByTheTemplateWithoutTouchingUserSettings)
{
    // The file is not written first, so the editor meets an empty folder.
    ASSERT_TRUE(start(file.string()));

    ASSERT_EQ(dialogs->messages.size(), 1) << dialogs->messages.join(QStringLiteral("\n")).toStdString();
    EXPECT_TRUE(dialogs->messages.at(0).contains(QStringLiteral("not found"))) << dialogs->messages.at(0).toStdString();
    EXPECT_EQ(bytesOf(file), templateText());
    // A confirmed restore removes this file; replacing a missing configuration file must not.
    EXPECT_TRUE(fs::exists(userSettings));
    EXPECT_TRUE(window()->isVisible());
    EXPECT_EQ(widget<QComboBox>("Qxreceiver_Log_Level")->currentData().toString(), "INFO");
    EXPECT_TRUE(widget<QCheckBox>("Qxreceiver_Audio_IsEnabled")->isChecked());
}

TEST_F(ReceiverConfiguratorTest, AnEmptyKeyOnLine12IsNamedAndSaveThenLeavesTheFileAsItWas)
{
    for (const bool edit : {false, true}) {
        SCOPED_TRACE(edit ? "with a change" : "without a change");
        // The dialogs outlive each editor. The first pass leaves two messages, so without this the
        // second would count three after start instead of one.
        dialogs->messages.clear();
        writeBytes(file, fileWithEmptyKeyOnLine12());
        ASSERT_TRUE(start(file.string()));
        ASSERT_EQ(dialogs->messages.size(), 1);
        // The space after 12 keeps a longer number such as 120 from matching.
        EXPECT_TRUE(dialogs->messages.at(0).contains(QStringLiteral("line 12 ")))
            << dialogs->messages.at(0).toStdString();
        EXPECT_EQ(widget<QComboBox>("Qxreceiver_Log_Level")->currentData().toString(), "ERROR")
            << "the lines that could be read are shown";
        if (edit) {
            // The click is aimed near the left edge, where the box itself is drawn, since the
            // centre of a wide check box can lie outside its clickable area. The assertion after
            // it proves that the click took effect.
            QTest::mouseClick(widget<QCheckBox>("Qxreceiver_Audio_IsEnabled"), Qt::LeftButton, {}, QPoint(6, 6));
            ASSERT_FALSE(widget<QCheckBox>("Qxreceiver_Audio_IsEnabled")->isChecked());
        }

        QTest::mouseClick(widget<QPushButton>("savePB"), Qt::LeftButton);

        ASSERT_EQ(dialogs->messages.size(), 2) << "Save says again why it does not write";
        EXPECT_TRUE(dialogs->messages.at(1).contains(QStringLiteral("line 12 ")))
            << dialogs->messages.at(1).toStdString();
        // The comparison covers the CRLF line ends too, so neither the edit nor a rewrite of the
        // unchanged text goes unnoticed.
        EXPECT_EQ(bytesOf(file), fileWithEmptyKeyOnLine12());
        EXPECT_TRUE(window()->isVisible());
    }
}

TEST_F(ReceiverConfiguratorTest, SaveWritesTheChangedLineAndCloses)
{
    // A comment, a known key and an unknown key, all with CRLF ends: after the save, only the 1 of
    // the audio line may have become 0.
    const std::string original = "# mine\r\nQxreceiver.Audio.IsEnabled=1\r\nUnknown.Key=7\r\n";
    writeBytes(file, original);
    ASSERT_TRUE(start(file.string()));
    ASSERT_TRUE(dialogs->messages.isEmpty()) << dialogs->messages.join(QStringLiteral("\n")).toStdString();

    QTest::mouseClick(widget<QCheckBox>("Qxreceiver_Audio_IsEnabled"), Qt::LeftButton, {}, QPoint(6, 6));
    QTest::mouseClick(widget<QPushButton>("savePB"), Qt::LeftButton);

    EXPECT_EQ(bytesOf(file), "# mine\r\nQxreceiver.Audio.IsEnabled=0\r\nUnknown.Key=7\r\n");
    EXPECT_FALSE(window()->isVisible());
    EXPECT_TRUE(dialogs->messages.isEmpty());
}

TEST_F(ReceiverConfiguratorTest, RestoreWritesTheTemplateOnlyWhenConfirmed)
{
    const std::string original = "Qxreceiver.Log.Level=ERROR\n";
    for (const bool confirm : {false, true}) {
        SCOPED_TRACE(confirm ? "confirmed" : "cancelled");
        // Both files are written again in each pass, because a confirmed restore replaces the one
        // and removes the other.
        writeBytes(file, original);
        profile.writeSettingsFile();
        ASSERT_TRUE(start(file.string()));
        // The answer must be set before the click, which is when the question is asked.
        dialogs->confirmAnswer = confirm;

        QTest::mouseClick(widget<QPushButton>("restorePB"), Qt::LeftButton);

        EXPECT_EQ(bytesOf(file), confirm ? templateText() : original);
        EXPECT_EQ(fs::exists(userSettings), !confirm);
        EXPECT_EQ(widget<QComboBox>("Qxreceiver_Log_Level")->currentData().toString(), confirm ? "INFO" : "ERROR")
            << "the pages show the file read again";
        EXPECT_TRUE(window()->isVisible());
        // Cancel then closes without writing: the restored file stays.
        QTest::mouseClick(widget<QPushButton>("cancelPB"), Qt::LeftButton);
        EXPECT_FALSE(window()->isVisible());
        EXPECT_EQ(bytesOf(file), confirm ? templateText() : original);
    }
}

TEST_F(ReceiverConfiguratorTest, TheHotkeysPageHoldsTheSequenceEditorWhoseResetShowsTheDefault)
{
    writeBytes(file, "Qxreceiver.Hotkeys.SetupModeSequence=LCtrl Down, LAlt Down, LAlt Up\n");
    ASSERT_TRUE(start(file.string()));
    auto* editor = widget<ConfigApp::QuasiLineEditConfigApp>("Qxreceiver_Hotkeys_SetupModeSequence");
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(window()->hotkeysPage()->isAncestorOf(editor));
    EXPECT_EQ(editor->text(), "LCtrl Down, LAlt Down, LAlt Up");
    EXPECT_FALSE(editor->isEnabled());

    // Its rejection boxes go through the editor's dialogs as well.
    editor->handle()->setRecording(true);
    // Emitting the signal directly replaces the recording of a bad sequence. The exact comparison
    // below also shows that starting the editor raised no box of its own.
    Q_EMIT editor->handle()->signalDisplayErrorMessage(18);
    EXPECT_EQ(dialogs->messages, QStringList{"Setup Mode hotkey sequence too short."});

    window()->onTabClicked(QStringLiteral("6"));
    QTest::mouseClick(widget<QPushButton>("resetQuasiSequencePB"), Qt::LeftButton);
    // Differs from the sequence in the file, so the text can only have come from the reset.
    EXPECT_EQ(editor->text(), "Shift Down, Space Down, Space Up");
}

} // namespace
