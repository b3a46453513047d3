// A plug-in that repeats refused calls on the objects handed out to it, over
// SSL on the loopback interface: each call is still answered with the
// plug-in's exception, the log gets the first few lines and then one line per
// interval, and what was left out is counted in the summary written when the
// plug-in's servants go.
#include "AdapterTestSupport.h"

#include "app/LogCapture.h"
#include "core/LogRepeatLimit.h"
#include "plugins/IceToReceiverSessionManagerAdapter.h"

#include <KvrPlugin/IIceReceiverSessionManager.h>

#include <functional>
#include <regex>
#include <thread>

namespace QxPluginAdapterTest {
namespace {

using KvrPlugin::IIcePluginException;

constexpr int kRepeats = 10000;

// The lines of one bound that were written, and the lines they and the
// bound's summary say were left out.
struct Accounted
{
    long long written = 0;
    long long leftOut = 0;
};

Accounted account(const std::vector<std::string>& lines,
                  const std::function<bool(const std::string&)>& ofBound, const std::string& summary)
{
    static const std::regex before(R"(\((\d+) more such lines left out before this one\))");
    static const std::regex after(R"(: (\d+) more such lines left out\n?$)");
    Accounted result;
    std::smatch match;
    for (const std::string& line : lines) {
        if (std::regex_search(line, match, after)) {
            if (line.find(summary) != std::string::npos)
                result.leftOut += std::stoll(match[1]);
        } else if (line.find("ERROR - ") != std::string::npos && ofBound(line)) {
            ++result.written;
            if (std::regex_search(line, match, before))
                result.leftOut += std::stoll(match[1]);
        }
    }
    return result;
}

// What a bound lets through in `elapsed`: the first lines, and one per
// interval begun after them.
int boundFor(std::chrono::steady_clock::duration elapsed)
{
    return LogRepeatLimit::kDefaultFirstLines + 1 +
           static_cast<int>(elapsed / std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                          LogRepeatLimit::kDefaultInterval));
}

// Makes the call kRepeats times, from a few threads at once as a plug-in's
// own threads would; returns how many were answered with the plug-in's
// exception.
int repeatOnThreads(const std::function<void()>& call)
{
    constexpr int kThreads = 4;
    std::atomic<int> answered{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRepeats / kThreads; ++i) {
                try {
                    call();
                } catch (const IIcePluginException&) {
                    ++answered;
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    return answered.load();
}

struct FloodRow
{
    const char* name;
    bool listener; // counted among the listeners refused, else the calls refused
    std::function<void()> call;
};

class IcePluginLogFloodTest : public PluginLinkFixture
{
protected:
    void SetUp() override
    {
        PluginLinkFixture::SetUp();
        sessions = boost::make_shared<ScriptedSessionManager>();
        manager = serve<KvrPlugin::IIceReceiverSessionManagerPrx>(
            new KvrPlugin::IceToReceiverSessionManagerAdapter(sessions, table, kListenerTimeout));
    }

    boost::shared_ptr<ScriptedSessionManager> sessions;
    KvrPlugin::IIceReceiverSessionManagerPrx manager;
};

TEST_F(IcePluginLogFloodTest, RepeatedRefusalsAreAnsweredAndLoggedWithinTheBound)
{
    QxAppTest::LogCapture log(TRACE_ERROR);
    const KvrPlugin::IIceReceiverSessionPrx session = manager->getSession("0");
    const KvrPlugin::IIceVirtualChannelPrx channel = session->createVirtualChannel("flood");
    const KvrPlugin::IIceVirtualChannelPrx ended = session->createVirtualChannel("ended");
    sessions->sessions["0"]->channel(ended->getId())->end();
    const Ice::Identity bad; // no name: no proxy can be made of it

    const std::vector<FloodRow> rows = {
        {"UnknownSession", false, [&] { manager->getSession("9"); }},
        {"UnknownChannel", false, [&] { session->getVirtualChannel("none"); }},
        {"MessageToAnEndedChannel", false, [&] { ended->sendMsgAsync(Ice::ByteSeq{1}); }},
        {"ManagerListener", true, [&] { manager->addListener(bad); }},
        {"SessionListener", true, [&] { session->addListener(bad); }},
        {"ChannelListener", true, [&] { channel->addListener(bad); }},
        // A window asked for anew each time does not start the count afresh.
        {"ListenerOfAFreshWindow", true, [&] { session->getDisplayWindow()->addListener(bad); }},
    };
    const auto start = std::chrono::steady_clock::now();
    for (const FloodRow& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(kRepeats, repeatOnThreads(row.call));
    }
    const int bound = boundFor(std::chrono::steady_clock::now() - start);
    const int written = log.count("ERROR - ");
    // Two bounds: the listeners refused and the calls refused.
    EXPECT_LE(written, 2 * bound) << "ERROR lines for " << rows.size() * kRepeats << " refused calls";
    EXPECT_GE(written, 2);

    // The servants go, and with them the bounds: nothing goes uncounted.
    server->destroy();
    int listenerRows = 0;
    for (const FloodRow& row : rows)
        listenerRows += row.listener ? 1 : 0;
    const std::vector<std::string> lines = log.lines();
    const auto isListener = [](const std::string& line) {
        return line.find("::addListener: ") != std::string::npos;
    };
    const Accounted calls = account(
        lines, [&](const std::string& line) { return !isListener(line); },
        "Ice plug-in objects: calls refused: ");
    const Accounted listeners = account(lines, isListener, "Ice plug-in objects: listeners refused: ");
    EXPECT_EQ(static_cast<long long>(rows.size() - listenerRows) * kRepeats, calls.written + calls.leftOut);
    EXPECT_EQ(static_cast<long long>(listenerRows) * kRepeats, listeners.written + listeners.leftOut);
}

} // namespace
} // namespace QxPluginAdapterTest
