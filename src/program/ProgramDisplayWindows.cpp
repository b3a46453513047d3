#include "program/ProgramDisplayWindows.h"

#include "program/ProgramDisplayViewWindow.h"
#include "program/ProgramSessionServices.h"
#include "program/ProgramViewSession.h"
#include "director/UIDirector.h"
#include "director/handlers/BordersHandler.h"
#include "director/handlers/ImageCodecQualityHandler.h"
#include "display/Container.h"
#include "display/DisplayView.h"
#include "display/IMainWindowPanel.h"
#include "display/QtScreenGeometry.h"

namespace Receiver {

ProgramDisplayWindows::ProgramDisplayWindows(std::shared_ptr<ProgramSessionServices> sessions)
    : m_sessions(std::move(sessions)), m_screens(std::make_shared<QtScreenGeometry>())
{
    // The windows' style sheet is the application's before the main window
    // and the control panel are made: given with the first display window,
    // it had Qt restyle every widget of theirs, which was most of the
    // program's start-up.
    Container::setApplicationStyleSheetOnce();
}

ProgramDisplayWindows::~ProgramDisplayWindows() = default;

IDisplayViewWindow* ProgramDisplayWindows::createDisplayViewWindow(UIDirector* director,
                                                                   IControlPanel* controlPanel)
{
    // The program's control panel is also the main window's panel.
    auto* mainWindow = dynamic_cast<IMainWindowPanel*>(controlPanel);
    {
        // The window connects its borders button and quality slider to the
        // director's handlers while it is built.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_director = director;
    }
    auto* adapter = new ProgramDisplayViewWindow(this, m_screens, mainWindow);
    DisplayViewWindow* window = adapter->window();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_windows[window] = adapter;
    }
    QObject::connect(adapter, &QObject::destroyed, [this, window] {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_windows.erase(window);
    });
    return adapter;
}

ProgramDisplayViewWindow* ProgramDisplayWindows::adapterOf(DisplayViewWindow* window)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = m_windows.find(window);
    return found == m_windows.end() ? nullptr : found->second;
}

void ProgramDisplayWindows::disconnectSession(DisplayViewWindow* window)
{
    if (ProgramDisplayViewWindow* adapter = adapterOf(window))
        if (m_director)
            m_director->disconnectDisplayWindow(adapter);
}

void ProgramDisplayWindows::sendCtrlAltDel(DisplayViewWindow* window)
{
    if (ProgramDisplayViewWindow* adapter = adapterOf(window))
        if (m_director)
            m_director->sendCtrlAltDel(adapter);
}

IDisplayWindowSession* ProgramDisplayWindows::displaySession(DisplayView* view)
{
    return m_sessions->viewSession(view);
}

QObject* ProgramDisplayWindows::bordersHandler()
{
    return m_director ? m_director->getBordersHandler() : nullptr;
}

QObject* ProgramDisplayWindows::imageQualityHandler()
{
    return m_director ? m_director->getImageCodecQualityHandler() : nullptr;
}

bool ProgramDisplayWindows::isDisplayConnected(DisplayView* view)
{
    return m_director && m_director->isDisplayViewConnected(view);
}

QString ProgramDisplayWindows::displayLabel(int index)
{
    if (m_director) {
        const std::vector<QWidget*> views = m_director->getDisplayViews();
        if (index >= 0 && index < static_cast<int>(views.size()))
            if (auto* view = qobject_cast<DisplayView*>(views[static_cast<size_t>(index)])) {
                const QString host = m_director->hostnameOf(view->sessionId());
                if (!host.isEmpty())
                    return host;
            }
    }
    return QStringLiteral("Sender %1").arg(index + 1);
}

} // namespace Receiver
