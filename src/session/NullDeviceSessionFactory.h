#pragma once
// Stands in for the device subsystems: each device session is a
// NullDeviceSessionIce under the name of the session it stands for (audio and
// clipboard start disabled, as theirs do).
#include "session/IDeviceSessionFactory.h"

namespace KvrCore {

class NullDeviceSessionFactory : public IDeviceSessionFactory
{
public:
    SessionIcePtr createPhysicalAudioDeviceSession(const Ice::CommunicatorPtr& communicator,
                                                   const Ice::ObjectAdapterPtr& adapter) override;
    SessionIcePtr createKeybdMouseSession(const Ice::CommunicatorPtr& communicator,
                                          const Ice::ObjectAdapterPtr& adapter) override;
    SessionIcePtr createPenSession(const Ice::CommunicatorPtr& communicator,
                                   const Ice::ObjectAdapterPtr& adapter) override;
    SessionIcePtr createPhysicalUsbDeviceSession(const Ice::CommunicatorPtr& communicator,
                                                 const Ice::ObjectAdapterPtr& adapter) override;
    SessionIcePtr createClipboardDeviceSession(const Ice::CommunicatorPtr& communicator,
                                               const Ice::ObjectAdapterPtr& adapter) override;
    SessionIcePtr createSmartcardReceiverSession(const Ice::CommunicatorPtr& communicator,
                                                 const Ice::ObjectAdapterPtr& adapter) override;
};

} // namespace KvrCore
