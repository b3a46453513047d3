#pragma once
// What the display windows and the window-selection overlay need of the user
// interface's director.
#include <QString>

class QObject;

namespace Receiver {

class DisplayView;
class DisplayViewWindow;
class IDisplayWindowSession;

class IDisplayWindowDirector
{
public:
    virtual ~IDisplayWindowDirector() = default;

    // Disconnects the session shown in the window.
    virtual void disconnectSession(DisplayViewWindow* window) = 0;
    // Sends Ctrl-Alt-Del to the session shown in the window.
    virtual void sendCtrlAltDel(DisplayViewWindow* window) = 0;
    // The session of a display view; null when the director knows none.
    virtual IDisplayWindowSession* displaySession(DisplayView* view) = 0;
    // The property handlers the menubar's borders button and the quality
    // slider feed: objects with the slots slotUiHandler(bool) and
    // slotUiHandler(int). Null when there is none.
    virtual QObject* bordersHandler() = 0;
    virtual QObject* imageQualityHandler() = 0;
    // Whether the display's session is connected; false for an unknown view.
    virtual bool isDisplayConnected(DisplayView* view) = 0;
    // The label of the display with that index in the overlay's list.
    virtual QString displayLabel(int index) = 0;
};

} // namespace Receiver
