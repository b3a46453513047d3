#pragma once
// Interface of one state of a state machine.
#include <string>

namespace Utilities {

class IState
{
public:
    virtual ~IState() = default;

    // Called when the state becomes the current one.
    virtual void onEnter() = 0;
    // Called when the state stops being the current one.
    virtual void onExit() = 0;
    virtual std::string getName() const = 0;
};

} // namespace Utilities
