#include "session/NullDeviceSessionFactory.h"

#include "session/NullDeviceSessionIce.h"

#include <mutex>

namespace KvrCore {

namespace {

std::mutex s_factoryMutex;
std::shared_ptr<IDeviceSessionFactory> s_factory;

} // namespace

std::shared_ptr<IDeviceSessionFactory> IDeviceSessionFactory::instance()
{
    std::lock_guard<std::mutex> lock(s_factoryMutex);
    if (!s_factory)
        s_factory = std::make_shared<NullDeviceSessionFactory>();
    return s_factory;
}

void IDeviceSessionFactory::setInstance(const std::shared_ptr<IDeviceSessionFactory>& factory)
{
    std::lock_guard<std::mutex> lock(s_factoryMutex);
    // Affects later instance() calls only: sessions already created stay as they are, and a caller
    // still holding the old factory keeps it alive.
    s_factory = factory;
}

SessionIcePtr NullDeviceSessionFactory::createPhysicalAudioDeviceSession(const Ice::CommunicatorPtr& communicator,
                                                                         const Ice::ObjectAdapterPtr& adapter)
{
    // The flag is false here and for the clipboard; the other four sessions start enabled.
    return NullDeviceSessionIce::create("PhysicalAudioDeviceSessionIce", false, communicator, adapter);
}

SessionIcePtr NullDeviceSessionFactory::createKeybdMouseSession(const Ice::CommunicatorPtr& communicator,
                                                                const Ice::ObjectAdapterPtr& adapter)
{
    // The name is that of the session stood for, not of this class, so anything that reads the
    // session name sees the usual one.
    return NullDeviceSessionIce::create("WinKeybdMouseReceiverSessionIce", true, communicator, adapter);
}

SessionIcePtr NullDeviceSessionFactory::createPenSession(const Ice::CommunicatorPtr& communicator,
                                                         const Ice::ObjectAdapterPtr& adapter)
{
    return NullDeviceSessionIce::create("WinPenReceiverSessionIce", true, communicator, adapter);
}

SessionIcePtr NullDeviceSessionFactory::createPhysicalUsbDeviceSession(const Ice::CommunicatorPtr& communicator,
                                                                       const Ice::ObjectAdapterPtr& adapter)
{
    return NullDeviceSessionIce::create("PhysicalUsbDeviceSessionIce", true, communicator, adapter);
}

SessionIcePtr NullDeviceSessionFactory::createClipboardDeviceSession(const Ice::CommunicatorPtr& communicator,
                                                                     const Ice::ObjectAdapterPtr& adapter)
{
    // Starts disabled, like audio.
    return NullDeviceSessionIce::create("ClipboardDeviceSessionIce", false, communicator, adapter);
}

SessionIcePtr NullDeviceSessionFactory::createSmartcardReceiverSession(const Ice::CommunicatorPtr& communicator,
                                                                       const Ice::ObjectAdapterPtr& adapter)
{
    return NullDeviceSessionIce::create("SmartcardReceiverSessionIce", true, communicator, adapter);
}

} // namespace KvrCore
