#pragma once
// The on-screen keyboard as the entry widgets see it: start it, close it.
namespace Receiver {

class IVirtualKeyboard
{
public:
    virtual ~IVirtualKeyboard() = default;
    virtual void launch() = 0;
    virtual void close() = 0;
};

} // namespace Receiver
