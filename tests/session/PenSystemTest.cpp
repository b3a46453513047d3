// The pen system and the Sender's pen data in the object registry, and the
// session's pen-system step on connect and disconnect against the scripted
// Sender.
#include "app/LogCapture.h"
#include "core/RegistryNotFoundException.h"
#include "core/ZindraRegistry.h"
#include "pen/PenSenderData.h"
#include "pen/ReceiverPenSystem.h"
#include "session/ConnectTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using Receiver::PenData;
using Receiver::PenSenderData;
using Receiver::ReceiverPenSystem;
using Strings = std::vector<std::string>;

// Counted as a piece of a captured log line, level prefix included. The two literals join into one
// string, so the space after "not" has to stay: without it the "missing" case below would count 0
// instead of 1.
const char* const kNoSenderData = "ERROR - ReceiverSession::createReceiverPenSystem: Pen Sender Data not "
                                  "retrieved from registry, defaulting to disabled.";

// The registry sits behind one instance() that every test shares, and a second create under a
// taken name throws. Objects left by one test would therefore break the next. It also runs when
// neither name is registered.
void removePenObjects()
{
    Zindra::ZindraRegistry::instance()->remove(ReceiverPenSystem::zindraName());
    Zindra::ZindraRegistry::instance()->remove(PenSenderData::zindraName());
}

// Takes the native data by value and moves it on, so no reference stays behind in this helper. The
// first test relies on that when it expects the data to be gone after the call. Null native data
// is passed too.
std::shared_ptr<ReceiverPenSystem> createPenSystem(const std::shared_ptr<PenSenderData>& data,
                                                   std::shared_ptr<Pen::Receiver::PenNativeData> native)
{
    return ReceiverPenSystem::create(nullptr, 0, true, false, QRect(0, 0, 1280, 1024), QRect(),
                                     QRect(0, 0, 20, 20), data, std::move(native));
}

// A pen system that notes which of its operations were called.
class RecordingPenSystem : public ReceiverPenSystem
{
public:
    // Each override notes its name and does not call the base, so a test sees which operations the
    // session called and in what order, without their usual effects.
    void attachDisplayView(QWidget*) override { note("attachDisplayView"); }
    void sessionCreated() override { note("sessionCreated"); }
    void sessionDisconnected() override { note("sessionDisconnected"); }
    void refresh() override { note("refresh"); }
    void viewFocused() override { note("viewFocused"); }
    // Returns a copy made under the lock, so a test can compare the list while another thread adds
    // to it.
    Strings calls() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }

private:
    void note(const char* call)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.push_back(call);
    }
    // Mutable because calls() is const and still has to lock it.
    mutable std::mutex m_mutex;
    Strings m_calls;
};

// Clears the registry on both sides of a test: before, against objects left by others, and after,
// so that this test leaves none.
class PenSystemTest : public ::testing::Test
{
protected:
    PenSystemTest() { removePenObjects(); }
    ~PenSystemTest() override { removePenObjects(); }
};

