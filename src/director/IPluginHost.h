#pragma once
// Starts the plug-in host on the plug-in controller thread. The returned
// object keeps it running; releasing it stops it.
#include <Ice/Communicator.h>

#include <memory>
#include <string>

namespace Receiver {

class UIDirector;

class IPluginHost
{
public:
    virtual ~IPluginHost() = default;
    // Whether the plug-in folder holds anything to start; without, no
    // plug-in communicator or controller is made.
    virtual bool hasPlugins(const std::string& /*folder*/) { return true; }
    // Throws KvrPlugin-style exceptions (any std::exception) when the host
    // cannot start.
    virtual std::shared_ptr<void> startController(UIDirector* director, const std::string& folder,
                                                  int startupTimeoutMs, const Ice::CommunicatorPtr& communicator) = 0;
};

} // namespace Receiver
