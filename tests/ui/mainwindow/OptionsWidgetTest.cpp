// The settings form: the objects other code finds by name with their classes
// and ranges, the menu and its pages, the values at set-up, the translation
// context of every text and the look (the embedded font's family, pictures
// from the window kit's resources, style sheets that parse).
#include "ui_OptionsWidget.h"

#include "ui/KvMainWindow.h"
#include "ui/KvWindowStyle.h"

#include <QAbstractSlider>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QTranslator>

#include <gtest/gtest.h>

#include <vector>

namespace {

// Builds the generated form on a plain QWidget before each test and reads the result back through
// Qt's object tree, layouts and meta-object properties. Tests reach a widget either by object
// name, as other code does, or through the generated pointers in `ui`; both lead to the same
// objects, which `host` owns. Most tests only read the fresh form, while two change it: one
// inserts a field into a row, the other retranslates with a recording translator installed. The
// last test also builds a second form while a message handler is active, and shares the warning
// list with that handler through two namespace-level pointers that must be reset afterwards.
class OptionsWidgetTest : public ::testing::Test
{
protected:
    void SetUp() override { ui.setupUi(&host); }

    // Searches the whole tree below `host`, not only direct children, and matches both name and
    // type. The result is null when either differs, so callers assert on it before use, or compare
    // with null to prove that an object is absent.
    template <typename T = QWidget> T* child(const char* name) const
    {
        return host.findChild<T*>(QLatin1String(name));
    }

