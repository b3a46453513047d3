#pragma once
// What the gesture responses call back on the gesture state that runs them.
namespace Receiver {

class IGestureResponseOwner
{
public:
    virtual ~IGestureResponseOwner() = default;
    // Switches the virtual mouse on or off.
    virtual void changeVirtualMouseState() = 0;
    // The context's cursor position becomes the remote cursor position that
    // came with the current gesture event.
    virtual void recordCursorPosition() = 0;
};

} // namespace Receiver
