#pragma once
// A session command: built with its arguments, run at once with dispatch on
// the caller's thread, held through shared pointers.
namespace Receiver {

class ICommand
{
public:
    virtual void dispatch() = 0;
    virtual ~ICommand() = default;
};

} // namespace Receiver
