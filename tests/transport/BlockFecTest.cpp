// Block FEC: the code table built from its written form, the optimizer,
// encoding and recovery between two flows (every single loss, the (5,2)
// double loss), ordering protection with its flush, unprotected units,
// refusal of headers the code cannot serve, and the loss-protection
// settings with their limits.
#include "EndpointTestSupport.h"

#include "BlockFec.h"
#include "BlockFecCode.h"
#include "DtreeKeys.h"
#include "FeatureAttributes.h"

#include <gtest/gtest.h>

namespace {

using namespace KeloTest;

TEST(BlockFecCodeTest, MasksComeFromTheWrittenTables)
{
    // k 10, m 4: 1100101000 0011001010 1010000101 0101010100.
    EXPECT_EQ(0xCA00, kelo_fecMask(0, 10, 4, 0));
    EXPECT_EQ(0x3280, kelo_fecMask(0, 10, 4, 1));
    EXPECT_EQ(0xA140, kelo_fecMask(0, 10, 4, 2));
    EXPECT_EQ(0x5500, kelo_fecMask(0, 10, 4, 3));
    // Family 1 differs where its table says, else equals family 0.
    EXPECT_EQ(0x8000, kelo_fecMask(1, 2, 2, 0));
    EXPECT_EQ(kelo_fecMask(0, 3, 2, 1), kelo_fecMask(1, 3, 2, 1));
    // Every code lets any single lost data unit be rebuilt.
    for (uint32_t family = 0; family <= 1; ++family) {
        for (uint32_t k = 1; k <= 10; ++k) {
            for (uint32_t m = 1; m <= k; ++m) {
                for (uint32_t index = 0; index < k; ++index) {
                    bool covered = false;
                    for (uint32_t i = 0; i < m; ++i) {
                        covered = covered || kelo_fecCovers(kelo_fecMask(family, k, m, i), index);
                    }
                    EXPECT_TRUE(covered) << family << " " << k << " " << m << " " << index;
                }
                EXPECT_EQ(0, kelo_fecMask(family, k, m, 0) & ((1u << (16 - k)) - 1)) << "no bit past k";
            }
        }
    }
    EXPECT_EQ(0, kelo_fecMask(2, 3, 2, 0));
    EXPECT_EQ(0, kelo_fecMask(0, 3, 4, 0));
    EXPECT_FALSE(fecGenCodeValidate(0, 11, 1));
}

TEST(BlockFecCodeTest, OptimizerTable)
{
    struct Case
    {
        uint32_t tlr;
        uint32_t loss;
        uint32_t k;
        uint32_t m;
        uint32_t result;
    };
    const Case cases[] = {
        {4, 3, 10, 0, 0},    // loss within the target: no parity
        {4, 100, 10, 4, 0},  // TLR class 0, loss class 2, entry 3
        {10, 100, 10, 3, 0}, // TLR class 1: entry 2
        {4, 40, 5, 2, 0},    // loss class 1
        {4, 200, 1, 1, 2},   // a dash: m = k
        {50, 100, 6, 6, 2},  // TLR above the table
        {4, 3000, 7, 7, 2},  // loss above the table
        {4, 1100, 8, 8, 0},  // loss class 21, entry 8 + 1 limited to k
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tlr << "/" << c.loss << "/" << c.k);
        uint32_t m = 99;
        EXPECT_EQ(c.result, kelo_fecOptimize(c.loss, c.tlr, c.k, &m));
        EXPECT_EQ(c.m, m);
    }
    uint32_t m = 99;
    EXPECT_EQ(1u, kelo_fecOptimize(100, 4, 0, &m));
    EXPECT_EQ(1u, kelo_fecOptimize(100, 4, 11, &m));
    EXPECT_EQ(99u, m);
    EXPECT_EQ(255, kelo_fecRedundancyEntry(33, 5, 0));
}

