#include "core/TraceLog.h"
#include "core/ZindraObjectT.h"
#include "core/ZindraRegistry.h"
#include "support/Gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace Zindra;

namespace {

std::atomic<int> g_alive{0};

// Counts the registered test objects alive, to see each destroyed exactly once.
class Tracked
{
protected:
    Tracked() { ++g_alive; }
    ~Tracked() { --g_alive; }
};

class ZoomCalculator : public ZindraObjectT<ZoomCalculator>, private Tracked
{
public:
    ZINDRA_NAME("ZoomCalculator")
    explicit ZoomCalculator(int value = 0) : value(value) {}
    int value;
};

class MediaControl : public ZindraObjectT<MediaControl>, private Tracked
{
public:
    ZINDRA_NAME("MediaControl")
};

class ConsumerFactoryBase : public ZindraObjectT<ConsumerFactoryBase>, private Tracked
{
public:
    ZINDRA_NAME("ConsumerFactoryBase")
};

class SoftwareConsumerFactory : public ConsumerFactoryBase
{
};

// Runs a hook while it is destroyed (before its base leaves the registry).
class Probe : public ZindraObjectT<Probe>, private Tracked
{
public:
    ZINDRA_NAME("Probe")
    explicit Probe(std::function<void()> onDestroy = {}) : m_onDestroy(std::move(onDestroy)) {}
    ~Probe() override
    {
        if (m_onDestroy)
            m_onDestroy();
    }

private:
    std::function<void()> m_onDestroy;
};

ZindraRegistry* registry()
{
    return ZindraRegistry::instance();
}

class ZindraTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        registry()->removeAll();
        ASSERT_EQ(g_alive, 0);
    }
    void TearDown() override
    {
        registry()->removeAll();
        EXPECT_EQ(g_alive, 0);
    }
};

// Lines the global trace log writes while a test runs.
std::mutex g_linesMutex;
std::vector<std::string> g_lines;

void captureLine(TraceLog& log)
{
    std::lock_guard<std::mutex> lock(g_linesMutex);
    g_lines.emplace_back(log.getEntry());
}

class TraceCapture
{
public:
    explicit TraceCapture(int level) : m_savedLevel(traceLog.getLevel())
    {
        g_lines.clear();
        traceLog.setLevel(level);
        traceLog.setCallback(&captureLine);
    }
    ~TraceCapture()
    {
        traceLog.setCallback(nullptr);
        traceLog.setLevel(m_savedLevel);
    }
    std::vector<std::string> lines()
    {
        std::lock_guard<std::mutex> lock(g_linesMutex);
        return g_lines;
    }

private:
    int m_savedLevel;
};

} // namespace

TEST(ZindraRegistryKey, Forms)
{
    const struct
    {
        int32_t id;
        const char* name;
        const char* key;
    } cases[] = {
        {12, "ZoomCalculator", "12:ZoomCalculator"},
        {0, "ZoomCalculator", "0:ZoomCalculator"},
        {-1, "MediaControl", "-1:MediaControl"},
        {INT32_MIN, "MediaControl", "-2147483648:MediaControl"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZindraRegistry::makeKey(c.id, c.name), c.key);
}

TEST_F(ZindraTest, FailuresThrowAndLogOnlyAtDebug)
{
    ZoomCalculator::create(new ZoomCalculator(1));
    ZoomCalculator::createById(12, new ZoomCalculator(2));

    const struct
    {
        const char* what;
        std::function<void()> call;
        const char* message;
    } cases[] = {
        {"get", [] { registry()->get<ZoomCalculator>("Missing"); },
         "ZindraRegistry::get - object not in registry: Missing"},
        {"get by name", [] { registry()->get<MediaControl>(); },
         "ZindraRegistry::get - object not in registry: MediaControl"},
        {"getById", [] { registry()->getById<ZoomCalculator>(13); },
         "ZindraRegistry::get - object not in registry: 13:ZoomCalculator"},
        {"create", [] { ZoomCalculator::create(new ZoomCalculator(3)); },
         "ZoomCalculator::create - object already in registry."},
        {"createById", [] { ZoomCalculator::createById(12, new ZoomCalculator(4)); },
         "ZoomCalculator::create - object already in registry."},
    };
    for (int level : {int(TRACE_DEBUG), int(TRACE_INFO)}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " at level " + std::to_string(level));
            TraceCapture capture(level);
            try {
                c.call();
                ADD_FAILURE() << "no exception";
            } catch (const RegistryNotFoundException& e) {
                EXPECT_STREQ(e.what(), c.message);
                RegistryNotFoundException copy = e;
                EXPECT_STREQ(copy.what(), c.message);
            }
            const std::vector<std::string> lines = capture.lines();
            if (level == TRACE_DEBUG) {
                ASSERT_EQ(lines.size(), 1u);
                EXPECT_NE(lines[0].find(std::string("DEBUG - ") + c.message), std::string::npos) << lines[0];
            } else {
                EXPECT_TRUE(lines.empty());
            }
        }
    }
    // The failures changed nothing: the first objects are still registered.
    EXPECT_EQ(registry()->get<ZoomCalculator>()->value, 1);
    EXPECT_EQ(registry()->getById<ZoomCalculator>(12)->value, 2);
    EXPECT_FALSE(registry()->contains("Missing"));
    EXPECT_EQ(g_alive, 2); // the rejected objects were deleted
}

