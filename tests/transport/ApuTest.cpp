// Packet units: sharing through the NPU's user count, read-only units,
// command units, copies, attribute bookkeeping and the serialization order
// that keeps the trailer last.
#include "PacketTestSupport.h"

#include "FeatureAttributes.h"
#include "IpqAttributes.h"

using KeloTest::Bytes;
using KeloTest::CapturedLog;
using KeloTest::payloadOf;
using KeloTest::unitWith;

namespace {

// Exercises packet units that are shared, empty, copied and serialized, comparing return values,
// log text and bytes. Units with content come from unitWith, while a unit allocated with layer 0
// has no NPU until a layer is inserted. Several refusals are checked through the captured log as
// well as the return value, so changing a message text breaks these tests. Each test frees the
// units it makes, and a held unit needs one free for each user.
class ApuTest : public KeloTest::PacketFixture
{
};

// The hold raises the user count to 2, and a shared unit refuses changes to its layers and
// payload. The first free only lowers the count to 1, so the unit may still be read after it and
// is writable again.
TEST_F(ApuTest, HeldUnitIsReadOnlyAndFreedByItsLastUser)
{
    keloApu_t* unit = unitWith({'a'});
    ASSERT_NE(nullptr, apuCreateAttribute(unit, KELO_ATTR_NETMON));
    ASSERT_TRUE(apuHold(unit));
    EXPECT_FALSE(apuIsWritable(unit));
    EXPECT_FALSE(apuInsertLayer(unit, KELO_NPU_LAYER_TRANSPORT, KELO_PROTO_UDP));
    EXPECT_TRUE(CapturedLog::instance().contains("apuInsertLayer: APU " + std::to_string(unit->serial)));
    EXPECT_TRUE(CapturedLog::instance().contains("is read-only!"));
    EXPECT_FALSE(apuInsertPayload(unit, KELO_NPU_LAYER_PAYLOAD, 0, 1));
    EXPECT_TRUE(apuFree(unit));
    EXPECT_EQ(1, kelo_apuUsers(unit)) << "the first free keeps the unit";
    EXPECT_TRUE(apuIsWritable(unit));
    EXPECT_NE(nullptr, apuGetAttribute(unit, KELO_ATTR_NETMON));
    EXPECT_TRUE(apuFree(unit)); // the unit and its attribute go; the leak check sees the rest
}

// With no NPU there is no base layer, no payload and no user count to raise, so reads give 0 or
// null and payload inserts, holds and layer removals are refused.
TEST_F(ApuTest, CommandUnitHasNoBytesUntilALayerIsInserted)
{
    keloApu_t* unit = apuAlloc(0);
    ASSERT_NE(nullptr, unit);
    EXPECT_EQ(0u, apuGetBaseLayer(unit));
    EXPECT_EQ(nullptr, apuGetPayload(unit, KELO_NPU_LAYER_PAYLOAD, nullptr, nullptr));
    EXPECT_FALSE(apuInsertPayload(unit, KELO_NPU_LAYER_PAYLOAD, 0, 4));
    EXPECT_TRUE(CapturedLog::instance().contains(
        "apuInsertPayload: can't insert payload for layer 6 into APU " + std::to_string(unit->serial)));
    EXPECT_FALSE(apuHold(unit));
    EXPECT_TRUE(CapturedLog::instance().contains("apuHold: attempting to hold a command APU"));
    EXPECT_FALSE(apuRemoveLayer(unit, KELO_NPU_LAYER_PAYLOAD, false));

    // The first layer brings the NPU into being and becomes the base layer; the payload insert
    // that failed above then succeeds with the same arguments.
    ASSERT_TRUE(apuInsertLayer(unit, KELO_NPU_LAYER_PAYLOAD, KELO_PROTO_PAYLOAD));
    EXPECT_EQ(static_cast<uint32_t>(KELO_NPU_LAYER_PAYLOAD), apuGetBaseLayer(unit));
    ASSERT_TRUE(apuInsertPayload(unit, KELO_NPU_LAYER_PAYLOAD, 0, 4));
    EXPECT_EQ(4u, apuGetLength(unit));
    // Removing the last layer gives the NPU back: a command unit again.
    ASSERT_TRUE(apuRemoveLayer(unit, KELO_NPU_LAYER_PAYLOAD, true));
    EXPECT_EQ(nullptr, unit->npu);
    EXPECT_TRUE(apuFree(unit));
    EXPECT_FALSE(apuFree(nullptr));
    EXPECT_TRUE(CapturedLog::instance().contains("apuFree: APU is NULL!"));
}

TEST_F(ApuTest, AttributesAreCreatedOnceAndCopiedWithTheUnit)
{
    keloApu_t* unit = unitWith({'x', 'y'});
    auto* netmon = static_cast<keloNetmonAttribute_t*>(apuCreateAttribute(unit, KELO_ATTR_NETMON));
    ASSERT_NE(nullptr, netmon);
    netmon->sequence = 9;
    // A second create hands back the existing attribute instead of a fresh one, so the sequence
    // set above survives for the copy check.
    EXPECT_EQ(netmon, apuCreateAttribute(unit, KELO_ATTR_NETMON));
    EXPECT_TRUE(CapturedLog::instance().contains("attribute 'netmon_attribute' already allocated for APU"));
    // One bit for each attribute still to be serialized, at the position of its id; the repeated
    // create has not changed it.
    EXPECT_EQ(uint64_t{1} << KELO_ATTR_NETMON, unit->pendingMask);
    ASSERT_NE(nullptr, apuCreateAttribute(unit, KELO_ATTR_IPQ_SERVICE_MESSAGE));
    ASSERT_NE(nullptr, apuCreateAttribute(unit, KELO_ATTR_KELOEP_INFO));
    EXPECT_EQ(nullptr, apuCreateAttribute(unit, 12));
    EXPECT_TRUE(
        CapturedLog::instance().contains("apuCreateAttribute: attribute 12 is not yet registered!!!"));

    // The copy has its own serial, NPU and attribute objects, with equal contents. An attribute
    // whose copy constructor refuses is left out, and the copy as a whole still succeeds.
    keloApu_t* copy = apuCopy(unit);
    ASSERT_NE(nullptr, copy);
    EXPECT_NE(unit->serial, copy->serial);
    EXPECT_NE(unit->npu, copy->npu);
    EXPECT_EQ(payloadOf(unit), payloadOf(copy));
    auto* copied = static_cast<keloNetmonAttribute_t*>(apuGetAttribute(copy, KELO_ATTR_NETMON));
    ASSERT_NE(nullptr, copied);
    EXPECT_NE(netmon, copied);
    EXPECT_EQ(9, copied->sequence);
    EXPECT_NE(nullptr, apuGetAttribute(copy, KELO_ATTR_KELOEP_INFO));
    EXPECT_EQ(nullptr, apuGetAttribute(copy, KELO_ATTR_IPQ_SERVICE_MESSAGE));
    EXPECT_TRUE(CapturedLog::instance().contains("ipq_service_message_copy_constructor NOT SUPPORTED!"));
    // The keloep_info attribute was copied too but sets no bit here, because it is
    // non-serializable.
    EXPECT_EQ(uint64_t{1} << KELO_ATTR_NETMON, copy->pendingMask);

    EXPECT_TRUE(apuFreeAttribute(unit, KELO_ATTR_NETMON));
    EXPECT_FALSE(apuFreeAttribute(unit, KELO_ATTR_NETMON));
    EXPECT_TRUE(CapturedLog::instance().contains("attribute 'netmon_attribute' already freed from APU"));
    // An occupied id is refused even when the very same descriptor is offered again.
    EXPECT_EQ(KELO_ERR_NULL, registerApuAttribute(KELO_ATTR_NETMON, &kelo_netmonAttribute));
    EXPECT_TRUE(CapturedLog::instance().contains("attempting to register attribute 'netmon_attribute' when "
                                                 "attribute 'netmon_attribute' is already registered"));

    // Cleared so that the lines checked next can only come from the dump. The copy still lists its
    // netmon attribute although the original's was freed above.
    CapturedLog::instance().clear();
    apu_dump(KELO_LOG_INFO, copy);
    EXPECT_TRUE(
        CapturedLog::instance().contains("serializable attribute 'netmon_attribute', not serialized"));
    EXPECT_TRUE(CapturedLog::instance().contains("non-serializable attribute 'keloep_info'"));
    EXPECT_TRUE(CapturedLog::instance().contains("npu_dump: npu"));
    apuFree(copy);
    apuFree(unit);
}

TEST_F(ApuTest, TrailerIsWrittenOnlyAfterEveryOtherSubHeader)
{
    keloApu_t* unit = unitWith({'x'});
    ASSERT_NE(nullptr, apuCreateAttribute(unit, KELO_ATTR_BLOCKFEC_HEADER));
    ASSERT_NE(nullptr, apuCreateAttribute(unit, KELO_ATTR_IPQ_BASE_HEADER));
    // The FEC header is still pending, so writing the trailer now would put it ahead of a
    // sub-header. The refusal must leave the payload as it was.
    EXPECT_FALSE(apuSerializeAttribute(nullptr, unit, KELO_ATTR_IPQ_BASE_HEADER, false, true));
    EXPECT_TRUE(CapturedLog::instance().contains(
        "attribute 'blockfec_header' should be serialized before attribute 'ipq_base_header'"));
    EXPECT_EQ(Bytes({'x'}), payloadOf(unit)) << "a refused serialization writes nothing";

    // Writes the FEC sub-header and releases its attribute but holds the trailer back, which takes
    // a separate call once nothing else is pending.
    EXPECT_TRUE(apuSerializeAttributes(nullptr, unit));
    EXPECT_EQ(nullptr, apuGetAttribute(unit, KELO_ATTR_BLOCKFEC_HEADER));
    EXPECT_NE(nullptr, apuGetAttribute(unit, KELO_ATTR_IPQ_BASE_HEADER)) << "the trailer waits";
    ASSERT_TRUE(apuSerializeAttribute(nullptr, unit, KELO_ATTR_IPQ_BASE_HEADER, true, true));
    EXPECT_EQ(0u, unit->pendingMask);
    const Bytes wire = payloadOf(unit);
    // Byte 0 is the payload, bytes 1 to 9 are the FEC sub-header ending in its id, and bytes 10 to
    // 15 are the trailer, which opens with the big-endian length 15.
    ASSERT_EQ(1u + 9u + 6u, wire.size());
    EXPECT_EQ(0x42, wire[9]) << "the FEC sub-header's id precedes the trailer";
    EXPECT_EQ(15, (wire[10] << 8) | wire[11]) << "T = 6 + 9 sub-header bytes";
    EXPECT_FALSE(apuSerializeAttribute(nullptr, unit, KELO_ATTR_IPQ_BASE_HEADER, true, false));
    EXPECT_TRUE(CapturedLog::instance().contains("attribute 'ipq_base_header' has already been serialized"));
    apuFree(unit);
}

} // namespace
