// The piggyback encoder between two flows: the items each unit carries
// (newest first, four at most, within the byte budget and what the
// sub-header holds), recovery of a lost unit from a later one, duplicates
// freed, the reset when a unit is far ahead, and units too long to carry.
#include "EndpointTestSupport.h"

#include "PiggybackEncoder.h"

#include <gtest/gtest.h>

namespace {

using namespace KeloTest;

class PiggybackEncoderTest : public FeaturePairFixture
{
protected:
    void SetUp() override
    {
        FeaturePairFixture::SetUp();
        makeFlows({{3, &piggyback_encoder}}, {"pbenc"}, {6});
        kelo_logDefineCategory(KELO_LOGCAT_PIGGYB, "piggyb", KELO_LOG_VERBOSE, 1, 1);
    }
    keloPbencContext_t* pb(int32_t flowId) { return static_cast<keloPbencContext_t*>(featureOf(flowId, 3)); }
    // The first payload byte of every item a datagram carries (its unit's mark).
    static std::vector<uint8_t> items(const Bytes& datagram)
    {
        const size_t end = datagram.size() - 6; // the trailer
        EXPECT_EQ(67, datagram[end - 1]);
        const size_t dataLength = datagram[end - 2] - 2;
        size_t at = end - 2 - dataLength + 2; // past the id
        std::vector<uint8_t> marks;
        while (at + 2 <= end - 2) {
            const size_t length = (datagram[at] << 8) | datagram[at + 1];
            if (length == 0) {
                break;
            }
            marks.push_back(datagram[at + 4]);
            at += 2 + length;
        }
        return marks;
    }
    std::vector<uint8_t> receivedMarks()
    {
        std::vector<uint8_t> marks;
        for (auto& item : RecordingQueues::instance().takeWithFlows(KELO_DIR_INGRESS)) {
            Bytes b = unitBytes(item.second);
            marks.push_back(b.empty() ? 0xFF : b[0]);
            apuFree(item.second);
        }
        return marks;
    }
};

TEST_F(PiggybackEncoderTest, UnitsCarryTheLastFourNewestFirst)
{
    std::vector<Bytes> sent;
    for (uint8_t i = 0; i < 6; ++i) {
        send(a_, Bytes(20, i));
        sent.push_back(takeSent()[0].second);
    }
    EXPECT_EQ((std::vector<uint8_t>{}), items(sent[0]));
    EXPECT_EQ((std::vector<uint8_t>{1, 0}), items(sent[2]));
    EXPECT_EQ((std::vector<uint8_t>{4, 3, 2, 1}), items(sent[5]));
}

TEST_F(PiggybackEncoderTest, BudgetCountsTheNewEntry)
{
    pb(a_)->maxHistoryBytes = 3000;
    for (uint8_t i = 0; i < 4; ++i) {
        send(a_, Bytes(1200, i));
        // After the first, the one before it and the new entry: two kept.
        EXPECT_EQ(i == 0 ? 1u : 2u, pb(a_)->historyCount) << int(i);
        EXPECT_LE(pb(a_)->historyBytes, 3000u);
    }
    // Too long for the one-byte length of the sub-header: carried by none.
    for (auto& s : takeSent()) {
        EXPECT_TRUE(items(s.second).empty());
    }
}

TEST_F(PiggybackEncoderTest, LostUnitIsTakenFromALaterOne)
{
    for (uint8_t i = 0; i < 4; ++i) {
        send(a_, Bytes(30, i));
    }
    auto sent = takeSent();
    receive(b_, sent[0].second);
    receive(b_, sent[1].second);
    receive(b_, sent[3].second); // carries 2, 1, 0
    EXPECT_EQ((std::vector<uint8_t>{0, 1, 2, 3}), receivedMarks());
    // Late arrivals of units already passed are freed.
    receive(b_, sent[2].second);
    receive(b_, sent[1].second);
    EXPECT_TRUE(receivedMarks().empty());
}

TEST_F(PiggybackEncoderTest, FarAheadResetsAndPassesEverything)
{
    std::vector<Bytes> sent;
    for (uint8_t i = 0; i < 10; ++i) {
        send(a_, Bytes(30, i));
        sent.push_back(takeSent()[0].second);
    }
    receive(b_, sent[0]);
    receive(b_, sent[9]); // eight ahead of the next expected
    EXPECT_EQ((std::vector<uint8_t>{0, 5, 6, 7, 8, 9}), receivedMarks());
    EXPECT_EQ(10, pb(b_)->nextExpected);
}

TEST_F(PiggybackEncoderTest, UnitsLongerThanAnItemAreNotKept)
{
    send(a_, Bytes(10, 1));
    send(a_, Bytes(1461, 2));
    EXPECT_EQ(1u, pb(a_)->historyCount);
    EXPECT_TRUE(CapturedLog::instance().contains("unit of 1461 bytes is too long to be carried again"));
    send(a_, Bytes(10, 3));
    auto sent = takeSent();
    ASSERT_EQ(3u, sent.size());
    EXPECT_EQ((std::vector<uint8_t>{1}), items(sent[2].second));
}

} // namespace
