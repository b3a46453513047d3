#pragma once
// GUI-thread work of the plug-in session manager's getSession: a new plug-in
// session object for a session the director has.
#include "plugins/PluginSessionWorkObject.h"

#include <boost/shared_ptr.hpp>

namespace KvrPlugin {
class IReceiverSession;
}

namespace Receiver {

class GetSessionObject : public PluginSessionWorkObject
{
public:
    GetSessionObject(IPluginDirector* director, int sessionNumber);

    boost::shared_ptr<KvrPlugin::IReceiverSession> result;

protected:
    ~GetSessionObject() override;
    void run() override;
};

} // namespace Receiver
