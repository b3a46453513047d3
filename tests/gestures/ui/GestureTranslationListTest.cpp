// The settings page's gesture list, offscreen, over the real mapping facade,
// reader and recorder: a temporary user configuration folder holds the
// user's file, the registry's touch preference says touch is on, and a host
// double hands the controller its list widget. The rows as the user sees
// them (titles, icons, key names, the Sticky tag, the "..." label, the
// alternating background), and what edit, Cancel, Save and erase store and
// emit.
#include "gestures/config/GestureConfigFixtures.h"

#include "app/TouchPreference.h"
#include "core/ZindraRegistry.h"
#include "gestures/config/ActionReader.h"
#include "gestures/config/GestureToActionMappingFacade.h"
#include "gestures/config/GestureToActionStorage.h"
#include "gestures/ui/EditingGestureWindow.h"
#include "gestures/ui/GestureTranslationController.h"
#include "gestures/ui/GestureTranslationItem.h"
#include "gestures/ui/IGestureSettingsHost.h"
#include "input/keybd/Win32KeyboardProcess.h"
#include "ui/KvMainWindow.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QSignalSpy>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Widgets only: no display needed. Set before the test entry creates the
// application.
const int g_translationListTestsRunOffscreen = setenv("QT_QPA_PLATFORM", "offscreen", 0);

using GestureConfigTest::Collections;
using GestureConfigTest::ConfigFolders;
using Receiver::Action;
using Receiver::ActionEvent;
using Receiver::GestureTranslationController;
using Receiver::GestureTranslationItem;

// The window whose settings page holds the list.
class SettingsHostDouble : public Receiver::IGestureSettingsHost
{
public:
    QListWidget* gestureListWidget() const override { return m_list.get(); }

private:
    std::unique_ptr<QListWidget> m_list = std::make_unique<QListWidget>();
};

// What a row shows, as the user reads it.
struct RowLook
{
    QString title;
    QString iconStyleSheet;
    QStringList visibleKeyLabels;
    bool notInUse = false;
    bool sticky = false;
    bool more = false;
    bool eraseEnabled = false;
    int containerWidth = 0;
    QString moreToolTip;
    QVariant backgroundCss;
};

RowLook lookOf(GestureTranslationItem* row)
{
    RowLook look;
    look.title = row->findChild<QLabel*>(QStringLiteral("title"))->text();
    look.iconStyleSheet = row->findChild<QLabel*>(QStringLiteral("gestureIcon"))->styleSheet();
    for (QLabel* label : row->keyLabels())
        if (!label->isHidden())
            look.visibleKeyLabels << label->text();
    look.notInUse = !row->findChild<QLabel*>(QStringLiteral("emptyTL"))->isHidden();
    look.sticky = !row->findChild<QLabel*>(QStringLiteral("stickyTL"))->isHidden();
    auto* more = row->findChild<QLabel*>(QStringLiteral("moreTL"));
    look.more = !more->isHidden();
    look.moreToolTip = more->toolTip();
    look.eraseEnabled = row->findChild<QPushButton*>(QStringLiteral("erasePB"))->isEnabled();
    look.containerWidth = row->findChild<QWidget*>(QStringLiteral("keystrokeContainer"))->width();
    look.backgroundCss = row->findChild<QWidget*>(QStringLiteral("itemBackground"))->property("css");
    return look;
}

Action keysAction(const std::string& name, const std::vector<int>& keys, bool toggleable)
{
    Action action{name, toggleable, {}};
    for (int key : keys)
        action.eventSequence.push_back(ActionEvent{key, "Down"});
    for (auto key = keys.rbegin(); key != keys.rend(); ++key)
        action.eventSequence.push_back(ActionEvent{*key, "Up"});
    return action;
}

class GestureTranslationListTest : public ::testing::Test
{
protected:
    GestureTranslationListTest()
        : m_keyboard(std::make_unique<Utilities::Win32KeyboardProcess>(
              (QDir::tempPath() + QStringLiteral("/no-on-screen-keyboard-here")).toStdString()))
    {
        Zindra::ZindraRegistry* registry = Zindra::ZindraRegistry::instance();
        registry->remove(Receiver::GestureToActionMappingFacade::zindraName());
        registry->set(Receiver::TouchPreference::zindraName(),
                      std::make_shared<Receiver::TouchPreference>([] { return true; }));
    }

