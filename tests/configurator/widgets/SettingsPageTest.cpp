/*
 * Puts a settings page on a real form and watches the traffic between it and a recording model. A
 * widget is tied to a key by its object name: registration asks the adapter for the key,
 * updateProperty carries the answer back, and a user's change arrives at onPropertyUpdated, which
 * also stores it for later requests. SetUp builds the form and the model's values; the factory
 * comes afterwards, either from start(), which then clears the recorded traffic, or from a test
 * that checks the registration itself. Separate tests cover name conversion, combo box filling and
 * file reading.
 */
#include "configurator/ColorPicker.h"
#include "configurator/FilePicker.h"
#include "configurator/IPropertyAdapter.h"
#include "configurator/ISettingsPage.h"
#include "configurator/IUIFactory.h"
#include "configurator/LinkedList.h"
#include "configurator/List.h"
#include "ui/CustomSpinBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include "QtTextPrinting.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

namespace {

using ConfigApp::ISettingsPage;
using Report = std::pair<QString, QString>;

// The model side: answers from its maps and records every request and report.
class RecordingAdapter : public ConfigApp::IPropertyAdapter
{
    Q_OBJECT

public:
    void initialize() override { ++initializations; }

    void onUpdatePropertyRequested(QString key) override
    {
        requests.append(key);
        Q_EMIT updateProperty(key, current.contains(key) ? current.value(key) : QString());
    }

    void onUpdateHotKeyPropertyRequested(QString key) override
    {
        Q_EMIT updateProperty(key, defaults.value(key));
    }

    void onPropertyUpdated(QString key, QString value) override
    {
        // The list keeps order and repeats for the checks, while the map keeps the last value:
        // after reports of "2" and then "0" for one key, a new request is answered with "0".
        reports.emplace_back(key, value);
        current.insert(key, value);
    }

    bool save() override
    {
        ++saves;
        return true;
    }

    void restoreDefaultConfigFile() override
    {
        // Leaves current as it is. A test puts the restored values there first, since
        // restoreCompleted makes the page ask again before this call returns.
        ++restores;
        Q_EMIT restoreCompleted();
    }

