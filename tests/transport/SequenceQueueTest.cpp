// The sequence-ordered packet queue: regions and the upper bound through
// overlap, replacement and duplicates, dequeuing by acknowledgment,
// admission with and without fill, and the transmit, retransmit and SACK
// marks.
#include "PacketTestSupport.h"

#include "FeatureAttributes.h"
#include "SequenceQueue.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using namespace KeloTest;

// Exercises a queue that keeps packet units sorted by sequence number and divides them into
// in-flight, pending and out-of-order regions. A test enters byte ranges with put(), which wraps
// generated stream bytes in a unit, then admits pending nodes, drains the sendable units with
// fetchAll() and acknowledges or marks nodes, comparing nodes() and info() with expected values.
// Admission has to come before fetching, since a pending node is not handed out. Each test has its
// own queue_, created in SetUp and deleted in TearDown.
class SequenceQueueTest : public PacketFixture
{
protected:
    void SetUp() override
    {
        PacketFixture::SetUp();
        kelo_logDefineCategory(KELO_LOGCAT_KELOEP, "KELOEP", KELO_LOG_VERBOSE, 1, 1);
        ASSERT_EQ(0u, qbmCreateQueue(this, &queue_));
    }
    void TearDown() override
    {
        qbmDeleteQueue(this, &queue_);
        PacketFixture::TearDown();
    }
    // The stream's byte at a sequence number.
    static uint8_t streamByte(uint32_t sequence) { return static_cast<uint8_t>(sequence * 7 + (sequence >> 8)); }
    static Bytes streamBytes(uint32_t from, uint32_t to)
    {
        Bytes bytes;
        // Compares with != because a range may cross the wrap: from 0xFFFFFF00 to 0x100 this
        // yields 512 bytes, where a less-than test would yield none. Equal ends give an empty
        // payload.
        for (uint32_t s = from; s != to; ++s) {
            bytes.push_back(streamByte(s));
        }
        return bytes;
    }
    // A segment carrying the stream's bytes [sequence, sequence + length).
    keloApu_t* segment(uint32_t sequence, uint32_t length)
    {
        keloApu_t* unit = unitWith(streamBytes(sequence, sequence + length));
        auto* info = static_cast<keloKeloepInfo_t*>(apuCreateAttribute(unit, KELO_ATTR_KELOEP_INFO));
        info->sequence = sequence;
        info->payloadLength = length;
        return unit;
    }
    // Enqueues [from, to); a refused unit is freed here, as its owner does.
    uint32_t put(uint32_t from, uint32_t to)
    {
        keloApu_t* unit = segment(from, to - from);
        const uint32_t rc = qbmEnqueuePacket(this, &queue_, unit, nullptr);
        // KELO_QBM_REPLACED counts as accepted: the queue holds the new unit in place of an older
        // one, so freeing it here would leave a node pointing at freed memory.
        if (rc != 0 && rc != KELO_QBM_REPLACED) {
            apuFree(unit);
        }
        return rc;
    }
    keloQbmInfo_t info()
    {
        keloQbmInfo_t out{};
        EXPECT_EQ(0u, qbmGetQueueInfo(this, &queue_, &out));
        return out;
    }
    std::vector<std::pair<uint32_t, uint32_t>> nodes()
    {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (keloQbmNode_t* n = queue_.first; n != nullptr; n = n->next) {
            // The end may wrap too: a node of 1024 bytes at 0xFFFFFC00 is listed as ending at 0.
            out.emplace_back(n->sequence, n->sequence + n->length);
        }
        return out;
    }
    std::vector<uint32_t> fetchAll()
    {
        std::vector<uint32_t> out;
        // Success with a null unit means nothing is left to send and ends the loop. The caller
        // frees the unit it gets, while the node stays queued until it is acknowledged.
        for (;;) {
            keloApu_t* unit = nullptr;
            EXPECT_EQ(0u, qbmFetchTransmitPacket(this, &queue_, &unit, nullptr));
            if (unit == nullptr) {
                return out;
            }
            out.push_back(static_cast<keloKeloepInfo_t*>(apuGetAttribute(unit, KELO_ATTR_KELOEP_INFO))->sequence);
            apuFree(unit);
        }
    }
    keloQbmQueue_t queue_{};
};

