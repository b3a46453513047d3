#pragma once
// The input subsystem as the UI director reaches it: one pipeline per display
// view, the per-session transport adapter in the object registry, the Qt
// adapter's list of views and the gesture notifications.
#include <memory>
#include <vector>

class QWidget;

namespace Receiver {

class IInputSystem;
class IReceiverSession;

class IInputSystems
{
public:
    enum class AttachResult { Attached, NoKeybdMouseSession, NoTransportAdapter };

    virtual ~IInputSystems() = default;
    // Builds the pipeline of a display view (GUI thread).
    virtual std::shared_ptr<IInputSystem> createInputSystem(int sessionId, QWidget* view) = 0;
    // Removes the session's transport adapter from the registry (GUI thread).
    virtual void removeTransportAdapter(int sessionId) = 0;
    // Gives the keyboard/mouse and, when present, the pen device session of
    // the session to its transport adapter (GUI thread, once the session has
    // made them, which is after the connect's GUI step): the view takes the
    // device then as it would at the connect, and as it would at a focus-in
    // when it has the focus already.
    virtual AttachResult attachDeviceSessions(IReceiverSession& session) = 0;
    // Replaces the Qt adapter's list of views (GUI thread).
    virtual void setDisplayViews(const std::vector<QWidget*>& views) = 0;
    // Hides every sticky gesture notification shown (GUI thread).
    virtual void hideStickyGestureNotifications() = 0;
};

} // namespace Receiver
