// The pages' own behaviour with the receiver's adapter and a real file: the
// check boxes that enable other editors, the port's validator, the log size's
// range, the loss-rate list, the log level stored, the hidden browser group,
// the default warning colour.
#include "PageFixture.h"

#include "configurator/ColorPicker.h"
#include "ui/CustomSpinBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include "../widgets/QtTextPrinting.h"

namespace QxPagesTest {
namespace {

// Drives the pages as a user or the adapter would and watches three outcomes: the state of the
// widgets, the reports recorded by the fixture, and the bytes of the saved file. Every test starts
// from kFile, whose four zero switches leave the dependent editors disabled. Its comment line and
// the uneven spaces around "=" let the save tests see whether untouched lines survive exactly.
// Keys missing from it, such as the port, the log level and the warning colour, show their
// defaults, and a save adds them at the end once they change.
const QByteArray kFile = "# receiver settings\n"
                         "Qxreceiver.Audio.IsEnabled=0\n"
                         "Qxreceiver.Network.KvTarvo.Enabled=0\n"
                         "Qxreceiver.Log.IsFileLoggerEnabled=0\n"
                         "Qxreceiver.Hotkeys.IsSetupModeEnabled=0\n"
                         "Qxreceiver.Network.KvTarvo.KeloUdpTargetLossRate = 20\n"
                         "Qxreceiver.Browser.IsMutable=0\n"
                         "Qxreceiver.Browser.Name= chrome --new-window\n"
                         "Qxreceiver.Log.MaxFileSize=4096\n";

class PageRulesTest : public PageFixture
{
protected:
    void SetUp() override { open(kFile); }

