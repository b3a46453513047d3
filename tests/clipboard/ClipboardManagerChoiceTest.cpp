// The clipboard manager's choices: which local end it makes for a local
// clipboard type with and without proxy use, and what a remote clipboard
// proxy string does with the remote ends there are.
#include "clipboard/ClipboardManagerFixture.h"
#include "core/LogCapture.h"

namespace ClipboardTesting {
namespace {

using KvrClipboard::ClipboardManager;

const char* const kExternalRefused =
    "ERROR - ClipboardManager::initLocalClipboardFactory(): Request for external "
    "clipboard type when proxy use unavailable";
const char* const kNoProxyAllowed =
    "ERROR - ClipboardManager::setRemoteClipboardProxyString(): No proxy allowed";

struct LocalChoice
{
    int localType;
    bool proxyUse;
    const char* made; // "desktop", "proxy" or "" for none
    bool refused;
};

void PrintTo(const LocalChoice& c, std::ostream* os)
{
    *os << "type " << c.localType << (c.proxyUse ? " with" : " without") << " proxy use";
}

class ClipboardLocalChoiceTest : public ClipboardManagerFixture,
                                 public ::testing::WithParamInterface<LocalChoice>
{
};

TEST_P(ClipboardLocalChoiceTest, ChoosesTheLocalEndOnce)
{
    const LocalChoice& c = GetParam();
    QxTest::LogCapture capture;
    setProxyUse(c.proxyUse);
    EXPECT_EQ(c.proxyUse, manager()->isProxyUseAvailable());
    manager()->initLocalClipboardFactory(c.localType);
    EXPECT_EQ(c.refused ? 1u : 0u, QxTest::LogCapture::count(kExternalRefused));
    const std::string made = c.made;
    if (!made.empty()) {
        // A chosen factory stays, whatever type is asked for later.
        for (int type : {0, 1, 2, 7})
            manager()->initLocalClipboardFactory(type);
    }
    manager()->ensureLocalClipboard();
    EXPECT_EQ(made == "desktop" ? 1u : 0u, madeCount("desktop"));
    EXPECT_EQ(made == "proxy" ? 1u : 0u, madeCount("proxy"));
    // Once made, the local end stays.
    manager()->initLocalClipboard(1);
    EXPECT_EQ(made == "proxy" ? 0u : 1u, madeCount("desktop"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, ClipboardLocalChoiceTest,
    ::testing::Values(LocalChoice{1, true, "desktop", false}, LocalChoice{1, false, "desktop", false},
                      LocalChoice{0, true, "proxy", false}, LocalChoice{0, false, "desktop", false},
                      LocalChoice{2, true, "proxy", false}, LocalChoice{2, false, "", true},
                      LocalChoice{7, true, "", false}, LocalChoice{7, false, "", false}));

} // namespace
} // namespace ClipboardTesting

namespace ClipboardTesting {
namespace {

// What a remote clipboard proxy string does, by the remote ends there are:
// none, one clipboard proxy ("proxy"), one Sender's end ("sender"), or two.
struct ProxyStringChoice
{
    const char* name;
    bool proxyUse;
    const char* before; // "", "proxy", "sender" or "two"
    const char* proxy;
    size_t proxiesMade;     // remote clipboard proxies made by the call
    const char* toldString; // what the one end present was told ("" for nothing)
    bool proxyRemoved;
    bool refused;
};

void PrintTo(const ProxyStringChoice& c, std::ostream* os)
{
    *os << c.name;
}

class ClipboardProxyStringTest : public ClipboardManagerFixture,
                                 public ::testing::WithParamInterface<ProxyStringChoice>
{
};

TEST_P(ClipboardProxyStringTest, ActsOnTheRemoteEnds)
{
    const ProxyStringChoice& c = GetParam();
    setProxyUse(c.proxyUse);
    const std::string before = c.before;
    if (before == "proxy") {
        manager()->addRemoteClipboardProxy("first");
    } else if (before == "sender") {
        addSession("A");
    } else if (before == "two") {
        addSession("A");
        addSession("B");
    }
    RecordingClipboardEndPtr present = before == "proxy" ? last("remote proxy") : last("remote");
    if (present)
        present->announce({"13"});
    const size_t proxiesBefore = madeCount("remote proxy");
    QxTest::LogCapture capture;

    manager()->setRemoteClipboardProxyString(c.proxy);

    EXPECT_EQ(c.refused ? 1u : 0u, QxTest::LogCapture::count(kNoProxyAllowed));
    EXPECT_EQ(c.proxiesMade, madeCount("remote proxy") - proxiesBefore);
    if (c.proxiesMade) {
        EXPECT_EQ((std::vector<std::string>{std::string("setProxyString:") + c.proxy}),
                  last("remote proxy")->log());
    }
    if (present) {
        const std::string told = c.toldString;
        EXPECT_EQ(told.empty() ? 0u : 1u, present->count("setProxyString:" + told));
    }
    present = nullptr;
    const auto entries = lifeLog->entries();
    EXPECT_EQ(c.proxyRemoved ? 1u : 0u,
              static_cast<size_t>(std::count(entries.begin(), entries.end(), "released:Clipboard Proxy")));
    // A Sender's end never goes.
    EXPECT_EQ(0, std::count(entries.begin(), entries.end(), "released:A"));
    EXPECT_EQ(0, std::count(entries.begin(), entries.end(), "released:B"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, ClipboardProxyStringTest,
    ::testing::Values(
        ProxyStringChoice{"NoProxyUseRefused", false, "", "p", 0, "", false, true},
        ProxyStringChoice{"NoProxyUseWithOneProxyRefused", false, "proxy", "", 0, "", false, true},
        ProxyStringChoice{"SetWithNoEndMakesTheProxy", true, "", "p", 1, "", false, false},
        ProxyStringChoice{"SetWithTheProxyPassesTheString", true, "proxy", "p", 0, "p", false, false},
        ProxyStringChoice{"SetWithOneSenderEndTellsIt", true, "sender", "p", 0, "p", false, false},
        ProxyStringChoice{"SetWithTwoEndsDoesNothing", true, "two", "p", 0, "", false, false},
        ProxyStringChoice{"EmptyWithNoEndDoesNothing", true, "", "", 0, "", false, false},
        ProxyStringChoice{"EmptyWithTheProxyRemovesIt", true, "proxy", "", 0, "", true, false},
        ProxyStringChoice{"EmptyWithOneSenderEndKeepsIt", true, "sender", "", 0, "", false, false},
        ProxyStringChoice{"EmptyWithTwoEndsDoesNothing", true, "two", "", 0, "", false, false}),
    [](const ::testing::TestParamInfo<ProxyStringChoice>& info) { return info.param.name; });

} // namespace
} // namespace ClipboardTesting
