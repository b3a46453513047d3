/*
 * Builds the private Ice runtime of a proxy end: the properties feed the communicator, and the
 * communicator then creates the adapter, which the caller activates once a servant is in place.
 */
#include "clipboard/ClipboardProxyCommunicator.h"

#include "app/IceMessageLogger.h"
#include "app/IcePropertiesBuilder.h"

#include <Ice/Initialize.h>
#include <IceUtil/UUID.h>

namespace KvrClipboard {

Ice::PropertiesPtr ClipboardProxyCommunicator::makeProperties()
{
    Ice::PropertiesPtr properties = Ice::createProperties();
    // A timeout of 0 turns off closing for idleness. The registered client is known by its
    // connection, so an idle close would end its registration.
    properties->setProperty("Ice.ACM.Client.Timeout", "0");
    properties->setProperty("Ice.ACM.Server.Timeout", "0");
    Receiver::IcePropertiesBuilder::setAnonymousLoopbackSsl(properties);
    properties->setProperty("Ice.ThreadPool.Client.Size", "1");
    properties->setProperty("Ice.ThreadPool.Client.SizeMax", "1");
    properties->setProperty("Ice.ThreadPool.Client.SizeWarn", "0");
    properties->setProperty("Ice.ThreadPool.Client.Serialize", "1");
    properties->setProperty("Ice.ThreadPool.Server.Size", "1");
    properties->setProperty("Ice.ThreadPool.Server.SizeMax", "1");
    properties->setProperty("Ice.ThreadPool.Server.SizeWarn", "0");
    properties->setProperty("Ice.ThreadPool.Server.Serialize", "1");
    return properties;
}

Ice::CommunicatorPtr ClipboardProxyCommunicator::create()
{
    Ice::InitializationData data;
    data.properties = makeProperties();
    data.logger = new Utilities::IceMessageLogger();
    return Ice::initialize(data);
}

Ice::ObjectAdapterPtr ClipboardProxyCommunicator::createAdapter(const Ice::CommunicatorPtr& communicator)
{
    if (!communicator)
        throw IceUtil::NullHandleException(__FILE__, __LINE__);
    // Port 0 lets the system pick a free port, so the real endpoint is known only from the
    // adapter's proxies, such as the one behind the end's proxy string.
    return communicator->createObjectAdapterWithEndpoints(IceUtil::generateUUID(), "ssl -h 127.0.0.1 -p 0");
}

} // namespace KvrClipboard
