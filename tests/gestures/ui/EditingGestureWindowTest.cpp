// The window in which a gesture's key sequence is recorded, in its frame
// window, offscreen: the keys it reports and names (from the hook's posted
// key messages and from its own key events), its buttons and what closing
// reports, the on-screen keyboard's lifetime, and its form.
#include "gestures/ui/EditingGestureWindow.h"

#include "core/KeyMessageEvent.h"
#include "input/KeyCodeTranslator.h"
#include "input/XkbKeyboardLayout.h"
#include "input/keybd/FakeKeyboardProgram.h"
#include "input/keybd/Win32KeyboardProcess.h"
#include "ui/CustomLineEdit.h"
#include "ui/KvMainWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// Widgets only: no display needed. Set before the test entry creates the
// application.
const int g_editingWindowTestsRunOffscreen = setenv("QT_QPA_PLATFORM", "offscreen", 0);

using Receiver::EditingGestureWindow;

// The window gets this string as it is, and the form test expects the icon label to carry it
// unchanged, including the leading space.
const char* const kEditedGestureIconStyle =
    " background-color:transparent; background-image:url(:icons/3-tap);";

// One key as the hook posts it and as the window's own key event: virtual
// key, X keycode and keysym (US layout).
struct EditingKey
{
    // The hook's path uses only this field, as the message's wParam. The other three fill in the
    // Qt key event, so both must describe the same key for the two paths to agree.
    int vk;
    int xKeycode;
    int keysym;
    Qt::Key qtKey;
};

// X keycodes are the kernel's evdev codes plus 8: A is 30 there, hence 38. The virtual key 0x41 is
// 65, the number the window reports.
const EditingKey kEditKeyA{0x41, 38, 0x61, Qt::Key_A};
const EditingKey kEditKeyB{0x42, 56, 0x62, Qt::Key_B};
const EditingKey kEditKeyC{0x43, 54, 0x63, Qt::Key_C};
// 0xA2 is the left Ctrl key and not the general Ctrl, 0x11. The signals must carry 162, although
// the text shows just [Ctrl].
const EditingKey kEditKeyLeftCtrl{0xA2, 37, 0xFFE3, Qt::Key_Control};
const EditingKey kEditKeyTab{0x09, 23, 0xFF09, Qt::Key_Tab};

