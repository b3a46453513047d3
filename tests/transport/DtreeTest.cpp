// The configuration and statistics tree: key registration and its checks,
// value nodes built from keys, typed reads and writes, and the walks that
// call the features' handlers.
#include "InfraTestSupport.h"

#include "Dtree.h"
#include "DtreeKeys.h"

#include <cstring>
#include <string>
#include <vector>

using KeloTest::CapturedLog;

namespace {

class DtreeTest : public KeloTest::InfraFixture
{
protected:
    void SetUp() override
    {
        InfraFixture::SetUp();
        // The fixture needs the module running: this is what lets the library's keys have their
        // full keys before a test looks at them.
        ASSERT_EQ(KELO_OK, kelo_dtreeModuleStart());
        // Verbose logging is switched on because many tests check the text of a log line; what was
        // logged during the start is then cleared so that it cannot match.
        kelo_logDefineCategory(KELO_LOGCAT_DTREE, nullptr, KELO_LOG_VERBOSE, 1, 1);
        CapturedLog::instance().clear();
        // TearDown clears the handle after every test, also those that never initialise it, so it
        // must start out empty.
        handle_ = keloDtreeHandle_t{};
    }
    void TearDown() override
    {
        dtreeHandleClear(&handle_);
        // The source is shared by the whole module. The walk test installs one, and left in place
        // it would answer for later tests.
        kelo_dtreeSetPipelineMasksSource(nullptr);
        InfraFixture::TearDown();
    }
    std::string dotted(const keloTkey_t& key)
    {
        char text[KELO_DTREE_DOTTED_SIZE];
        kelo_dtreeDottedKey(&key, text);
        return text;
    }
    // Lists the direct children in sibling order, so comparing the result checks their order as
    // well as which ones are there.
    std::vector<uint8_t> childIds(const keloTnode_t* node)
    {
        std::vector<uint8_t> ids;
        for (const keloTnode_t* child = node->children; child != nullptr; child = child->next) {
            ids.push_back(child->entity->id);
        }
        return ids;
    }
    keloDtreeHandle_t handle_;
};

TEST_F(DtreeTest, KeysGetTheirFullKeysWhenRegistered)
{
    struct Case
    {
        keloTkey_t* key;
        const char* dotted;
    } cases[] = {
        {&gcfg_core, "1.0"},
        {&fcfg_core_pipeline_features, "2.0.0"},
        {&gcfg_keloep_CcTuneMode, "1.1.1"},
        {&fcfg_netmonlogstatsperiod, "2.2.1"},
        {&gcfg_blockfec_operating_mode, "1.3.2"},
        {&fcfg_pbenc, "2.4"},
        {&gcfg_test_br1_br2_setting2, "1.62.2.21.24"},
        {&gcfg_test_setting0, "1.62.3"},
        {&fcfg_test_br1_setting1, "2.62.1.3"},
        {&gstats_netmon1, "3.2.1"},
        {&fstats_test_stats1, "4.62.0"},
    };
    for (const Case& c : cases) {
        // A dotted key is the category followed by the ids from the top key down: 1.62.2.21.24 is
        // category 1, key 62, then 2, 21 and 24.
        EXPECT_EQ(c.dotted, dotted(*c.key)) << c.key->name;
    }
    // In the table the key sits right behind its parent, so the resolved parent pointer plus one
    // is the key itself.
    EXPECT_EQ(&fcfg_core_pipeline_features, fcfg_core_pipeline_features.parent + 1);
    EXPECT_NE(nullptr, fcfg_core.handlers);
    EXPECT_EQ(nullptr, gcfg_core.handlers);
}

TEST_F(DtreeTest, MalformedKeyTablesAreRefused)
{
    // dup_a and dup_b have the same id under the same parent, so both resolve to 1.40.1.
    static keloTkey_t duplicate[] = {
        {nullptr, "dup_top", 40, KELO_DTREE_BRANCH, 0, nullptr, {}, 0, 0, 0},
        {&duplicate[0], "dup_a", 1, KELO_DTREE_UINT8, 0, nullptr, {}, 0, 0, 0},
        {&duplicate[0], "dup_b", 1, KELO_DTREE_UINT8, 0, nullptr, {}, 0, 0, 0},
    };
    // Sibling ids must rise through the table; here 4 follows 5.
    static keloTkey_t unordered[] = {
        {nullptr, "ord_top", 41, KELO_DTREE_BRANCH, 0, nullptr, {}, 0, 0, 0},
        {&unordered[0], "ord_a", 5, KELO_DTREE_UINT8, 0, nullptr, {}, 0, 0, 0},
        {&unordered[0], "ord_b", 4, KELO_DTREE_UINT8, 0, nullptr, {}, 0, 0, 0},
    };
    // A parent has to stand before its children. The child in row 1 names row 2, which has not
    // been reached when the child is registered.
    static keloTkey_t orphan[] = {
        {nullptr, "orphan_top", 42, KELO_DTREE_BRANCH, 0, nullptr, {}, 0, 0, 0},
        {&orphan[2], "orphan_child", 1, KELO_DTREE_UINT8, 0, nullptr, {}, 0, 0, 0},
        {&orphan[0], "orphan_parent", 2, KELO_DTREE_BRANCH, 0, nullptr, {}, 0, 0, 0},
    };
    struct Case
    {
        keloTkey_t* table;
        // The last row reuses the duplicate table with category 0. Its log names dup_top, so the
        // category is checked before any clash between the children is found.
        uint32_t category;
        const char* log;
    } cases[] = {
        {duplicate, KELO_DTREE_GCFG, "Identical full key 1.40.1 for dup_b and dup_a"},
        {unordered, KELO_DTREE_GCFG, "Out of order key 1.41.4 for ord_b after ord_a (1.41.5)"},
        {orphan, KELO_DTREE_GCFG, "Could not find parent for tkey node orphan_child"},
        {duplicate, 0, "Invalid category ID 0 for dup_top"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.log);
        CapturedLog::instance().clear();
        EXPECT_EQ(KELO_ERR_BAD, kelo_dtreeRegisterTable(c.category, c.table, 3));
        EXPECT_TRUE(CapturedLog::instance().contains(c.log));
    }
    // A key too long for the 20-byte dotted form is cut with "!".
    static keloTkey_t deep[] = {
        {nullptr, "deep0", 200, KELO_DTREE_BRANCH, 0, nullptr, {}, 0, 0, 0},
        {&deep[0], "deep1", 201, KELO_DTREE_BRANCH, 0, nullptr, {}, 0, 0, 0},
        {&deep[1], "deep2", 202, KELO_DTREE_BRANCH, 0, nullptr, {}, 0, 0, 0},
        {&deep[2], "deep3", 203, KELO_DTREE_BRANCH, 0, nullptr, {}, 0, 0, 0},
        {&deep[3], "deep4", 204, KELO_DTREE_UINT8, 0, nullptr, {}, 0, 0, 0},
    };
    ASSERT_EQ(KELO_OK, kelo_dtreeRegisterTable(KELO_DTREE_GCFG, deep, 5));
    // The text has 19 characters, which with the terminator fills the 20 bytes. Writing 204
    // instead of the mark would need 21 characters and a terminator.
    EXPECT_EQ("1.200.201.202.203.!", dotted(deep[4]));
}

TEST_F(DtreeTest, NodesAreBuiltFromKeysWithTheirAncestorsAndSubTrees)
{
    ASSERT_EQ(KELO_OK, dtreeHandleInit(&handle_, KELO_DTREE_GCFG, KELO_DTREE_MODE_GET));
    ASSERT_EQ(KELO_OK, tkeyAddGetNode(&handle_.root, &gcfg_netmon, KELO_DTREE_BRANCH));
    keloTnode_t* branch = tkeyTransactionFind(&handle_.root, &gcfg_netmon);
    ASSERT_NE(nullptr, branch);
    EXPECT_EQ(std::vector<uint8_t>({0, 1, 2}), childIds(branch));
    // Adding a branch for a get brings in everything beneath it, so one call yields three leaves.
    EXPECT_EQ(3u, branch->leaves);

    // A deep leaf brings its missing ancestors; siblings join in id order.
    ASSERT_EQ(KELO_OK, tkeyAddGetNode(&handle_.root, &gcfg_test_br1_br2_setting2, KELO_DTREE_INT8));
    ASSERT_EQ(KELO_OK, tkeyAddGetNode(&handle_.root, &gcfg_test_setting0, KELO_DTREE_UINT16));
    // Added after the branch with id 21, yet it must end up in front of it, because its own id is
    // 13.
    ASSERT_EQ(KELO_OK, tkeyAddGetNode(&handle_.root, &gcfg_test_br1_setting1, KELO_DTREE_UINT32));
    keloTnode_t* test = tkeyTransactionFind(&handle_.root, &gcfg_test);
    ASSERT_NE(nullptr, test);
    EXPECT_EQ(std::vector<uint8_t>({2, 3}), childIds(test));
    // The counters cover direct children only: br1 is the one branch and setting0 the one leaf,
    // while the settings below br1 are not counted here.
    EXPECT_EQ(1u, test->branches);
    EXPECT_EQ(1u, test->leaves);
    keloTnode_t* br1 = tkeyTransactionFind(&handle_.root, &gcfg_test_br1);
    ASSERT_NE(nullptr, br1);
    EXPECT_EQ(std::vector<uint8_t>({13, 21}), childIds(br1));
    std::vector<uint8_t> top;
    for (keloTnode_t* node = handle_.root.nodes; node != nullptr; node = node->next) {
        top.push_back(node->entity->id);
    }
    EXPECT_EQ(std::vector<uint8_t>({2, 62}), top);

    struct Refusal
    {
        const char* label;
        keloTkey_t* key;
        uint32_t type;
        const char* log;
    } refusals[] = {
        {"present twice", &gcfg_netmon_periodic, KELO_DTREE_UINT32,
         "tkeyTransactionAdd can't add node already present 1.2.0"},
        {"other category", &fcfg_netmon_periodic, KELO_DTREE_UINT32,
         "tkeyTransactionAdd category mismatch 2 != 1"},
        {"wrong type", &gcfg_keloep_CcTuneMode, KELO_DTREE_UINT16,
         "tkeyAddGetNode type mismatch 5 != 3 1.1.1, gcfg_keloep_CcTuneMode"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.label);
        // Each row must produce its own message, so lines from the row before are dropped first.
        CapturedLog::instance().clear();
        EXPECT_EQ(KELO_ERR_BAD, tkeyAddGetNode(&handle_.root, r.key, r.type));
        EXPECT_TRUE(CapturedLog::instance().contains(r.log));
    }
    // A node without a value and a node that is absent both give KELO_ERR_MISSING, so the result
    // alone does not tell a reader which it was.
    keloDtreeValue_t value{};
    EXPECT_EQ(KELO_ERR_MISSING,
              tkeyFindValue(&handle_.root, &gcfg_netmon_periodic, KELO_DTREE_UINT32, &value))
        << "added but never filled";
    EXPECT_EQ(KELO_ERR_MISSING,
              tkeyFindValue(&handle_.root, &gcfg_keloep_CcTuneMode, KELO_DTREE_UINT32, &value))
        << "never added";
    CapturedLog::instance().clear();
    dtreeHandleDump(&handle_);
    EXPECT_TRUE(CapturedLog::instance().contains("config data dump: Global/Get category id 1"));
    EXPECT_TRUE(CapturedLog::instance().contains(" gcfg_netmon (1.2) #br=0, #lf=3"));
    EXPECT_TRUE(
        CapturedLog::instance().contains(" gcfg_test_br1_br2_setting2 (1.62.2.21.24, int8_t) not set"));
}

TEST_F(DtreeTest, HandlesAndTypedValues)
{
    struct Init
    {
        uint32_t type;
        uint32_t mode;
        // Valid types run from 1 to 4, which is why 0 and 5 are tried. The statistics type paired
        // with set mode is refused, while flow statistics can be opened for a get.
        int result;
    } inits[] = {
        {KELO_DTREE_GSTATS, KELO_DTREE_MODE_SET, KELO_ERR_BAD},
        {KELO_DTREE_FSTATS, KELO_DTREE_MODE_GET, KELO_OK},
        {0, KELO_DTREE_MODE_GET, KELO_ERR_BAD},
        {5, KELO_DTREE_MODE_GET, KELO_ERR_BAD},
        {KELO_DTREE_GCFG, 2, KELO_ERR_BAD},
        {KELO_DTREE_FCFG, KELO_DTREE_MODE_SET, KELO_OK},
    };
    for (const Init& i : inits) {
        keloDtreeHandle_t handle{};
        EXPECT_EQ(i.result, dtreeHandleInit(&handle, i.type, i.mode)) << i.type << "/" << i.mode;
    }
    EXPECT_EQ(KELO_ERR_BAD, dtreeHandleInit(nullptr, KELO_DTREE_GCFG, KELO_DTREE_MODE_GET));

    ASSERT_EQ(KELO_OK, dtreeHandleInit(&handle_, KELO_DTREE_GCFG, KELO_DTREE_MODE_SET));
    // This is -10 extended to 64 bits. Although the key is an int8_t, all 64 bits must come back,
    // not just 0xF6.
    keloDtreeValue_t value{0xFFFFFFFFFFFFFFF6ull, nullptr, 0};
    ASSERT_EQ(KELO_OK, tkeyAddSetValue(&handle_.root, &gcfg_test_br1_br2_setting2, KELO_DTREE_INT8, &value));
    keloDtreeValue_t read{};
    ASSERT_EQ(KELO_OK, tkeyFindValue(&handle_.root, &gcfg_test_br1_br2_setting2, KELO_DTREE_INT8, &read));
    EXPECT_EQ(value.value, read.value) << "integers are stored unchanged";

    // Six bytes more than the key allows: its maximum is 24, the size of three 64-bit masks. The
    // extra bytes are cut off and the write still succeeds, so a caller has to look at the length
    // to notice.
    uint8_t thirty[30];
    for (int i = 0; i < 30; ++i) {
        thirty[i] = static_cast<uint8_t>(i);
    }
    keloDtreeHandle_t flow{};
    ASSERT_EQ(KELO_OK, dtreeHandleInit(&flow, KELO_DTREE_FCFG, KELO_DTREE_MODE_SET));
    keloDtreeValue_t features{0, thirty, sizeof thirty};
    ASSERT_EQ(KELO_OK,
              tkeyAddSetValue(&flow.root, &fcfg_core_pipeline_features, KELO_DTREE_XDATA, &features));
    ASSERT_EQ(KELO_OK, tkeyFindValue(&flow.root, &fcfg_core_pipeline_features, KELO_DTREE_XDATA, &read));
    EXPECT_EQ(24u, read.length) << "cut at the key's maximum";
    EXPECT_EQ(0, std::memcmp(thirty, read.data, 24));
    EXPECT_NE(thirty, read.data) << "a copy";
    keloTnode_t* node = tkeyTransactionFind(&flow.root, &fcfg_core_pipeline_features);
    // A length without data is refused before anything could be copied.
    keloDtreeValue_t noData{0, nullptr, 4};
    EXPECT_EQ(KELO_ERR_BAD, tkeyWriteValue(node, KELO_DTREE_XDATA, &noData));
    EXPECT_TRUE(CapturedLog::instance().contains(
        "tkeyWriteValue: Data pointer is NULL 2.0.0, fcfg_core_pipeline_features."));
    // A read has to name the key's own type; nothing is converted from the stored bytes.
    EXPECT_EQ(KELO_ERR_BAD, tkeyReadValue(node, KELO_DTREE_UINT32, &read));
    dtreeHandleClear(&flow);
    EXPECT_EQ(nullptr, flow.root.nodes);
}

// Lays the masks out as the key's value holds them: required, non-public, optional, each with its
// lowest byte first. For (0x16, 0, 0x08) byte 0 is 0x16, byte 16 is 0x08 and the other 22 are
// zero.
std::vector<uint8_t> pipelineFeatures(uint64_t required, uint64_t nonPublic, uint64_t optional)
{
    std::vector<uint8_t> bytes;
    for (uint64_t mask : {required, nonPublic, optional}) {
        for (int i = 0; i < 8; ++i) {
            bytes.push_back(static_cast<uint8_t>(mask >> (8 * i)));
        }
    }
    return bytes;
}

TEST_F(DtreeTest, WalksCallTheFeatureHandlers)
{
    struct Case
    {
        const char* label;
        std::vector<uint8_t> value;
        // Stands for the flow a handle is bound to. Null means a flow still to be created; any
        // other value makes the handler refuse a pipeline change. The addresses used are made up,
        // so nothing may read through them.
        void* flow;
        int result;
        // In the second row required 0x16 and optional 0x06 share bits 1 and 2, which is the 6 in
        // the message. The third row passes 8 bytes where 24 are needed.
        const char* log;
    } cases[] = {
        {"required and optional apart", pipelineFeatures(0x16, 0, 0x08), nullptr, KELO_OK,
         " pipeline_features: 24 bytes"},
        {"a feature both required and optional", pipelineFeatures(0x16, 0, 0x06), nullptr, KELO_ERR_MISSING,
         "Invalid pipeline features: feature(s) both req & opt 6"},
        {"short value", std::vector<uint8_t>(8, 0), nullptr, KELO_ERR_MISSING,
         "Invalid pipeline features: data/length"},
        {"a handle bound to a flow", pipelineFeatures(0x16, 0, 0), reinterpret_cast<void*>(0x1000),
         KELO_ERR_MISSING, "cannot change pipeline after creation"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CapturedLog::instance().clear();
        keloDtreeHandle_t handle{};
        ASSERT_EQ(KELO_OK, dtreeHandleInit(&handle, KELO_DTREE_FCFG, KELO_DTREE_MODE_SET));
        handle.flowContext = c.flow;
        keloDtreeValue_t value{0, c.value.data(), static_cast<uint32_t>(c.value.size())};
        // Adding succeeds for every row, the invalid ones included: the tree checks category and
        // type, and the contents are judged only by the handler during the walk.
        ASSERT_EQ(KELO_OK,
                  tkeyAddSetValue(&handle.root, &fcfg_core_pipeline_features, KELO_DTREE_XDATA, &value));
        EXPECT_EQ(c.result, dtreeValidateWalk(&handle));
        EXPECT_TRUE(CapturedLog::instance().contains(c.log));
        // The set walk gives KELO_OK even for rows that validation has just refused, so its result
        // cannot take the place of dtreeValidateWalk.
        EXPECT_EQ(KELO_OK, dtreeSetWalk(&handle));
        EXPECT_EQ(KELO_ERR_BAD, dtreeGetWalk(&handle)) << "a set handle is not walked for a get";
        dtreeHandleClear(&handle);
    }

    // Branches without handlers are logged and the walk goes on.
    CapturedLog::instance().clear();
    ASSERT_EQ(KELO_OK, dtreeHandleInit(&handle_, KELO_DTREE_FCFG, KELO_DTREE_MODE_GET));
    ASSERT_EQ(KELO_OK, tkeyAddGetNode(&handle_.root, &fcfg_test, KELO_DTREE_BRANCH));
    ASSERT_EQ(KELO_OK, tkeyAddGetNode(&handle_.root, &fcfg_core, KELO_DTREE_BRANCH));
    // Supplies the masks that the get handler writes, in the order required, non-public, optional.
    // It ignores its first argument, which is why the made-up flow address below does no harm.
    kelo_dtreeSetPipelineMasksSource([](void*, uint64_t masks[3]) {
        masks[0] = 0x16;
        masks[1] = 0x20;
        masks[2] = 0x08;
        return true;
    });
    handle_.flowContext = reinterpret_cast<void*>(0x2000);
    // Missing handlers do not turn the result into an error; they only show in the log.
    EXPECT_EQ(KELO_OK, dtreeGetWalk(&handle_));
    EXPECT_TRUE(CapturedLog::instance().contains("No handler for fcfg_test, 2.62"));
    EXPECT_TRUE(CapturedLog::instance().contains("No handler for fcfg_test_br1, 2.62.1"));
    keloDtreeValue_t read{};
    // The node came with the fcfg_core branch and had no value until the handler filled it during
    // the walk.
    ASSERT_EQ(KELO_OK, tkeyFindValue(&handle_.root, &fcfg_core_pipeline_features, KELO_DTREE_XDATA, &read));
    EXPECT_EQ(pipelineFeatures(0x16, 0x20, 0x08), std::vector<uint8_t>(read.data, read.data + read.length));
}

} // namespace
