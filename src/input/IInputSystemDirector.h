#pragma once
// What the input system asks of the UI director, which the object registry
// holds under "UIDirector".
namespace Receiver {

class IInputSystemDirector
{
public:
    virtual ~IInputSystemDirector() = default;
    // A key typed in setup mode (a virtual-key code, every key but G).
    virtual void slotQuasiKey(int key) = 0;
    virtual void slotQuasiMode(bool on) = 0;
    // The virtual-mouse button of every session window's menubar.
    virtual void setVirtualMouseChecked(bool on) = 0;
};

} // namespace Receiver
