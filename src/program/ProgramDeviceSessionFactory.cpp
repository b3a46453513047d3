/*
 * Builds a device session for each of six device kinds by handing the caller's communicator and
 * adapter, unchanged, to one subsystem's create function and returning the result as a
 * KvrCore::SessionIcePtr. The class has no fields, so no method depends on another having run.
 * ProgramDirectorFactory::create installs one instance before it builds the director, because the
 * sessions get their device sessions through it.
 */
#include "program/ProgramDeviceSessionFactory.h"

#include "clipboard/ClipboardDeviceSessionIce.h"
#include "devices/PhysicalAudioDeviceSessionIce.h"
#include "input/WinKeybdMouseReceiverSessionIce.h"
#include "input/WinPenReceiverSessionIce.h"
#include "usb/PhysicalUsbDeviceSessionIce.h"
#include "smartcard/SmartcardReceiverSessionIce.h"

namespace Receiver {

KvrCore::SessionIcePtr
ProgramDeviceSessionFactory::createPhysicalAudioDeviceSession(const Ice::CommunicatorPtr& communicator,
                                                              const Ice::ObjectAdapterPtr& adapter)
{
    // Audio, USB and smart card go through free functions, so no session class is named here for
    // them; keyboard/mouse, pen and clipboard call a static create on theirs.
    return KvrAudio::createPhysicalAudioDeviceSession(communicator, adapter, 0);
}

KvrCore::SessionIcePtr
ProgramDeviceSessionFactory::createKeybdMouseSession(const Ice::CommunicatorPtr& communicator,
                                                     const Ice::ObjectAdapterPtr& adapter)
{
    // Whatever create returns has to convert to SessionIcePtr, here and for the other kinds.
    return KvrKeybdMouse::WinKeybdMouseReceiverSessionIce::create(communicator, adapter);
}

KvrCore::SessionIcePtr ProgramDeviceSessionFactory::createPenSession(const Ice::CommunicatorPtr& communicator,
                                                                     const Ice::ObjectAdapterPtr& adapter)
{
    return KvrPen::WinPenReceiverSessionIce::create(communicator, adapter);
}

KvrCore::SessionIcePtr
ProgramDeviceSessionFactory::createPhysicalUsbDeviceSession(const Ice::CommunicatorPtr& communicator,
                                                            const Ice::ObjectAdapterPtr& adapter)
{
    return KvrUsb::createPhysicalUsbDeviceSession(communicator, adapter);
}

KvrCore::SessionIcePtr
ProgramDeviceSessionFactory::createClipboardDeviceSession(const Ice::CommunicatorPtr& communicator,
                                                          const Ice::ObjectAdapterPtr& adapter)
{
    return KvrClipboard::ClipboardDeviceSessionIce::create(communicator, adapter);
}

KvrCore::SessionIcePtr
ProgramDeviceSessionFactory::createSmartcardReceiverSession(const Ice::CommunicatorPtr& communicator,
                                                            const Ice::ObjectAdapterPtr& adapter)
{
    return Smartcard::createSmartcardReceiverSession(communicator, adapter);
}

} // namespace Receiver