    ~GestureTranslationListTest() override
    {
        controller.reset();
        host.reset();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Zindra::ZindraRegistry* registry = Zindra::ZindraRegistry::instance();
        registry->remove(Receiver::GestureToActionMappingFacade::zindraName());
        registry->remove(Receiver::TouchPreference::zindraName());
    }

    // The shipped default: the eight gestures, no actions, no mappings.
    static Collections shippedCollections()
    {
        Collections c;
        Receiver::GestureToActionStorage storage;
        std::istringstream in(GestureConfigTest::shippedDefault());
        storage.readConfigStream(in, c.gestures, c.actions, c.mappings);
        return c;
    }

    void writeUserFile(const Collections& c)
    {
        std::filesystem::create_directories(folders.userDirectory());
        folders.storage->writeConfigFile(c.gestures, c.actions, c.mappings);
        ASSERT_TRUE(std::filesystem::exists(folders.userFile()));
    }

    // The shipped gestures, the one gesture of the given type and fingers
    // mapped to the action.
    void writeUserFileMapping(const std::string& type, int fingers, const Action& action)
    {
        Collections c = shippedCollections();
        for (const Receiver::Gesture& gesture : c.gestures)
            if (gesture.type == type && gesture.numberOfFingers == fingers)
                c.mappings[gesture.name] = action.name;
        ASSERT_EQ(c.mappings.size(), 1u) << "no shipped gesture " << type << " of " << fingers;
        c.actions.push_back(action);
        writeUserFile(c);
    }

    // A new controller over a new list, with the facade read anew.
    GestureTranslationController& makeList()
    {
        controller.reset();
        host = std::make_unique<SettingsHostDouble>();
        Zindra::ZindraRegistry::instance()->remove(Receiver::GestureToActionMappingFacade::zindraName());
        controller = std::make_unique<GestureTranslationController>(host.get(), m_keyboard.get());
        return *controller;
    }

    QListWidget* list() const { return host->gestureListWidget(); }

    GestureTranslationItem* row(int index) const
    {
        return qobject_cast<GestureTranslationItem*>(list()->itemWidget(list()->item(index)));
    }

    // The rows that still exist once the list widget has disposed of the
    // ones it let go.
    int liveRows() const
    {
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return list()->findChildren<GestureTranslationItem*>().size();
    }

    ConfigFolders folders{false};
    std::unique_ptr<SettingsHostDouble> host;
    std::unique_ptr<GestureTranslationController> controller;

private:
    std::unique_ptr<Utilities::Win32KeyboardProcess> m_keyboard;
};

// Every gesture of the shipped mapping has a row reading "Not in use" with
// its erase button disabled, in the mapping's order, with its title and
// icon; odd rows carry the darker background.
TEST_F(GestureTranslationListTest, AMappingWithoutActionsShowsEveryGestureNotInUse)
{
    folders.writeUserFile(GestureConfigTest::shippedDefault());
    makeList();

    struct Expected
    {
        const char* title;
        const char* icon;
    };
    const Expected rows[] = {
        {"1 finger press", "1-press"},
        {"1 finger swipe left", "1-swipe-left"},
        {"1 finger swipe right", "1-swipe-right"},
        {"1 finger swipe down", "1-swipe-down"},
        {"1 finger swipe up", "1-swipe-up"},
        {"3 finger tap", "3-tap"},
        {"3 finger press", "3-press"},
        {"4 finger press", "4-press"},
    };
    ASSERT_EQ(list()->count(), 8);
    ASSERT_EQ(controller->listItems().size(), 8);
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        ASSERT_NE(row(i), nullptr);
        EXPECT_EQ(list()->item(i), controller->listItems().at(i));
        EXPECT_EQ(list()->item(i)->sizeHint(), QSize(440, 60));
        const RowLook look = lookOf(row(i));
        EXPECT_EQ(look.title, QLatin1String(rows[i].title));
        EXPECT_TRUE(look.iconStyleSheet.endsWith(
            QStringLiteral(" background-image:url(:icons/%1);").arg(QLatin1String(rows[i].icon))))
            << look.iconStyleSheet.toStdString();
        EXPECT_TRUE(look.notInUse);
        EXPECT_FALSE(look.eraseEnabled);
        EXPECT_FALSE(look.sticky);
        EXPECT_FALSE(look.more);
        EXPECT_TRUE(look.visibleKeyLabels.isEmpty());
        EXPECT_EQ(look.containerWidth, 270);
        if (i % 2 == 1)
            EXPECT_EQ(look.backgroundCss.toString(), QStringLiteral("darkBackground"));
        else
            EXPECT_FALSE(look.backgroundCss.isValid());
    }
}

