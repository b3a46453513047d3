// Control-channel protocol 21: capability entries, the negotiation table and
// the shape of the handshake messages.
#include "LibraryTestSupport.h"

#include "ControlChannel.h"
#include "ControlProtocol.h"
#include "Core.h"
#include "IpqBaseHeader.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace KeloTest;

// One capability as a table row states it. listOf packs publicId, flags and the two version bounds
// into a TLV value; pipelineId has no place in those three bytes and is set on the list node
// afterwards.
struct Entry
{
    uint8_t publicId;
    uint32_t pipelineId;
    uint8_t flags;
    uint8_t lowest;
    uint8_t highest;
};

// Builds a list through the real TLV parser, so the tests negotiate on what a peer's bytes would
// give. For example {1, 1, KELO_CAP_REQUIRED, 0, 2} becomes the bytes 0x81, 0, 2. The caller frees
// the list.
keloCapList_t* listOf(const std::vector<Entry>& entries)
{
    keloCapList_t* list = kelo_capListCreate();
    for (const Entry& e : entries) {
        const uint8_t value[3] = {static_cast<uint8_t>(e.publicId | ((e.flags & KELO_CAP_REQUIRED) ? 0x80 : 0) |
                                                       ((e.flags & KELO_CAP_NON_PUBLIC) ? 0x40 : 0)),
                                  e.lowest, e.highest};
        featureHandshakeParseTLV(value, 3, list);
        // This relies on the parse having appended the entry. A row that is non-public and not
        // required must not be used here: the parser accepts it without adding a node, so tail
        // would not be this entry.
        list->tail->pipelineId = e.pipelineId;
    }
    return list;
}

class ControlProtocolTest : public LibraryFixture
{
};

TEST_F(ControlProtocolTest, CapabilityTlvs)
{
    keloCapList_t* list = kelo_capListCreate();
    const uint8_t ignored[3] = {0x41, 0, 0}; // non-public and optional
    const uint8_t tooShort[2] = {0x81, 0};
    const uint8_t required[5] = {0x82, 1, 2, 0xAA, 0xBB};
    // The parser returns true for an entry it skips as well as for one it stores, so only the
    // count tells them apart.
    EXPECT_TRUE(featureHandshakeParseTLV(ignored, 3, list));
    EXPECT_TRUE(featureHandshakeParseTLV(tooShort, 2, list));
    EXPECT_TRUE(featureHandshakeParseTLV(required, 5, list));
    ASSERT_EQ(1u, list->count);
    EXPECT_EQ(2u, list->head->publicId);
    EXPECT_EQ(uint64_t{1} << 2, list->requiredMask);
    // The length counts the bytes after the three fixed ones: five bytes in, 0xAA and 0xBB left
    // over, so 2.
    EXPECT_EQ(2u, list->head->length);
    EXPECT_EQ(1u, list->head->lowestVersion);
    EXPECT_EQ(2u, list->head->highestVersion);
    kelo_capListFree(list);
}