    QMap<QString, QString> current;
    QMap<QString, QString> defaults;
    QStringList requests;
    std::vector<Report> reports;
    int initializations = 0;
    int saves = 0;
    int restores = 0;
};

// The factory takes its main window as a plain QWidget, so these signals can be reached just
// through Qt's meta-object: their names and empty parameter lists are what connects the window to
// the adapter.
class TestMainWindow : public QWidget
{
    Q_OBJECT

Q_SIGNALS:
    void save();
    void restoreDefaultConfigFile();
};

// A page that, like the editor's pages, fills its lists before any value.
class TestPage : public ISettingsPage
{
    Q_OBJECT

public:
    TestPage(QWidget* pageWidget, const QString& keyFilter) : ISettingsPage(pageWidget, keyFilter)
    {
        // The items must exist before the model's value arrives: "2" selects High by its data,
        // whereas a value without an item falls back to the first one and is reported as a change.
        fillComboBox(findComboBox("Qxreceiver_Audio_Quality"),
                     QMap<int, QString>{{0, "Low"}, {1, "Medium"}, {2, "High"}});
        // The first part of each pair is what the filter string carries. With "|1|13|" chosen,
        // HTML Format is the one entry left to add.
        findLinkedList("Qxreceiver_Clipboard_FilterString")
            ->setAvailableItems({{"1", "ASCII"}, {"13", "Unicode"}, {"HTML Format", "HTML Format"}});
    }
};

class TestFactory : public ConfigApp::IUIFactory
{
public:
    TestFactory(QWidget* mainWindow, ConfigApp::IPropertyAdapter* adapter, QWidget* pageWidget)
        : IUIFactory(mainWindow, adapter), m_pageWidget(pageWidget)
    {
    }

protected:
    void createPages() override { m_pages.append(new TestPage(m_pageWidget, "Qxreceiver")); }

private:
    QWidget* m_pageWidget;
};

// The keys of the form below in the toolkit's child order.
const QStringList kBoundKeys = {
    "Qxreceiver.Audio.IsEnabled",    "Qxreceiver.Audio.Quality",
    "Qxreceiver.Browser.Name",       "Qxreceiver.Log.MaxFileSize",
    "Qxreceiver.ImageCodec.Quality", "Qxreceiver.ImageCodec.UseGPU",
    "Qxreceiver.ImageCodec.UseCPU",  "Qxreceiver.ConnectionWarningColor",
    "Qxreceiver.Log.Filename",       "Qxreceiver.Clipboard.FilterString",
    "Qxreceiver.Pen.Order",
};

class SettingsPageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        pageWidget = new QWidget(&window);
        auto* layout = new QVBoxLayout(pageWidget);
        // Creation order sets the child order in which the keys are asked for, so adding or moving
        // a bound widget here changes kBoundKeys too.
        audioEnabled = add<QCheckBox>(pageWidget, "Qxreceiver_Audio_IsEnabled");
        quality = add<QComboBox>(pageWidget, "Qxreceiver_Audio_Quality");
        // This widget and the next two must stay unbound: one lacks the filter text, one has it in
        // lower case, and the label is a kind the page does not bind.
        unfiltered = add<QCheckBox>(pageWidget, "Other_IsEnabled");
        lowerCase = add<QCheckBox>(pageWidget, "qxreceiver_Audio_IsInStereo");
        add<QLabel>(pageWidget, "Qxreceiver_Audio_Heading");
        auto* group = add<QWidget>(pageWidget, "group");
        auto* groupLayout = new QVBoxLayout(group);
        browserName = add<QLineEdit>(group, "Qxreceiver_Browser_Name");
        maxFileSize = add<CustomSpinBox>(group, "Qxreceiver_Log_MaxFileSize");
        maxFileSize->setMinimum(200);
        maxFileSize->setMaximum(10240);
        imageQuality = add<QSlider>(group, "Qxreceiver_ImageCodec_Quality");
        imageQuality->setRange(0, 100);
        useGpu = add<QRadioButton>(group, "Qxreceiver_ImageCodec_UseGPU");
        useCpu = add<QRadioButton>(group, "Qxreceiver_ImageCodec_UseCPU");
        color = add<ConfigApp::ColorPicker>(group, "Qxreceiver_ConnectionWarningColor");
        logFile = add<ConfigApp::FilePicker>(group, "Qxreceiver_Log_Filename");
        filters = add<ConfigApp::LinkedList>(group, "Qxreceiver_Clipboard_FilterString");
        order = add<ConfigApp::List>(group, "Qxreceiver_Pen_Order");
        // Direct children only, because addWidget reparents a widget to the layout's owner: a
        // recursive search would pull the group's children out of the group.
        for (QWidget* child : pageWidget->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            layout->addWidget(child);
        for (QWidget* child : group->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            groupLayout->addWidget(child);

        // The keys of the unbound check boxes have the value "1" too, so a wrong binding would
        // show as a ticked box instead of passing unnoticed.
        adapter.current = {
            {"Qxreceiver.Audio.IsEnabled", "1"},
            {"Qxreceiver.Audio.Quality", "2"},
            {"Qxreceiver.Audio.IsInStereo", "1"},
            {"Other.IsEnabled", "1"},
            {"Qxreceiver.Audio.Heading", "x"},
            {"Qxreceiver.Browser.Name", "firefox"},
            {"Qxreceiver.Log.MaxFileSize", "1024"},
            {"Qxreceiver.ImageCodec.Quality", "65"},
            {"Qxreceiver.ImageCodec.UseGPU", "0"},
            {"Qxreceiver.ImageCodec.UseCPU", "1"},
            {"Qxreceiver.ConnectionWarningColor", "0x80b40000"},
            {"Qxreceiver.Log.Filename", "/var/log/qx.log"},
            {"Qxreceiver.Clipboard.FilterString", "|1|13|"},
            {"Qxreceiver.Pen.Order", "b a "},
        };
        adapter.defaults = {{"Qxreceiver.Browser.Name", "chromium"}};
    }

    template <class T> T* add(QWidget* parent, const char* name)
    {
        auto* widget = new T(parent);
        widget->setObjectName(QString::fromLatin1(name));
        return widget;
    }

    // Registered and shown, so that clicks land where a user's would.
    void start()
    {
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        factory = new TestFactory(&window, &adapter, pageWidget);
        factory->initialize();
        ASSERT_EQ(factory->pages().size(), 1);
        page = factory->pages().first();
        // Registration has already asked for the 11 bound keys; clearing leaves a test with the
        // traffic it causes itself.
        adapter.requests.clear();
        adapter.reports.clear();
    }

    // A click on the button's indicator, at its left end.
    static void clickIndicator(QAbstractButton* button)
    {
        // These buttons have no text, so the middle of one stretched by the layout can lie outside
        // the area that takes clicks; 6 pixels from the left edge is on the indicator.
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(6, button->height() / 2));
    }

