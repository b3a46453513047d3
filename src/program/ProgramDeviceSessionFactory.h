#pragma once
// The program's device sessions: the audio device session, the
// keyboard/mouse and pen device sessions of the input subsystem, the USB
// device session (on the process's USB receiver), the clipboard device
// session and the smart-card device session.
#include "session/IDeviceSessionFactory.h"

namespace Receiver {

class ProgramDeviceSessionFactory : public KvrCore::IDeviceSessionFactory
{
public:
    KvrCore::SessionIcePtr createPhysicalAudioDeviceSession(const Ice::CommunicatorPtr& communicator,
                                                            const Ice::ObjectAdapterPtr& adapter) override;
    KvrCore::SessionIcePtr createKeybdMouseSession(const Ice::CommunicatorPtr& communicator,
                                                   const Ice::ObjectAdapterPtr& adapter) override;
    KvrCore::SessionIcePtr createPenSession(const Ice::CommunicatorPtr& communicator,
                                            const Ice::ObjectAdapterPtr& adapter) override;
    KvrCore::SessionIcePtr createPhysicalUsbDeviceSession(const Ice::CommunicatorPtr& communicator,
                                                          const Ice::ObjectAdapterPtr& adapter) override;
    KvrCore::SessionIcePtr createClipboardDeviceSession(const Ice::CommunicatorPtr& communicator,
                                                        const Ice::ObjectAdapterPtr& adapter) override;
    KvrCore::SessionIcePtr createSmartcardReceiverSession(const Ice::CommunicatorPtr& communicator,
                                                          const Ice::ObjectAdapterPtr& adapter) override;
};

} // namespace Receiver
