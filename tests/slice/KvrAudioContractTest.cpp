// Wire contract of the audio device sessions: the Sender's recorder and the
// receiver's playback stream.
#include "slice/DeviceSessionStub.h"
#include "slice/InterfaceTable.h"
#include "slice/RequestLayout.h"
#include "support/IceTestSupport.h"

#include <KvrAudio/PhysicalAudioDeviceSessionIceIntf.h>
#include <KvrAudio/VirtualAudioDeviceSessionIceIntf.h>

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<Ice::Byte>;

// Overrides just its own operation; the stub base covers the session and device-session
// operations, so the class can be instantiated. The body is empty because the interface table
// looks at type ids, modes and refusals, not at results.
class TestVirtualAudio : public QxSliceTest::DeviceSessionStub<KvrAudio::VirtualAudioDeviceSessionIceIntf>
{
public:
    void setRecorderFormat(Ice::Short, Ice::Short, Ice::Int, const Ice::Current&) override {}
};

// Has to override all seven playback operations before it can be created. The layout test does not
// reach these bodies, since its calls go to a recorder instead.
class TestPhysicalAudio : public QxSliceTest::DeviceSessionStub<KvrAudio::PhysicalAudioDeviceSessionIceIntf>
{
public:
    void openStream(Ice::Short, Ice::Short, Ice::Int, const Ice::Current&) override {}
    void startStream(const Ice::Current&) override {}
    void appendToStream(const Ice::ByteSeq&, const Ice::Current&) override {}
    void setStreamFormat(Ice::Short, Ice::Short, Ice::Int, const Ice::Current&) override {}
    void pauseStream(const Ice::Current&) override {}
    void closeStream(const Ice::Current&) override {}
    void setStreamVolume(Ice::Double, const Ice::Current&) override {}
};

TEST(KvrAudioContract, TypeIdsModesAndForeignOperations)
{
    // Refused operations end as exceptions in the dispatch, and this property keeps Ice from
    // logging a warning for each one.
    QxTest::IceTestPair ice(QxTest::IceProperties{{"Ice.Warn.Dispatch", "0"}});
    const Ice::OperationMode normal = Ice::Normal;
    // Both rows go in one call so that each also serves as the other's foreign interface. For the
    // first row, openStream must be refused, and so must removeDeviceSession from the factory,
    // while getDeviceName is left out because the device-session id is among its ids.
    QxSliceTest::expectInterfaceTable({
        {"VirtualAudioDeviceSessionIceIntf",
         ice.add(new TestVirtualAudio),
         "::KvrAudio::VirtualAudioDeviceSessionIceIntf",
         {"::Ice::Object", "::KvrAudio::VirtualAudioDeviceSessionIceIntf", "::KvrCore::DeviceSessionIceIntf",
          "::KvrCore::SessionIceIntf"},
         {{"setRecorderFormat", Ice::Idempotent}}},
        {"PhysicalAudioDeviceSessionIceIntf",
         ice.add(new TestPhysicalAudio),
         "::KvrAudio::PhysicalAudioDeviceSessionIceIntf",
         {"::Ice::Object", "::KvrAudio::PhysicalAudioDeviceSessionIceIntf", "::KvrCore::DeviceSessionIceIntf",
          "::KvrCore::SessionIceIntf"},
         {{"openStream", normal},
          {"startStream", normal},
          {"appendToStream", normal},
          {"setStreamFormat", normal},
          {"pauseStream", normal},
          {"closeStream", normal},
          {"setStreamVolume", normal}}},
    });
}

// Formats travel as short channels, short bits, int rate; samples as a plain
// byte sequence; the volume as an 8-byte double.
TEST(KvrAudioContract, RequestsHaveTheirWireLayout)
{
    QxTest::IceTestPair ice;
    // One recorder stands behind both proxies, so a single table can mix recorder and playback
    // calls.
    QxSliceTest::RequestRecorderPtr recorder = new QxSliceTest::RequestRecorder;
    auto recorderPrx = ice.addAs<KvrAudio::VirtualAudioDeviceSessionIceIntfPrx>(recorder);
    auto player = ice.addAs<KvrAudio::PhysicalAudioDeviceSessionIceIntfPrx>(recorder);
    const Bytes format = {2, 0, 16, 0, 0x44, 0xac, 0, 0}; // 2 channels, 16 bits, 44100 per second
    // Ints and doubles travel with the low byte first: 22050 is 0x5622 and becomes 0x22, 0x56, 0,
    // 0, and the double 1.0 ends in 0xf0, 0x3f after six zero bytes. Rows that give no mode rely
    // on the default of the row type, so the one idempotent operation has to name its mode.
    QxSliceTest::expectRequestLayouts(
        recorder,
        {
            {"setRecorderFormat", [&] { recorderPrx->setRecorderFormat(2, 16, 44100); }, format,
             Ice::Idempotent},
            {"openStream", [&] { player->openStream(2, 16, 44100); }, format},
            {"startStream", [&] { player->startStream(); }, Bytes{}},
            {"appendToStream",
             [&] {
                 // The samples follow a count of 3 unchanged. Counts below 255 take one byte, and
                 // an empty block still sends its count of 0.
                 player->appendToStream(Ice::ByteSeq{0x10, 0xff, 0x00});
             },
             Bytes{3, 0x10, 0xff, 0x00}},
            {"appendToStream", [&] { player->appendToStream(Ice::ByteSeq()); }, Bytes{0}},
            {"setStreamFormat", [&] { player->setStreamFormat(1, 16, 22050); },
             Bytes{1, 0, 16, 0, 0x22, 0x56, 0, 0}},
            {"pauseStream", [&] { player->pauseStream(); }, Bytes{}},
            {"closeStream", [&] { player->closeStream(); }, Bytes{}},
            {"setStreamVolume", [&] { player->setStreamVolume(1.0); }, Bytes{0, 0, 0, 0, 0, 0, 0xf0, 0x3f}},
        });
}

} // namespace