class BlockFecTest : public FeaturePairFixture
{
protected:
    void SetUp() override
    {
        FeaturePairFixture::SetUp();
        makeFlows({{2, &kelo_blockfecFeature}}, {"blockfec"}, {6});
        kelo_logDefineCategory(KELO_LOGCAT_BLKFEC, "BLKFEC", KELO_LOG_VERBOSE, 1, 1);
    }
    keloFecContext_t* fec(int32_t flowId) { return static_cast<keloFecContext_t*>(featureOf(flowId, 2)); }
    // Sends k units of distinct sizes as one block and closes it.
    std::vector<Bytes> sendBlock(uint32_t k, uint32_t seed)
    {
        std::vector<Bytes> units;
        for (uint32_t i = 0; i < k; ++i) {
            Bytes b(200 + 97 * ((i + seed) % 7), 0);
            for (size_t j = 0; j < b.size(); ++j) {
                b[j] = static_cast<uint8_t>(seed * 31 + i * 7 + j);
            }
            units.push_back(b);
            send(a_, b);
        }
        if (k < KELO_FEC_BLOCK_MAX) {
            fire(a_, 2, fec(a_)->encoderTimer);
        }
        return units;
    }
    std::vector<Bytes> receivedUnits(int32_t flowId)
    {
        std::vector<Bytes> out;
        for (auto& item : RecordingQueues::instance().takeWithFlows(KELO_DIR_INGRESS)) {
            if (item.first == flowId) {
                out.push_back(unitBytes(item.second));
            }
            apuFree(item.second);
        }
        return out;
    }
    // A datagram carrying a hand-made blockfec header.
    Bytes crafted(uint32_t blockWord, uint32_t code, uint8_t index, const Bytes& payload)
    {
        keloFlowContext_t* flow = lockFlow(a_);
        keloCallContext_t context;
        prepareContext(&context, KELO_DIR_EGRESS, flow);
        keloApu_t* unit = apuFromNative(payload.data(), static_cast<uint32_t>(payload.size()));
        openIpqHeader(&context, unit);
        auto* header = static_cast<keloBlockfecHeader_t*>(apuCreateAttribute(unit, KELO_ATTR_BLOCKFEC_HEADER));
        header->blockWord = blockWord;
        header->code = code;
        header->index = index;
        header->size = static_cast<uint16_t>(payload.size());
        closeIpqHeader(&context, unit);
        Bytes bytes = unitBytes(unit);
        apuFree(unit);
        unlockFlow(flow);
        return bytes;
    }
    void protect(uint16_t loss)
    {
        fec(a_)->encoder.networkLoss = loss;
        fec(a_)->encoder.tlr = 4;
    }
};

TEST_F(BlockFecTest, EverySingleLossIsRecovered)
{
    protect(500);
    fec(a_)->encoder.forceCode = 1; // m = min(4, k)
    CapturedLog::instance().clear();
    uint32_t seed = 1;
    for (uint32_t k = 1; k <= 10; ++k) {
        for (uint32_t lost = 0; lost < k; ++lost) {
            SCOPED_TRACE(testing::Message() << "k " << k << " lost " << lost);
            const std::vector<Bytes> units = sendBlock(k, ++seed);
            auto sent = takeSent();
            ASSERT_EQ(k + std::min(k, 4u), sent.size());
            for (size_t i = 0; i < sent.size(); ++i) {
                if (i != lost) {
                    receive(b_, sent[i].second);
                }
            }
            EXPECT_EQ(units, receivedUnits(b_));
        }
    }
    // Making parity units and rebuilding data units from them frees only
    // what the copies carry.
    EXPECT_FALSE(CapturedLog::instance().contains("already freed"));
}

TEST_F(BlockFecTest, TwoLossesOfFiveWithTwoParityUnits)
{
    protect(40); // loss class 1: m = 2 for k = 5
    const std::vector<Bytes> units = sendBlock(5, 3);
    auto sent = takeSent();
    ASSERT_EQ(7u, sent.size());
    // Data 0 and 2 lost: FEC 1 (11010) rebuilds 0, then FEC 0 (10101) rebuilds 2.
    for (size_t i : {1, 3, 4, 5, 6}) {
        receive(b_, sent[i].second);
    }
    EXPECT_EQ(units, receivedUnits(b_));
}

TEST_F(BlockFecTest, OrderingProtectionHoldsUntilTheFlush)
{
    protect(500);
    const std::vector<Bytes> units = sendBlock(4, 5);
    auto sent = takeSent();
    receive(b_, sent[0].second);
    receive(b_, sent[2].second);
    receive(b_, sent[3].second);
    EXPECT_EQ((std::vector<Bytes>{units[0]}), receivedUnits(b_)); // 2 and 3 wait for 1
    fire(b_, 2, fec(b_)->decoderTimer);                           // the 225 ms flush
    EXPECT_EQ((std::vector<Bytes>{units[2], units[3]}), receivedUnits(b_));
    // The parity units of the flushed block are dropped; a late duplicate too.
    for (size_t i = 4; i < sent.size(); ++i) {
        receive(b_, sent[i].second);
    }
    receive(b_, sent[2].second);
    EXPECT_TRUE(receivedUnits(b_).empty());
}

TEST_F(BlockFecTest, LowLossSendsUnprotectedUnits)
{
    fec(a_)->encoder.networkLoss = 3;
    fec(a_)->encoder.tlr = 4;
    send(a_, Bytes(50, 1));
    send(a_, Bytes(60, 2));
    auto sent = takeSent();
    ASSERT_EQ(2u, sent.size());
    // The short sub-header: size 2, index byte, block id 3, type; then length and id.
    for (const auto& s : sent) {
        const Bytes& b = s.second;
        EXPECT_EQ(KELO_FEC_INDEX_UNPROTECTED, b[b.size() - 6 - 9 + 2]);
    }
    receive(b_, sent[1].second);
    receive(b_, sent[0].second);
    EXPECT_EQ(2u, receivedUnits(b_).size());
}

