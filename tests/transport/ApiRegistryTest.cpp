// The registry: defaults, selectors with their fallback, ids outside the
// table, registration errors, and start-up and tear-down of the providers.
#include "InfraTestSupport.h"

#include "FlowTable.h"
#include "Fsm.h"
#include "Timer.h"

#include <atomic>
#include <string>
#include <vector>

using KeloTest::CapturedLog;

namespace {

// Stands in for a provider of any API whose selector compares leading words. The cases below show
// how they are read: as a pair that must be equal for the header API, as an inclusive range for
// the NPU API, and as a single number in word0 for schema and stats.
struct WordsProvider
{
    uint32_t word0;
    uint32_t word1;
};

class ApiRegistryTest : public KeloTest::InfraFixture
{
};

// One call of selectApiProvider() with its expected outcome. For a count of 1, argument1 is not
// passed on.
struct SelectCase
{
    const char* label;
    uint32_t api;
    uint32_t argumentCount;
    uint32_t argument0;
    uint32_t argument1;
    int expected;        // index into the registered providers (registered in order 0, 1)
    bool fallbackLogged; // the "could not find" and "returning default" warnings
};

// Gives four APIs two providers each and checks which one the selector picks. The provider
// registered last is the default, so a fallback shows as index 1 together with the two warnings.
TEST_F(ApiRegistryTest, SelectorsMatchTheirProvidersAndFallBackToTheDefault)
{
    // Registered in order: [0] then [1]; [1] is the default.
    WordsProvider header[] = {{6, 8}, {6, 9}};
    // The older range holds 0 alone and the newer one 10 to 20, so 21 lies outside both and must
    // fall back.
    WordsProvider npu[] = {{0, 0}, {10, 20}};
    WordsProvider schema[] = {{11, 0}, {12, 0}};
    WordsProvider stats[] = {{1, 0}, {2, 0}};
    struct Registration
    {
        uint32_t api;
        WordsProvider* providers;
    } registrations[] = {{KELO_API_IPQ_HEADER, header},
                         {KELO_API_NPU, npu},
                         {KELO_API_IPQ_SCHEMA, schema},
                         {KELO_API_STATS, stats}};
    for (Registration& r : registrations) {
        // The order matters: registering "newer" second is what makes it the default named in the
        // warnings.
        ASSERT_EQ(KELO_OK, registerApiProvider(r.api, "older", &r.providers[0], nullptr));
        ASSERT_EQ(KELO_OK, registerApiProvider(r.api, "newer", &r.providers[1], nullptr));
    }
    // Turns a case's index into the address registered for that API, since the registry hands back
    // the very pointer it was given.
    auto providerOf = [&](uint32_t api, int index) -> void* {
        for (Registration& r : registrations) {
            if (r.api == api) {
                return &r.providers[index];
            }
        }
        return nullptr;
    };

    // A result of index 1 is ambiguous on its own, as both a match of the newer provider and a
    // fallback give it; the last column tells them apart. Header (6, 9) is a match and logs
    // nothing, header (7, 8) is a fallback and logs. The two count cases pass a first value that
    // would fit the older provider, yet the wrong number of arguments must rule it out.
    const SelectCase cases[] = {
        {"header: older provider matches", KELO_API_IPQ_HEADER, 2, 6, 8, 0, false},
        {"header: newer provider matches", KELO_API_IPQ_HEADER, 2, 6, 9, 1, false},
        {"header: no match, default", KELO_API_IPQ_HEADER, 2, 7, 8, 1, true},
        {"header: wrong argument count", KELO_API_IPQ_HEADER, 1, 6, 0, 1, true},
        {"npu: low bound of newer", KELO_API_NPU, 1, 10, 0, 1, false},
        {"npu: high bound of newer", KELO_API_NPU, 1, 20, 0, 1, false},
        {"npu: zero range of older", KELO_API_NPU, 1, 0, 0, 0, false},
        {"npu: above every range", KELO_API_NPU, 1, 21, 0, 1, true},
        {"schema: older number", KELO_API_IPQ_SCHEMA, 1, 11, 0, 0, false},
        {"schema: unknown number", KELO_API_IPQ_SCHEMA, 1, 0, 0, 1, true},
        {"stats: kind 1", KELO_API_STATS, 1, 1, 0, 0, false},
        {"stats: two arguments", KELO_API_STATS, 2, 1, 0, 1, true},
    };
    for (const SelectCase& c : cases) {
        SCOPED_TRACE(c.label);
        // Without this, a warning from an earlier case would satisfy the contains() checks of this
        // one.
        CapturedLog::instance().clear();
        void* selected = c.argumentCount == 1
                             ? selectApiProvider(c.api, 1, c.argument0)
                             : selectApiProvider(c.api, c.argumentCount, c.argument0, c.argument1);
        EXPECT_EQ(providerOf(c.api, c.expected), selected);
        // Both warnings are compared with the flag, so a match that logs one of them fails just
        // like a silent fallback.
        EXPECT_EQ(c.fallbackLogged,
                  CapturedLog::instance().contains("could not find an API provider for API"));
        EXPECT_EQ(c.fallbackLogged, CapturedLog::instance().contains("returning default provider 'newer'"));
    }
    // Plain lookup takes no arguments and gives the default, whatever was selected before.
    EXPECT_EQ(&header[1], getApiProvider(KELO_API_IPQ_HEADER));
}

// Covers the two ways a selection can lack something: an API with a provider but no selector still
// yields its default, while one with a selector but no provider yields null.
TEST_F(ApiRegistryTest, SelectionWithoutSelectorOrProviders)
{
    WordsProvider flow{0, 0};
    // No selector: the default, with a warning.
    ASSERT_EQ(KELO_OK, registerApiProvider(KELO_API_FLOW, "flow", &flow, nullptr));
    EXPECT_EQ(&flow, selectApiProvider(KELO_API_FLOW, 1, 5u));
    EXPECT_TRUE(
        CapturedLog::instance().contains("selectApiProvider: API selector is not registered for 'flow_api'"));
    // A selector but an empty list: null with an error.
    EXPECT_EQ(nullptr, selectApiProvider(KELO_API_TEST, 1, 1u));
    EXPECT_TRUE(
        CapturedLog::instance().contains("selectApiProvider: failed to get a provider for API 'test_api'!"));
    // The plain getter also returns null for an empty list, under its own name in the message.
    EXPECT_EQ(nullptr, getApiProvider(KELO_API_TEST));
    EXPECT_TRUE(
        CapturedLog::instance().contains("getApiProvider: failed to get a provider for API 'test_api'!"));
}

TEST_F(ApiRegistryTest, IdsOutsideTheTableReadAsUnregistered)
{
    WordsProvider provider{1, 1};
    // Takes zero, 19, which registerApi() refuses below, a larger id and the largest 32-bit value,
    // so a bounds check that wraps or is off by one would show.
    for (uint32_t id : {0u, 19u, 200u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(id);
        CapturedLog::instance().clear();
        EXPECT_EQ(KELO_ERR_BAD, registerApiProvider(id, "stray", &provider, nullptr));
        EXPECT_TRUE(CapturedLog::instance().contains("that hasn't been registered yet!"));
        EXPECT_EQ(nullptr, getApiProvider(id));
        EXPECT_EQ(nullptr, selectApiProvider(id, 1, 1u));
        EXPECT_TRUE(CapturedLog::instance().contains("getApiProviderSelector: no API registered for id"));
        // Removing a provider from an unknown id counts as success, unlike adding one.
        EXPECT_EQ(KELO_OK, unregisterApiProvider(id, &provider));
    }
    EXPECT_EQ(KELO_ERR_BAD, registerApi(19, "too_far", 0, nullptr));
    // This id is inside the table, but its slot is taken already; the error has to name both the
    // newcomer and the present owner.
    EXPECT_EQ(KELO_ERR_BAD, registerApi(KELO_API_LOG, "log_again", 0, nullptr));
    EXPECT_TRUE(CapturedLog::instance().contains(
        "registerApi: failed to register API 'log_again' as its slot is already occupied by 'log_api'!"));
}

// Names of the providers stopped so far, in the order of their callbacks. It is shared by the
// tests, so each one that uses it clears it first.
std::vector<std::string> g_uninitialized;

// The registry passes the provider's own pointer to the callback. The cast holds because tests
// using this callback register char arrays as providers.
void recordUninitialize(void* provider)
{
    g_uninitialized.push_back(static_cast<const char*>(provider));
}

// Follows one list through adding, a refused duplicate, removal and tear-down, and checks after
// the steps who was stopped and who is the default.
TEST_F(ApiRegistryTest, UnregisteringRunsTheCallbackOnceAndLeavesOthersAlone)
{
    g_uninitialized.clear();
    char first[] = "first";
    char second[] = "second";
    char stranger[] = "stranger";
    ASSERT_EQ(KELO_OK, registerApiProvider(KELO_API_PROFILING, "first", first, recordUninitialize));
    ASSERT_EQ(KELO_OK, registerApiProvider(KELO_API_PROFILING, "second", second, recordUninitialize));
    // A duplicate is recognised by its pointer, not its name: "again" is a new name for an address
    // already in the list.
    EXPECT_EQ(KELO_ERR_BAD, registerApiProvider(KELO_API_PROFILING, "again", first, recordUninitialize));
    EXPECT_TRUE(CapturedLog::instance().contains(
        "Attempting to register a provider 'again' that was already registered!"));

    // A pointer that was never registered is no error, but it must neither run a callback nor
    // disturb the default.
    EXPECT_EQ(KELO_OK, unregisterApiProvider(KELO_API_PROFILING, stranger));
    EXPECT_TRUE(g_uninitialized.empty());
    EXPECT_EQ(second, getApiProvider(KELO_API_PROFILING));

    // The last node goes; the list is still usable at both ends.
    EXPECT_EQ(KELO_OK, unregisterApiProvider(KELO_API_PROFILING, first));
    // Exactly one entry: the callback ran once, and only for the provider removed.
    EXPECT_EQ(std::vector<std::string>{"first"}, g_uninitialized);
    char third[] = "third";
    ASSERT_EQ(KELO_OK, registerApiProvider(KELO_API_PROFILING, "third", third, recordUninitialize));
    EXPECT_EQ(third, getApiProvider(KELO_API_PROFILING));
    // The older provider can still be found by its pointer, although "third" is now the default.
    EXPECT_STREQ("second", kelo_apiProviderName(KELO_API_PROFILING, second));

    // Tear-down stops the newest first.
    g_uninitialized.clear();
    EXPECT_EQ(KELO_OK, deleteApiProviders());
    // "first" must not appear again, since its callback already ran when it was unregistered.
    EXPECT_EQ((std::vector<std::string>{"third", "second"}), g_uninitialized);
    // The table itself went with the first call, so a second tear-down reports an error and runs
    // nothing.
    EXPECT_EQ(KELO_ERR_NOMEM, deleteApiProviders());
}

// Uses three different APIs to show that the stop order follows registration across the whole
// table, not just within one list.
TEST_F(ApiRegistryTest, TearDownStopsProvidersInReverseOrderOfRegistration)
{
    g_uninitialized.clear();
    char x[] = "x";
    char y[] = "y";
    char z[] = "z";
    ASSERT_EQ(KELO_OK, registerApiProvider(KELO_API_PROFILING, "x", x, recordUninitialize));
    ASSERT_EQ(KELO_OK, registerApiProvider(KELO_API_SAMPLE_OSIF, "y", y, recordUninitialize));
    ASSERT_EQ(KELO_OK, registerApiProvider(KELO_API_TEST, "z", z, recordUninitialize));
    EXPECT_EQ(KELO_OK, deleteApiProviders());
    EXPECT_EQ((std::vector<std::string>{"z", "y", "x"}), g_uninitialized);
}

// Brings up only the memory pools and the capturing OS interface, so that each test runs
// initializeApiProviders() itself.
class ApiStartupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Set before the pools, so their set-up already runs on this interface.
        kelo_setCoreOsif(KeloTest::capturingOsif());
        CapturedLog::instance().clear();
        ASSERT_EQ(KELO_OK, kelo_mempoolSetup());
    }
    void TearDown() override
    {
        // Tests that tore the providers down themselves leave no table, and one that stopped at a
        // failed assertion may leave one. Providers go before the pools, the reverse of the start.
        if (kelo_apiTableExists()) {
            deleteApiProviders();
        }
        kelo_mempoolTeardown();
        kelo_setCoreOsif(nullptr);
    }
};

