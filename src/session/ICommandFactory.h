#pragma once
// Builds the commands that act on one session.
#include "session/ICommand.h"

#include <memory>
#include <string>

namespace Receiver {

class ICommandFactory
{
public:
    virtual std::shared_ptr<ICommand> createConnectCommand(std::string endpoint) = 0;
    virtual ~ICommandFactory() = default;
};

} // namespace Receiver