    // For checks that leave the order of the reports open. A set also hides repeats, so the test
    // using it compares the count as well.
    std::set<Report> reportSet() const { return {adapter.reports.begin(), adapter.reports.end()}; }

    // Declared before the window and so destroyed after it: the widgets go while the adapter is
    // still there.
    RecordingAdapter adapter;
    TestMainWindow window;
    QWidget* pageWidget = nullptr;
    QCheckBox* audioEnabled = nullptr;
    QComboBox* quality = nullptr;
    QCheckBox* unfiltered = nullptr;
    QCheckBox* lowerCase = nullptr;
    QLineEdit* browserName = nullptr;
    CustomSpinBox* maxFileSize = nullptr;
    QSlider* imageQuality = nullptr;
    QRadioButton* useGpu = nullptr;
    QRadioButton* useCpu = nullptr;
    ConfigApp::ColorPicker* color = nullptr;
    ConfigApp::FilePicker* logFile = nullptr;
    ConfigApp::LinkedList* filters = nullptr;
    ConfigApp::List* order = nullptr;
    TestFactory* factory = nullptr;
    // Set by start() alone; it stays null in a test that creates the factory itself.
    ISettingsPage* page = nullptr;
};

TEST_F(SettingsPageTest, RegistrationAsksOncePerKeyInChildOrderShowsTheAnswersAndReportsNothing)
{
    // start() would clear the requests and reports checked here, so the factory is built by hand,
    // on a window that has not been shown.
    factory = new TestFactory(&window, &adapter, pageWidget);
    factory->initialize();
    EXPECT_EQ(adapter.initializations, 1);
    EXPECT_EQ(adapter.requests, kBoundKeys);
    // The message part is evaluated just when the check fails, so front() is not called on an
    // empty vector.
    EXPECT_TRUE(adapter.reports.empty()) << adapter.reports.front().first.toStdString();

    EXPECT_TRUE(audioEnabled->isChecked());
    EXPECT_EQ(quality->currentIndex(), 2);
    EXPECT_EQ(browserName->text(), QStringLiteral("firefox"));
    EXPECT_EQ(maxFileSize->value(), 1024);
    EXPECT_EQ(imageQuality->value(), 65);
    EXPECT_TRUE(useCpu->isChecked());
    EXPECT_FALSE(useGpu->isChecked());
    EXPECT_EQ(color->value(), QStringLiteral("0x80b40000"));
    EXPECT_EQ(logFile->value(), QStringLiteral("/var/log/qx.log"));
    EXPECT_EQ(filters->value(), QStringLiteral("|1|13|"));
    EXPECT_EQ(order->value(), QStringLiteral("b a "));
    // Names without the filter text (case counts) and kinds the page does
    // not know stay unbound.
    EXPECT_FALSE(unfiltered->isChecked());
    EXPECT_FALSE(lowerCase->isChecked());

    // widgetValue has to give back the model's own text for each bound widget: "1" for a ticked
    // box, "2" for the third combo item, "b a " with its trailing blank.
    ISettingsPage* p = factory->pages().first();
    for (const QString& key : kBoundKeys)
        EXPECT_EQ(p->widgetValue(ISettingsPage::keyToObjectName(key)), adapter.current.value(key))
            << key.toStdString();
}

