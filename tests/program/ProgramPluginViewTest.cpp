// The plug-in objects' view of the program: a session's display window
// passes its five notices on (shown, hidden, a frame drag ended, each scroll
// direction), gives its scroll area's viewport and scroll bars, and its view
// goes with it; the director's look-ups refuse unknown sessions with the
// director's own texts.
#include "DesktopWindowFixture.h"
#include "core/Exception.h"
#include "display/DisplayViewWindow.h"
#include "program/ProgramDisplayViewWindow.h"
#include "program/ProgramDisplayWindows.h"
#include "program/ProgramPluginDirector.h"
#include "program/ProgramPluginViewWindow.h"
#include "program/ProgramSessionServices.h"

#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace {

class ProgramPluginViewTest : public QxProgramTest::DesktopWindowFixture
{
protected:
    // The five notices the view has passed on so far, by name.
    std::map<std::string, int> notices;
    void count(Receiver::IPluginViewWindow* view)
    {
        using View = Receiver::IPluginViewWindow;
        QObject::connect(view, &View::signalOnShow, [this] { ++notices["show"]; });
        QObject::connect(view, &View::signalOnHide, [this] { ++notices["hide"]; });
        QObject::connect(view, &View::signalOnResize, [this] { ++notices["resize"]; });
        QObject::connect(view, &View::signalOnScrollX, [this] { ++notices["scrollX"]; });
        QObject::connect(view, &View::signalOnScrollY, [this] { ++notices["scrollY"]; });
    }
};

TEST_F(ProgramPluginViewTest, TheWindowsNoticesReachItsViewAndTheViewGoesWithTheWindow)
{
    Receiver::UIDirector& director = create(1);
    auto services = std::make_shared<Receiver::ProgramSessionServices>(nullptr);
    Receiver::ProgramDisplayWindows programWindows(services);
    std::unique_ptr<Receiver::IDisplayViewWindow> adapter(
        programWindows.createDisplayViewWindow(&director, nullptr));
    Receiver::DisplayViewWindow* window =
        static_cast<Receiver::ProgramDisplayViewWindow*>(adapter.get())->window();
    ASSERT_NE(nullptr, window);

    QPointer<Receiver::ProgramPluginViewWindow> view = Receiver::ProgramPluginViewWindow::of(window);
    ASSERT_NE(nullptr, view.data());
    EXPECT_EQ(view.data(), Receiver::ProgramPluginViewWindow::of(window)) << "one view per window";
    EXPECT_EQ(window->viewport(), view->viewport());
    EXPECT_EQ(window->horizontalScrollBar(), view->horizontalScrollBar());
    EXPECT_EQ(window->verticalScrollBar(), view->verticalScrollBar());
    count(view);

    window->resize(640, 480);
    window->QWidget::show();
    settle();
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(window->width(), view->width());
    EXPECT_EQ(window->height(), view->height());
    // Each step, and the one notice it gives.
    const struct
    {
        const char* notice;
        std::function<void()> step;
    } steps[] = {
        {"scrollX",
         [&] { window->horizontalScrollBar()->setValue(window->horizontalScrollBar()->value() + 1); }},
        {"scrollY", [&] { window->verticalScrollBar()->setValue(window->verticalScrollBar()->value() + 1); }},
        // The end of a frame drag: the mouse button comes up on the window.
        {"resize",
         [&] {
             QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5),
                                 window->mapToGlobal(QPointF(5, 5)), Qt::LeftButton, Qt::NoButton,
                                 Qt::NoModifier);
             QCoreApplication::sendEvent(window, &release);
         }},
        {"hide", [&] { window->hide(); }},
        {"show", [&] { window->QWidget::show(); }},
    };
    window->horizontalScrollBar()->setRange(0, 500);
    window->verticalScrollBar()->setRange(0, 500);
    for (const auto& s : steps) {
        notices.clear();
        s.step();
        EXPECT_EQ((std::map<std::string, int>{{s.notice, 1}}), notices) << s.notice;
    }
    window->hide();
    EXPECT_FALSE(view->isVisible());

    adapter.reset();
    EXPECT_TRUE(view.isNull()) << "the view outlived its window";
}

TEST_F(ProgramPluginViewTest, UnknownSessionsAndWindowsAreRefusedWithTheDirectorsTexts)
{
    Receiver::UIDirector& director = create(1);
    Receiver::ProgramPluginDirector plugins(&director);
    ASSERT_EQ(1u, plugins.getSessions().size());
    EXPECT_EQ(director.getSession(0), plugins.getSession(0));
    const struct
    {
        const char* what;
        std::function<void()> call;
        std::string text;
    } cases[] = {
        {"session 7", [&] { plugins.getSession(7); }, "UIDirector::getSession: Session not found."},
        {"window 7", [&] { plugins.getDisplayViewWindow(7); },
         "UIDirector::getDisplayViewWindow: Display view window not found."},
        // The director's window double is no display window of the program.
        {"window 0", [&] { plugins.getDisplayViewWindow(0); },
         "UIDirector::getDisplayViewWindow: Display view window not found."},
    };
    for (const auto& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << c.what << ": no exception";
        } catch (const Utilities::Exception& e) {
            EXPECT_EQ(c.text, e.what()) << c.what;
        }
    }
}

} // namespace