    // Searches every report since open() or the last reports.clear(), not just the newest, and
    // needs key and value to match exactly.
    bool reported(const QString& key, const QString& value) const
    {
        return std::find(reports.begin(), reports.end(), Report(key, value)) != reports.end();
    }
};

// A check box and the object names of the editors on the same page that it enables.
struct EnablingRow
{
    int page;
    const char* checkBox;
    std::vector<const char*> dependents;
};

TEST_F(PageRulesTest, ACheckBoxEnablesItsDependentsAsItsStateChanges)
{
    const std::vector<EnablingRow> rows = {
        {Audio,
         "Qxreceiver_Audio_IsEnabled",
         {"Qxreceiver_Audio_IsInStereo", "Qxreceiver_Audio_Quality",
          "Qxreceiver_Audio_IsFollowsFocusEnabled"}},
        {KvTarvo,
         "Qxreceiver_Network_KvTarvo_Enabled",
         {"Qxreceiver_Network_KvTarvo_KeloUdpMode", "Qxreceiver_Network_KvTarvo_KeloUdpTargetLossRate",
          "Qxreceiver_Network_KvTarvo_KeloUdpCongestionControlAlgorithm"}},
        {Logging,
         "Qxreceiver_Log_IsFileLoggerEnabled",
         {"Qxreceiver_Log_Level", "Qxreceiver_Log_Filename", "Qxreceiver_Log_MaxFileSize"}},
        {Hotkeys, "Qxreceiver_Hotkeys_IsSetupModeEnabled", {"setQuasiSequencePB", "resetQuasiSequencePB"}},
    };
    // Each box goes from 0 to 1 and back to 0, so both directions are seen and each must send its
    // own report.
    for (const EnablingRow& row : rows) {
        SCOPED_TRACE(row.checkBox);
        auto* box = editor<QCheckBox>(static_cast<Page>(row.page), row.checkBox);
        ASSERT_NE(box, nullptr);
        const QString key = ConfigApp::ISettingsPage::objectNameToKey(row.checkBox);
        // ASSERT_NE returns from the enclosing function, here only the lambda, so after a missing
        // dependent the test carries on with the next step. This also requires the lambda to
        // return void.
        const auto dependentsEnabled = [&](bool enabled) {
            for (const char* name : row.dependents) {
                auto* dependent = editor<QWidget>(static_cast<Page>(row.page), name);
                ASSERT_NE(dependent, nullptr);
                EXPECT_EQ(dependent->isEnabled(), enabled) << name;
            }
        };
        // The file holds 0: unchecked, the dependents disabled.
        EXPECT_FALSE(box->isChecked());
        dependentsEnabled(false);
        box->click();
        dependentsEnabled(true);
        EXPECT_TRUE(reported(key, "1"));
        box->click();
        dependentsEnabled(false);
        EXPECT_TRUE(reported(key, "0"));
    }
}

TEST_F(PageRulesTest, ThePortTakesOnlyTheNumbersUpTo65535)
{
    auto* port = editor<QLineEdit>(Network, "Qxreceiver_Network_Port");
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->text(), "42966");
    const std::vector<std::pair<QString, QString>> typed = {
        {"65535", "65535"}, {"65536", "6553"}, {"70000", "7000"}, {"123456", "12345"},
        {"8a0", "80"},      {"-1", "1"},       {" 443", "443"},   {"0", "0"},
    };
    // The validator refuses single keys and keeps the rest. For "65536" the text grows to 6553 and
    // the last 6 is dropped, as it would exceed 65535; in "8a0" only the letter is lost, leaving
    // 80.
    for (const auto& [keys, shown] : typed) {
        // Keys are added to the text already there, so each case needs an empty field.
        port->clear();
        QTest::keyClicks(port, keys);
        EXPECT_EQ(port->text(), shown) << keys.toStdString();
    }
    port->clear();
    QTest::keyClicks(port, "8080");
    // Return finishes the editing; the report is looked for only after it.
    QTest::keyClick(port, Qt::Key_Return);
    EXPECT_TRUE(reported("Qxreceiver.Network.Port", "8080"));
}

TEST_F(PageRulesTest, TheLogSizeStaysBetween200And10240KB)
{
    auto* size = editor<CustomSpinBox>(Logging, "Qxreceiver_Log_MaxFileSize");
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(size->value(), 4096);
    // A stored size out of the range leaves the box as it was.
    const std::vector<std::pair<QString, int>> values = {
        {"10240", 10240}, {"10241", 1024}, {"200", 200}, {"199", 1024}, {"-5", 1024}, {"abc", 1024},
    };
    // Every case first puts 1024 in the box, so a refused value is recognised by 1024 remaining.
    // Refused means ignored, not moved to the nearest limit: 10241 leaves 1024, not 10240.
    for (const auto& [value, shown] : values) {
        Q_EMIT adapter->updateProperty("Qxreceiver.Log.MaxFileSize", "1024");
        Q_EMIT adapter->updateProperty("Qxreceiver.Log.MaxFileSize", value);
        EXPECT_EQ(size->value(), shown) << value.toStdString();
    }
    // The step slots must stop at the limits: one step up from 10240 and one step down from 200
    // change nothing.
    size->setValue(10240);
    size->slotIncreaseValue();
    EXPECT_EQ(size->value(), 10240);
    size->setValue(200);
    size->slotDecreaseValue();
    EXPECT_EQ(size->value(), 200);
}

TEST_F(PageRulesTest, TheLossRateShowsPercentsAndStoresHundredths)
{
    auto* rate = editor<QComboBox>(KvTarvo, "Qxreceiver_Network_KvTarvo_KeloUdpTargetLossRate");
    ASSERT_NE(rate, nullptr);
    // The file has "= 20" with spaces around the sign, so this also shows that the value is
    // trimmed before it is matched with the stored item values.
    EXPECT_EQ(rate->currentText(), "0.20%");
    rate->setCurrentIndex(rate->findText("0.04%"));
    EXPECT_TRUE(reported("Qxreceiver.Network.KvTarvo.KeloUdpTargetLossRate", "4"));
    // The newlines on both sides make the match cover a whole line, so the old " = 20" form must
    // have been replaced.
    EXPECT_TRUE(saveAndRead().contains("\nQxreceiver.Network.KvTarvo.KeloUdpTargetLossRate=4\n"));
}

TEST_F(PageRulesTest, TheLogLevelStoresTheNameTheReceiverReads)
{
    auto* level = editor<QComboBox>(Logging, "Qxreceiver_Log_Level");
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->currentText(), "INFO");
    level->setCurrentIndex(level->findText("WARN"));
    EXPECT_TRUE(saveAndRead().endsWith("\nQxreceiver.Log.Level=WARN\n"));
}