// A mapped gesture's row names its keys; a toggleable action with keys gets
// the Sticky tag; names that no longer fit give way to "...", whose tool tip
// names every key.
TEST_F(GestureTranslationListTest, AMappedRowShowsTheKeysOfItsAction)
{
    std::vector<int> functionKeys;
    QString allFunctionKeys;
    for (int i = 0; i < 20; ++i) {
        functionKeys.push_back(0x70 + i % 12);
        allFunctionKeys += (i ? QStringLiteral(" + F%1") : QStringLiteral(" F%1")).arg(i % 12 + 1);
    }
    struct Case
    {
        const char* name;
        std::vector<int> keys;
        bool toggleable;
        QStringList labels; // visible key labels; empty: "Not in use"
        bool sticky;
        QString toolTip;
    };
    const Case cases[] = {
        {"win and left", {91, 37}, false, {"Win", "+", "Left"}, false, " Win + Left"},
        {"sticky win and left", {91, 37}, true, {"Win", "+", "Left"}, true, " Win + Left"},
        {"sticky without keys", {}, true, {}, false, ""},
        {"one key", {0x11}, false, {"Ctrl"}, false, " Ctrl"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeUserFileMapping("Tap", 3, keysAction("Action1", c.keys, c.toggleable));
        makeList();
        ASSERT_EQ(list()->count(), 8);
        const RowLook look = lookOf(row(5));
        EXPECT_EQ(look.title, QStringLiteral("3 finger tap"));
        EXPECT_EQ(look.visibleKeyLabels, c.labels);
        EXPECT_EQ(look.notInUse, c.labels.isEmpty());
        EXPECT_EQ(look.eraseEnabled, !c.labels.isEmpty());
        EXPECT_EQ(look.sticky, c.sticky);
        EXPECT_FALSE(look.more);
        EXPECT_EQ(look.containerWidth, 270);
        EXPECT_EQ(look.moreToolTip, c.toolTip);
        if (!c.labels.isEmpty()) {
            // The Sticky tag keeps the first key right of it.
            const QLabel* sticky = row(5)->findChild<QLabel*>(QStringLiteral("stickyTL"));
            EXPECT_EQ(row(5)->keyLabels().first()->x(),
                      sticky->x() + 5 + (c.toggleable ? sticky->width() : 0));
        }
        for (int i : {0, 1, 2, 3, 4, 6, 7})
            EXPECT_TRUE(lookOf(row(i)).notInUse) << i;
    }

    SCOPED_TRACE("overflow");
    writeUserFileMapping("Press", 4, keysAction("Action1", functionKeys, false));
    makeList();
    GestureTranslationItem* overflowing = row(7);
    const RowLook look = lookOf(overflowing);
    EXPECT_TRUE(look.more);
    EXPECT_EQ(look.containerWidth, 220);
    EXPECT_TRUE(look.eraseEnabled);
    EXPECT_FALSE(look.notInUse);
    QString toolTip = look.moreToolTip;
    EXPECT_EQ(toolTip.remove(QStringLiteral("<br>")), allFunctionKeys);
    // The names shown are the first keys; every "+" that comes after the
    // first key left out stays hidden, and nothing shown crosses the
    // container's key area.
    const QStringList names = look.visibleKeyLabels.filter(QRegularExpression(QStringLiteral("^F")));
    ASSERT_FALSE(names.isEmpty());
    ASSERT_LT(names.size(), 20);
    for (int i = 0; i < names.size(); ++i)
        EXPECT_EQ(names[i], QStringLiteral("F%1").arg(i + 1));
    int plusSigns = 0;
    for (QLabel* label : overflowing->keyLabels()) {
        if (label->text() == QLatin1String("+") && ++plusSigns > names.size()) {
            EXPECT_TRUE(label->isHidden()) << "+ before key " << plusSigns + 1;
        }
        if (!label->isHidden()) {
            EXPECT_LE(label->x() + label->sizeHint().width(), 205) << label->text().toStdString();
        }
    }
    EXPECT_EQ(plusSigns, 19);
}

// A gesture that the list has no description for still gets a row, without
// title or icon.
TEST_F(GestureTranslationListTest, AGestureWithoutDescriptionGetsABareRow)
{
    Collections c = shippedCollections();
    c.gestures.push_back(Receiver::Gesture{"2-Finger Tap", "Tap", 2});
    writeUserFile(c);
    makeList();
    ASSERT_EQ(list()->count(), 9);
    const RowLook look = lookOf(row(8));
    EXPECT_TRUE(look.title.isEmpty());
    EXPECT_TRUE(look.iconStyleSheet.endsWith(QStringLiteral(" background-image:url(:icons/);")));
    EXPECT_TRUE(look.notInUse);
    EXPECT_TRUE(row(8)->findChild<QPushButton*>(QStringLiteral("editPB"))->isEnabled());
}

// A key as the keyboard hook posts it to the editing window.
void sendKey(Receiver::EditingGestureWindow* window, int code, bool down)
{
    MSG message;
    message.hwnd = window;
    message.message = down ? WM_KEYDOWN : WM_KEYUP;
    message.wParam = WPARAM(code);
    long result = 0;
    window->winEvent(&message, &result);
}

Receiver::EditingGestureWindow* editingWindowOf(KvMainWindow* frame)
{
    return frame ? qobject_cast<Receiver::EditingGestureWindow*>(frame->scrollArea->widget()) : nullptr;
}

void click(QWidget* parent, const char* name)
{
    ASSERT_NE(parent, nullptr) << name;
    auto* button = parent->findChild<QPushButton*>(QLatin1String(name));
    ASSERT_NE(button, nullptr) << name;
    ASSERT_TRUE(button->isEnabled()) << name;
    button->click();
}

// Edit opens "Set custom action" near the top of the screen, modal for the
// whole application, with the editing window in the frame. Keys recorded
// and then cancelled store nothing: the file, the stored mapping and the
// rows stay as they were, and nothing is emitted.
TEST_F(GestureTranslationListTest, EditThenCancelStoresNothing)
{
    writeUserFileMapping("Tap", 3, keysAction("Action1", {0x11, 0x43}, false));
    const std::string before = GestureConfigTest::readBytes(folders.userFile());
    makeList();
    QSignalSpy updated(controller.get(), &GestureTranslationController::gestureMappingUpdated);
    const QList<QListWidgetItem*> items = controller->listItems();
    GestureTranslationItem* tapRow = row(5);

    click(tapRow, "editPB");
    QPointer<KvMainWindow> frame = tapRow->editingFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->isVisible());
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("Set custom action"));
    EXPECT_EQ(frame->windowModality(), Qt::ApplicationModal);
    const int desktopWidth = QGuiApplication::primaryScreen()->geometry().width();
    EXPECT_EQ(frame->pos(), QPoint(desktopWidth / 2 - frame->width() / 2, 5));
    Receiver::EditingGestureWindow* editing = editingWindowOf(frame);
    ASSERT_NE(editing, nullptr);
    EXPECT_EQ(frame->maximumWidth(), editing->width());
    EXPECT_EQ(frame->focusWidget(), editing);

    sendKey(editing, 0x41, true);
    sendKey(editing, 0x41, false);
    click(editing, "cancelPB");
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(frame.isNull());

    EXPECT_EQ(updated.count(), 0);
    EXPECT_EQ(GestureConfigTest::readBytes(folders.userFile()), before);
    EXPECT_EQ(controller->listItems(), items);
    EXPECT_EQ(row(5), tapRow);
    EXPECT_EQ(liveRows(), 8);
    EXPECT_EQ(lookOf(row(5)).visibleKeyLabels, QStringList({"Ctrl", "+", "C"}));
    const std::vector<Receiver::GestureActionEntry> entries = Receiver::ActionReader().gestureEntries();
    ASSERT_EQ(entries.size(), 8u);
    EXPECT_EQ(entries[5].actionName, "Action1");
    EXPECT_EQ(entries[5].pressedKeys, std::vector<int>({0x11, 0x43}));
}