    QWidget host;
    Ui::OptionsWidget ui;
};

// Every object that the main window, the control form or the display windows
// look up by name, with its class and, for sliders, number boxes and combo
// boxes, its range and value at set-up (a combo box's range is its item
// indices, its value the current index).
TEST_F(OptionsWidgetTest, EveryLookedUpObjectHasItsClassAndRange)
{
    // One expected object. The three numbers mean slider or number box limits and value, but for a
    // combo box they stand for first index, last index and current index.
    struct Case
    {
        const char* name;
        const char* className;
        int minimum;
        int maximum;
        int value;
    };
    // Marks a number that is not checked. It equals the last and current index of an empty combo
    // box, so it is only a skip mark in the combinations tested in the loop below.
    const int none = -1;
    // `selectSenderComboBox` is expected empty: its row 0, -1, -1 has a minimum other than `none`,
    // so it is still checked and demands zero entries and no current index. The timeout boxes give
    // 1 to 3600 with `none` as value, which pins their limits and leaves the starting value open.
    const std::vector<Case> cases = {
        {"centralWidget", "QWidget", none, none, none},
        {"menu", "QWidget", none, none, none},
        {"settingsStack", "QStackedWidget", none, none, none},
        {"settingsButton0", "QPushButton", none, none, none},
        {"settingsButton1", "QPushButton", none, none, none},
        {"settingsButton2", "QPushButton", none, none, none},
        {"settingsButton3", "QPushButton", none, none, none},
        {"settingsButton4", "QPushButton", none, none, none},
        {"settingsButton5", "QPushButton", none, none, none},
        {"settingsButton6", "QPushButton", none, none, none},
        {"settingsButton7", "QPushButton", none, none, none},
        {"settingsPage0", "QWidget", none, none, none},
        {"settingsPage1", "QWidget", none, none, none},
        {"settingsPage2", "QWidget", none, none, none},
        {"settingsPage3", "QWidget", none, none, none},
        {"settingsPage4", "QWidget", none, none, none},
        {"settingsPage5", "QWidget", none, none, none},
        {"settingsPage6", "QWidget", none, none, none},
        {"settingsPage7", "QWidget", none, none, none},
        {"settingsPage99", "QWidget", none, none, none},
        // Connection
        {"enableCredentialsCheckBox", "QCheckBox", none, none, none},
        {"matchReceiverResolutionCheckBox", "QCheckBox", none, none, none},
        {"matchReceiverPhysicalDisplaysCheckBox", "QCheckBox", none, none, none},
        {"enableUsbCheckBox", "QCheckBox", none, none, none},
        {"usbTargetTextLabel", "QLabel", none, none, none},
        {"selectSenderComboBox", "QComboBox", 0, -1, -1},
        {"enableClipboardCheckBox", "QCheckBox", none, none, none},
        // Performance
        {"kvTarvoCheckBox", "QCheckBox", none, none, none},
        {"reduceBandwidthCheckBox", "QCheckBox", none, none, none},
        {"fixedQualityTextLabel", "QLabel", none, none, none},
        {"fixedQualitySlider", "QSlider", 0, 100, 65},
        {"boostCheckBox", "QCheckBox", none, none, none},
        {"adjustImageQualityCheckBox", "QCheckBox", none, none, none},
        {"minimumImageQualityTextLabel", "QLabel", none, none, none},
        {"minimumImageQualitySpinBox", "CustomSpinBox", 0, 100, 15},
        {"targetUpdateRateTextLabel", "QLabel", none, none, none},
        {"targetUpdateRateSpinBox", "CustomSpinBox", 1, 30, 15},
        // Audio: the volume slider's full range reaches 100.
        {"muteAudioCheckBox", "QCheckBox", none, none, none},
        {"audioStereoCheckBox", "QCheckBox", none, none, none},
        {"audioQualityTextLabel", "QLabel", none, none, none},
        {"audioQualityComboBox", "QComboBox", 0, 2, 0},
        {"audioFollowsFocusCheckBox", "QCheckBox", none, none, none},
        {"volumeSlider", "QSlider", 0, 100, 65},
        // Network
        {"generalTimeoutTextLabel", "QLabel", none, none, none},
        {"generalTimeoutSpinBox", "CustomSpinBox", 1, 3600, none},
        {"warningTimeoutTextLabel", "QLabel", none, none, none},
        {"warningTimeoutSpinBox", "CustomSpinBox", 1, 3600, none},
        {"securityTimeoutTextLabel", "QLabel", none, none, none},
        {"securityTimeoutSpinBox", "CustomSpinBox", 1, 3600, none},
        {"enableProxyCheckBox", "QCheckBox", none, none, none},
        {"proxyAddressTextLabel", "QLabel", none, none, none},
        {"proxyAddressLineEdit", "CustomLineEdit", none, none, none},
        {"proxyPortTextLabel", "QLabel", none, none, none},
        {"proxyPortLineEdit", "CustomLineEdit", none, none, none},
        // Hotkeys
        {"sendFirstKeyCheckBox", "QCheckBox", none, none, none},
        {"mapCtrlAltEndCheckBox", "QCheckBox", none, none, none},
        {"enableKeyRepeatCheckBox", "QCheckBox", none, none, none},
        {"createQuasiSequencePushButton", "QPushButton", none, none, none},
        {"quasiDefaultPushButton", "QPushButton", none, none, none},
        // Logging
        {"fileLoggingCheckBox", "QCheckBox", none, none, none},
        {"logFileTextLabel", "QLabel", none, none, none},
        {"logFileLineEdit", "CustomLineEdit", none, none, none},
        {"logLevelTextLabel", "QLabel", none, none, none},
        {"logLevelCheckBox", "QComboBox", 0, 4, 1},
        {"fileSizeSpinTextLabel", "QLabel", none, none, none},
        {"logfileSizeSpinBox", "CustomSpinBox", 200, 10240, 1024},
        {"clearLogPushButton", "QPushButton", none, none, none},
        {"viewLogPushButton", "QPushButton", none, none, none},
        {"restoreLoggingDefaultsPushButton", "QPushButton", none, none, none},
        // Statistics
        {"lbBandwidthReceived", "QLabel", none, none, none},
        {"lbBwReceivedValue", "QLabel", none, none, none},
        {"lbFramebufferUpdates", "QLabel", none, none, none},
        {"lbFbUpdatesValue", "QLabel", none, none, none},
        {"lbImageCompression", "QLabel", none, none, none},
        {"lbImageCompressionValue", "QLabel", none, none, none},
        {"colorizerCheckBox", "QCheckBox", none, none, none},
        {"lbCorrectedLossValue", "QLabel", none, none, none},
        {"lbNetworkLossValue", "QLabel", none, none, none},
        {"lbPeakNetworkLossValue", "QLabel", none, none, none},
        // Gestures
        {"launchTutorialPB", "QPushButton", none, none, none},
        {"gestureList", "QListWidget", none, none, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Collects all matches instead of the first, so a name used twice fails here; findChild()
        // would quietly return one of the two.
        const QList<QWidget*> found = host.findChildren<QWidget*>(QLatin1String(c.name));
        ASSERT_EQ(found.size(), 1);
        QWidget* widget = found.front();
        // Compares the name of the object's own class, not of a base, so a plain line edit in
        // place of a `CustomLineEdit` fails even though it would behave much the same.
        EXPECT_STREQ(widget->metaObject()->className(), c.className);
        // Both limits must be `none` to skip. Testing the maximum alone would also skip the empty
        // combo box, whose maximum is -1.
        if (c.minimum == none && c.maximum == none)
            continue;
        // Combo boxes have to be handled before the property reads, because QComboBox has no
        // `minimum` or `maximum` property. Despite its name `logLevelCheckBox` takes this branch:
        // a maximum of 4 means five entries, and the current index must be 1.
        if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            EXPECT_EQ(combo->count() - 1, c.maximum);
            EXPECT_EQ(combo->currentIndex(), c.value);
            continue;
        }
        // Reading by property name lets one line serve both QSlider and `CustomSpinBox` without a
        // cast to either.
        EXPECT_EQ(widget->property("minimum").toInt(), c.minimum);
        EXPECT_EQ(widget->property("maximum").toInt(), c.maximum);
        if (c.value != none) {
            EXPECT_EQ(widget->property("value").toInt(), c.value);
        }
    }
}

TEST_F(OptionsWidgetTest, TheMenuListsEightPagesAndTheSparePageHasNoButton)
{
    EXPECT_EQ(host.objectName(), QStringLiteral("OptionsWidget"));
    EXPECT_EQ(host.windowTitle(), QStringLiteral("Form"));
    EXPECT_EQ(host.size(), QSize(697, 500));
    EXPECT_EQ(host.minimumSize(), QSize(697, 500));
    // With the minimum width also 697, this fixes the width of the form. The maximum height is not
    // pinned here.
    EXPECT_EQ(host.maximumWidth(), 697);

    // Menu order top to bottom: the Gestures entry is third but shows page 7.
    const std::vector<std::pair<int, const char*>> menu = {
        {0, "Connection"}, {1, "Performance"}, {7, "Gestures"}, {2, "Audio"},
        {3, "Network"},    {4, "Hotkeys"},     {5, "Logging"},  {6, "Statistics"},
    };
    QVBoxLayout* column = ui.internalMenuLayout;
    // Eight buttons plus the spacer widget. This has to hold before the loop, which dereferences
    // the layout items by position.
    ASSERT_EQ(column->count(), 9);
    EXPECT_EQ(column->sizeConstraint(), QLayout::SetFixedSize);
    for (int position = 0; position < 8; ++position) {
        // The page number, not the position, ties a button to its page. At position 2 the page is
        // 7, so the loop expects `settingsButton7` with the text "Gestures", and `settingsPage7`
        // at stack index 7.
        const int page = menu[position].first;
        SCOPED_TRACE(position);
        // A layout item that holds no widget gives null here, and qobject_cast passes null on, so
        // the assertion below catches both a wrong class and a missing widget.
        auto* button = qobject_cast<QPushButton*>(column->itemAt(position)->widget());
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->objectName(), QStringLiteral("settingsButton%1").arg(page));
        EXPECT_EQ(button->text(), QString::fromLatin1(menu[position].second));
        EXPECT_TRUE(button->isCheckable());
        // Only the Connection button starts checked, which has to agree with the stack's starting
        // index of 0 tested below.
        EXPECT_EQ(button->isChecked(), page == 0);
        EXPECT_EQ(button->minimumHeight(), 50);
        EXPECT_EQ(button->maximumSize(), QSize(200, 50));
        // For pages 0 to 7 the stack index must equal the number in the object name. Inserting a
        // page before one of them would shift the later indices and break the match.
        EXPECT_EQ(ui.settingsStack->widget(page)->objectName(), QStringLiteral("settingsPage%1").arg(page));
    }
    EXPECT_EQ(column->itemAt(8)->widget(), ui.menuSpacer);
    // Together with the next checks this shows that stack index 8 exists without a menu entry: it
    // holds `settingsPage99`, so name and index differ for that page alone.
    EXPECT_EQ(child("settingsButton8"), nullptr);