// Runs a full start, checks the default provider of every listed API by name, then the shortcuts,
// the selectors, the log levels, a refused second start and the tear-down.
TEST_F(ApiStartupTest, StartsTheProvidersAndTearsThemDown)
{
    int rc = initializeApiProviders();
    EXPECT_EQ(KELO_OK, rc);
    struct Expected
    {
        uint32_t api;
        const char* name;
    } expected[] = {
        {KELO_API_CORE_OSIF, "core_osif_api_provider"},
        {KELO_API_LOG, "log_api_provider"},
        {KELO_API_MEMPOOL, "mempool_api_provider"},
        {KELO_API_TIMER_SOURCE, "timer_source_api_provider"},
        {KELO_API_TIMER, "timer_api_provider"},
        {KELO_API_FSM, "fsm_api_provider"},
        {KELO_API_FLOW, "library_flow_api_provider"},
        {KELO_API_SAMPLE_OSIF, "sample_osif_api_provider"},
        {KELO_API_PROFILING, "profiling_api_provider"},
        {KELO_API_TEST, "test_api_provider"},
        {KELO_API_MODULE, "log_configurator"},
        {KELO_API_NPU, "buffer_npu_api_provider"},
        {KELO_API_PACKET_QUEUE, "packet_queue_api_provider"},
        {KELO_API_IPQ_SCHEMA, "ipq_schema_2_6_0"},
        {KELO_API_IPQ_HEADER, "ipq_header_api_provider"},
        {KELO_API_STATS, "stats_api_provider"},
        {KELO_API_CONTROL_CHANNEL_PROTOCOL, "control_channel_protocol_21_api_provider"},
        {KELO_API_ENDPOINT_METRICS, "endpoint_metrics_api_provider"},
    };
    // The name is looked up by the pointer just returned, so this checks the default of each API
    // and the name it was registered under.
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.name);
        void* provider = getApiProvider(e.api);
        ASSERT_NE(nullptr, provider);
        EXPECT_STREQ(e.name, kelo_apiProviderName(e.api, provider));
    }
    // The global shortcuts must point to the same objects as the registry, or callers of the two
    // would work on different providers.
    EXPECT_EQ(kelo_fsmApi, getApiProvider(KELO_API_FSM));
    EXPECT_EQ(kelo_flowApi, getApiProvider(KELO_API_FLOW));
    EXPECT_EQ(kelo_timerApi, getApiProvider(KELO_API_TIMER));
    EXPECT_NE(nullptr, selectApiProvider(KELO_API_TEST, 1, 1u));
    EXPECT_EQ(getApiProvider(KELO_API_IPQ_HEADER), selectApiProvider(KELO_API_IPQ_HEADER, 2, 6u, 8u));
    EXPECT_EQ(getApiProvider(KELO_API_IPQ_SCHEMA), selectApiProvider(KELO_API_IPQ_SCHEMA, 1, 11u));
    EXPECT_EQ(getApiProvider(KELO_API_NPU), selectApiProvider(KELO_API_NPU, 1, 0u));

    // After the configurator every category writes levels 0 to 4 only.
    ASSERT_NE(nullptr, kelo_logApi);
    // Null means the message is to be dropped. DEBUG is beyond the last level written and INFO is
    // within it; the second category shows that the limit is not special to flows.
    EXPECT_EQ(nullptr, kelo_logApi->mayLog(KELO_LOGCAT_FLOW, KELO_LOG_DEBUG));
    EXPECT_NE(nullptr, kelo_logApi->mayLog(KELO_LOGCAT_FLOW, KELO_LOG_INFO));
    EXPECT_NE(nullptr, kelo_logApi->mayLog(KELO_LOGCAT_MEMPOOL, KELO_LOG_INFO));

    // A second start without a tear-down is refused, and the providers of the first stay in place
    // for the tear-down below.
    EXPECT_EQ(KELO_ERR_NOMEM, initializeApiProviders());
    EXPECT_TRUE(CapturedLog::instance().contains(
        "initializeApiProviders: initializeApiProviders being called again!"));

    EXPECT_EQ(KELO_OK, deleteApiProviders());
    // Tear-down also resets the shortcuts, so none is left pointing to a stopped provider.
    EXPECT_EQ(nullptr, kelo_logApi);
    EXPECT_EQ(nullptr, kelo_timerApi);
    EXPECT_EQ(KELO_ERR_NOMEM, deleteApiProviders());
}