TEST_F(BlockFecTest, HeadersTheCodeCannotServeAreDropped)
{
    const uint32_t fecWord = 7u | (1u << 24);
    auto code = [](uint32_t k, uint32_t m, uint32_t family, uint32_t index) {
        return k | (m << 8) | (family << 16) | (index << 24);
    };
    struct Case
    {
        const char* name;
        uint32_t blockWord;
        uint32_t code;
        uint8_t index;
    };
    const Case cases[] = {
        {"k 0", fecWord, code(0, 1, 0, 0), 0},      {"k 11", fecWord, code(11, 2, 0, 0), 0},
        {"m 0", fecWord, code(4, 0, 0, 0), 0},      {"m above k", fecWord, code(3, 4, 0, 0), 0},
        {"family 2", fecWord, code(4, 2, 2, 0), 0}, {"FEC index m", fecWord, code(4, 2, 0, 2), 0},
        {"data index 10", 7u, 0, 10},               {"data index 63", 7u, 0, 63},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CapturedLog::instance().clear();
        receive(b_, crafted(c.blockWord, c.code, c.index, Bytes(100, 9)));
        EXPECT_TRUE(receivedUnits(b_).empty());
        EXPECT_TRUE(CapturedLog::instance().contains("fec header the code cannot serve"));
    }
    // A block's k and m are fixed by its first FEC unit; a data index beyond k is refused.
    receive(b_, crafted(8u | (1u << 24), code(4, 2, 0, 0), 0, Bytes(100, 1)));
    CapturedLog::instance().clear();
    receive(b_, crafted(8u | (1u << 24), code(5, 2, 0, 1), 0, Bytes(100, 1)));
    EXPECT_TRUE(CapturedLog::instance().contains("fec header the code cannot serve"));
    CapturedLog::instance().clear();
    receive(b_, crafted(8u, 0, 6, Bytes(100, 1)));
    EXPECT_TRUE(CapturedLog::instance().contains("fec header the code cannot serve"));
}

TEST_F(BlockFecTest, SettingLimitsAndReach)
{
    struct Case
    {
        keloTkey_t* key;
        uint64_t value;
        int validate;
    };
    const Case cases[] = {
        {&gcfg_blockfec_tlr, 3, 1},           {&gcfg_blockfec_tlr, 4, 0},
        {&gcfg_blockfec_tlr, 9999, 0},        {&gcfg_blockfec_tlr, 10000, 1},
        {&gcfg_blockfec_operating_mode, 0, 1}, {&gcfg_blockfec_operating_mode, 4, 1},
        {&gcfg_blockfec_operating_mode, 2, 0}, {&fcfg_blockfec_tlr, 3, 1},
        {&fcfg_blockfec_tlr, 9999, 0},        {&fcfg_blockfec_operating_mode, 0, 1},
        {&fcfg_blockfec_operating_mode, 4, 1}, {&fcfg_blockfec_operating_mode, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.key->name << " " << c.value);
        keloDtreeHandle_t handle;
        ASSERT_EQ(KELO_OK, dtreeHandleInit(&handle, c.key->key[0], KELO_DTREE_MODE_SET));
        keloDtreeValue_t value{c.value, nullptr, 0};
        ASSERT_EQ(KELO_OK, tkeyAddSetValue(&handle.root, c.key, KELO_DTREE_UINT32, &value));
        EXPECT_EQ(c.validate, dtreeValidateWalk(&handle));
        dtreeHandleClear(&handle);
    }
    // A global change reaches flows made afterwards only.
    ASSERT_TRUE(set_global_tlr(40));
    EXPECT_EQ(4u, fec(a_)->encoder.tlr);
    keloFlowContext_t* flow = nullptr;
    const int32_t c = createFlow("later", &flow);
    ASSERT_EQ(KELO_OK, pipelineInitializeDefaultPipeline(flow));
    auto* later = static_cast<keloFecContext_t*>(
        kelo_pipelineInstance(static_cast<keloPipelineContext_t*>(flow->pipeline), 2)->featureContext);
    EXPECT_EQ(40u, later->encoder.tlr);
    pipelineUninitializePipeline(flow);
    unlockFlow(flow);
    deleteFlow(c, nullptr);
    ASSERT_TRUE(set_global_tlr(4));
    EXPECT_FALSE(set_global_fecOperatingMode(0));
}

} // namespace
