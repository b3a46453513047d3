// The object store's slot choice and the flow table's contexts and locks.
#include "InfraTestSupport.h"

#include "FlowTable.h"
#include "ObjectStore.h"

#include <atomic>
#include <cstddef>
#include <thread>

namespace {

struct Object
{
    int value;
    void* lock;
};

TEST(ObjectStoreTest, SlotsAreProbedFromTheNextIndexAndReused)
{
    ASSERT_EQ(KELO_OK, kelo_mempoolSetup());
    keloObjectStore_t store;
    EXPECT_FALSE(objectStoreCreate(&store, 3, 3, 0));
    ASSERT_TRUE(objectStoreCreate(&store, 3, KELO_OBJECT_LOCK_EXCLUSIVE, offsetof(Object, lock)));
    Object objects[5] = {};
    for (Object& object : objects) {
        ASSERT_TRUE(objectStoreInitObjectLock(&store, &object));
    }
    struct Step
    {
        bool insert; // else remove
        int object;  // insert: which object; remove: which index
        int32_t expected;
    } steps[] = {
        {true, 0, 1},  {true, 1, 2},   {true, 2, 0}, {true, 3, -1}, // full
        {false, 2, 0},                                              // remove index 2 (object 1)
        {true, 3, 2},                                               // the freed slot
        {false, 1, 0}, {false, 1, -1},                              // index 1 twice: the second finds nothing
        {true, 4, 1},
    };
    for (const Step& step : steps) {
        if (step.insert) {
            int32_t index = objectStoreInsert(&store, &objects[step.object], KELO_LOCK_MODE_NONE);
            EXPECT_EQ(step.expected, index) << "insert " << step.object;
        } else {
            void* removed = objectStoreRemove(&store, step.object);
            EXPECT_EQ(step.expected == -1, removed == nullptr) << "remove " << step.object;
            if (removed != nullptr) {
                kelo_objectUnlock(&store, removed);
            }
        }
    }
    EXPECT_EQ(nullptr, objectStoreLookup(&store, 3, KELO_LOCK_MODE_NONE));
    EXPECT_EQ(nullptr, objectStoreLookup(&store, -1, KELO_LOCK_MODE_NONE));
    EXPECT_EQ(nullptr, objectStoreRemove(&store, 3));
    for (Object& object : objects) {
        objectStoreDestroyObjectLock(&store, &object);
    }
    objectStoreDestroy(&store);
    kelo_mempoolTeardown();
}

class FlowTableTest : public KeloTest::InfraFixture
{
protected:
    void SetUp() override
    {
        InfraFixture::SetUp();
        ASSERT_EQ(KELO_OK, kelo_flowTableProviderStart());
    }
};

int g_cleanups = 0;

void countCleanup(keloFlowContext_t*)
{
    ++g_cleanups;
}

TEST_F(FlowTableTest, FlowsAreCreatedLockedFoundByIdAndDeleted)
{
    keloFlowContext_t* context = nullptr;
    int32_t id = createFlow("test", &context);
    ASSERT_EQ(1, id);
    ASSERT_NE(nullptr, context);
    EXPECT_EQ(id, context->flowId);
    EXPECT_EQ(nullptr, context->pipeline);
    unlockFlow(context);

    EXPECT_EQ(context, lockFlow(id));
    unlockFlow(context);
    EXPECT_EQ(context, getFlowContext(id, 0));
    for (int32_t bad : {-1, 0, 2, int32_t{KELO_FLOW_TABLE_CAPACITY}, int32_t{KELO_FLOW_TABLE_CAPACITY + 5}}) {
        EXPECT_EQ(nullptr, lockFlow(bad)) << bad;
    }

    g_cleanups = 0;
    EXPECT_TRUE(deleteFlow(id, countCleanup));
    EXPECT_EQ(1, g_cleanups);
    EXPECT_EQ(nullptr, lockFlow(id));
    EXPECT_TRUE(deleteFlow(id, countCleanup));
    EXPECT_EQ(1, g_cleanups);
}

TEST_F(FlowTableTest, TableHoldsTwoHundredFlowsAndReusesIds)
{
    std::vector<int32_t> ids;
    for (int i = 0; i < KELO_FLOW_TABLE_CAPACITY; ++i) {
        keloFlowContext_t* context = nullptr;
        int32_t id = createFlow("fill", &context);
        ASSERT_GE(id, 0) << i;
        unlockFlow(context);
        ids.push_back(id);
    }
    keloFlowContext_t* none = reinterpret_cast<keloFlowContext_t*>(1);
    EXPECT_EQ(-1, createFlow("overflow", &none));
    EXPECT_EQ(nullptr, none);
    EXPECT_TRUE(deleteFlow(ids[17], nullptr));
    keloFlowContext_t* context = nullptr;
    EXPECT_EQ(ids[17], createFlow("reuse", &context));
    unlockFlow(context);
    for (int32_t id : ids) {
        EXPECT_TRUE(deleteFlow(id, nullptr));
    }
}

TEST_F(FlowTableTest, ALockedFlowIsExclusive)
{
    keloFlowContext_t* context = nullptr;
    int32_t id = createFlow("exclusive", &context); // held by this thread
    ASSERT_GE(id, 0);
    std::atomic<bool> released{false};
    std::atomic<bool> sawRelease{false};
    std::atomic<bool> done{false};
    std::thread other([&] {
        keloFlowContext_t* locked = lockFlow(id);
        sawRelease = released.load();
        unlockFlow(locked);
        done = true;
    });
    released = true;
    unlockFlow(context);
    other.join();
    EXPECT_TRUE(done.load());
    EXPECT_TRUE(sawRelease.load());
    EXPECT_TRUE(deleteFlow(id, nullptr));
}

} // namespace
