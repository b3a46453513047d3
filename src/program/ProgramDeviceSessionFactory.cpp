#include "program/ProgramDeviceSessionFactory.h"

#include "input/WinKeybdMouseReceiverSessionIce.h"

namespace Receiver {

KvrCore::SessionIcePtr
ProgramDeviceSessionFactory::createPhysicalAudioDeviceSession(const Ice::CommunicatorPtr& communicator,
                                                              const Ice::ObjectAdapterPtr& adapter)
{
    // Audio device session: not available until the audio device layer is
    // joined here, as
    //   return KvrAudio::createPhysicalAudioDeviceSession(communicator, adapter, 0);
    (void)communicator;
    (void)adapter;
    return nullptr;
}

KvrCore::SessionIcePtr
ProgramDeviceSessionFactory::createKeybdMouseSession(const Ice::CommunicatorPtr& communicator,
                                                     const Ice::ObjectAdapterPtr& adapter)
{
    return KvrKeybdMouse::WinKeybdMouseReceiverSessionIce::create(communicator, adapter);
}

KvrCore::SessionIcePtr ProgramDeviceSessionFactory::createPenSession(const Ice::CommunicatorPtr&,
                                                                     const Ice::ObjectAdapterPtr&)
{
    return nullptr;
}

KvrCore::SessionIcePtr
ProgramDeviceSessionFactory::createPhysicalUsbDeviceSession(const Ice::CommunicatorPtr&,
                                                            const Ice::ObjectAdapterPtr&)
{
    return nullptr;
}

KvrCore::SessionIcePtr ProgramDeviceSessionFactory::createClipboardDeviceSession(const Ice::CommunicatorPtr&,
                                                                                 const Ice::ObjectAdapterPtr&)
{
    return nullptr;
}

KvrCore::SessionIcePtr
ProgramDeviceSessionFactory::createSmartcardReceiverSession(const Ice::CommunicatorPtr&,
                                                            const Ice::ObjectAdapterPtr&)
{
    return nullptr;
}

} // namespace Receiver
