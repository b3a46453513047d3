// The end factories: every signal of an end they build reaches the
// manager's slot once (the local ends' filter signal none), two remote ends
// reach the same slots, and a failing or empty maker leaves nothing behind.
#include "clipboard/ClipboardManagerFixture.h"

#include <IceUtil/Exception.h>

#include <functional>
#include <stdexcept>

namespace ClipboardTesting {
namespace {

using KvrClipboard::ClipboardManager;

// Drives recording ends by hand and reads back, from the call log of the opposite end, what the
// manager passed on. The tests build a pair of ends through the manager and hand it to
// expectWired, which walks one transfer in order: a render request without an owner, an
// announcement, a render request from the other side, two data pieces and a filter. The helper
// therefore needs a manager with no current owner and a tag not yet used in the test.
class ClipboardEndFactoriesTest : public ClipboardManagerFixture
{
protected:
    // Emits each of the end's signals once from its thread and checks what
    // the other end (held by the manager too) receives.
    static void expectWired(RecordingClipboardEnd* end, RecordingClipboardEnd* other, bool filterConnected,
                            const std::string& tag)
    {
        SCOPED_TRACE(end->getName() + " " + tag);
        // The 0/0 entry carries no tag, so only the difference is checked; an end used earlier in
        // the test may hold some already.
        const size_t emptyBefore = end->count("setData:0/0");
        // No owner yet: the render request comes back empty, once.
        end->requestRender(tag);
        EXPECT_EQ(emptyBefore + 1, end->count("setData:0/0"));
        // Announcing makes this end the owner, which is why the other end's render request below
        // lands here. The tag is new for each call, so the exact count of 1 also catches a signal
        // connected twice.
        end->announce({tag});
        EXPECT_EQ(1u, other->count("update:" + tag));
        other->requestRender(tag);
        EXPECT_EQ(1u, end->count("render:" + tag));
        // Again no tag in the entry: in the test with two remote ends the desktop end holds one
        // from the first call, and the second takes it from 1 to 2.
        const size_t piecesBefore = other->count("setData:5/3");
        end->pushData(RecordingClipboardEnd::piece(5, 3));
        EXPECT_EQ(piecesBefore + 1, other->count("setData:5/3"));
        // Nothing remaining closes the transfer that the 5/3 piece left open.
        end->pushData(RecordingClipboardEnd::piece(2, 0));
        end->sendFilter("|" + tag + "|");
        EXPECT_EQ(filterConnected ? 1u : 0u, other->count("setFilter:|" + tag + "|"));
        EXPECT_EQ(0u, end->count("setFilter:|" + tag + "|"));
    }
};

TEST_F(ClipboardEndFactoriesTest, LocalDesktopEndIsWiredWithoutItsFilter)
{
    RecordingClipboardEnd* remote = addSession("A");
    expectWired(last("desktop"), remote, false, "d");
}

TEST_F(ClipboardEndFactoriesTest, LoopbackProxyEndIsWiredWithoutItsFilter)
{
    KvrClipboard::ClipboardDeviceSessionIntfPtr session = new StubClipboardDeviceSession("A");
    // addSession would ask for LocalDesktop; the automatic type, with proxy use available, gives
    // the loopback proxy end.
    manager()->addRemoteClipboard(session, ClipboardManager::LocalAutomatic);
    ASSERT_NE(nullptr, last("proxy"));
    expectWired(last("proxy"), last("remote"), false, "p");
}

TEST_F(ClipboardEndFactoriesTest, TwoRemoteEndsAreWiredToTheSameSlots)
{
    RecordingClipboardEnd* a = addSession("A");
    RecordingClipboardEnd* b = addSession("B");
    expectWired(a, last("desktop"), true, "a");
    // Otherwise A would still own the clipboard, and B's first render request would not come back
    // empty as expectWired demands.
    manager()->releaseOwnership("A");
    expectWired(b, last("desktop"), true, "b");
}

TEST_F(ClipboardEndFactoriesTest, RemoteProxyEndIsWiredWithItsFilter)
{
    // With no remote end present, a non-empty string makes the manager build the remote proxy end.
    // The desktop end that serves as its counterpart is asked for separately.
    manager()->setRemoteClipboardProxyString("p");
    manager()->initLocalClipboard(ClipboardManager::LocalDesktop);
    ASSERT_NE(nullptr, last("remote proxy"));
    expectWired(last("remote proxy"), last("desktop"), true, "r");
}

struct EmptyMakerCase
{
    // Becomes the suffix of the test's name, as in RaisesNullHandleException/RemoteCpb, so it must
    // be unique and made of letters, digits or underscores.
    const char* name;
    std::function<void(ClipboardManager*)> make;
};

void PrintTo(const EmptyMakerCase& c, std::ostream* os)
{
    *os << c.name;
}

class ClipboardEmptyMakerTest : public ClipboardManagerFixture,
                                public ::testing::WithParamInterface<EmptyMakerCase>
{
};

TEST_P(ClipboardEmptyMakerTest, RaisesNullHandleException)
{
    using KvrClipboard::ClipboardEndMakers;
    // SetUp has installed recording makers, so they must be emptied before the call under test.
    ClipboardEndMakers::setLocalClipboardMaker(nullptr);
    ClipboardEndMakers::setClipboardProxyMaker(nullptr);
    ClipboardEndMakers::setRemoteClipboardProxyMaker(nullptr);
    ClipboardEndMakers::setRemoteClipboardMaker(nullptr);
    EXPECT_THROW(GetParam().make(manager()), IceUtil::NullHandleException);
}

INSTANTIATE_TEST_SUITE_P(
    Factories, ClipboardEmptyMakerTest,
    ::testing::Values(
        EmptyMakerCase{"WinLocalCpb", [](ClipboardManager* m) { ClipboardManager::createWinLocalCpb(m); }},
        EmptyMakerCase{"ClipboardProxy",
                       [](ClipboardManager* m) { ClipboardManager::createClipboardProxy(m); }},
        EmptyMakerCase{"RemoteCpb",
                       [](ClipboardManager* m) {
                           ClipboardManager::createRemoteCpb(m, new StubClipboardDeviceSession("A"));
                       }},
        EmptyMakerCase{"RemoteClipboardProxy",
                       [](ClipboardManager* m) { ClipboardManager::createRemoteClipboardProxy(m); }},
        EmptyMakerCase{
            "AddRemoteClipboard",
            [](ClipboardManager* m) { m->addRemoteClipboard(new StubClipboardDeviceSession("A"), 7); }}),
    [](const ::testing::TestParamInfo<EmptyMakerCase>& info) { return info.param.name; });

TEST_F(ClipboardEndFactoriesTest, ThrowingMakerLeavesNothingConnected)
{
    RecordingClipboardEnd* a = addSession("A");
    KvrClipboard::ClipboardEndMakers::setRemoteClipboardMaker(
        [this](ClipboardManager*,
               const KvrClipboard::ClipboardDeviceSessionIntfPtr&) -> KvrClipboard::IClipboardPtr {
            // The handle owns the half-built end, so unwinding from the throw destroys it and logs
            // "released:B".
            RecordingClipboardEndPtr half = new RecordingClipboardEnd("B", lifeLog);
            throw std::runtime_error("no end");
        });
    EXPECT_THROW(addSession("B"), std::runtime_error);
    const auto entries = lifeLog->entries();
    EXPECT_EQ(1, std::count(entries.begin(), entries.end(), "released:B"));
    // The manager holds the ends it held before, and no other.
    manager()->broadcastFilter("|1|", "none");
    EXPECT_EQ(1u, a->count("setFilter:|1|"));
    a->announce({"13"});
    EXPECT_EQ(1u, last("desktop")->count("update:13"));
}

} // namespace
} // namespace ClipboardTesting