// Allocation of the core OS interface that fails from a given call on.
std::atomic<int> g_allocationsLeft{-1}; // -1: never fails

// Counts g_allocationsLeft down and fails once it reaches 0, where it stays: with 2, two calls
// succeed and the third and all later ones return null. A negative value skips the loop, so
// nothing fails.
void* failingAllocate(size_t length)
{
    int left = g_allocationsLeft.load();
    while (left >= 0) {
        if (left == 0) {
            return nullptr;
        }
        // When another thread changed the counter, or the weak exchange fails for no reason, left
        // is reloaded and the loop tests it again; the budget is thus never spent twice for one
        // unit.
        if (g_allocationsLeft.compare_exchange_weak(left, left - 1)) {
            break;
        }
    }
    return kelo_builtinCoreOsif.allocate(length);
}

// A start step that fails stops the providers started before it and leaves no
// table behind, whichever step it is; the next call starts everything.
TEST_F(ApiStartupTest, AFailingStartStepStopsWhatStartedAndAllowsARetry)
{
    // Static, because its address is handed to the core and has to outlive this block. Only
    // allocate is replaced, so messages are still captured.
    static const keloCoreOsif_t osif = [] {
        keloCoreOsif_t table = *KeloTest::capturingOsif();
        table.allocate = failingAllocate;
        return table;
    }();
    kelo_setCoreOsif(&osif);
    int failures = 0;
    // Each round allows one allocation more than the last, which moves the failure step by step
    // through the start until a round succeeds. The bound of 1000 only keeps a start that never
    // succeeds from looping on.
    for (int allowed = 0; allowed < 1000; ++allowed) {
        SCOPED_TRACE("allocations allowed: " + std::to_string(allowed));
        // Fresh pools: every allocation reaches the operating-system table.
        kelo_mempoolTeardown();
        ASSERT_EQ(KELO_OK, kelo_mempoolSetup());
        // Set after the pools are up, so that only allocations of the start itself are counted.
        g_allocationsLeft = allowed;
        const int rc = initializeApiProviders();
        // Lifted at once, before any check, so that the tear-down and the retry below can allocate
        // freely.
        g_allocationsLeft = -1;
        if (rc == KELO_OK) {
            ASSERT_EQ(KELO_OK, deleteApiProviders());
            break; // every step ran
        }
        ++failures;
        EXPECT_NE(KELO_OK, rc);
        // A failed start has to clean up by itself, without a call of deleteApiProviders().
        EXPECT_FALSE(kelo_apiTableExists()) << "rc " << rc;
        EXPECT_EQ(nullptr, kelo_logApi);
        EXPECT_EQ(nullptr, kelo_flowApi);
        EXPECT_EQ(nullptr, kelo_timerApi);
        EXPECT_EQ(nullptr, kelo_fsmApi);
        // Reached only when the check above has failed; removes the leftover table so that the
        // retry is not refused as a second start.
        if (kelo_apiTableExists()) {
            deleteApiProviders();
        }
        // The retry starts every step.
        kelo_mempoolTeardown();
        // The retry gets fresh pools too, and has no allocation limit.
        ASSERT_EQ(KELO_OK, kelo_mempoolSetup());
        ASSERT_EQ(KELO_OK, initializeApiProviders()) << "after a failure with rc " << rc;
        EXPECT_NE(nullptr, kelo_logApi);
        EXPECT_NE(nullptr, kelo_timerApi);
        ASSERT_EQ(KELO_OK, deleteApiProviders());
    }
    // Guards against passing for nothing: if the start never reached failingAllocate(), the first
    // round would succeed and no failure would have been tested.
    EXPECT_GT(failures, 5) << "the allocations of the start steps were not reached";
}

} // namespace
