// A session's display window as the program makes it, in the touch user
// interface, on a real X display: the keyboard button brings up one on-screen
// keyboard however often it is pressed, and the virtual-mouse button swaps the
// view's gesture states through the session's input system and back.
#include "app/LogCapture.h"
#include "app/PropertyAccessors.h"
#include "app/SettingsTestSupport.h"
#include "app/TouchPreference.h"
#include "core/ZindraRegistry.h"
#include "director/IInputSystem.h"
#include "display/DisplayView.h"
#include "display/DisplayViewMenubar.h"
#include "display/DisplayViewWindow.h"
#include "input/IInputSystemDirector.h"
#include "input/keybd/Win32KeyboardProcess.h"
#include "program/ProgramDisplayViewWindow.h"
#include "program/ProgramDisplayWindows.h"
#include "program/ProgramInputSystems.h"
#include "program/ProgramSessionServices.h"
#include "session/IReceiverSession.h"
#include "support/ChildProcesses.h"
#include "support/EventLoop.h"
#include "support/XWindows.h"

#include <QPushButton>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace Receiver;

namespace {

// The on-screen keyboard's windows (it sets no process id on them).
bool waitForOnScreenKeyboards(size_t wanted)
{
    return QxTest::waitForVisibleWindowsNamed(QStringLiteral("^Keyboard$"), wanted);
}

// The UI director as the input system reaches it: what it was asked.
class VirtualMouseButtonDirector : public IInputSystemDirector,
                                   public Zindra::ZindraObjectT<VirtualMouseButtonDirector>
{
public:
    ZINDRA_NAME("UIDirector")
    void slotQuasiKey(int) override {}
    void slotQuasiMode(bool) override {}
    void setVirtualMouseChecked(bool on) override { checked.push_back(on); }
    std::vector<bool> checked;
};

// The gesture states' lines of the log, without time and level.
std::vector<std::string> gestureStateLines(const QxAppTest::LogCapture& log)
{
    std::vector<std::string> found;
    for (std::string line : log.lines()) {
        const size_t start = line.find("GestureInput");
        if (start == std::string::npos)
            continue;
        line = line.substr(start);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        found.push_back(line);
    }
    return found;
}

class ProgramDisplayWindowOnScreenTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::string missing = QxTest::missingForXWindowTests();
        if (!missing.empty())
            GTEST_SKIP() << missing;
        // Touch hardware, as the machine would report it.
        setStringProperty("ForceDesktopUI", "0");
        Zindra::ZindraRegistry::instance()->set(TouchPreference::zindraName(),
                                                std::make_shared<TouchPreference>([] { return true; }));
        director = VirtualMouseButtonDirector::create(new VirtualMouseButtonDirector);
        session = services->createSession();
        ASSERT_NE(session, nullptr);
        adapter.reset(windows.createDisplayViewWindow(nullptr, nullptr));
        window = static_cast<ProgramDisplayViewWindow*>(adapter.get())->window();
        view = qobject_cast<DisplayView*>(services->displayView(*session));
        ASSERT_NE(view, nullptr);
        adapter->setDisplayView(view);
        input = inputs.createInputSystem(session->getSessionNumber(), view);
        ASSERT_NE(input, nullptr);
        input->handleConnectionOk(); // as the director does once the session is connected
        adapter->show();
        adapter->activateWindow();
        ASSERT_TRUE(QxTest::processEventsUntil([this] { return window->isVisible(); }));
    }

    void TearDown() override
    {
        Utilities::Win32KeyboardProcess::shared().close();
        input.reset();
        if (session)
            inputs.removeTransportAdapter(session->getSessionNumber());
        adapter.reset();
        delete session;
        Zindra::ZindraRegistry* registry = Zindra::ZindraRegistry::instance();
        for (const char* name : {TouchPreference::zindraName(), VirtualMouseButtonDirector::zindraName()})
            if (registry->contains(name))
                registry->remove(name);
    }

    QxAppTest::TempHome home;
    QxAppTest::FreshSingletonStore store;
    std::shared_ptr<ProgramSessionServices> services = std::make_shared<ProgramSessionServices>(nullptr);
    ProgramDisplayWindows windows{services};
    ProgramInputSystems inputs;
    IReceiverSession* session = nullptr;
    std::unique_ptr<IDisplayViewWindow> adapter;
    DisplayViewWindow* window = nullptr;
    DisplayView* view = nullptr;
    std::shared_ptr<IInputSystem> input;
    std::shared_ptr<VirtualMouseButtonDirector> director;
};

} // namespace

TEST_F(ProgramDisplayWindowOnScreenTest, TwoClicksOnTheKeyboardButtonLeaveOneKeyboardAndClosingEndsIt)
{
    if (QStandardPaths::findExecutable(Utilities::Win32KeyboardProcess::kDefaultProgram).isEmpty())
        GTEST_SKIP() << "the on-screen keyboard program is not installed";
    ASSERT_TRUE(waitForOnScreenKeyboards(0));
    ASSERT_TRUE(window->touchMode());
    // The test program's own children (a private X server, when ctest hands
    // it no display) are not the keyboard's.
    const std::vector<pid_t> before = QxTest::runningChildrenOfThisProcess();
    QPushButton* button = window->menubar()->keyboardPB;
    ASSERT_TRUE(QxTest::processEventsUntil([button] { return button->isVisible(); }));
    Utilities::Win32KeyboardProcess& keyboard = Utilities::Win32KeyboardProcess::shared();

    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(waitForOnScreenKeyboards(1));
    const pid_t started = keyboard.processId();
    EXPECT_NE(started, 0);

    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(keyboard.processId(), started);
    EXPECT_EQ(QxTest::runningChildrenStartedSince(before), std::vector<pid_t>{started});
    EXPECT_TRUE(waitForOnScreenKeyboards(1));

    keyboard.close();
    EXPECT_TRUE(waitForOnScreenKeyboards(0));
    EXPECT_EQ(keyboard.processId(), 0);
    EXPECT_TRUE(
        QxTest::processEventsUntil([&before] { return QxTest::runningChildrenStartedSince(before).empty(); }));
}

TEST_F(ProgramDisplayWindowOnScreenTest, TheVirtualMouseButtonSwapsTheGestureStatesAndBack)
{
    ASSERT_TRUE(window->touchMode());
    QPushButton* button = window->menubar()->virtualMousePB;
    ASSERT_TRUE(QxTest::processEventsUntil([button] { return button->isVisible(); }));
    using Lines = std::vector<std::string>;

    QxAppTest::LogCapture log(TRACE_DEBUG);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(button->isChecked());
    // The mapping mode on top hands over to the virtual mouse, which takes
    // the gestures.
    EXPECT_EQ(gestureStateLines(log), (Lines{"GestureInputMappingMode::updateVirtualMouseState",
                                             "GestureInputVirtualMouse::registerMappingRecognizers"}));
    EXPECT_EQ(director->checked, std::vector<bool>{true});

    QxAppTest::LogCapture back(TRACE_DEBUG);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_FALSE(button->isChecked());
    EXPECT_EQ(gestureStateLines(back), (Lines{"GestureInputVirtualMouse::updateVirtualMouseState: 0",
                                              "GestureInputMappingMode::initUserMappingData",
                                              "GestureInputMappingMode::registerMappingRecognizers"}));
    EXPECT_EQ(director->checked, (std::vector<bool>{true, false}));
}
