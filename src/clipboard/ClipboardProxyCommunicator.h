#pragma once
// The communicator and adapter of a clipboard proxy end, apart from the
// program's own: anonymous TLS on the loopback interface, one serialised
// thread each way, connections never closed for idleness, encoding 1.0, and
// Ice's messages in the trace log. Nothing comes from the command line or a
// configuration file.
#include <Ice/Communicator.h>
#include <Ice/ObjectAdapter.h>
#include <Ice/Properties.h>

namespace KvrClipboard {

class ClipboardProxyCommunicator
{
public:
    static Ice::PropertiesPtr makeProperties();
    static Ice::CommunicatorPtr create();
    // An adapter named by a fresh UUID on "ssl -h 127.0.0.1 -p 0", not yet
    // active.
    static Ice::ObjectAdapterPtr createAdapter(const Ice::CommunicatorPtr& communicator);

    ClipboardProxyCommunicator() = delete;
};

} // namespace KvrClipboard