TEST_F(SettingsPageTest, UserChangesReportTheirKeyAndValueAndValuesFromTheModelDoNot)
{
    start();
    // The steps run in order on one form and build on each other: "x" typed after "firefox" is
    // reported as "firefoxx" once Return is pressed, and the model's "a" then replaces it. For the
    // colour, opacity 100 turns the leading 80 into ff and keeps b40000. An empty list means that
    // the step may report nothing.
    const struct
    {
        const char* what;
        std::function<void()> act;
        std::vector<Report> reports;
    } steps[] = {
        {"check box click", [&] { clickIndicator(audioEnabled); }, {{"Qxreceiver.Audio.IsEnabled", "0"}}},
        {"check box from the model",
         [&] { Q_EMIT adapter.updateProperty("Qxreceiver.Audio.IsEnabled", "1"); },
         {}},
        {"typing without finishing", [&] { QTest::keyClicks(browserName, "x"); }, {}},
        {"finishing the line",
         [&] { QTest::keyClick(browserName, Qt::Key_Return); },
         {{"Qxreceiver.Browser.Name", "firefoxx"}}},
        {"line from the model", [&] { Q_EMIT adapter.updateProperty("Qxreceiver.Browser.Name", "a"); }, {}},
        {"spin box button",
         [&] { maxFileSize->increaseButton()->click(); },
         {{"Qxreceiver.Log.MaxFileSize", "1025"}}},
        {"slider", [&] { imageQuality->setValue(70); }, {{"Qxreceiver.ImageCodec.Quality", "70"}}},
        {"combo box", [&] { quality->setCurrentIndex(0); }, {{"Qxreceiver.Audio.Quality", "0"}}},
        {"colour opacity",
         [&] { color->alphaSlider()->setValue(100); },
         {{"Qxreceiver.ConnectionWarningColor", "0xffb40000"}}},
        {"file keystrokes",
         [&] { QTest::keyClicks(logFile->lineEdit(), "ab"); },
         {{"Qxreceiver.Log.Filename", "/var/log/qx.loga"}, {"Qxreceiver.Log.Filename", "/var/log/qx.logab"}}},
        {"filter list",
         [&] {
             filters->availableFilters()->setCurrentRow(0);
             filters->addButton()->click();
         },
         {{"Qxreceiver.Clipboard.FilterString", "|1|13|HTML Format|"}}},
        {"unbound check box click", [&] { clickIndicator(unfiltered); }, {}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        adapter.reports.clear();
        step.act();
        EXPECT_EQ(adapter.reports, step.reports);
    }
    EXPECT_TRUE(audioEnabled->isChecked());
    EXPECT_EQ(browserName->text(), QStringLiteral("a"));
}

TEST_F(SettingsPageTest, RadioButtonsReportEveryToggleWhoeverCausedIt)
{
    start();
    // Radio buttons under one parent exclude each other, so a single click toggles two: GPU goes
    // to 1 and CPU to 0. Both are reported, in an order the test leaves open.
    clickIndicator(useGpu);
    EXPECT_EQ(reportSet(), (std::set<Report>{{"Qxreceiver.ImageCodec.UseGPU", "1"},
                                             {"Qxreceiver.ImageCodec.UseCPU", "0"}}));
    EXPECT_EQ(adapter.reports.size(), 2u);

    adapter.reports.clear();
    // Unlike a check box, a radio button reports a value that came from the model. That is how the
    // model learns that GPU went back to 0, which it did not send.
    Q_EMIT adapter.updateProperty("Qxreceiver.ImageCodec.UseCPU", "1");
    EXPECT_TRUE(useCpu->isChecked());
    EXPECT_EQ(reportSet(), (std::set<Report>{{"Qxreceiver.ImageCodec.UseGPU", "0"},
                                             {"Qxreceiver.ImageCodec.UseCPU", "1"}}));
    EXPECT_EQ(adapter.reports.size(), 2u);
}

TEST_F(SettingsPageTest, AComboBoxValueNoItemCarriesFallsBackToTheFirstItemAndIsReported)
{
    // Has to precede initialize, since registration asks for the value. The items carry 0, 1 and
    // 2, so "7" matches none.
    adapter.current.insert("Qxreceiver.Audio.Quality", "7");
    factory = new TestFactory(&window, &adapter, pageWidget);
    factory->initialize();
    EXPECT_EQ(quality->currentIndex(), 0);
    EXPECT_EQ(adapter.reports, (std::vector<Report>{{"Qxreceiver.Audio.Quality", "0"}}));
    EXPECT_EQ(adapter.current.value("Qxreceiver.Audio.Quality"), QStringLiteral("0"));

    // Later, with another item current: that item is reported, then the first.
    quality->setCurrentIndex(2);
    adapter.reports.clear();
    Q_EMIT adapter.updateProperty("Qxreceiver.Audio.Quality", "bogus");
    EXPECT_EQ(quality->currentIndex(), 0);
    EXPECT_EQ(adapter.reports,
              (std::vector<Report>{{"Qxreceiver.Audio.Quality", "2"}, {"Qxreceiver.Audio.Quality", "0"}}));
    // The last report wins in the adapter's map, so the passing "2" does not remain.
    EXPECT_EQ(adapter.current.value("Qxreceiver.Audio.Quality"), QStringLiteral("0"));
}

TEST_F(SettingsPageTest, TheWindowsRequestsReachTheAdapterAndARestoreAsksForEveryValueAgain)
{
    // After start() the request list is empty, so the comparison with kBoundKeys covers the
    // restore's round alone.
    start();
    Q_EMIT window.save();
    EXPECT_EQ(adapter.saves, 1);

    adapter.current.insert("Qxreceiver.Browser.Name", "restored");
    Q_EMIT window.restoreDefaultConfigFile();
    EXPECT_EQ(adapter.restores, 1);
    EXPECT_EQ(adapter.requests, kBoundKeys);
    EXPECT_EQ(browserName->text(), QStringLiteral("restored"));

    // A default asked for by key comes back to the same editor.
    Q_EMIT page->updateHotKeyProperty("Qxreceiver.Browser.Name");
    EXPECT_EQ(browserName->text(), QStringLiteral("chromium"));
    // A key no page bound is ignored.
    Q_EMIT adapter.updateProperty("Other.IsEnabled", "1");
    EXPECT_FALSE(unfiltered->isChecked());
}

TEST(SettingsPageServicesTest, KeysAndObjectNamesTurnIntoEachOther)
{
    // Each pair is checked both ways: dots become underscores and back, with two, three and no
    // separators.
    const std::pair<const char*, const char*> cases[] = {
        {"Qxreceiver.Audio.IsEnabled", "Qxreceiver_Audio_IsEnabled"},
        {"Qxreceiver.Network.KvTarvo.KeloUdpMode", "Qxreceiver_Network_KvTarvo_KeloUdpMode"},
        {"", ""},
    };
    for (const auto& [key, name] : cases) {
        EXPECT_EQ(ISettingsPage::keyToObjectName(key), QString::fromLatin1(name));
        EXPECT_EQ(ISettingsPage::objectNameToKey(name), QString::fromLatin1(key));
    }
}

// Exposes the pages' combo-box services.
class FillingPage : public ISettingsPage
{
public:
    using ISettingsPage::fillComboBox;
    using ISettingsPage::ISettingsPage;
};

TEST(SettingsPageServicesTest, ComboBoxesAreFilledInAFixedOrderWithTheirDataValues)
{
    // A QHash has no dependable iteration order, so the filling has to sort. For the keys "20",
    // "4" and "10" below it must give 4, 10, 20; sorting them as plain text would put 4 last.
    QComboBox fromHash;
    FillingPage::fillComboBox(
        &fromHash, QHash<QString, QString>{{"INFO", "Info"}, {"DEBUG", "Debug"}, {"WARN", "Warning"}});
    QComboBox fromNumericHash;
    FillingPage::fillComboBox(&fromNumericHash,
                              QHash<QString, QString>{{"20", "0.20%"}, {"4", "0.04%"}, {"10", "0.10%"}});
    QComboBox fromMap;
    FillingPage::fillComboBox(&fromMap, QMap<int, QString>{{20, "0.20%"}, {4, "0.04%"}});
    // The third text has no partner in the data list: its item is still added, and its data reads
    // back as an empty string.
    QComboBox fromLists;
    FillingPage::fillComboBox(&fromLists, QStringList{"One", "Two", "Three"}, QStringList{"1", "2"});

    const struct
    {
        QComboBox* box;
        QStringList texts;
        QStringList data;
    } cases[] = {
        {&fromHash, {"Debug", "Info", "Warning"}, {"DEBUG", "INFO", "WARN"}},
        {&fromNumericHash, {"0.04%", "0.10%", "0.20%"}, {"4", "10", "20"}},
        {&fromMap, {"0.04%", "0.20%"}, {"4", "20"}},
        {&fromLists, {"One", "Two", "Three"}, {"1", "2", ""}},
    };
    for (const auto& c : cases) {
        QStringList texts;
        QStringList data;
        for (int index = 0; index < c.box->count(); ++index) {
            texts.append(c.box->itemText(index));
            data.append(c.box->itemData(index).toString());
            EXPECT_TRUE(c.box->itemIcon(index).isNull());
        }
        EXPECT_EQ(texts, c.texts);
        EXPECT_EQ(data, c.data);
    }
}

TEST(UIFactoryTest, TextFilesAreReadAsTheirBytesAndTheEmbeddedResourcesArePresent)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The sample has a two-byte UTF-8 letter, a CR LF, a plain LF and no newline at the end, so a
    // reader that changes line ends or encoding would return something else.
    const QByteArray content = "# caf\xc3\xa9\r\nQxreceiver.Log.Level=WARN\n#";
    QFile file(dir.filePath("template"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    EXPECT_EQ(ConfigApp::IUIFactory::readTextFile(file.fileName()), content);
    EXPECT_TRUE(ConfigApp::IUIFactory::readTextFile(dir.filePath("missing")).isEmpty());

    QStringList resources = ConfigApp::IUIFactory::fontResources();
    resources.append(":/icon/kv"); // the colour preview's backdrop
    for (const QString& resource : resources)
        EXPECT_TRUE(QFile::exists(resource)) << resource.toStdString();
}

} // namespace

#include "SettingsPageTest.moc"