// The fixture opens one window per test over a fake keyboard program and records its signals in
// one list, so tests can check their order across different signals. Tests that close the window
// may call open again.
class EditingGestureWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::shared_ptr<Receiver::XkbKeyboardLayout> us = Receiver::XkbKeyboardLayout::fromNames("us");
        // The skip leaves SetUp here, before the launcher and the window exist, but TearDown still
        // runs and has to cope with that.
        if (!us)
            GTEST_SKIP() << "the XKB layout data for \"us\" is not installed";
        // The layout is set for the whole process, so it must be in place before keys are named,
        // and TearDown takes it back.
        Receiver::KeyCodeTranslator::setKeyboardLayout(us);
        ASSERT_TRUE(m_program.ok());
        m_launcher = std::make_unique<Utilities::Win32KeyboardProcess>(m_program.path());
        open();
    }

    void TearDown() override
    {
        // The frame goes first, because the window was given a plain pointer to the launcher. The
        // window can also report cancel as it goes, which writes to the fixture's list. After a
        // test that closed the frame the pointer is null, and deleting null does nothing.
        delete frame.data();
        // Null when SetUp skipped or failed before making the launcher.
        if (m_launcher)
            m_launcher->close();
        Receiver::KeyCodeTranslator::setKeyboardLayout(nullptr);
    }

    // A frame with an editing window as its content, as the gesture list
    // opens it; every signal is written down.
    void open()
    {
        frame = new KvMainWindow();
        window = new EditingGestureWindow(frame, QString::fromLatin1(kEditedGestureIconStyle), "3 finger tap",
                                          m_launcher.get());
        // The scroll area takes ownership of the window, so deleting the frame deletes both.
        frame->scrollArea->setWidget(window);
        QObject::connect(window, &EditingGestureWindow::keyUpdated, [this](int code, bool down) {
            seen.push_back("key " + std::to_string(code) + (down ? " down" : " up"));
        });
        QObject::connect(window, &EditingGestureWindow::saveClicked, [this] { seen.push_back("save"); });
        QObject::connect(window, &EditingGestureWindow::clearClicked, [this] { seen.push_back("clear"); });
        QObject::connect(window, &EditingGestureWindow::cancelClicked, [this] { seen.push_back("cancel"); });
        QObject::connect(window, &EditingGestureWindow::stickyChanged,
                         [this](bool on) { seen.push_back(on ? "sticky on" : "sticky off"); });
    }

    // The hook's way: a key message posted to the window.
    void post(uint32_t message, uint64_t wParam, int64_t lParam = 1)
    {
        MSG msg;
        msg.hwnd = window.data();
        msg.message = message;
        msg.wParam = wParam;
        msg.lParam = lParam;
        // The event queue takes ownership of the event, so it has to be on the heap. Delivering
        // the window's posted events at once lets tests check the result without running an event
        // loop.
        QCoreApplication::postEvent(window, new Utilities::KeyMessageEvent(msg));
        QCoreApplication::sendPostedEvents(window);
    }

    void type(const EditingKey& key, bool viaHook)
    {
        // Press and then release, so each typed key gives two signals but adds its name to the
        // field once.
        for (const bool down : {true, false}) {
            if (viaHook) {
                post(down ? WM_KEYDOWN : WM_KEYUP, key.vk);
            } else {
                // The keycode and the keysym go in as the native scan code and the native virtual
                // key. sendEvent does not take ownership, so this event can live on the stack.
                QKeyEvent event(down ? QEvent::KeyPress : QEvent::KeyRelease, key.qtKey, Qt::NoModifier,
                                key.xKeycode, key.keysym, 0);
                QCoreApplication::sendEvent(window, &event);
            }
        }
    }

    // The result is null when no child has that name and type. Most callers use it directly, so
    // renaming a widget in the form crashes these tests instead of failing them.
    template <typename T> T* part(const char* name) const
    {
        return window->findChild<T*>(QLatin1String(name));
    }
    QString keys() const { return part<QLineEdit>("keystrokesLE")->text(); }

    // Runs the frame's deferred deletion.
    bool frameGone()
    {
        // Deferred deletions normally wait for an event loop, which is not running here. Asking
        // for that event type by name carries them out now.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return frame.isNull();
    }

    // Members are destroyed in reverse order, so the launcher goes before the program it starts.
    QxTest::FakeKeyboardProgram m_program;
    std::unique_ptr<Utilities::Win32KeyboardProcess> m_launcher;
    // Both pointers become null when their widget is deleted, which is how the tests see that a
    // window is gone.
    QPointer<KvMainWindow> frame;
    QPointer<EditingGestureWindow> window;
    std::vector<std::string> seen;
};

using EditingSignals = std::vector<std::string>;