// Ownership is watched through weak pointers: once the caller's only shared pointer has been moved
// into a call, the weak one expires unless the pen system kept a copy.
TEST_F(PenSystemTest, EveryOperationReleasesThePenDataItIsGiven)
{
    auto native = std::make_shared<Pen::Receiver::PenNativeData>();
    // Taken before the move, since native is empty afterwards and could no longer be observed.
    const std::weak_ptr<Pen::Receiver::PenNativeData> nativeSeen = native;
    const std::shared_ptr<ReceiverPenSystem> pen =
        createPenSystem(PenSenderData::create(0, 0, 0), std::move(native));
    EXPECT_TRUE(nativeSeen.expired());

    using Call = std::function<void(std::shared_ptr<PenData>)>;
    // Both interfaces offer the same two operations, so each is called through a reference to its
    // own base. That gives the four entries of the table.
    Pen::Receiver::IPenLibraryFacade& facade = *pen;
    Pen::Receiver::IPenLibraryDomain& domain = *pen;
    const std::pair<const char*, Call> calls[] = {
        {"facade handlePenInput",
         [&](std::shared_ptr<PenData> data) { facade.handlePenInput(std::move(data)); }},
        {"facade handlePenDevice",
         [&](std::shared_ptr<PenData> data) { facade.handlePenDevice(std::move(data)); }},
        {"domain handlePenInput",
         [&](std::shared_ptr<PenData> data) { domain.handlePenInput(std::move(data)); }},
        {"domain handlePenDevice",
         [&](std::shared_ptr<PenData> data) { domain.handlePenDevice(std::move(data)); }},
    };
    for (const auto& call : calls) {
        SCOPED_TRACE(call.first);
        auto data = std::make_shared<PenData>();
        const std::weak_ptr<PenData> seen = data;
        // The lambda's parameter holds the last reference and dies with this statement. An
        // operation that stored or queued the data would keep it alive and fail the next check.
        call.second(std::move(data));
        EXPECT_TRUE(seen.expired());
    }
}

TEST_F(PenSystemTest, ASecondCreateIsRefusedWithTheRegistrysTextAndKeepsTheFirst)
{
    // Three different values, and 4, 5, 6 in the refused create, so that an overwritten or swapped
    // field shows up in the checks at the end.
    const std::shared_ptr<PenSenderData> data = PenSenderData::create(1, 2, 3);
    const std::shared_ptr<ReceiverPenSystem> pen = createPenSystem(data, nullptr);
    struct Case
    {
        const char* text;
        std::function<void()> create;
    };
    const Case cases[] = {
        {"PenSenderData::create - object already in registry.", [] { PenSenderData::create(4, 5, 6); }},
        {"ReceiverPenSystem::create - object already in registry.", [&] { createPenSystem(data, nullptr); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A fresh capture for each case, at debug level because the counted line is a debug one.
        // The expected count of 1 thus covers this create alone.
        QxAppTest::LogCapture log(TRACE_DEBUG);
        try {
            c.create();
            // Records the failure without leaving the loop, so the log is still checked. An
            // exception of another type is not caught here and fails the test.
            ADD_FAILURE() << "no exception";
        } catch (const Zindra::RegistryNotFoundException& e) {
            EXPECT_EQ(c.text, std::string(e.what()));
        }
        EXPECT_EQ(1, log.count(std::string("DEBUG - ") + c.text)) << ::testing::PrintToString(log.lines());
    }
    Zindra::ZindraRegistry* registry = Zindra::ZindraRegistry::instance();
    // Shared pointers compare by address: the registry must still hold the very objects made
    // first, not equal copies.
    EXPECT_EQ(data, registry->get<PenSenderData>());
    EXPECT_EQ(pen, registry->get<ReceiverPenSystem>());
    EXPECT_EQ(1, data->getValue1());
    EXPECT_EQ(2, data->getValue2());
    EXPECT_EQ(3, data->getValue3());
}

// The derived destructor runs before the base fixture's, so the pen objects leave the registry
// while the base's members still exist.
class PenSystemStepTest : public QxSessionTest::ConnectFixture
{
protected:
    PenSystemStepTest() { removePenObjects(); }
    ~PenSystemStepTest() override { removePenObjects(); }
};

TEST_F(PenSystemStepTest, AFoundPenSystemIsOnlyRefreshedAndHearsOfTheDisconnect)
{
    // The raw pointer is kept because calls() belongs to the derived class. It stays valid as long
    // as pen holds the object, whatever happens to the registry entry.
    auto* recording = new RecordingPenSystem;
    const std::shared_ptr<ReceiverPenSystem> pen =
        Zindra::ZindraObjectT<ReceiverPenSystem>::create(recording);
    QxAppTest::LogCapture log(TRACE_DEBUG);
    Receiver::ReceiverSession& session = connectedSession();
    // The whole list is compared, so an additional sessionCreated or attachDisplayView would fail
    // as well.
    EXPECT_EQ(Strings{"refresh"}, recording->calls());
    // No Sender data and no log line from the creating step: finding a pen system skips that step
    // altogether, including its fallback for missing data.
    EXPECT_FALSE(Zindra::ZindraRegistry::instance()->contains<PenSenderData>());
    EXPECT_EQ(0, log.count("createReceiverPenSystem"));
    session.disconnect(Receiver::DisconnectLocal);
    EXPECT_EQ((Strings{"refresh", "sessionDisconnected"}), recording->calls());
    EXPECT_EQ(pen, Zindra::ZindraRegistry::instance()->get<ReceiverPenSystem>());
}

TEST_F(PenSystemStepTest, AReconnectRefreshesThePenSystemAgain)
{
    auto* recording = new RecordingPenSystem;
    const std::shared_ptr<ReceiverPenSystem> pen =
        Zindra::ZindraObjectT<ReceiverPenSystem>::create(recording);
    statusInterval = std::chrono::milliseconds(5);
    Receiver::ReceiverSession& session = makeSession();
    // Atomic because a lambda connected without a context object runs on whichever thread emits
    // the signal.
    std::atomic<int> reconnectRequests{0};
    QObject::connect(&session, &Receiver::IReceiverSession::signalReconnect,
                     [&](Receiver::IReceiverSession&, const std::string&) { ++reconnectRequests; });
    connectAndSettle(session);
    ASSERT_TRUE(session.isConnected());
    restartSender(session, "cookie-1");
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return reconnectRequests > 0; }, 30000));
    int reconnected = 0;
    // Connected after the first connection is up, so it counts the outcome of the reconnect alone.
    QObject::connect(&session, &Receiver::IReceiverSession::signalReconnected, [&] { ++reconnected; });
    session.reconnect("cookie-1");
    // Connecting ends on failure too; the count checked next tells the two apart.
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return !session.isConnecting(); }, 30000));
    ASSERT_EQ(1, reconnected);
    // One refresh for each connection and nothing between them: losing the Sender is not reported
    // to the pen system as a disconnect.
    EXPECT_EQ((Strings{"refresh", "refresh"}), recording->calls());
    session.disconnect(Receiver::DisconnectLocal);
}