// The editing window's steps reach the recorder: keys, Clear, the sticky
// box and Save. Save stores the action and maps the gesture to it, emits
// once and rebuilds the list, whose row then names the keys under the
// Sticky tag.
TEST_F(GestureTranslationListTest, SaveStoresTheRecordedActionEmitsOnceAndRebuilds)
{
    folders.writeUserFile(GestureConfigTest::shippedDefault());
    makeList();
    QSignalSpy updated(controller.get(), &GestureTranslationController::gestureMappingUpdated);
    QPointer<GestureTranslationItem> oldRow = row(5);

    click(row(5), "editPB");
    QPointer<KvMainWindow> frame = row(5)->editingFrame();
    Receiver::EditingGestureWindow* editing = editingWindowOf(frame);
    ASSERT_NE(editing, nullptr);
    sendKey(editing, 0x42, true);
    sendKey(editing, 0x42, false);
    click(editing, "clearPB");
    sendKey(editing, 0xA2, true);
    sendKey(editing, 0x43, true);
    sendKey(editing, 0x43, false);
    sendKey(editing, 0xA2, false);
    auto* sticky = editing->findChild<QAbstractButton*>(QStringLiteral("stickyCB"));
    ASSERT_NE(sticky, nullptr);
    sticky->click();
    EXPECT_EQ(updated.count(), 0);
    click(editing, "savePB");
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(frame.isNull());

    EXPECT_EQ(updated.count(), 1);
    EXPECT_EQ(list()->count(), 8);
    EXPECT_EQ(liveRows(), 8);
    EXPECT_TRUE(oldRow.isNull());
    const RowLook look = lookOf(row(5));
    EXPECT_EQ(look.visibleKeyLabels, QStringList({"Ctrl", "+", "C"}));
    EXPECT_TRUE(look.sticky);
    EXPECT_TRUE(look.eraseEnabled);

    Collections stored;
    folders.storage->readConfigFile(stored.gestures, stored.actions, stored.mappings);
    ASSERT_EQ(stored.actions.size(), 1u) << GestureConfigTest::describe(stored);
    EXPECT_EQ(stored.actions[0], (Action{"Action1",
                                         true,
                                         {ActionEvent{0xA2, "Down"}, ActionEvent{0x43, "Down"},
                                          ActionEvent{0x43, "Up"}, ActionEvent{0xA2, "Up"}}}))
        << GestureConfigTest::describe(stored);
    EXPECT_EQ(stored.mappings, (Receiver::GestureToActionStorage::Mappings{{"3-Finger Tap", "Action1"}}));
}

