#pragma once
// The scripted Sender's session object in its role of device factory. Each
// create operation answers the proxy set for it with setDevice (null when none
// is set), unless a script answers or raises otherwise.
#include "support/ScriptedDeviceFactoryT.h"

#include <KvrCore/SenderSessionIceIntf.h>

#include <map>
#include <string>
#include <vector>

namespace QxTest {

class ScriptedSenderSession : public ScriptedDeviceFactoryT<KvrCore::SenderSessionIceIntf>
{
public:
    explicit ScriptedSenderSession(std::shared_ptr<const SenderScripts> scripts);

    // The device proxy that the create operation (e.g. "createPenDevice") answers.
    void setDevice(const std::string& createOperation, const Ice::ObjectPrx& device);
    // The channel types asked for by createVirtualChannel, in arrival order.
    std::vector<std::string> channelTypes() const;

    KvrCore::NullVirtualDeviceSessionIceIntfPrx createVirtualNullDevice(const Ice::Current& current) override;
    KvrAudio::VirtualAudioDeviceSessionIceIntfPrx
    createVirtualAudioDevice(const Ice::Current& current) override;
    KvrAudio::PhysicalAudioDeviceSessionIceIntfPrx
    createPhysicalMicDevice(const Ice::Current& current) override;
    KvrKeybdMouse::KeybdMouseSessionIceIntfPrx createKeybdMouseDevice(const Ice::Current& current) override;
    KvrPen::PenSenderSessionIceIntfPrx createPenDevice(const Ice::Current& current) override;
    KvrUsb::VirtualUsbDeviceSessionIceIntfPrx createVirtualUsbDevice(const Ice::Current& current) override;
    KvrClipboard::ClipboardDeviceSessionIceIntfPrx
    createClipboardDevice(const Ice::Current& current) override;
    KvrCore::VirtualChannelSessionIceIntfPrx createVirtualChannel(const std::string& channelType,
                                                                  const Ice::Current& current) override;
    Smartcard::ISmartcardBusTransportPrx createSmartcardBusTransport(const Ice::Current& current) override;

private:
    template <class Prx> Prx created(const Ice::Current& current) const;

    mutable std::mutex m_devicesMutex;
    std::map<std::string, Ice::ObjectPrx> m_devices;
    std::vector<std::string> m_channelTypes;
};

} // namespace QxTest