TEST_F(ControlProtocolTest, NegotiationTable)
{
    const uint8_t R = KELO_CAP_REQUIRED;
    struct Case
    {
        const char* name;
        std::vector<Entry> local;
        std::vector<Entry> remote;
        bool ok;
        uint64_t optionalAfter; // pipeline-id mask
        // Entries left in the remote list after negotiation. In the first row the remote side
        // offers 1 and 2, but 2 is unknown locally and is dropped, which leaves 1.
        size_t agreed;
    } cases[] = {
        {"required matched by supported", {{1, 1, R, 0, 0}}, {{1, 0, 0, 0, 0}, {2, 0, 0, 0, 0}}, true, 0, 1},
        {"local optional absent remotely is removed", {{1, 1, R, 0, 0}, {2, 4, 0, 0, 0}}, {{1, 0, R, 0, 0}}, true, 0, 1},
        {"local required missing remotely", {{1, 1, R, 0, 0}}, {{2, 0, 0, 0, 0}}, false, 0, 0},
        {"remote required missing locally", {{1, 1, R, 0, 0}}, {{1, 0, R, 0, 0}, {3, 0, R, 0, 0}}, false, 0, 0},
        {"versions apart on a required feature", {{1, 1, R, 0, 0}}, {{1, 0, R, 1, 2}}, false, 0, 0},
        {"versions apart on an optional feature", {{1, 1, R, 0, 0}, {2, 4, 0, 0, 0}}, {{1, 0, R, 0, 3}, {2, 0, 0, 1, 1}},
         true, 0, 1},
        {"agreed version is the lower highest", {{1, 1, R, 0, 2}}, {{1, 0, R, 1, 5}}, true, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        keloCapList_t* local = listOf(c.local);
        keloCapList_t* remote = listOf(c.remote);
        uint64_t masks[3] = {0, 0, 0};
        for (const Entry& e : c.local) {
            // Slot 0 holds the required features and slot 2 the optional ones, as bits by pipeline
            // id. The second row gives 1 << 1 = 2 in slot 0 and 1 << 4 = 16 in slot 2; negotiation
            // must then clear the 16.
            masks[(e.flags & R) ? 0 : 2] |= uint64_t{1} << e.pipelineId;
        }
        EXPECT_EQ(c.ok, kelo_negotiateFeatures(nullptr, local, remote, masks));
        // After a refusal nothing is asserted about the lists or masks, so callers should not rely
        // on their contents.
        if (c.ok) {
            EXPECT_EQ(c.optionalAfter, masks[2]);
            EXPECT_EQ(c.agreed, remote->count);
            // The remote rows are built with pipeline id 0, so a 1 here can only come from the
            // matching local entry.
            EXPECT_EQ(1u, remote->head->pipelineId);
        }
        kelo_capListFree(local);
        kelo_capListFree(remote);
    }
    // The agreed version of the last case.
    keloCapList_t* local = listOf({{1, 1, R, 0, 2}});
    keloCapList_t* remote = listOf({{1, 0, R, 1, 5}});
    uint64_t masks[3] = {2, 0, 0};
    ASSERT_TRUE(kelo_negotiateFeatures(nullptr, local, remote, masks));
    // The ranges 0 to 2 and 1 to 5 overlap in 1 to 2, and the top of the overlap is taken.
    EXPECT_EQ(2u, remote->head->agreedVersion);
    kelo_capListFree(local);
    kelo_capListFree(remote);
}

TEST_F(ControlProtocolTest, HelloAndReplyShapes)
{
    const int32_t flowId = coreCreateFlow(nullptr, nullptr, nullptr);
    ASSERT_GE(flowId, 0);
    keloFlowContext_t* flow = lockFlow(flowId);
    ASSERT_TRUE(controlChannelKeepReady(flow));
    keloCallContext_t context;
    ASSERT_TRUE(prepareContext(&context, KELO_DIR_EGRESS, flow));
    const keloControlProtocolApi_t* protocol = kelo_controlChannelOf(flow)->protocol;
    EXPECT_EQ(21u, protocol->protocol);

    keloApu_t* hello = protocol->buildHandshake(&context, KELO_HANDSHAKE_HELLO);
    ASSERT_NE(nullptr, hello);
    int32_t length = 0;
    const uint8_t* bytes = apuGetPayload(hello, 6, nullptr, &length);
    ASSERT_GT(length, KELO_IPQ_BASE_HEADER_SIZE);
    EXPECT_EQ(0x12, bytes[3]);
    EXPECT_EQ(0, bytes[10] & KELO_IPQ_FLAG_PARTITIONS);
    const uint8_t* body = bytes + KELO_IPQ_BASE_HEADER_SIZE;
    EXPECT_EQ((std::vector<uint8_t>{1, 1, 11, 2, 1, 11, 17, 3}), std::vector<uint8_t>(body, body + 8));
    // Six capability entries (all features required), then TLV 15.
    const uint8_t* last = bytes + length - 4;
    EXPECT_EQ((std::vector<uint8_t>{15, 2, 0, 0}), std::vector<uint8_t>(last, last + 4));
    // After the header come two three-byte TLVs (6), six capability entries of two header bytes
    // and three value bytes each (30), and the closing four bytes: 40 in all.
    EXPECT_EQ(static_cast<int32_t>(KELO_IPQ_BASE_HEADER_SIZE + 6 + 6 * 5 + 4), length);
    apuFree(hello);

    keloApu_t* reply = protocol->buildHandshake(&context, KELO_HANDSHAKE_REPLY);
    ASSERT_NE(nullptr, reply);
    bytes = apuGetPayload(reply, 6, nullptr, &length);
    EXPECT_EQ(0x32, bytes[3]);
    EXPECT_NE(0, bytes[10] & KELO_IPQ_FLAG_PARTITIONS);
    EXPECT_EQ(1, bytes[24]); // partition type 1
    EXPECT_EQ(1, bytes[25]); // id = the kind
    // The partition length is big-endian and leaves out the first 28 bytes of the message. A
    // 288-byte reply would carry 260, that is 0x01 and 0x04.
    EXPECT_EQ(length - 28, (bytes[26] << 8) | bytes[27]);
    apuFree(reply);
    // The lock has to be given back before the delete, because coreDeleteFlow waits for it.
    unlockFlow(flow);
    EXPECT_TRUE(coreDeleteFlow(flowId));
}

} // namespace