// Erase removes the row's mapping and its action, emits once and rebuilds
// the list, in which the row reads "Not in use".
TEST_F(GestureTranslationListTest, EraseStoresTheRemovalEmitsOnceAndRebuilds)
{
    writeUserFileMapping("Tap", 3, keysAction("Action1", {91, 37}, false));
    makeList();
    QSignalSpy updated(controller.get(), &GestureTranslationController::gestureMappingUpdated);
    QPointer<GestureTranslationItem> oldRow = row(5);

    click(row(5), "erasePB");

    EXPECT_EQ(updated.count(), 1);
    EXPECT_EQ(list()->count(), 8);
    EXPECT_EQ(liveRows(), 8);
    EXPECT_TRUE(oldRow.isNull());
    const RowLook look = lookOf(row(5));
    EXPECT_TRUE(look.notInUse);
    EXPECT_FALSE(look.eraseEnabled);
    EXPECT_TRUE(look.visibleKeyLabels.isEmpty());

    Collections stored;
    folders.storage->readConfigFile(stored.gestures, stored.actions, stored.mappings);
    EXPECT_EQ(stored.gestures.size(), 8u);
    EXPECT_TRUE(stored.actions.empty()) << GestureConfigTest::describe(stored);
    EXPECT_TRUE(stored.mappings.empty()) << GestureConfigTest::describe(stored);
}

} // namespace