TEST_F(PenSystemStepTest, WithoutSenderDataTheStepLogsTheErrorAndMakesItDisabled)
{
    struct Case
    {
        const char* name;
        bool registered;
        int errors;
        int value;
    };
    // Without data the step logs one error and registers data holding 0 in all three values. With
    // data registered as 7, 7, 7 it logs none and keeps the sevens.
    const Case cases[] = {{"missing", false, 1, 0}, {"registered", true, 0, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Needed in each round: the pen system of the round before is still registered, and the
        // session would just refresh it instead of running the creating step.
        removePenObjects();
        std::shared_ptr<PenSenderData> before;
        if (c.registered)
            before = PenSenderData::create(7, 7, 7);
        QxAppTest::LogCapture log(TRACE_DEBUG);
        Receiver::ReceiverSession& session = connectedSession();
        EXPECT_EQ(c.errors, log.count(kNoSenderData)) << ::testing::PrintToString(log.lines());
        Zindra::ZindraRegistry* registry = Zindra::ZindraRegistry::instance();
        ASSERT_TRUE(registry->contains<PenSenderData>());
        ASSERT_TRUE(registry->contains<ReceiverPenSystem>());
        const std::shared_ptr<PenSenderData> data = registry->get<PenSenderData>();
        // The step must use the registered object itself, not put another with the same values in
        // its place.
        if (before)
            EXPECT_EQ(before, data);
        EXPECT_EQ(c.value, data->getValue1());
        EXPECT_EQ(c.value, data->getValue2());
        EXPECT_EQ(c.value, data->getValue3());
        session.disconnect(Receiver::DisconnectLocal);
        // The pen system outlives the session.
        EXPECT_TRUE(registry->contains<ReceiverPenSystem>());
    }
}

} // namespace
