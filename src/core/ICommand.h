#pragma once
// A unit of work handed to another thread, held through shared pointers.

namespace Utilities {

class ICommand
{
public:
    virtual ~ICommand() = default;
    virtual void execute() = 0;
};

} // namespace Utilities
