#pragma once
// Which side of the receiver each remote interface of slice/ is on, keyed by
// interface: the receiver calls it on a peer (the Sender, its device
// sessions and streams, a plug-in, an automation client, the enterprise
// directory), serves it to peers (a servant in src/ derives from it), both,
// or it is a base whose operations the matrix reaches through the
// interfaces that extend it. For the peer side, the scripted Sender's
// object that plays the peer (empty: no scripted peer in the matrix); for
// both sides, what reaches the operations: the scenario that makes the
// receiver call them or lets a peer call the servant.
// The hold-and-flood matrix (HoldFloodMatrixTest.cpp) fails for an interface
// of slice/ this table does not name, and for a name it does not know.
#include <string>
#include <vector>

namespace QxMatrix {

enum class Side { CalledOnPeer, Served, Both, Base };

struct InterfaceSide
{
    const char* typeId;
    Side side;
    const char* peerObject; // the scripted Sender's object name; "" for none
    const char* reachedBy;  // the scenario that reaches the operations
};

inline const std::vector<InterfaceSide>& interfaceSides()
{
    static const std::vector<InterfaceSide> sides = {
        // The Sender and its objects, reached by the connect.
        {"::Sender::ISenderIntf", Side::CalledOnPeer, "Main", "the connect"},
        {"::Sender::ISenderDisplayIntf", Side::CalledOnPeer, "Display", "the connect; resolution changes"},
        {"::Sender::IIceSenderLens", Side::CalledOnPeer, "Lens", "the connect with the lens on"},
        {"::SecurityNS::ISenderSecurityIntf", Side::CalledOnPeer, "SenderImpl",
         "the connect; each authentication method's own connect"},
        {"::KvrCodec::ICodecIntf", Side::CalledOnPeer, "Codec", "the connect; codec settings changed"},
        {"::KvrCore::SenderSessionIceIntf", Side::CalledOnPeer, "SenderSession", "the connect; devices switched on"},
        {"::KvrKeybdMouse::KeybdMouseSessionIceIntf", Side::CalledOnPeer, "KeybdMouse",
         "the connect; keys, buttons and the wheel in the display window"},
        {"::KvrKeybdMouse::ExtendedMouseFacet", Side::CalledOnPeer, "KeybdMouse",
         "extended buttons and the horizontal wheel in the display window"},
        {"::KvrPen::PenSenderSessionIceIntf", Side::CalledOnPeer, "Pen", "the connect; pen input on the display"},
        {"::KvrAudio::VirtualAudioDeviceSessionIceIntf", Side::CalledOnPeer, "VirtualAudio", "the connect with sound offered"},
        {"::Smartcard::ISmartcardBusTransport", Side::CalledOnPeer, "SmartcardBus",
         "the connect with smart cards offered and a reader present"},
        {"::KvrCore::NullVirtualDeviceSessionIceIntf", Side::CalledOnPeer, "NullDevice",
         "nothing: no part of the program asks for its do-nothing device (createPhysicalNullDevice)"},
        {"::KvrUsb::VirtualUsbDeviceSessionIceIntf", Side::CalledOnPeer, "", "a USB device plugged in and shared"},
        {"::MediaStream::IStreamControl", Side::CalledOnPeer, "StreamControl", "the connect with media streams offered"},
        {"::MediaStream::IVideoSignalingPlane", Side::CalledOnPeer, "vid7", "the connect with media streams offered"},
        {"::MediaStream::ICursorSignalingPlane", Side::CalledOnPeer, "cur7", "the connect with media streams offered"},
        {"::MediaStream::INotificationSignalingPlane", Side::CalledOnPeer, "not7",
         "the connect with media streams offered"},
        {"::MediaStream::IMediaSource", Side::CalledOnPeer, "MediaSourcevid7", "the connect with media streams offered"},
        {"::KvrClipboard::ClipboardDeviceSessionIceIntf", Side::Both, "Clipboard",
         "the connect with the clipboard offered; a copy on either side"},
        {"::KvrCore::VirtualChannelSessionIceIntf", Side::Both, "Channel", "a Sender or a plug-in that opens a channel"},
        // The enterprise directory, a plug-in's objects and an automation
        // client's event objects.
        {"::KvrEs::EnterpriseService", Side::CalledOnPeer, "", "a directory look-up (EndToEndEnterpriseDirectoryTest)"},
        {"::KvrEs::EnterpriseServiceSession", Side::CalledOnPeer, "",
         "a directory look-up (EndToEndEnterpriseDirectoryTest)"},
        {"::KvrPlugin::IIcePlugin", Side::CalledOnPeer, "", "a plug-in started and stopped"},
        {"::KvrPlugin::IIceSessionListener", Side::Base, "", ""},
        {"::KvrPlugin::IIceSessionManagerListener", Side::Base, "", ""},
        {"::KvrPlugin::IIceReceiverSessionListener", Side::CalledOnPeer, "", "a plug-in's session listener"},
        {"::KvrPlugin::IIceReceiverSessionManagerListener", Side::CalledOnPeer, "",
         "a plug-in's session manager listener"},
        {"::KvrPlugin::IIceDisplayWindowListener", Side::CalledOnPeer, "", "a plug-in's display window listener"},
        {"::KvrPlugin::IIceVirtualChannelListener", Side::CalledOnPeer, "", "a plug-in's channel listener"},
        {"::KvrQxreceiver::IIceAppEvents", Side::CalledOnPeer, "",
         "an automation client's event object (AutomationMatrixTest.cpp)"},
        {"::KvrQxreceiver::IIceSessionEvents", Side::CalledOnPeer, "",
         "an automation client's session events (AutomationMatrixTest.cpp)"},
        // The receiver's servants.
        {"::Receiver::IReceiverIntf", Side::Served, "", "the Sender, over the connection the receiver registered on"},
        {"::KvrCore::ReceiverSessionIceIntf", Side::Served, "", "the Sender's session, once paired"},
        {"::MediaStream::IMediaPlane", Side::Served, "", "the Sender's video stream, once its source connected"},
        {"::MediaStream::ICursorMediaPlane", Side::Served, "", "the Sender's cursor stream, once its source connected"},
        {"::MediaStream::INotificationPlane", Side::Served, "",
         "the Sender's notification stream, once its source connected"},
        {"::KvrAudio::PhysicalAudioDeviceSessionIceIntf", Side::Served, "", "a Sender that plays sound"},
        {"::KvrUsb::PhysicalUsbDeviceSessionIceIntf", Side::Served, "", "a shared USB device"},
        {"::Smartcard::ISmartcardDeviceTransport", Side::Served, "", "a shared smart-card reader"},
        {"::KvrCore::NullPhysicalDeviceSessionIceIntf", Side::Served, "",
         "nothing: no part of the program asks for its do-nothing device (createPhysicalNullDevice), so the "
         "servant is never made"},
        {"::KvrClipboard::ClipboardProxyIceIntf", Side::Served, "", "the clipboard helper process"},
        {"::KvrPlugin::IIcePluginManager", Side::Served, "", "a plug-in"},
        {"::KvrPlugin::IIceSessionManager", Side::Base, "", ""},
        {"::KvrPlugin::IIceReceiverSessionManager", Side::Served, "", "a plug-in"},
        {"::KvrPlugin::IIceSession", Side::Base, "", ""},
        {"::KvrPlugin::IIceReceiverSession", Side::Served, "", "a plug-in"},
        {"::KvrPlugin::IIceDisplayWindow", Side::Served, "", "a plug-in"},
        {"::KvrPlugin::IIceVirtualChannel", Side::Served, "", "a plug-in"},
        {"::KvrQxreceiver::IIceApp", Side::Served, "", "an automation client (AutomationMatrixTest.cpp)"},
        {"::KvrQxreceiver::IIceSession", Side::Served, "", "an automation client (AutomationMatrixTest.cpp)"},
        {"::KvrQxreceiver::IIceVirtualDisplay", Side::Served, "", "an automation client (AutomationMatrixTest.cpp)"},
        {"::KvrQxreceiver::IIceControlPanel", Side::Served, "", "an automation client (AutomationMatrixTest.cpp)"},
        // Bases, reached through the interfaces above.
        {"::KvrCore::SessionIceIntf", Side::Base, "", ""},
        {"::KvrCore::DeviceSessionIceIntf", Side::Base, "", ""},
        {"::KvrCore::DeviceFactoryIceIntf", Side::Base, "", ""},
    };
    return sides;
}

} // namespace QxMatrix