// Both paths must give the same signals and the same text. Otherwise a recorded gesture would
// depend on whether the hook was active.
TEST_F(EditingGestureWindowTest, ReportsAndNamesEachKeyWhetherTheHookOrTheWindowTookIt)
{
    for (const bool viaHook : {true, false}) {
        SCOPED_TRACE(viaHook ? "posted by the hook" : "the window's own key events");
        // The second pass works on the same window, so it starts by emptying the field. The click
        // itself reports "clear", which is why the list is emptied after it.
        part<QPushButton>("clearPB")->click();
        ASSERT_FALSE(part<QPushButton>("savePB")->isEnabled());
        seen.clear();

        type(kEditKeyA, viaHook);
        EXPECT_TRUE(part<QPushButton>("savePB")->isEnabled());
        EXPECT_TRUE(part<QPushButton>("clearPB")->isEnabled());
        type(kEditKeyB, viaHook);
        // The numbers are the virtual keys in decimal: 0x41 is 65 and 0x42 is 66. The releases are
        // reported but add nothing to the text.
        EXPECT_EQ((EditingSignals{"key 65 down", "key 65 up", "key 66 down", "key 66 up"}), seen);
        EXPECT_EQ("[A] +[B]", keys());

        // Side-specific modifiers, as the hook reports them.
        part<QPushButton>("clearPB")->click();
        seen.clear();
        type(kEditKeyLeftCtrl, viaHook);
        type(kEditKeyC, viaHook);
        // The signal keeps the side, 0xA2 as 162, while the name in the field drops it.
        EXPECT_EQ((EditingSignals{"key 162 down", "key 162 up", "key 67 down", "key 67 up"}), seen);
        EXPECT_EQ("[Ctrl] +[C]", keys());

        // Tab is a key like the others, not a move of the focus.
        part<QPushButton>("clearPB")->click();
        seen.clear();
        type(kEditKeyTab, viaHook);
        // If Tab moved the focus, the window would not report it and the field would stay empty.
        EXPECT_EQ((EditingSignals{"key 9 down", "key 9 up"}), seen);
        EXPECT_EQ("[Tab]", keys());
    }
}