// One row of the enqueue table: half-open ranges put in order, the return code of each, and the
// state after the last. upperBound is a sequence number, the end of the run without gaps, while
// the byte fields are amounts: the last row ends at 1024 with 2048 bytes pending.
struct EnqueueCase
{
    const char* name;
    std::vector<std::pair<uint32_t, uint32_t>> puts;
    std::vector<uint32_t> results;
    std::vector<std::pair<uint32_t, uint32_t>> nodes;
    uint32_t upperBound;
    uint32_t pendingBytes;
    uint32_t outOfOrderBytes;
};

TEST_F(SequenceQueueTest, EnqueueTable)
{
    const uint32_t R = KELO_QBM_REPLACED;
    const uint32_t D = KELO_QBM_DUPLICATE;
    // In the row on out-of-order overlap, [2000, 3000) and [2500, 4000) are both accepted behind
    // the gap. Once [1000, 2000) closes it, the run moves to 3000 and the last segment loses its
    // first 500 bytes, leaving [3000, 4000). In the rows with R the new segment covers a queued
    // one completely and takes its place, as [1000, 2500) does with [1500, 2000).
    const std::vector<EnqueueCase> cases = {
        {"gap filled", {{0, 1000}, {2000, 3000}, {1000, 2000}}, {0, 0, 0}, {{0, 1000}, {1000, 2000}, {2000, 3000}},
         3000, 3000, 0},
        {"duplicate", {{0, 1000}, {0, 1000}}, {0, D}, {{0, 1000}}, 1000, 1000, 0},
        {"earlier start replaces", {{0, 1000}, {2000, 3000}, {1500, 3000}}, {0, 0, R}, {{0, 1000}, {1500, 3000}},
         1000, 1000, 1500},
        {"later start is a duplicate", {{0, 1000}, {2000, 3000}, {2500, 3000}}, {0, 0, D}, {{0, 1000}, {2000, 3000}},
         1000, 1000, 1000},
        {"ordered among the out of order", {{0, 1000}, {4000, 5000}, {2000, 3000}}, {0, 0, 0},
         {{0, 1000}, {2000, 3000}, {4000, 5000}}, 1000, 1000, 2000},
        {"overlap absorbs what it covers", {{0, 1000}, {1500, 2000}, {1000, 2500}}, {0, 0, R}, {{0, 1000}, {1000, 2500}},
         2500, 2500, 0},
        {"overlap reaching into the run is trimmed to what is new", {{0, 1000}, {500, 1500}}, {0, 0},
         {{0, 1000}, {1000, 1500}}, 1500, 1500, 0},
        {"overlap between out-of-order segments is trimmed as the run reaches them",
         {{0, 1000}, {2000, 3000}, {2500, 4000}, {1000, 2000}}, {0, 0, 0, 0},
         {{0, 1000}, {1000, 2000}, {2000, 3000}, {3000, 4000}}, 4000, 4000, 0},
        {"trimmed across the wrap", {{0xFFFFFF00u, 0x100}, {0, 0x200}}, {0, 0}, {{0xFFFFFF00u, 0x100}, {0x100, 0x200}},
         0x200, 0x300, 0},
        {"wrap of the sequence space", {{0xFFFFFC00u, 0}, {0, 1024}}, {0, 0}, {{0xFFFFFC00u, 0}, {0, 1024}}, 1024, 2048,
         0},
    };
    for (const EnqueueCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh queue per row, because the start of the run comes from the first segment put in:
        // 0 in some rows, 0xFFFFFC00 or 0xFFFFFF00 in others.
        qbmDeleteQueue(this, &queue_);
        ASSERT_EQ(0u, qbmCreateQueue(this, &queue_));
        std::vector<uint32_t> results;
        for (const auto& p : c.puts) {
            results.push_back(put(p.first, p.second));
        }
        EXPECT_EQ(c.results, results);
        EXPECT_EQ(c.nodes, nodes());
        keloQbmInfo_t i = info();
        EXPECT_EQ(c.upperBound, i.upperBound);
        EXPECT_EQ(c.pendingBytes, i.pendingBytes);
        EXPECT_EQ(c.outOfOrderBytes, i.outOfOrderBytes);
        // Every node's unit carries exactly the stream bytes it stands for.
        for (keloQbmNode_t* n = queue_.first; n != nullptr; n = n->next) {
            const auto* segmentInfo =
                static_cast<const keloKeloepInfo_t*>(apuGetAttribute(n->unit, KELO_ATTR_KELOEP_INFO));
            ASSERT_NE(nullptr, segmentInfo);
            // Trimming has to move node, attribute and payload together. When [500, 1500) lands on
            // a run ending at 1000, the node starts at 1000 with length 500, and so must the
            // attribute. A unit cut at the wrong end would show in the bytes: the stream holds 173
            // at 500 but 91 at 1000.
            EXPECT_EQ(n->sequence, segmentInfo->sequence);
            EXPECT_EQ(n->length, segmentInfo->payloadLength);
            EXPECT_EQ(streamBytes(n->sequence, n->sequence + n->length), payloadOf(n->unit)) << n->sequence;
        }
    }
}