TEST_F(ZindraTest, LookupGoesByClass)
{
    auto* made = new SoftwareConsumerFactory;
    std::shared_ptr<ConsumerFactoryBase> created = ConsumerFactoryBase::createById(7, made);
    EXPECT_EQ(created.get(), made);
    EXPECT_EQ(created->getId(), 7);
    EXPECT_TRUE(registry()->contains("7:ConsumerFactoryBase"));

    EXPECT_EQ(registry()->getById<ConsumerFactoryBase>(7), created);
    EXPECT_EQ(registry()->get<SoftwareConsumerFactory>("7:ConsumerFactoryBase").get(), made);
    EXPECT_EQ(registry()->get<ZoomCalculator>("7:ConsumerFactoryBase"), nullptr);
    EXPECT_FALSE(registry()->contains<ConsumerFactoryBase>());
}

TEST_F(ZindraTest, IdKeysAreSeparateEntries)
{
    auto one = ZoomCalculator::createById(1, new ZoomCalculator(10));
    auto two = ZoomCalculator::createById(2, new ZoomCalculator(20));
    EXPECT_EQ(registry()->getById<ZoomCalculator>(1)->value, 10);
    EXPECT_EQ(registry()->getById<ZoomCalculator>(2)->value, 20);
    EXPECT_FALSE(registry()->contains<ZoomCalculator>());

    one.reset();
    registry()->removeById<ZoomCalculator>(1);
    EXPECT_EQ(g_alive, 1);
    EXPECT_FALSE(registry()->contains("1:ZoomCalculator"));
    EXPECT_EQ(registry()->getById<ZoomCalculator>(2), two);
}

// The replaced object dies once, after the new one took its key, and its own
// removal on the way out leaves its successor's entry alone.
TEST_F(ZindraTest, SetOverAKeyReplacesTheOldObjectAndDestroysIt)
{
    int destroyed = 0;
    std::shared_ptr<Probe> heldWhileDying;
    registry()->set("Key", std::make_shared<Probe>([&] {
                        ++destroyed;
                        if (registry()->contains("Key"))
                            heldWhileDying = registry()->get<Probe>("Key");
                    }));
    auto fresh = std::make_shared<Probe>();
    registry()->set("Key", fresh);

    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(heldWhileDying, fresh);
    heldWhileDying.reset();
    EXPECT_EQ(registry()->get<Probe>("Key"), fresh);
}

TEST_F(ZindraTest, FetchedObjectOutlivesItsEntry)
{
    ZoomCalculator::create(new ZoomCalculator(5));
    std::shared_ptr<ZoomCalculator> fetched = registry()->get<ZoomCalculator>();
    registry()->remove("ZoomCalculator");
    registry()->remove("ZoomCalculator"); // missing: nothing happens

    EXPECT_FALSE(registry()->contains<ZoomCalculator>());
    EXPECT_EQ(fetched->value, 5);
    EXPECT_EQ(g_alive, 1);
    fetched.reset();
    EXPECT_EQ(g_alive, 0);
}