    ASSERT_EQ(ui.settingsStack->count(), 9);
    EXPECT_EQ(ui.settingsStack->widget(8), ui.settingsPage99);
    EXPECT_EQ(ui.settingsStack->currentIndex(), 0);
    EXPECT_EQ(ui.settingsPage4->maximumWidth(), 481);
    EXPECT_EQ(ui.settingsPage5->maximumWidth(), 481);
}

TEST_F(OptionsWidgetTest, ControlsStartWithTheFormsValues)
{
    // Starting states of the check boxes, by object name. A true entry such as
    // `mapCtrlAltEndCheckBox` matters most, since a QCheckBox is unchecked unless the form says
    // otherwise.
    const std::vector<std::pair<const char*, bool>> checked = {
        {"enableCredentialsCheckBox", false}, {"kvTarvoCheckBox", true},
        {"reduceBandwidthCheckBox", false},   {"boostCheckBox", false},
        {"audioStereoCheckBox", false},       {"enableProxyCheckBox", false},
        {"sendFirstKeyCheckBox", false},      {"mapCtrlAltEndCheckBox", true},
        {"enableKeyRepeatCheckBox", false},   {"fileLoggingCheckBox", true},
    };
    for (const auto& [name, state] : checked) {
        SCOPED_TRACE(name);
        // Asking for QCheckBox rather than QWidget makes a control of another class come back as
        // null, so the assertion stops the test before `isChecked()` is called.
        auto* box = child<QCheckBox>(name);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->isChecked(), state);
    }
    // The adaptive-quality row waits for its check box.
    for (QWidget* widget : {static_cast<QWidget*>(ui.minimumImageQualityTextLabel),
                            static_cast<QWidget*>(ui.minimumImageQualitySpinBox),
                            static_cast<QWidget*>(ui.targetUpdateRateTextLabel),
                            static_cast<QWidget*>(ui.targetUpdateRateSpinBox)})
        EXPECT_FALSE(widget->isEnabled()) << widget->objectName().toStdString();

    // The value labels must show a placeholder until a figure arrives. Their minimum width is
    // pinned as well as their text.
    for (QLabel* value : {ui.lbBwReceivedValue, ui.lbFbUpdatesValue, ui.lbImageCompressionValue,
                          ui.lbCorrectedLossValue, ui.lbNetworkLossValue, ui.lbPeakNetworkLossValue}) {
        EXPECT_EQ(value->text(), QStringLiteral("---")) << value->objectName().toStdString();
        EXPECT_EQ(value->minimumWidth(), 40);
    }
    // The text behind index 1 of the level list; the range test pins the index and this line pins
    // the entry, so reordering the list fails one of them.
    EXPECT_EQ(ui.logLevelCheckBox->currentText(), QStringLiteral("INFO"));
    EXPECT_EQ(ui.logLevelCheckBox->duplicatesEnabled(), false);
    EXPECT_EQ(ui.audioQualityComboBox->itemText(1), QStringLiteral("Medium (22 KHz default)"));
    EXPECT_EQ(ui.logfileSizeSpinBox->suffix(), QStringLiteral(" KB"));
    EXPECT_EQ(ui.clearLogPushButton->shortcut(), QKeySequence(QStringLiteral("Alt+R")));
    EXPECT_EQ(ui.viewLogPushButton->shortcut(), QKeySequence(QStringLiteral("Alt+V")));
    // An empty key sequence means the button has no shortcut, unlike the two log buttons above,
    // which must answer to Alt+R and Alt+V.
    EXPECT_TRUE(ui.restoreLoggingDefaultsPushButton->shortcut().isEmpty());
    // With NoFocus neither a click nor the Tab key moves the keyboard focus to these buttons, so
    // focus stays where it was when one is pressed.
    EXPECT_EQ(ui.createQuasiSequencePushButton->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(ui.quasiDefaultPushButton->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(ui.proxyPortLineEdit->placeholderText(), QStringLiteral("e.g. 8080"));
    EXPECT_TRUE(ui.proxyAddressLineEdit->placeholderText().startsWith(QStringLiteral("e.g. ")));
    // Only requires some text, so the path itself may change without touching this test.
    EXPECT_FALSE(ui.logFileLineEdit->text().isEmpty());
    EXPECT_EQ(ui.gestureList->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(ui.gestureList->count(), 0);
    EXPECT_EQ(ui.tutorialArrow->minimumSize(), QSize(10, 10));
    EXPECT_EQ(ui.tutorialArrow->maximumSize(), QSize(10, 10));
    // The text holds a typographic apostrophe, which Latin-1 cannot represent, hence fromUtf8()
    // here. A plain ASCII apostrophe in the form would not compare equal.
    EXPECT_EQ(ui.muteAudioCheckBox->text(), QString::fromUtf8("Don\u2019t stream audio from Sender"));
}

// The key-sequence field is built in code and goes in front of its two buttons.
TEST_F(OptionsWidgetTest, TheKeySequenceRowKeepsAPlaceForItsField)
{
    // The row is a layout and not a widget, but layouts are QObjects in the same tree, so the name
    // lookup finds it too.
    QHBoxLayout* row = child<QHBoxLayout>("quasiSequenceLayout");
    ASSERT_NE(row, nullptr);
    // parentWidget() gives the widget that the layout arranges, also when the layout is nested in
    // another one. That widget must lie inside page 4, or a field added to the row would appear
    // elsewhere.
    EXPECT_EQ(row->parentWidget(),
              ui.settingsPage4->findChild<QWidget*>(QStringLiteral("pageLayoutWidget4")));
    ASSERT_EQ(row->count(), 2);
    EXPECT_EQ(row->itemAt(0)->widget(), ui.createQuasiSequencePushButton);
    EXPECT_EQ(row->itemAt(1)->widget(), ui.quasiDefaultPushButton);

    // Created without a parent on purpose: insertWidget() reparents the field to the row's parent
    // widget, which then owns and deletes it. The test must not delete it itself.
    auto* field = new QLineEdit;
    // Index 0 puts the field first and moves the two buttons to positions 1 and 2.
    row->insertWidget(0, field);
    EXPECT_EQ(field->parentWidget(), row->parentWidget());
    EXPECT_TRUE(ui.settingsPage4->isAncestorOf(field));
}

// Stands in for a loaded translation file: it answers lookups by putting the source text in
// brackets and notes the context asked for. "INFO" becomes "[INFO]", so a text that skipped the
// lookup is recognisable by its missing brackets.
class RecordingTranslator : public QTranslator
{
public:
    QString translate(const char* context, const char* sourceText, const char*, int) const override
    {
        // Contexts are class names. One such as "QComboBox", a Q followed by a capital, is left
        // out of the record and gets a null string, which Qt takes as "no translation here" and so
        // falls back to the source text. "OptionsWidget" does not match and is recorded.
        const QString name = QString::fromLatin1(context);
        // Qt's own classes translate their texts too when the language changes.
        if (name.size() > 1 && name[0] == QLatin1Char('Q') && name[1].isUpper())
            return QString();
        contexts.insert(name);
        ++calls;
        return QStringLiteral("[%1]").arg(QString::fromUtf8(sourceText));
    }
    // A QTranslator with no file loaded reports itself as empty, and installTranslator() then
    // returns false. Without this override the assertion in the test below would fail.
    bool isEmpty() const override { return false; }

    // Mutable because translate() is const in the base class, yet has to record what it was asked.
    mutable QSet<QString> contexts;
    mutable int calls = 0;
};

// Every text, tool tip, item and placeholder is looked up in the form's own
// translation context, so a language change reaches all of them; the item
// lists are refilled without losing the current entries.
TEST_F(OptionsWidgetTest, EveryTextIsTranslatedInTheFormsContext)
{
    RecordingTranslator translator;
    ASSERT_TRUE(QCoreApplication::installTranslator(&translator));
    // Called by hand because `host` is a plain QWidget that does not react to a language change.
    // The call must stay between installing and removing the translator; the widgets keep the
    // bracketed texts after the removal.
    ui.retranslateUi(&host);
    QCoreApplication::removeTranslator(&translator);

    // Comparing the whole set fails both when a text uses another context and when nothing was
    // looked up at all.
    EXPECT_EQ(translator.contexts, QSet<QString>{QStringLiteral("OptionsWidget")});
    // A lower bound, so texts can be added freely while a large loss of lookups still shows.
    EXPECT_GE(translator.calls, 150);
    QStringList untranslated;
    // Gathers offenders as "name: text" instead of failing at the first, so one run lists them
    // all. Empty texts pass, since a widget without a tool tip has nothing to translate.
    const auto check = [&untranslated](const QString& what, const QString& text) {
        if (!text.isEmpty() && !(text.startsWith(QLatin1Char('[')) && text.endsWith(QLatin1Char(']'))))
            untranslated << what + QStringLiteral(": ") + text;
    };
    // With no name given, findChildren() returns the widgets at all depths, including those that
    // Qt's controls create for themselves; the two skips below filter these out.
    for (QWidget* widget : host.findChildren<QWidget*>()) {
        if (widget->parent() && widget->parent()->inherits("CustomSpinBox"))
            continue; // the number box's own parts
        const QString name = widget->objectName();
        if (name.isEmpty())
            continue; // inner parts of combo boxes and lists
        check(name, widget->toolTip());
        // Going through the property covers labels, buttons and line edits alike, without a cast
        // for each class.
        if (widget->metaObject()->indexOfProperty("text") >= 0)
            check(name, widget->property("text").toString());
        if (auto* edit = qobject_cast<QLineEdit*>(widget))
            check(name, edit->placeholderText());
        if (auto* combo = qobject_cast<QComboBox*>(widget))
            for (int i = 0; i < combo->count(); ++i)
                check(name, combo->itemText(i));
    }
    // Values at set-up that the form does not translate: the log path and the
    // statistics placeholders are written over by the main window.
    untranslated.removeAll(QStringLiteral("logFileLineEdit: ") + ui.logFileLineEdit->text());
    EXPECT_TRUE(untranslated.isEmpty()) << untranslated.join(QStringLiteral("\n")).toStdString();
    EXPECT_EQ(ui.settingsButton7->text(), QStringLiteral("[Gestures]"));
    // Still five entries, so retranslating replaced the item texts in place. Appending them again
    // would give ten, and clearing the list first could lose the current entry checked next.
    EXPECT_EQ(ui.logLevelCheckBox->count(), 5);
    EXPECT_EQ(ui.logLevelCheckBox->currentText(), QStringLiteral("[INFO]"));
    EXPECT_EQ(ui.audioQualityComboBox->itemText(2), QStringLiteral("[High (44 KHz CD Quality)]"));
    EXPECT_EQ(host.windowTitle(), QStringLiteral("[Form]"));
}

// Qt's message handler is a plain function pointer with no room for user data, so the handler
// reaches its state through these namespace-level variables.
QtMessageHandler previousHandler = nullptr;
// Points at a list local to the test while it records, and is null otherwise, which turns the
// recording off.
QStringList* styleWarnings = nullptr;

// Keeps messages that mention "style" in any letter case, such as Qt's complaints about a style
// sheet it could not parse, and passes all messages on to the earlier handler so that nothing
// disappears from the test output.
void recordStyleWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (styleWarnings && message.contains(QLatin1String("style"), Qt::CaseInsensitive))
        styleWarnings->append(message);
    // Null until qInstallMessageHandler() has returned and its result is stored, so a message that
    // arrives in between must not be forwarded.
    if (previousHandler)
        previousHandler(type, context, message);
}

TEST_F(OptionsWidgetTest, TheLookNamesTheEmbeddedFontAndItsPicturesExistAndParse)
{
    const QString family = QString::fromLatin1(KvWindowStyle::EmbeddedFontFamily);
    const QString sheet = host.styleSheet();
    ASSERT_FALSE(sheet.isEmpty());
    // Requires at least one use of the family, so the loop below cannot pass merely because it
    // found no match.
    EXPECT_TRUE(sheet.contains(QStringLiteral("font-family:\"%1\"").arg(family)));
    // The backslash before the last quote is needed by C++, not by the pattern: without it the
    // characters `)"` would end the raw string early. To the regular expression `\"` is just a
    // quote.
    const QRegularExpression anyFamily(QStringLiteral(R"(font-family:\s*"([^"]*)\")"));
    for (auto match = anyFamily.globalMatch(sheet); match.hasNext();)
        EXPECT_EQ(match.next().captured(1), family);
    // These widgets are checked through the font they really carry, which a search of the sheet's
    // text would not reveal.
    for (QWidget* widget :
         {static_cast<QWidget*>(ui.t16), static_cast<QWidget*>(ui.generalTimeoutSpinBox),
          static_cast<QWidget*>(ui.warningTimeoutSpinBox), static_cast<QWidget*>(ui.securityTimeoutSpinBox),
          static_cast<QWidget*>(ui.logFileLineEdit)})
        EXPECT_EQ(widget->font().family(), family) << widget->objectName().toStdString();
    EXPECT_TRUE(ui.t16->font().bold());

    // Captures only paths that start with a colon, Qt's mark for embedded resources.
    // `url(:/icons/simple-arrow)` yields `:/icons/simple-arrow`, without the brackets.
    const QRegularExpression url(QStringLiteral(R"(url\((:[^)]+)\))"));
    // A set, so a picture used by several rules counts once towards the minimum below and is
    // looked up once.
    QSet<QString> pictures;
    for (auto match = url.globalMatch(sheet); match.hasNext();)
        pictures.insert(match.next().captured(1));
    EXPECT_TRUE(pictures.contains(QStringLiteral(":background/left-menu-bg")));
    EXPECT_TRUE(pictures.contains(QStringLiteral(":/icons/simple-arrow")));
    EXPECT_TRUE(pictures.contains(QStringLiteral(":buttons/checkbox")));
    EXPECT_GE(pictures.size(), 24);
    // The kit's resources register with its first window.
    loadEmbeddedFont();
    for (const QString& picture : pictures)
        EXPECT_TRUE(QFile::exists(picture)) << picture.toStdString();

    // Setting the sheet and polishing every page parses all of it.
    QStringList warnings;
    // Set before the handler is installed, so that the first message already has a list to go to.
    styleWarnings = &warnings;
    previousHandler = qInstallMessageHandler(recordStyleWarnings);
    {
        // A second form is needed because the fixture's own was set up before the handler existed.
        // The inner scope destroys it while messages are still being recorded.
        QWidget other;
        Ui::OptionsWidget form;
        form.setupUi(&other);
        for (int page = 0; page < form.settingsStack->count(); ++page) {
            // A stacked widget shows only its current page, so each one has to be made current
            // before grab() renders it, the spare page at index 8 included.
            form.settingsStack->setCurrentIndex(page);
            other.grab();
        }
    }
    // The earlier handler must be back, and the pointer cleared, before `warnings` goes out of
    // scope; otherwise a later message would be appended to a destroyed list.
    qInstallMessageHandler(previousHandler);
    styleWarnings = nullptr;
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QStringLiteral("\n")).toStdString();
}

} // namespace