TEST_F(SequenceQueueTest, AdmitFetchAndDequeue)
{
    for (uint32_t s = 0; s < 5000; s += 1000) {
        ASSERT_EQ(0u, put(s, s + 1000));
    }
    // Fill 0 stops before a node that would overrun the budget.
    uint32_t bytes = 0, first = 0, end = 0, packets = 0;
    ASSERT_EQ(0u, qbmAdmitInflight(this, &queue_, 2500, 0, &bytes, &first, &end, &packets));
    EXPECT_EQ(2000u, bytes);
    EXPECT_EQ(0u, first);
    EXPECT_EQ(2000u, end);
    EXPECT_EQ(2u, packets);
    // Fill 1 lets the last node overrun it and stops after the node that reaches it.
    ASSERT_EQ(0u, qbmAdmitInflight(this, &queue_, 500, 1, &bytes, &first, &end, &packets));
    EXPECT_EQ(1000u, bytes);
    EXPECT_EQ(2000u, first);
    EXPECT_EQ(1u, packets);
    EXPECT_EQ(1u, qbmAdmitInflight(this, &queue_, 500, 2, nullptr, nullptr, nullptr, nullptr));
    EXPECT_TRUE(CapturedLog::instance().contains("Invalid fill (2)"));

    keloQbmInfo_t i = info();
    EXPECT_EQ(3000u, i.inflightBytes);
    EXPECT_EQ(3000u, i.inflightEnd);
    EXPECT_EQ(3000u, i.pendingFirst);
    EXPECT_EQ(5000u, i.pendingEnd);

    EXPECT_EQ((std::vector<uint32_t>{0, 1000, 2000}), fetchAll());

    // An acknowledgment inside a node frees only the nodes wholly below it.
    EXPECT_EQ(1000u, qbmDequeuePackets(this, &queue_, 1500));
    EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{1000, 2000}, {2000, 3000}, {3000, 4000}, {4000, 5000}}),
              nodes());
    // Past the in-flight region into the pending one.
    EXPECT_EQ(3000u, qbmDequeuePackets(this, &queue_, 4000));
    i = info();
    EXPECT_EQ(0u, i.inflightBytes);
    EXPECT_EQ(1000u, i.pendingBytes);
    EXPECT_EQ(4000u, i.pendingFirst);
}