TEST_F(PageRulesTest, AnUnknownLogLevelShowsAsTheReceiversInfoAndIsKept)
{
    auto* level = editor<QComboBox>(Logging, "Qxreceiver_Log_Level");
    ASSERT_NE(level, nullptr);
    for (const QString& stored : {QStringLiteral("WARNING"), QStringLiteral("debug"), QString()}) {
        // Moves the box off INFO first, so that INFO afterwards can only come from the update.
        // This selection may itself be reported, which is why the reports are cleared after it.
        level->setCurrentIndex(level->findText("FATAL"));
        reports.clear();
        Q_EMIT adapter->updateProperty("Qxreceiver.Log.Level", stored);
        EXPECT_EQ(level->currentText(), "INFO") << stored.toStdString();
        // Showing INFO in place of an unknown name must not be reported back, or the stored text
        // would be overwritten without the user touching the box.
        EXPECT_TRUE(reports.empty()) << stored.toStdString();
    }
}

TEST_F(PageRulesTest, TheHiddenBrowserGroupKeepsItsLines)
{
    auto* name = editor<QLineEdit>(General, "Qxreceiver_Browser_Name");
    auto* isMutable = editor<QCheckBox>(General, "Qxreceiver_Browser_IsMutable");
    ASSERT_NE(name, nullptr);
    ASSERT_NE(isMutable, nullptr);
    // The window is never shown, so isVisible() would be false for every widget. isVisibleTo()
    // asks whether the widget would appear if the container did.
    EXPECT_FALSE(name->isVisibleTo(container(General)));
    EXPECT_FALSE(isMutable->isVisibleTo(container(General)));
    EXPECT_EQ(name->text(), "chrome --new-window");
    EXPECT_FALSE(isMutable->isChecked());
    // Nothing of the group is shown, its heading included.
    for (const QLabel* label : container(General)->findChildren<QLabel*>()) {
        if (label->text() == "Browser" || label->text() == "Default browser name:")
            EXPECT_FALSE(label->isVisibleTo(container(General))) << label->text().toStdString();
    }

    // Changes a setting on another page so that the save has something to write. The browser lines
    // must come through as they were, including the space before "chrome" that the editor does not
    // show.
    editor<CustomSpinBox>(Usb, "Qxreceiver_Usb_ActiveSession")->setValue(3);
    const QByteArray saved = saveAndRead();
    EXPECT_TRUE(saved.contains("\nQxreceiver.Browser.IsMutable=0\n"));
    EXPECT_TRUE(saved.contains("\nQxreceiver.Browser.Name= chrome --new-window\n"));
    EXPECT_TRUE(saved.endsWith("\nQxreceiver.Usb.ActiveSession=3\n"));
}

TEST_F(PageRulesTest, TheDefaultWarningColourIsTransparentBlack)
{
    auto* colour = editor<ConfigApp::ColorPicker>(General, "Qxreceiver_ConnectionWarningColor");
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(colour->hexaColor()->text(), "#000000");
    EXPECT_EQ(colour->alphaSlider()->value(), 0);
    // The alpha byte comes first in the stored form. A slider value of 50 gives 0x80, which is 128
    // of 255 or about half, followed by 000000 for black.
    colour->alphaSlider()->setValue(50);
    EXPECT_TRUE(reported("Qxreceiver.ConnectionWarningColor", "0x80000000"));
}

TEST_F(PageRulesTest, NothingChangedSavesNothing)
{
    ASSERT_TRUE(errors.empty());
    // Byte for byte, comment line and odd spacing included. The fixture starts recording after the
    // pages are initialized, so a report here would mean that saving itself caused one.
    EXPECT_EQ(saveAndRead(), kFile);
    EXPECT_TRUE(reports.empty());
}

} // namespace
} // namespace QxPagesTest
