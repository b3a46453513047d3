#pragma once
// What the director's property handlers reach through their director: the
// settings pages, and the sessions' display windows, display views, input
// systems and clipboard sub-sessions, each in ascending session id. GUI
// thread only.
#include <QString>

#include <memory>
#include <vector>

class QWidget;

namespace Receiver {

class IClipboardSubSession;
class IDisplayViewWindow;
class IInputSystem;
class ISettingsPanel;
class UIDirector;

class HandlerTargets
{
public:
    // The settings pages; null without a director or without pages.
    static ISettingsPanel* panel(UIDirector* director);
    static std::vector<IDisplayViewWindow*> displayWindows(UIDirector* director);
    static std::vector<QWidget*> displayViews(UIDirector* director);
    static std::vector<std::shared_ptr<IInputSystem>> inputSystems(UIDirector* director);
    static std::vector<std::shared_ptr<IClipboardSubSession>> clipboardSessions(UIDirector* director);
    // Whether the device sub-sessions can redirect the clipboard.
    static bool isClipboardAvailable(UIDirector* director);
    // Reports the error code asynchronously over the control panel.
    static void reportError(UIDirector* director, int code);
    static bool isAnySessionConnected(UIDirector* director);
    // Whether a time-out field may follow its own lock: no session is
    // connected and the time-out group lock is set.
    static bool mayEnableTimeoutField(UIDirector* director);
    // Whole seconds of a time-out field as milliseconds, held within int.
    static int secondsToMilliseconds(int seconds);
    // Stores the text under the setting without a change notification.
    static void writeSilently(const char* key, const QString& text);
};

} // namespace Receiver
