#pragma once
// What the display view needs of its session, of the session's keyboard and
// mouse device session, of the error handler and of the UI director.
#include <functional>

namespace Receiver {

class IDisplayViewSession
{
public:
    virtual ~IDisplayViewSession() = default;

    virtual int sessionId() const = 0;
    virtual bool isConnected() const = 0;

    // Asks the Sender for a display size; may throw the Sender's
    // DisplayResolutionNotSupportedException or
    // DisplayResolutionNotAuthorizedException.
    virtual void setDisplayResolution(int x, int y, int width, int height) = 0;
    // The Sender's current display size.
    virtual void getDisplayResolution(int& width, int& height) = 0;

    // The keyboard and mouse device session: whether there is one, mouse
    // synchronisation and relative mouse moves. setMouseSync returns at
    // once: answered gets whether the Sender accepted it later, on the GUI
    // thread (or never, when a disconnect cut the call). Whether the Sender
    // takes relative moves was asked when the device paired: no call.
    virtual bool hasKeybdMouseSession() const = 0;
    virtual void setMouseSync(bool on, std::function<void(bool accepted)> answered) = 0;
    virtual bool isRelativeMouseMoveSupported() = 0;

    virtual void pauseVideoStream() = 0;
    virtual void resumeVideoStream() = 0;

    // The error handler's synchronous report (code 31: the Sender could not
    // match the requested resolution).
    virtual void reportError(int code) = 0;
    // The director learns that this session gained or lost the floor (touch
    // user interface only).
    virtual void floorOwnerChanged(bool gained) = 0;
    // Registers for raw relative mouse input once per process; false when
    // that failed.
    virtual bool registerRawMouseInput() = 0;
};

} // namespace Receiver