// Messages the hook may post, one at a time into an empty window: what is
// reported, the key field's text, and whether the message is consumed.
TEST_F(EditingGestureWindowTest, KeyMessages)
{
    const struct
    {
        const char* name;
        uint32_t message;
        uint64_t wParam;
        // For a packet the character is in the upper word: 0x61 shifted by 16 bits gives 0x61
        // back, which is 97. Read as a virtual key that is the 1 of the number pad, hence the text
        // "[Num 1]" and not "a".
        int64_t lParam;
        EditingSignals expected;
        const char* text;
        // A key without a name is consumed although it reports nothing, so an empty signal list
        // does not mean that the message was passed on.
        bool consumed;
    } cases[] = {
        {"a packet reports its character's low byte",
         WM_KEYDOWN,
         0xE7,
         int64_t(0x61) << 16,
         {"key 97 down"},
         "[Num 1]",
         true},
        {"a packet release", WM_KEYUP, 0xE7, int64_t(0x61) << 16, {"key 97 up"}, "", true},
        {"a key without a name is consumed silently", WM_KEYDOWN, 0x07, 1, {}, "", true},
        {"a release leaves the text", WM_KEYUP, 0x41, 1, {"key 65 up"}, "", true},
        {"a character message is not a key", WM_CHAR, 0x41, 1, {}, "", false},
        {"a system key message is not taken", WM_SYSKEYDOWN, 0x41, 1, {}, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        part<QPushButton>("clearPB")->click();
        seen.clear();
        MSG msg;
        msg.hwnd = window.data();
        msg.message = c.message;
        msg.wParam = c.wParam;
        msg.lParam = c.lParam;
        // The start value is neither of the expected answers, so the check below also shows that
        // the window sets the result when it does not take the message.
        long result = -1;
        // The handler is called directly because its return value and result are lost when a
        // message is posted.
        EXPECT_EQ(c.consumed, window->winEvent(&msg, &result));
        EXPECT_EQ(c.consumed ? 1 : 0, result);
        EXPECT_EQ(c.expected, seen);
        EXPECT_EQ(QString::fromLatin1(c.text), keys());
        // Save follows the text and not the signals: a release on its own reports a key but leaves
        // the field empty and Save disabled.
        EXPECT_EQ(!keys().isEmpty(), part<QPushButton>("savePB")->isEnabled());
    }
}

TEST_F(EditingGestureWindowTest, EveryKeyDownAppendsTheNameAgain)
{
    post(WM_KEYDOWN, kEditKeyA.vk);
    // Bit 30 of lParam says that the key was already down. The window does not filter on it, so
    // holding A gives a second signal and a second name.
    post(WM_KEYDOWN, kEditKeyA.vk, 1 | (1 << 30)); // a repeat while held
    post(WM_KEYUP, kEditKeyA.vk);
    EXPECT_EQ("[A] +[A]", keys());
    EXPECT_EQ((EditingSignals{"key 65 down", "key 65 down", "key 65 up"}), seen);
}

TEST_F(EditingGestureWindowTest, ClearEmptiesTheFieldAndKeepsTheStickyBox)
{
    // The box is set before the key and the clear, so its state has something to survive.
    part<QCheckBox>("stickyCB")->click();
    type(kEditKeyA, true);
    part<QPushButton>("clearPB")->click();
    EXPECT_EQ("", keys());
    EXPECT_FALSE(part<QPushButton>("clearPB")->isEnabled());
    EXPECT_FALSE(part<QPushButton>("savePB")->isEnabled());
    EXPECT_TRUE(part<QCheckBox>("stickyCB")->isChecked());
    part<QCheckBox>("stickyCB")->click();
    // Clearing reports itself once and does not report a change of the box. "sticky off" comes
    // only from the second click.
    EXPECT_EQ((EditingSignals{"sticky on", "key 65 down", "key 65 up", "clear", "sticky off"}), seen);

    // The next name starts without the " +" separator, so nothing of the cleared sequence is left.
    type(kEditKeyB, true);
    EXPECT_EQ("[B]", keys());
    EXPECT_TRUE(part<QPushButton>("clearPB")->isEnabled());
    EXPECT_TRUE(part<QPushButton>("savePB")->isEnabled());
}

// Each way of closing: what is reported, and the frame (with the window)
// gone afterwards.
TEST_F(EditingGestureWindowTest, ClosingReportsCancelUnlessSaved)
{
    const struct
    {
        const char* name;
        // A plain function pointer is enough, as the lambdas below capture nothing and get the
        // current frame and window as arguments.
        void (*close)(KvMainWindow& frame, EditingGestureWindow& window);
        // The window reports cancel when it ends unless Save was used. The Cancel button adds its
        // own report, which makes two, the frame's button leaves just the one from the end, and
        // Save leaves none.
        EditingSignals expected;
    } cases[] = {
        {"Cancel reports from the button and from the window's end",
         [](KvMainWindow&, EditingGestureWindow& w) { w.findChild<QPushButton*>("cancelPB")->click(); },
         {"cancel", "cancel"}},
        {"the frame's close button",
         [](KvMainWindow& f, EditingGestureWindow&) { f.closePB->click(); },
         {"cancel"}},
        {"Save",
         [](KvMainWindow&, EditingGestureWindow& w) { w.findChild<QPushButton*>("savePB")->click(); },
         {"save"}},
    };
    bool first = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp has already opened the window for the first case. The later ones need a new one,
        // because the case before deleted it.
        if (!first)
            open();
        first = false;
        // Save is disabled while the field is empty, and a click on a disabled button does
        // nothing, so a key is recorded for each case. Its signals are then dropped from the list.
        type(kEditKeyA, true);
        seen.clear();
        c.close(*frame, *window);
        // The deletion has to run before the signals are compared, so that the report from the
        // window's end is included.
        EXPECT_TRUE(frameGone());
        EXPECT_TRUE(window.isNull());
        EXPECT_EQ(c.expected, seen);
    }
}

TEST_F(EditingGestureWindowTest, TheTouchKeyboardRunsWhileTheWindowExists)
{
    // Nothing in the test starts the keyboard: opening the window in SetUp has done it.
    const pid_t started = m_launcher->processId();
    EXPECT_GT(started, 0);
    EXPECT_TRUE(m_launcher->isRunning());
    part<QPushButton>("cancelPB")->click();
    ASSERT_TRUE(frameGone());
    // The launcher object still exists at this point, so the 0 shows that the window's end stopped
    // the program, not the launcher's destruction.
    EXPECT_EQ(0, m_launcher->processId());
}

