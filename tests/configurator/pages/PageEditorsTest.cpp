// The editors of the eight settings pages: where each is, its kind, its text
// and range, the items of the choice lists, and that each edits a key of the
// receiver's settings table.
#include "PageFixture.h"

#include "configurator/ColorPicker.h"
#include "configurator/FilePicker.h"
#include "configurator/LinkedList.h"
#include "ui/CustomSpinBox.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QThread>

#include "../widgets/QtTextPrinting.h"

namespace QxPagesTest {
namespace {

// Checks the widgets the factory builds into the page containers against tables of expected
// values. Each table row names a page and a Qt object name; editor() looks the widget up by that
// name, and what it reports is compared with the row. The object name is also what ties an editor
// to its setting, since objectNameToKey() derives the settings key from it. PageEditorsTest opens
// the pages on a one-line file without a sequence editor, so the editors start from default
// values. PageAreaTest at the end skips that opening and builds its own adapter and factory on a
// damaged window.
class PageEditorsTest : public PageFixture
{
protected:
    // A fatal failure inside open() makes gtest skip the test body, so the tests use adapter and
    // factory without checking them first.
    void SetUp() override { open(); }
};

// One expected editor. A null text skips the text comparison, as for the colour picker and the
// clipboard list. The limits are compared for widgets that are a CustomSpinBox.
struct EditorRow
{
    // Holds a PageFixture::Page value as an int, since that enum is a protected member of the
    // fixture and this struct stands outside it. The tests cast it back.
    int page;
    const char* name;
    const char* className;
    const char* text; // a button's text, or the label in the editor's row
    int minimum = 0;  // spin boxes and the slider
    int maximum = 0;
};

// These are compared with the string from metaObject()->className(), which includes the namespace:
// hence "ConfigApp::ColorPicker" in the table, but a plain "CustomSpinBox".
const char* const kCheckBox = "QCheckBox";
const char* const kSpinBox = "CustomSpinBox";
const char* const kComboBox = "QComboBox";

// Finds the caption beside an editor that has no text of its own. It relies on each such editor
// sharing a parent widget with its label.
QString rowLabel(QWidget* editor)
{
    // The empty name matches a label of any name. Searching direct children only keeps labels
    // nested inside a composite editor, such as a file picker, from being taken for the caption.
    // With several labels in one row the first found is used.
    const QLabel* label = editor->parentWidget()->findChild<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
    return label ? label->text() : QString();
}

TEST_F(PageEditorsTest, EachEditorIsOnItsPageWithItsKindTextAndRange)
{
    // A spin box row must give both limits, because omitted ones default to 0 and would be
    // compared as the range 0 to 0. The table has 61 rows; without the two sequence buttons and
    // the UseCPU radio button that leaves the 58 editors counted in
    // EveryBoundEditorEditsAKeyOfTheReceiversTable, so a new editor changes both places.
    const std::vector<EditorRow> rows = {
        {General, "Qxreceiver_IsBordersEnabled", kCheckBox, "Enable borders on the Remote Display Window"},
        {General, "Qxreceiver_IsSnapEnabled", kCheckBox,
         "Snap the Remote Display Window when close to the edge of the screen"},
        {General, "Qxreceiver_IsMenubarEnabled", kCheckBox, "Enable the Remote Display Window Toolbar"},
        {General, "Qxreceiver_IsDisconnectWarningEnabled", kCheckBox,
         "Display a warning that disconnecting from QXS while logged in will not log the\nuser out of the "
         "remote "
         "system"},
        {General, "Qxreceiver_ForceDesktopUI", kCheckBox,
         "Force QXS to use the desktop user interface, even on tablets. This also disables\nall touch and "
         "gesture "
         "functionality (Windows only)"},
        {General, "Qxreceiver_ConnectionWarningColor", "ConfigApp::ColorPicker", nullptr},
        {General, "Qxreceiver_IsMouseSyncEnabled", kCheckBox, "Enable QXS to communicate mouse cursor snaps"},
        {General, "Qxreceiver_MaxSenderListSize", kSpinBox, "Number of recent remote connections listed:", 0,
         100},
        {General, "Qxreceiver_Directory", "ConfigApp::FilePicker", "File used for Directory Mode:"},
        {General, "Qxreceiver_IsAlwaysPromptCredentialsEnabled", kCheckBox,
         "Always prompt for the domain, username and password when establishing \na connection"},
        {General, "Qxreceiver_Browser_IsMutable", kCheckBox,
         "Allow user to change the browser used to display online help"},
        {General, "Qxreceiver_Browser_Name", "QLineEdit", "Default browser name:"},
        {General, "Qxreceiver_Clipboard_IsMutable", kCheckBox,
         "Allow user to set whether or not the Remote Clipboard is enabled"},
        {General, "Qxreceiver_Clipboard_IsEnabled", kCheckBox, "Enable Remote Clipboard by default"},
        {General, "Qxreceiver_Clipboard_FilterString", "ConfigApp::LinkedList", nullptr},

        {Image, "Qxreceiver_ImageCodec_IsH264Enabled", kCheckBox,
         "Enable Advanced Video Compression on Sender"},
        {Image, "Qxreceiver_ImageCodec_UseGPU", "QRadioButton", "Use graphics card"},
        {Image, "Qxreceiver_ImageCodec_UseCPU", "QRadioButton", "Use CPU"},
        {Image, "Qxreceiver_Decoder_ThreadPoolSize", kComboBox, "Maximum number of cores:"},
        {Image, "Qxreceiver_ImageCodec_IsBoostEnabled", kCheckBox, "Increase text rendering quality"},
        {Image, "Qxreceiver_ImageCodec_IsMutable", kCheckBox, "Enable image quality slider"},
        {Image, "Qxreceiver_ImageCodec_Quality", "QSlider", "Image Quality by default:", 0, 100},
        {Image, "Qxreceiver_Experience_Mode", kCheckBox, "Enable adaptive image quality by default"},
        {Image, "Qxreceiver_Experience_MinUpdateRate", kSpinBox, "Target update rate:", 1, 30},
        // Up to the default quality on the slider, the receiver's 65.
        {Image, "Qxreceiver_Experience_MinImageQuality", kSpinBox, "Minimum image quality:", 0, 65},
        {Image, "Qxreceiver_MaxImageUpdateRequests", kSpinBox, "Max number of image update requests:", 0,
         100},
        {Image, "Qxreceiver_IsGlobalImageUpdateEnabled", kCheckBox, "Force full screen image updates"},
        {Image, "Qxreceiver_IsMatchReceiverResolutionEnabled", kCheckBox,
         "Enable Match Receiver display resolution by default"},
        {Image, "Qxreceiver_IsMatchReceiverPhysicalDisplaysEnabled", kCheckBox,
         "Enable Match Receiver display layout by default"},

        {Audio, "Qxreceiver_Audio_IsMutable", kCheckBox, "Allow user to modify audio settings"},
        {Audio, "Qxreceiver_Audio_IsEnabled", kCheckBox, "Enable Remote Audio by default"},
        {Audio, "Qxreceiver_Audio_IsInStereo", kCheckBox, "Enable stereo audio by default"},
        {Audio, "Qxreceiver_Audio_Quality", kComboBox, "Audio Quality:"},
        {Audio, "Qxreceiver_Audio_IsFollowsFocusEnabled", kCheckBox,
         "Only play audio from current Remote Display Window"},

        {Network, "Qxreceiver_Network_Timeout_IsMutable", kCheckBox,
         "Allow user to modify network timeout settings"},
        {Network, "Qxreceiver_Network_Timeout_IsGuiEnabled", kCheckBox,
         "Enable the warning dialog when the QXS connection is about to time out"},
        {Network, "Qxreceiver_Network_Timeout_Dialog", kSpinBox, "Dialog timeout (milliseconds):", 0,
         3600000},
        {Network, "Qxreceiver_Network_Timeout_Warning", kSpinBox, "Warning timeout (milliseconds):", 0,
         3600000},
        {Network, "Qxreceiver_Network_Timeout_Error", kSpinBox, "Error timeout (milliseconds):", 0, 3600000},
        {Network, "Qxreceiver_Network_Port", "QLineEdit", "QXS Sender network port:"},

        {KvTarvo, "Qxreceiver_Network_KvTarvo_Enabled", kCheckBox, "Enable Kv Tarvo"},
        {KvTarvo, "Qxreceiver_Network_KvTarvo_KeloUdpMode", kComboBox, "Operational Mode"},
        {KvTarvo, "Qxreceiver_Network_KvTarvo_KeloUdpTargetLossRate", kComboBox,
         "Target loss rate (10k packet sample):"},
        {KvTarvo, "Qxreceiver_Network_KvTarvo_KeloUdpCongestionControlAlgorithm", kComboBox,
         "Level of congestion control:"},

        {Usb, "Qxreceiver_Usb_IsMutable", kCheckBox, "Allow user to modify Remote USB settings"},
        {Usb, "Qxreceiver_Usb_IsEnabled", kCheckBox, "Enable Remote USB by default"},
        {Usb, "Qxreceiver_Usb_ActiveSession", kSpinBox, "USB active session:", 0, 100},

        {Hotkeys, "Qxreceiver_Hotkeys_IsMutable", kCheckBox, "Allow user to modify hotkeys settings"},
        {Hotkeys, "Qxreceiver_Hotkeys_IsSendCtrlAltEndAsCtrlAltDeleteEnabled", kCheckBox,
         "Enable the Send Ctrl+Alt+End key sequence as Ctrl+Alt+Del option by default"},
        {Hotkeys, "Qxreceiver_Hotkeys_IsCtrlAltDeletePassThroughEnabled", kCheckBox,
         "Process a Ctrl+Alt+Delete sequence on both the local and remote computers"},
        {Hotkeys, "Qxreceiver_Hotkeys_IsSetupModeEnabled", kCheckBox,
         "Enable the Setup Mode hotkey sequence"},
        {Hotkeys, "setQuasiSequencePB", "QPushButton", "set"},
        {Hotkeys, "resetQuasiSequencePB", "QPushButton", "reset"},
        {Hotkeys, "Qxreceiver_Hotkeys_IsSendFirstKeyInSequenceEnabled", kCheckBox,
         "Enable the Send First Key option by default"},
        {Hotkeys, "Qxreceiver_Hotkeys_IsKeyRepeatEnabled", kCheckBox,
         "Enable the Key Repeat option by default"},
        {Hotkeys, "Qxreceiver_Hotkeys_IsGameModeEnabled", kCheckBox, "Enable Game Mode"},

        {Logging, "Qxreceiver_Log_IsMutable", kCheckBox, "Allow user to modify logging settings"},
        {Logging, "Qxreceiver_Log_IsFileLoggerEnabled", kCheckBox, "Enable QXS Receiver logging by default"},
        {Logging, "Qxreceiver_Log_Filename", "ConfigApp::FilePicker", "Log file path:"},
        {Logging, "Qxreceiver_Log_Level", kComboBox, "Log Level:"},
        {Logging, "Qxreceiver_Log_MaxFileSize", kSpinBox, "Max logfile size (KB):", 200, 10240},
    };
    // The checks inside are mostly non-fatal, so one run lists every mismatch of a row; the trace
    // adds the object name to each message.
    for (const EditorRow& row : rows) {
        SCOPED_TRACE(row.name);
        // Looked up as a plain QWidget so that an editor of the wrong class is still found and
        // then reported by its class name, not as missing.
        auto* widget = editor<QWidget>(static_cast<Page>(row.page), row.name);
        ASSERT_NE(widget, nullptr);
        // Compares the exact class, so a subclass with its own meta-object fails here even though
        // the casts below would accept it.
        EXPECT_STREQ(widget->metaObject()->className(), row.className);
        // The name must be found on one page alone. The loop depends on the Page enumerators being
        // consecutive from General to Logging, in the order of the containers in pageList.
        for (int other = General; other <= Logging; ++other) {
            if (other != row.page)
                EXPECT_EQ(container(static_cast<Page>(other))->findChild<QWidget*>(row.name), nullptr)
                    << other;
        }
        // Check boxes, radio buttons and push buttons carry their own text; other editors are
        // described by the label in their row. A missing label gives an empty string, which fails
        // against the text expected.
        if (row.text) {
            const auto* button = qobject_cast<QAbstractButton*>(widget);
            EXPECT_EQ(button ? button->text() : rowLabel(widget), QString::fromUtf8(row.text));
        }
        if (auto* box = qobject_cast<CustomSpinBox*>(widget)) {
            EXPECT_EQ(box->minimum(), row.minimum);
            EXPECT_EQ(box->maximum(), row.maximum);
        }
    }
    // The unit is part of the box itself and has no column in the table, so it is checked
    // separately.
    EXPECT_EQ(editor<CustomSpinBox>(Logging, "Qxreceiver_Log_MaxFileSize")->suffix(), "KB");
}

// One expected combo box. Order counts, because the items are compared as a whole vector.
struct ChoiceRow
{
    int page;
    const char* name;
    // The two halves may differ: the loss rate shows "0.04%" and stores "4", that is 4 lost
    // packets in a sample of 10,000.
    std::vector<std::pair<QString, QString>> items; // text shown, value stored
};

TEST_F(PageEditorsTest, ChoiceListsHoldTheirItemsWithTheValuesStored)
{
    // The core list depends on the machine that runs the test, so it is computed: with an ideal
    // thread count of 4 it is "1" to "4", each stored as shown. There is no item for 0, a stored
    // value that PageValuesTest treats separately.
    std::vector<std::pair<QString, QString>> cores;
    for (int count = 1; count <= QThread::idealThreadCount(); ++count)
        cores.emplace_back(QString::number(count), QString::number(count));
    const std::vector<ChoiceRow> rows = {
        {Audio,
         "Qxreceiver_Audio_Quality",
         {{"Low (11 KHz)", "0"}, {"Medium (22 KHz default)", "1"}, {"High (44 KHz CD Quality)", "2"}}},
        {KvTarvo, "Qxreceiver_Network_KvTarvo_KeloUdpMode", {{"Active Mode", "1"}, {"Monitor Mode", "2"}}},
        {KvTarvo,
         "Qxreceiver_Network_KvTarvo_KeloUdpTargetLossRate",
         {{"0.04%", "4"}, {"0.10%", "10"}, {"0.20%", "20"}, {"0.40%", "40"}}},
        {KvTarvo,
         "Qxreceiver_Network_KvTarvo_KeloUdpCongestionControlAlgorithm",
         {{"Standard", "1"}, {"Friendly", "2"}}},
        {Logging,
         "Qxreceiver_Log_Level",
         {{"DEBUG", "DEBUG"}, {"INFO", "INFO"}, {"WARN", "WARN"}, {"ERROR", "ERROR"}, {"FATAL", "FATAL"}}},
        {Image, "Qxreceiver_Decoder_ThreadPoolSize", cores},
    };
    for (const ChoiceRow& row : rows) {
        SCOPED_TRACE(row.name);
        auto* box = editor<QComboBox>(static_cast<Page>(row.page), row.name);
        ASSERT_NE(box, nullptr);
        // Rebuilds the box's content as text and data pairs. toString() makes the comparison
        // independent of whether the data was attached as a number or as a string.
        std::vector<std::pair<QString, QString>> items;
        for (int index = 0; index < box->count(); ++index)
            items.emplace_back(box->itemText(index), box->itemData(index).toString());
        EXPECT_EQ(items, row.items);
    }
}

TEST_F(PageEditorsTest, TheClipboardFilterKnowsTheFormatsByName)
{
    // The file written by SetUp has no line for this key, so the list shows the default filter.
    auto* list = editor<ConfigApp::LinkedList>(General, "Qxreceiver_Clipboard_FilterString");
    ASSERT_NE(list, nullptr);
    const QStringList expected = {"ASCII",
                                  "OEM",
                                  "BitmapInfo",
                                  "Unicode",
                                  "Locale ID",
                                  "BitmapV5Header",
                                  "Link Source Descriptor",
                                  "HTML Format",
                                  "Object Descriptor",
                                  "Ole Private Data",
                                  "Rich Text Format",
                                  "XML Spreadsheet"};
    // The receiver's default selects every format, in its order.
    QStringList selected;
    for (int row = 0; row < list->selectedFilters()->count(); ++row)
        selected.append(list->selectedFilters()->item(row)->text());
    // The count alone would accept twelve entries with one format doubled and another missing; the
    // sorted comparison below catches that.
    EXPECT_EQ(selected.size(), 12);
    // Sorted copies compare the names regardless of order. The order itself is covered by the last
    // check, where the list's value must match the adapter's string character for character.
    QStringList sortedSelected = selected;
    QStringList sortedExpected = expected;
    sortedSelected.sort();
    sortedExpected.sort();
    EXPECT_EQ(sortedSelected, sortedExpected);
    EXPECT_EQ(list->value().toStdString(), current("Qxreceiver.Clipboard.FilterString"));
}

TEST_F(PageEditorsTest, EveryBoundEditorEditsAKeyOfTheReceiversTable)
{
    // The table of defaults serves as the list of known keys: an editor whose name maps to a key
    // outside it fails, for instance after a typing error in the object name.
    const auto& defaults = adapter->getDefaultProperties();
    // Counted so that the test cannot pass by finding nothing, for example if the object names
    // lost their common prefix.
    int bound = 0;
    for (int page = General; page <= Logging; ++page) {
        // The search is recursive and also returns labels, layout helper widgets and the inner
        // parts of composite editors, which the name filter below drops.
        const QList<QWidget*> widgets = container(static_cast<Page>(page))->findChildren<QWidget*>();
        for (QWidget* widget : widgets) {
            const QString name = widget->objectName();
            // The two radio buttons express one setting, kept under the key of UseGPU, so UseCPU
            // is passed over. The set and reset buttons of the hotkey sequence lack the prefix and
            // drop out as well.
            if (!name.contains(QLatin1String("Qxreceiver")) ||
                name == QLatin1String("Qxreceiver_ImageCodec_UseCPU"))
                continue;
            ++bound;
            const std::string key = ConfigApp::ISettingsPage::objectNameToKey(name).toStdString();
            EXPECT_EQ(defaults.count(key), 1u) << key;
        }
    }
    // Without a sequence editor every editor of the pages but it.
    EXPECT_EQ(bound, 58);
}

} // namespace
} // namespace QxPagesTest

