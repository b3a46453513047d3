#pragma once
// The program's plug-in host. On the plug-in controller thread it turns the
// plug-in folder setting into the plug-in root folder, and builds the plug-in
// objects' view of the UI director, the interface factory that makes the
// objects for the plug-ins, and the plug-in controller, which starts the
// plug-in programs and then the plug-in libraries, one after the other. With
// neither in the folder the thread asks for nothing (no communicator either):
// the connection descriptor is one per user, and a receiver with nothing to
// start neither publishes it nor listens for plug-ins. Releasing what it returns stops the plug-ins
// (the controller first, then the factory) and destroys the plug-in
// communicator, so no plug-in call still runs when the director's view goes.
#include "director/IPluginHost.h"

namespace Receiver {

class ProgramPluginHost : public IPluginHost
{
public:
    // Plug-in programs in "ice" or plug-in libraries in "com" of the folder.
    bool hasPlugins(const std::string& folder) override;
    std::shared_ptr<void> startController(UIDirector* director, const std::string& folder,
                                          int startupTimeoutMs,
                                          const Ice::CommunicatorPtr& communicator) override;
};

} // namespace Receiver