TEST_F(EditingGestureWindowTest, TheFormStartsEmptyWithTheGesturesTitleAndIcon)
{
    EXPECT_EQ("EditingGestureWindow", window->objectName());
    // Size, minimum and maximum are equal, so the window cannot be resized.
    EXPECT_EQ(QSize(390, 325), window->size());
    EXPECT_EQ(QSize(390, 325), window->minimumSize());
    EXPECT_EQ(QSize(390, 325), window->maximumSize());
    EXPECT_EQ(Qt::StrongFocus, window->focusPolicy());
    EXPECT_EQ("Form", window->windowTitle());
    // The whole sheet is compared as text, so even a changed space or line break in the form fails
    // here.
    EXPECT_EQ("QWidget {font-size:14px;}\n#sp01{ background:#CCC; height:1px; }\n\n#keyboardTitleTL{ "
              "font-size:16px; font-weight:bold; color:#000; }\n#titleTL {font-weight:bold; color:#000; "
              "font-size:16px;}\n#gestureIcon{ background:transparent; background-repeat:no-repeat;}\n"
              "#background{background:#F1F1F1;}\n#stickyDescriptionTL{color:#999;}\nQLineEdit {border:1px "
              "solid #A3A3A3; padding:4px;}\n",
              window->styleSheet());

    EXPECT_EQ("3 finger tap", part<QLabel>("titleTL")->text());
    EXPECT_EQ(kEditedGestureIconStyle, part<QLabel>("gestureIcon")->styleSheet());
    // Asking for the exact class matters: keys() looks for a QLineEdit and would also accept a
    // plain one.
    auto* field = part<CustomLineEdit>("keystrokesLE");
    ASSERT_NE(nullptr, field);
    // Read-only and without focus, the field cannot take keys as typed text. They stay with the
    // window, which turns them into names.
    EXPECT_TRUE(field->isReadOnly());
    EXPECT_EQ(Qt::NoFocus, field->focusPolicy());
    EXPECT_EQ("", field->text());
    EXPECT_FALSE(part<QPushButton>("clearPB")->isEnabled());
    EXPECT_FALSE(part<QPushButton>("savePB")->isEnabled());
    EXPECT_TRUE(part<QPushButton>("cancelPB")->isEnabled());
    EXPECT_EQ("primary", part<QPushButton>("savePB")->property("css").toString());
    EXPECT_FALSE(part<QCheckBox>("stickyCB")->isChecked());

    const struct
    {
        const char* name;
        const char* text;
    } texts[] = {
        {"clearPB", "Clear"},
        {"cancelPB", "Cancel"},
        {"savePB", "Save"},
        {"stickyCB", "Enable sticky gesture"},
        {"stickyDescriptionTL", "Continual press of hot keys until disabled via same gesture."},
        {"actionDescriptionText",
         "The sequence bellow will be triggered when you perform \n the gesture. You can "
         "use regular, modifier or function keys.\n"},
    };
    for (const auto& t : texts) {
        SCOPED_TRACE(t.name);
        // The text is read as a property, so labels and buttons can share one table without a cast
        // for each type.
        const QWidget* widget = part<QWidget>(t.name);
        ASSERT_NE(nullptr, widget);
        EXPECT_EQ(t.text, widget->property("text").toString());
    }
    // These parts have no text or state to compare, so the test asks only that they exist under
    // their names.
    for (const char* name :
         {"verticalLayoutWidget", "background", "horizontalLayoutWidget_2", "sp01", "verticalLayoutWidget_4"})
        EXPECT_NE(nullptr, part<QWidget>(name)) << name;
}

} // namespace