TEST_F(SequenceQueueTest, RetransmitAndSackMarks)
{
    for (uint32_t s = 0; s < 5000; s += 1000) {
        ASSERT_EQ(0u, put(s, s + 1000));
    }
    ASSERT_EQ(0u, qbmAdmitInflight(this, &queue_, 5000, 0, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ((std::vector<uint32_t>{0, 1000, 2000, 3000, 4000}), fetchAll());

    // SACK [2000, 4000) covers two nodes once.
    const uint32_t block[2] = {2000, 4000};
    EXPECT_EQ(2000u, qbmSACKPackets(this, &queue_, block));
    EXPECT_EQ(0u, qbmSACKPackets(this, &queue_, block));
    EXPECT_EQ(0u, qbmSACKPackets(this, &queue_, nullptr));
    EXPECT_TRUE(CapturedLog::instance().contains("sackInfoPtr NULL"));

    // A retransmit range over everything skips the SACKed nodes.
    uint32_t bytes = 0, first = 0, end = 0, count = 0;
    ASSERT_EQ(0u, qbmMarkRetransmit(this, &queue_, 0, 5000, &bytes, &first, &end, &count));
    EXPECT_EQ(3000u, bytes);
    EXPECT_EQ(0u, first);
    // The reported range spans the skipped nodes, so end - first is 5000 while bytes is 3000.
    EXPECT_EQ(5000u, end);
    EXPECT_EQ(3u, count);
    // Marking again marks nothing new; the fetch order follows the sequence.
    ASSERT_EQ(0u, qbmMarkRetransmit(this, &queue_, 0, 5000, &bytes, &first, &end, &count));
    EXPECT_EQ(0u, count);
    EXPECT_EQ((std::vector<uint32_t>{0, 1000, 4000}), fetchAll());

    // Cleared SACKs let the nodes be marked again.
    ASSERT_EQ(0u, qbmClearAllSACKs(this, &queue_));
    // A node has to lie wholly inside the range: [3000, 4000) reaches past 3500 and is left out.
    ASSERT_EQ(0u, qbmMarkRetransmit(this, &queue_, 2000, 3500, &bytes, &first, &end, &count));
    EXPECT_EQ(1u, count);
    EXPECT_EQ(2000u, first);
    EXPECT_EQ((std::vector<uint32_t>{2000}), fetchAll());
}

TEST_F(SequenceQueueTest, TransmissionCountSaturates)
{
    ASSERT_EQ(0u, put(0, 100));
    ASSERT_EQ(0u, qbmAdmitInflight(this, &queue_, 100, 0, nullptr, nullptr, nullptr, nullptr));
    uint8_t count = 0;
    // 300 rounds go past what a uint8_t can hold; a counter that wrapped would end near 300 - 256
    // = 44 rather than at 255.
    for (int i = 0; i < 300; ++i) {
        keloApu_t* unit = nullptr;
        ASSERT_EQ(0u, qbmFetchTransmitPacket(this, &queue_, &unit, &count));
        ASSERT_NE(nullptr, unit);
        apuFree(unit);
        // Fetching uses up the mark, so the node has to be marked again or the next round would
        // get a null unit.
        qbmMarkRetransmit(this, &queue_, 0, 100, nullptr, nullptr, nullptr, nullptr);
    }
    EXPECT_EQ(255, count);
}

TEST_F(SequenceQueueTest, MisuseIsRefusedAndLogged)
{
    keloQbmQueue_t uninitialized{};
    // The packet is null in all four enqueue calls, yet the first three report another argument:
    // the packet is checked last. Each refusal is therefore pinned to its own message.
    EXPECT_EQ(1u, qbmEnqueuePacket(this, &uninitialized, nullptr, nullptr));
    EXPECT_TRUE(CapturedLog::instance().contains("Uninitialized queue (qbmEnqueuePacket"));
    EXPECT_EQ(1u, qbmEnqueuePacket(nullptr, &queue_, nullptr, nullptr));
    EXPECT_TRUE(CapturedLog::instance().contains("dctxt NULL (qbmEnqueuePacket)"));
    EXPECT_EQ(1u, qbmEnqueuePacket(this, nullptr, nullptr, nullptr));
    EXPECT_TRUE(CapturedLog::instance().contains("qbmPtr NULL (qbmEnqueuePacket"));
    EXPECT_EQ(1u, qbmEnqueuePacket(this, &queue_, nullptr, nullptr));
    EXPECT_TRUE(CapturedLog::instance().contains("packetPtr NULL (qbmEnqueuePacket"));
    EXPECT_EQ(1u, qbmFetchTransmitPacket(this, &queue_, nullptr, nullptr));
    EXPECT_EQ(1u, qbmGetQueueInfo(this, &queue_, nullptr));
    // This call returns a byte count, not a status, so a refusal reads as 0 bytes freed.
    EXPECT_EQ(0u, qbmDequeuePackets(this, &uninitialized, 100));
    EXPECT_EQ(1u, freeNode(this, nullptr));
}

} // namespace
