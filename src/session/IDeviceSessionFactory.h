#pragma once
// Makes the device sessions of the redirected devices (audio, keyboard and
// mouse, pen, USB, clipboard, smart card), each with its servant. The device
// subsystems install theirs; until then the null factory stands in.
#include "session/SessionIce.h"

#include <memory>

namespace KvrCore {

class IDeviceSessionFactory
{
public:
    virtual ~IDeviceSessionFactory() = default;
    virtual SessionIcePtr createPhysicalAudioDeviceSession(const Ice::CommunicatorPtr& communicator,
                                                           const Ice::ObjectAdapterPtr& adapter) = 0;
    virtual SessionIcePtr createKeybdMouseSession(const Ice::CommunicatorPtr& communicator,
                                                  const Ice::ObjectAdapterPtr& adapter) = 0;
    virtual SessionIcePtr createPenSession(const Ice::CommunicatorPtr& communicator,
                                           const Ice::ObjectAdapterPtr& adapter) = 0;
    virtual SessionIcePtr createPhysicalUsbDeviceSession(const Ice::CommunicatorPtr& communicator,
                                                         const Ice::ObjectAdapterPtr& adapter) = 0;
    virtual SessionIcePtr createClipboardDeviceSession(const Ice::CommunicatorPtr& communicator,
                                                       const Ice::ObjectAdapterPtr& adapter) = 0;
    virtual SessionIcePtr createSmartcardReceiverSession(const Ice::CommunicatorPtr& communicator,
                                                         const Ice::ObjectAdapterPtr& adapter) = 0;

    // The process-wide factory (the null one until another is installed).
    static std::shared_ptr<IDeviceSessionFactory> instance();
    static void setInstance(const std::shared_ptr<IDeviceSessionFactory>& factory);
};

} // namespace KvrCore
