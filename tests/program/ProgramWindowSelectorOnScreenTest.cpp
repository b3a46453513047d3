// The window-selection overlay as the program opens it for a UI director with
// two connected sessions, on a real X display: the overlay takes the keyboard
// with its hook, and keys typed on the display pick the window to bring up.
#include "director/DirectorFixture.h"

#include "app/PropertyAccessors.h"
#include "app/TouchPreference.h"
#include "display/DisplayModel.h"
#include "display/DisplayView.h"
#include "display/WinWindowSelectWidget.h"
#include "program/ProgramDirectorUi.h"
#include "program/ProgramDisplayWindows.h"
#include "program/ProgramSessionServices.h"
#include "support/EventLoop.h"
#include "support/XWindows.h"
#include "support/xcbgrab/KeyboardGrabProbe.h"

#include <QApplication>
#include <QPointer>
#include <QProcess>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using DirectorTest::FakeUi;
using Receiver::DisplayView;

// The director's fake main window and panel, with the program's overlay.
class OverlayUi : public FakeUi
{
public:
    OverlayUi(DirectorTest::CallLog& log, Receiver::IDisplayWindowDirector* windows)
        : FakeUi(log), m_program(windows)
    {
    }
    Receiver::IWindowSelector* createWindowSelector(Receiver::UIDirector* director,
                                                    const std::vector<QWidget*>& views) override
    {
        return m_program.createWindowSelector(director, views);
    }

private:
    Receiver::ProgramDirectorUi m_program;
};

// Counts the key events Qt delivers from its own connection.
class QtKeyCounter : public QObject
{
public:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)
            ++count;
        return false;
    }
    int count = 0;
};

// The overlay on the screen, if one is shown.
Receiver::WinWindowSelectWidget* shownOverlay()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* overlay = qobject_cast<Receiver::WinWindowSelectWidget*>(widget))
            if (overlay->isVisible())
                return overlay;
    return nullptr;
}

class ProgramWindowSelectorOnScreenTest : public DirectorTest::DirectorFixture
{
protected:
    void SetUp() override
    {
        const std::string missing = QxTest::missingForXWindowTests();
        if (!missing.empty())
            GTEST_SKIP() << missing;
        for (int i = 0; i < 2; ++i) {
            models[i].setResolution(64, 48);
            sessions->views[i] = new DisplayView(nullptr, nullptr, "view", &models[i], nullptr, nullptr);
        }
        Receiver::UIDirectorParts p = parts();
        p.ui = std::make_shared<OverlayUi>(log, &programWindows);
        director = Receiver::UIDirector::createInstance(2, nullptr, &app, false, p);
        session(0).connected = true;
        session(1).connected = true;
        // The program's display windows answer the overlay's questions about
        // the director once they have made a window for it.
        Zindra::ZindraRegistry::instance()->set(
            Receiver::TouchPreference::zindraName(),
            std::make_shared<Receiver::TouchPreference>([] { return false; }));
        delete programWindows.createDisplayViewWindow(director.get(), nullptr);
    }

    void TearDown() override
    {
        destroy();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (auto& view : sessions->views)
            delete view.second;
        sessions->views.clear();
        Zindra::ZindraRegistry* registry = Zindra::ZindraRegistry::instance();
        if (registry->contains(Receiver::TouchPreference::zindraName()))
            registry->remove(Receiver::TouchPreference::zindraName());
    }

    Receiver::DisplayModel models[2];
    Receiver::ProgramDisplayWindows programWindows{
        std::make_shared<Receiver::ProgramSessionServices>(nullptr)};
};

} // namespace

TEST_F(ProgramWindowSelectorOnScreenTest, KeysTypedWhileTheOverlayHoldsTheKeyboardPickTheWindow)
{
    struct Case
    {
        QStringList keys;
        const char* picked;
    };
    const std::vector<Case> cases = {
        {{"1", "Return"}, "window0"},
        {{"2", "Return"}, "window1"},
        {{"2", "Tab", "Return"}, "window0"}, // Tab moves on to the next window
    };
    QtKeyCounter qtKeys;
    qApp->installEventFilter(&qtKeys);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys.join(' ').toStdString());
        log.clear();
        director->slotCycleSessionWindows();
        QPointer<Receiver::WinWindowSelectWidget> overlay;
        ASSERT_TRUE(QxTest::processEventsUntil([&] { return (overlay = shownOverlay()) != nullptr; }));
        // The hook holds the keyboard once the overlay is active: Qt's own
        // connection gets no key while it does, and the keys come as the
        // hook's messages.
        ASSERT_TRUE(QxTest::processEventsUntil([&] { return overlay->isActiveWindow(); }));
        ASSERT_TRUE(
            QxTest::processEventsUntil([] { return QxTest::KeyboardGrabProbe::heldByAnotherClient(); }));
        ASSERT_EQ(QProcess::execute("xdotool", QStringList{"key"} + c.keys), 0);
        ASSERT_TRUE(QxTest::processEventsUntil([&] { return !log.texts("window").empty(); }));
        EXPECT_TRUE(QxTest::processEventsUntil([&] { return overlay.isNull(); }));
        EXPECT_EQ(qtKeys.count, 0);
        const std::string picked = c.picked;
        EXPECT_EQ(log.texts(picked), (std::vector<std::string>{picked + " showNormal", picked + " raise",
                                                               picked + " activateWindow"}));
        EXPECT_EQ(log.texts("window").size(), 3u);
    }
}
