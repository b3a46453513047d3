#pragma once
// What the display view needs of its session, of the session's keyboard and
// mouse device session, of the error handler and of the UI director.
#include <functional>

namespace Receiver {

// The Sender's answer to a display size the view asked for
// (IDisplayViewSession::requestDisplayResolution).
struct DisplayResolutionAnswer
{
    enum Outcome
    {
        // The Sender took the request; width and height are the size it then
        // reported (left at 0 x 0 when it could not tell).
        Answered,
        // The Sender refused with DisplayResolutionNotSupportedException.
        NotSupported,
        // The Sender refused with DisplayResolutionNotAuthorizedException.
        NotAuthorized,
    };
    int requestedWidth = 0;
    int requestedHeight = 0;
    Outcome outcome = Answered;
    int width = 0;
    int height = 0;
};

class IDisplayViewSession
{
public:
    virtual ~IDisplayViewSession() = default;

    virtual int sessionId() const = 0;
    virtual bool isConnected() const = 0;

    // Asks the Sender for a display size and returns at once: the session
    // sends the request, waits for the Sender's resolution change and reads
    // the Sender's size off the calling thread, keeping only the latest
    // request that has not gone out. The answer reaches the session's display
    // view on the GUI thread (DisplayView::resolutionAnswered); none comes
    // when a disconnect or the session's end cuts the request, or when the
    // view has gone.
    virtual void requestDisplayResolution(int x, int y, int width, int height) = 0;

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
