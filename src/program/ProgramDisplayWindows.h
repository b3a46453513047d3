#pragma once
// Makes the sessions' display windows for the UI director and answers the
// windows' questions about their director: which session a view shows,
// disconnects and Ctrl-Alt-Del from a window's menubar, the overlay's labels.
#include "director/IDisplayViewWindowFactory.h"
#include "display/IDisplayWindowDirector.h"

#include <map>
#include <memory>
#include <mutex>

namespace Receiver {

class IScreenGeometry;
class ProgramDisplayViewWindow;
class ProgramSessionServices;

class ProgramDisplayWindows : public IDisplayViewWindowFactory, public IDisplayWindowDirector
{
public:
    explicit ProgramDisplayWindows(std::shared_ptr<ProgramSessionServices> sessions);
    ~ProgramDisplayWindows() override;

    IDisplayViewWindow* createDisplayViewWindow(UIDirector* director, IControlPanel* controlPanel) override;

    void disconnectSession(DisplayViewWindow* window) override;
    void sendCtrlAltDel(DisplayViewWindow* window) override;
    IDisplayWindowSession* displaySession(DisplayView* view) override;
    QObject* bordersHandler() override;
    QObject* imageQualityHandler() override;
    bool isDisplayConnected(DisplayView* view) override;
    QString displayLabel(int index) override;

private:
    ProgramDisplayViewWindow* adapterOf(DisplayViewWindow* window);

    std::shared_ptr<ProgramSessionServices> m_sessions;
    std::shared_ptr<IScreenGeometry> m_screens;
    std::mutex m_mutex;
    UIDirector* m_director = nullptr;
    std::map<DisplayViewWindow*, ProgramDisplayViewWindow*> m_windows;
};

} // namespace Receiver
