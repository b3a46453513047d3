// Every page shows the value the adapter holds, so that what a save writes is
// what the user saw: after the file is read, and after a restore, when the
// pages ask again for every value. A restore followed by a save leaves the
// template as it was written.
#include "PageFixture.h"

#include "configurator/QuasiLineEditConfigApp.h"
#include "configurator/ReceiverImagePage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QResource>

#include "../widgets/QtTextPrinting.h"

namespace QxPagesTest {
namespace {

// Compares every bound editor with the adapter's value for its key, once after a file is read and
// once after the defaults are restored. The comparison walks the pages of the factory, turns each
// object name into a key and sets widgetValue() against getCurrentProperties(). The file gives
// fourteen settings and ends its lines with CRLF, so a save that rewrote line ends would show up.
// Both tests finish by saving without an edit and expecting the file's bytes unchanged.
const QByteArray kChangedFile = "Qxreceiver.Audio.IsEnabled=0\r\n"
                                "Qxreceiver.Log.Level=DEBUG\r\n"
                                "Qxreceiver.Decoder.ThreadPoolSize=1\r\n"
                                "Qxreceiver.Experience.Mode=AdjustImageQuality\r\n"
                                "Qxreceiver.ImageCodec.Quality=30\r\n"
                                "Qxreceiver.Experience.MinImageQuality=25\r\n"
                                "Qxreceiver.ConnectionWarningColor=0x80b40000\r\n"
                                "Qxreceiver.Clipboard.FilterString=|1|HTML Format|\r\n"
                                "Qxreceiver.Network.Port=5900\r\n"
                                "Qxreceiver.ImageCodec.UseGPU=0\r\n"
                                "Qxreceiver.Hotkeys.IsSetupModeEnabled=0\r\n"
                                "Qxreceiver.Hotkeys.SetupModeSequence=LAlt Down, Space Down, Space Up\r\n"
                                "Qxreceiver.Log.MaxFileSize=300\r\n"
                                "Qxreceiver.Browser.Name=chrome\r\n";

class PageValuesTest : public PageFixture
{
protected:
    void SetUp() override
    {
        // Passing a maker adds the hotkey sequence editor, which the other test files leave out,
        // so the file's SetupModeSequence has an editor to appear in.
        open(kChangedFile, [] { return new ConfigApp::QuasiLineEditConfigApp; });
    }

    // Each bound editor against the adapter's current value of its key.
    void expectPagesShowTheAdaptersValues()
    {
        int compared = 0;
        for (ConfigApp::ISettingsPage* page : factory->pages()) {
            const QList<QWidget*> widgets = page->pageWidget()->findChildren<QWidget*>();
            for (QWidget* widget : widgets) {
                const QString name = widget->objectName();
                if (!name.contains(QLatin1String("Qxreceiver")) || name.endsWith(QLatin1String("UseCPU")))
                    continue;
                const QString key = ConfigApp::ISettingsPage::objectNameToKey(name);
                const QString stored = QString::fromStdString(current(key.toStdString()));
                const QString shown = page->widgetValue(name);
                ++compared;
                // A stored 0 has no item in the core list, which starts at 1, so the page shows
                // the processor count instead. The warning colour is compared as a number after
                // its "0x" is cut off, so 0x80b40000 and 0x80B40000 count as equal.
                if (name.endsWith(QLatin1String("ThreadPoolSize")) && stored == QLatin1String("0"))
                    EXPECT_EQ(shown.toInt(), ConfigApp::ReceiverImagePage::processorCount());
                else if (name.endsWith(QLatin1String("ConnectionWarningColor")))
                    EXPECT_EQ(shown.mid(2).toUInt(nullptr, 16), stored.mid(2).toUInt(nullptr, 16))
                        << key.toStdString();
                else
                    EXPECT_EQ(shown, stored) << key.toStdString();
            }
        }
        // The 58 editors counted in PageEditorsTest plus the sequence editor. The fixed number
        // keeps the loop from passing with editors skipped.
        EXPECT_EQ(compared, 59);
    }

    // Reads the default configuration from the Qt resources compiled into the program;
    // uncompressedData() returns plain bytes even if the resource is stored compressed. A missing
    // resource gives an empty array, so the caller checks for that.
    static QByteArray templateBytes()
    {
        QResource resource(QStringLiteral(":/config/receiverConfig"));
        return resource.uncompressedData();
    }
};

TEST_F(PageValuesTest, EveryPageShowsTheFilesValues)
{
    ASSERT_TRUE(errors.empty());
    expectPagesShowTheAdaptersValues();
    // Audio is on by default, so 0 proves that the file was read and that the pages were not
    // merely compared with defaults.
    EXPECT_EQ(current("Qxreceiver.Audio.IsEnabled"), "0");
    EXPECT_EQ(saveAndRead(), kChangedFile);
}

TEST_F(PageValuesTest, AfterARestoreEveryPageShowsTheDefaultsAndASaveKeepsTheTemplate)
{
    const QByteArray templateText = templateBytes();
    ASSERT_FALSE(templateText.isEmpty());
    adapter->restoreDefaultConfigFile();
    ASSERT_TRUE(errors.empty()) << errors.front().toStdString();
    // PagesAdapter only counts this call, so the test leaves the real per-user settings alone.
    EXPECT_EQ(adapter->userSettingsDeletions, 1);
    // The restore writes the template to disk by itself, before any save.
    EXPECT_EQ(fileBytes(), templateText);
    expectPagesShowTheAdaptersValues();
    EXPECT_EQ(current("Qxreceiver.Audio.IsEnabled"), "1");
    // The dependents follow their check boxes again.
    EXPECT_TRUE(editor<QComboBox>(Audio, "Qxreceiver_Audio_Quality")->isEnabled());
    // The file had switched setup mode off, as it had the audio, so both editors must have been
    // enabled by the restore.
    EXPECT_TRUE(editor<QWidget>(Hotkeys, "setQuasiSequencePB")->isEnabled());
    EXPECT_FALSE(editor<QWidget>(Image, "Qxreceiver_Experience_MinImageQuality")->isEnabled());

    // Nothing may be waiting to be saved. Listing each pending key names the culprit, where the
    // byte comparison below would only show that the files differ.
    for (const auto& [key, value] : adapter->collectSaveProperties())
        ADD_FAILURE() << "a save would write " << key << "=" << value;
    EXPECT_EQ(saveAndRead(), templateText);
}

} // namespace
} // namespace QxPagesTest