namespace QxPagesTest {
namespace {

// Has no SetUp, so adapter and factory are still null when the body starts and the window can be
// altered before a factory sees it.
class PageAreaTest : public PageFixture
{
};

TEST_F(PageAreaTest, AMainWindowWithoutAContainerForEveryPageGetsNoPages)
{
    // Deleting a page widget also takes it out of the QStackedWidget, which the next line
    // confirms. Logging is the last container, so the indexes of the others stay as they were.
    delete window.pageList->widget(Logging);
    ASSERT_EQ(window.pageList->count(), ConfigApp::ReceiverFactory::kPageCount - 1);
    // Repeats the steps of open() without writing a file first, and without its check that the
    // full number of pages was made.
    adapter = std::make_unique<PagesAdapter>(folder.filePath("qxreceiverconfig").toStdString());
    factory = new ConfigApp::ReceiverFactory(&window, adapter.get());
    factory->initialize();
    // It is all or nothing: one container short, and not even the seven pages that would still
    // have a place are made.
    EXPECT_TRUE(factory->pages().isEmpty());
    // An empty page list would not show leftovers, so each remaining container is checked for
    // child objects, layouts included.
    for (int index = 0; index < window.pageList->count(); ++index)
        EXPECT_TRUE(window.pageList->widget(index)->children().isEmpty()) << index;
}

} // namespace
} // namespace QxPagesTest