// An object released after a successor took its key must leave the successor
// registered.
TEST_F(ZindraTest, LateReleaseKeepsTheSuccessorsEntry)
{
    const int32_t ids[] = {-1, 12};
    for (int32_t id : ids) {
        SCOPED_TRACE(id);
        auto make = [id](int value) {
            return id == -1 ? ZoomCalculator::create(new ZoomCalculator(value))
                            : ZoomCalculator::createById(id, new ZoomCalculator(value));
        };
        const std::string key = id == -1 ? "ZoomCalculator" : ZindraRegistry::makeKey(id, "ZoomCalculator");

        std::shared_ptr<ZoomCalculator> old = make(1);
        registry()->remove(key);
        std::shared_ptr<ZoomCalculator> successor = make(2);
        old.reset(); // the old object dies now

        ASSERT_TRUE(registry()->contains(key));
        EXPECT_EQ(registry()->get<ZoomCalculator>(key), successor);
        registry()->removeAll();
    }
}

TEST_F(ZindraTest, RacingCreatesLetExactlyOneWin)
{
    for (int round = 0; round < 200; ++round) {
        std::atomic<int> ready{0};
        std::atomic<int> failures{0};
        std::shared_ptr<ZoomCalculator> won[2];
        std::vector<std::thread> threads;
        for (int t = 0; t < 2; ++t) {
            threads.emplace_back([&, t] {
                try {
                    ++ready;
                    while (ready.load() < 2)
                        std::this_thread::yield();
                    won[t] = ZoomCalculator::createById(3, new ZoomCalculator(t));
                } catch (const RegistryNotFoundException&) {
                    ++failures;
                } catch (...) {
                    ADD_FAILURE() << "unexpected exception";
                }
            });
        }
        for (auto& thread : threads)
            thread.join();

        ASSERT_EQ(failures, 1);
        const std::shared_ptr<ZoomCalculator>& winner = won[0] ? won[0] : won[1];
        ASSERT_TRUE(winner);
        EXPECT_EQ(registry()->getById<ZoomCalculator>(3), winner);
        EXPECT_EQ(g_alive, 1); // the loser's object was deleted, not leaked
        won[0].reset();
        won[1].reset();
        registry()->removeAll();
    }
}

// A destructor using the registry again on its own thread must work, during
// a single removal and during removeAll.
TEST_F(ZindraTest, DestructorUsesTheRegistryAgain)
{
    for (bool viaRemoveAll : {false, true}) {
        SCOPED_TRACE(viaRemoveAll);
        bool childSeen = false;
        registry()->set("A-Owner", std::make_shared<Probe>([&] {
                            childSeen = registry()->get<MediaControl>() != nullptr;
                            registry()->remove("MediaControl");
                        }));
        MediaControl::create(new MediaControl);

        if (viaRemoveAll)
            registry()->removeAll();
        else
            registry()->remove("A-Owner");

        EXPECT_TRUE(childSeen);
        EXPECT_FALSE(registry()->contains<MediaControl>());
        EXPECT_EQ(g_alive, 0);
    }
}

// A removed object's destructor runs without the registry's lock, so it may
// wait for a thread that looks the registry up (a stream teardown stopping a
// writer of the display model against a paint that, under the model's lock,
// looks up the zoom). Here the destructor waits for the looking thread's
// lookup to return. With the removal holding the registry's lock, each side
// waits for the other: the destructor's wait gives up at its limit, and the
// lookup only then gets through.
TEST_F(ZindraTest, ADestructorMayWaitForAThreadThatLooksUpTheRegistry)
{
    const struct
    {
        const char* name;
        std::function<void()> remove;
    } removals[] = {
        {"remove", [] { registry()->remove("Probe"); }},
        {"removeAll", [] { registry()->removeAll(); }},
        {"set over the key", [] { registry()->set("Probe", std::make_shared<MediaControl>()); }},
    };
    for (const auto& removal : removals) {
        SCOPED_TRACE(removal.name);
        QxTest::Gate dying, lookedUp;
        bool destructorSawTheLookup = false;
        Probe::create(new Probe([&] {
            dying.open();
            // Bounded only so that a failing run ends; the lookup returns at
            // once when it can.
            destructorSawTheLookup = lookedUp.wait(std::chrono::seconds(10));
        }));
        std::thread looker([&] {
            if (!dying.wait())
                return;
            (void)registry()->contains("Probe");
            lookedUp.open();
        });
        removal.remove();
        looker.join();

        EXPECT_TRUE(lookedUp.isOpen());
        EXPECT_TRUE(destructorSawTheLookup) << "the lookup waited for the removal, which waited for the lookup";
        registry()->removeAll();
    }
}
