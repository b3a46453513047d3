// The clipboard manager's routing between recording ends: who is told of an
// announcement, how render requests are served or refused, which data is
// passed on, and what releasing ownership and removing ends do.
#include "clipboard/ClipboardManagerFixture.h"
#include "core/LogCapture.h"

#include <functional>
#include <stdexcept>

namespace ClipboardTesting {
namespace {

using KvrClipboard::ClipboardManager;

// A row of the scenario table. The body takes the fixture as a parameter because a lambda written
// outside the class has no `this` to work on.
struct ManagerScenario
{
    const char* name;
    // The `class` keyword inside the signature also declares the fixture type, which is defined
    // only further down and itself needs this struct as its parameter type.
    std::function<void(class ClipboardManagerScenarioTest&)> run;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter. Without it a
// failing row would be shown as the raw bytes of the struct.
void PrintTo(const ManagerScenario& scenario, std::ostream* os)
{
    *os << scenario.name;
}

// The using-declarations make the listed fixture members public, since the scenario lambdas are
// not members and could not reach protected ones. A scenario that needs a further fixture member
// has to have it added here.
class ClipboardManagerScenarioTest : public ClipboardManagerFixture,
                                     public ::testing::WithParamInterface<ManagerScenario>
{
public:
    using ClipboardManagerFixture::addSession;
    using ClipboardManagerFixture::last;
    using ClipboardManagerFixture::lifeLog;
    using ClipboardManagerFixture::madeCount;
    using ClipboardManagerFixture::manager;

    // The end is looked up anew at each call, so a scenario must have added a session first: the
    // first session is what makes the local end.
    RecordingClipboardEnd* local() { return last("desktop"); }
};

// The log entry of an empty record with nothing remaining, which is how a refused or cancelled
// render request shows up at the requester. The two numbers follow the arguments of piece(), so
// piece(5, 0) is logged as "setData:5/0".
const std::string kEmptyRecordEntry = "setData:0/0";

// Counts whole entries of the life log, such as "released:A", so a test can tell that an end was
// released exactly once.
size_t lifeCount(ClipboardManagerScenarioTest& t, const std::string& entry)
{
    // Held in a local object so that begin() and end() belong to the same container.
    const auto entries = t.lifeLog->entries();
    return static_cast<size_t>(std::count(entries.begin(), entries.end(), entry));
}

// GoogleTest builds a new fixture for each row, so no scenario sees the ends, owner or pending
// request of another, and rows can be added or reordered freely.
const ManagerScenario kManagerScenarios[] = {
    {"FirstSessionMakesTheLocalEndASecondOnlyARemoteEnd",
     [](ClipboardManagerScenarioTest& t) {
         t.addSession("A");
         EXPECT_EQ(1u, t.madeCount("desktop"));
         EXPECT_EQ(1u, t.madeCount("remote"));
         // The second session raises the remote count from 1 to 2 while the desktop count stays at
         // 1: the local end is shared by all sessions.
         t.addSession("B");
         EXPECT_EQ(1u, t.madeCount("desktop"));
         EXPECT_EQ(2u, t.madeCount("remote"));
         EXPECT_EQ(0u, t.madeCount("proxy"));
     }},
    {"AnnouncementReachesEveryOtherEndButNeverTheAnnouncer",
     [](ClipboardManagerScenarioTest& t) {
         RecordingClipboardEnd* a = t.addSession("A");
         RecordingClipboardEnd* b = t.addSession("B");
         a->announce({"13", "1"});
         EXPECT_EQ(1u, b->count("update:13,1"));
         EXPECT_EQ(1u, t.local()->count("update:13,1"));
         EXPECT_EQ(0u, a->count("update:13,1"));
         // The same rule in the other direction: the local end announces, both remote ends are
         // told, and nothing is echoed back to it.
         t.local()->announce({"7"});
         EXPECT_EQ(1u, a->count("update:7"));
         EXPECT_EQ(1u, b->count("update:7"));
         EXPECT_EQ(0u, t.local()->count("update:7"));
     }},
    {"RenderWithoutOwnerIsAnsweredEmptyAtOnce",
     [](ClipboardManagerScenarioTest& t) {
         RecordingClipboardEnd* a = t.addSession("A");
         // Nobody has announced anything, so there is no end to ask. The requester still gets an
         // answer, the empty record, and is not left waiting.
         t.local()->requestRender("13");
         EXPECT_EQ(1u, t.local()->count(kEmptyRecordEntry));
         EXPECT_EQ(0u, a->count("render:13"));
     }},
    {"SecondRenderWhilePendingIsAnsweredEmptyAndTheFirstStillGetsItsData",
     [](ClipboardManagerScenarioTest& t) {
         RecordingClipboardEnd* a = t.addSession("A");
         RecordingClipboardEnd* b = t.addSession("B");
         a->announce({"13"});
         t.local()->requestRender("13");
         EXPECT_EQ(1u, a->count("render:13"));
         // B asks while the local end's request to A is still open. B alone gets the empty record,
         // and A's render count stays at 1 because the second request is not forwarded.
         b->requestRender("13");
         EXPECT_EQ(1u, b->count(kEmptyRecordEntry));
         EXPECT_EQ(1u, a->count("render:13"));
         // The remaining count of 0 makes this the whole answer. It goes to the local end, which
         // asked first, and not to B.
         a->pushData(RecordingClipboardEnd::piece(5, 0));
         EXPECT_EQ(1u, t.local()->count("setData:5/0"));
         EXPECT_EQ(0u, t.local()->count(kEmptyRecordEntry));
         EXPECT_EQ(0u, b->count("setData:5/0"));
     }},
    {"RenderToADisabledOwnerIsAnsweredEmptyAtOnce",
     [](ClipboardManagerScenarioTest& t) {
         RecordingClipboardEnd* a = t.addSession("A");
         a->announce({"13"});
         // A stays the owner of the announced formats but can no longer be asked for data, so the
         // request has to be answered by the manager itself.
         a->setRenderable(false);
         t.local()->requestRender("13");
         EXPECT_EQ(1u, t.local()->count(kEmptyRecordEntry));
         EXPECT_EQ(0u, a->count("render:13"));
     }},
    {"PiecesKeepTheRequestOpenUntilTheLastAndLaterDataIsDropped",
     [](ClipboardManagerScenarioTest& t) {
         RecordingClipboardEnd* a = t.addSession("A");
         a->announce({"13"});
         // The scripted answer is 10 bytes in two pieces: 4 bytes with 6 still to come, then 6
         // bytes with 0 to come. The request must survive the first piece and end with the second.
         a->answerRendersWith({RecordingClipboardEnd::piece(4, 6), RecordingClipboardEnd::piece(6, 0)});
         t.local()->requestRender("13");
         ASSERT_TRUE(t.local()->waitFor("setData:6/0"));
         // The whole log is compared, so an extra, missing or swapped entry fails the test, which
         // separate counts would not show.
         EXPECT_EQ((std::vector<std::string>{"update:13", "setData:4/6", "setData:6/0"}), t.local()->log());
         // The request ended with the piece that had 0 remaining, so this push has no requester to
         // go to.
         a->pushData(RecordingClipboardEnd::piece(3, 0));
         EXPECT_EQ(0u, t.local()->count("setData:3/0"));
         // A fresh request reaches A again, which shows that the finished transfer left nothing
         // pending.
         t.local()->requestRender("1");
         EXPECT_EQ(1u, a->count("render:1"));
     }},
    {"DataFromAnEndOtherThanTheRenderTargetIsDropped",
     [](ClipboardManagerScenarioTest& t) {
         QxTest::LogCapture capture;
         RecordingClipboardEnd* a = t.addSession("A");
         RecordingClipboardEnd* b = t.addSession("B");
         a->announce({"13"});
         t.local()->requestRender("13");
         // B is a known end but was not asked, so its record must neither reach the requester nor
         // close the request.
         b->pushData(RecordingClipboardEnd::piece(9, 0));
         EXPECT_EQ(0u, t.local()->count("setData:9/0"));
         // Read before A pushes its own data, so the single line belongs to B's dropped record.
         EXPECT_EQ(1u, QxTest::LogCapture::count("DEBUG - ClipboardManager::slotSetData()"));
         // The request is still open for the end that was asked.
         a->pushData(RecordingClipboardEnd::piece(5, 0));
         EXPECT_EQ(1u, t.local()->count("setData:5/0"));
     }},
    {"ReleasingTheOwnerSendsEmptyListsAndCancelsTheRequest",
     [](ClipboardManagerScenarioTest& t) {
         RecordingClipboardEnd* a = t.addSession("A");
         RecordingClipboardEnd* b = t.addSession("B");
         a->announce({"13"});
         t.local()->requestRender("13");
         t.manager()->releaseOwnership("A");
         // An empty format list is logged as "update:". The count compares whole entries, so the
         // "update:13" that B received earlier is not included.
         EXPECT_EQ(1u, b->count("update:"));
         EXPECT_EQ(1u, t.local()->count("update:"));
         EXPECT_EQ(0u, a->count("update:"));
         EXPECT_EQ(1u, t.local()->count(kEmptyRecordEntry));
         // No owner any more.
         b->requestRender("13");
         // B is answered by the manager, and A's render count stays at 1 from the request made
         // before the release.
         EXPECT_EQ(1u, b->count(kEmptyRecordEntry));
         EXPECT_EQ(1u, a->count("render:13"));
     }},
    {"ReleasingAnotherEndSendsNoListButCancelsTheRequest",
     [](ClipboardManagerScenarioTest& t) {
         RecordingClipboardEnd* a = t.addSession("A");
         RecordingClipboardEnd* b = t.addSession("B");
         a->announce({"13"});
         t.local()->requestRender("13");
         // B neither owns the contents nor takes part in the open request, yet its release still
         // ends that request. Ownership stays with A, so no empty list goes out.
         t.manager()->releaseOwnership("B");
         EXPECT_EQ(0u, b->count("update:"));
         EXPECT_EQ(0u, t.local()->count("update:"));
         EXPECT_EQ(1u, t.local()->count(kEmptyRecordEntry));
         // A still owns the contents, and nothing is pending.
         t.local()->requestRender("1");
         EXPECT_EQ(1u, a->count("render:1"));
     }},
    {"RemovingTheLastRemoteEndReleasesTheLocalEndAndEmptiesItsFactory",
     [](ClipboardManagerScenarioTest& t) {
         t.addSession("A");
         t.manager()->removeRemoteClipboard("A");
         EXPECT_EQ(1u, lifeCount(t, "released:A"));
         // The local end is made under the key "desktop" but appears in the life log under its own
         // name, "Local clipboard".
         EXPECT_EQ(1u, lifeCount(t, "released:Local clipboard"));
         // The factory is chosen again: automatic with proxy use is the proxy.
         KvrClipboard::ClipboardDeviceSessionIntfPtr session = new StubClipboardDeviceSession("B");
         t.manager()->addRemoteClipboard(session, ClipboardManager::LocalAutomatic);
         EXPECT_EQ(1u, t.madeCount("proxy"));
         // The counts are cumulative: this 1 is the desktop end made for session A, so no second
         // one was made.
         EXPECT_EQ(1u, t.madeCount("desktop"));
     }},
    {"RemovingOneOfTwoRemoteEndsKeepsTheLocalEnd",
     [](ClipboardManagerScenarioTest& t) {
         t.addSession("A");
         t.addSession("B");
         t.manager()->removeRemoteClipboard("A");
         EXPECT_EQ(1u, lifeCount(t, "released:A"));
         EXPECT_EQ(0u, lifeCount(t, "released:Local clipboard"));
     }},
    {"OfTwoEndsOfTheSameNameOnlyTheFirstIsRemoved",
     [](ClipboardManagerScenarioTest& t) {
         // Handles and not raw pointers, because the test reads the log of the first end after the
         // manager has let go of it.
         RecordingClipboardEndPtr first = t.addSession("twin");
         RecordingClipboardEndPtr second = t.addSession("twin");
         t.manager()->removeRemoteClipboard("twin");
         // The broadcast serves as a probe: an end that still gets the filter is still registered.
         t.manager()->broadcastFilter("|13|", "none");
         EXPECT_EQ(0u, first->count("setFilter:|13|"));
         EXPECT_EQ(1u, second->count("setFilter:|13|"));
     }},
    {"FilterFromNoneReachesEveryEndAndFromAnEndAllButThatEnd",
     [](ClipboardManagerScenarioTest& t) {
         RecordingClipboardEnd* a = t.addSession("A");
         RecordingClipboardEnd* b = t.addSession("B");
         t.manager()->broadcastFilter("|13|", "none");
         // No end is called "none", so nobody is left out as the sender.
         for (RecordingClipboardEnd* end : {a, b, t.local()})
             EXPECT_EQ(1u, end->count("setFilter:|13|")) << end->getName();
         a->sendFilter("|1|");
         EXPECT_EQ(0u, a->count("setFilter:|1|"));
         EXPECT_EQ(1u, b->count("setFilter:|1|"));
         EXPECT_EQ(1u, t.local()->count("setFilter:|1|"));
     }},
    {"EventsFlagIsStoredAndPassedToTheLocalEnd",
     [](ClipboardManagerScenarioTest& t) {
         QxTest::LogCapture capture;
         t.manager()->enableClipboardEvents(true);
         EXPECT_EQ(1u, QxTest::LogCapture::count("DEBUG - ClipboardManager::enableClipboardEvents(1)"));
         t.addSession("A");
         // Making the local end does not pass the stored flag on through setEnabled. The call at
         // the end goes out when the flag is next changed, as the following lines show.
         EXPECT_EQ(0u, t.local()->count("setEnabled:1"));
         t.manager()->enableClipboardEvents(false);
         EXPECT_EQ(1u, QxTest::LogCapture::count("DEBUG - ClipboardManager::enableClipboardEvents(0)"));
         EXPECT_EQ(1u, t.local()->count("setEnabled:0"));
     }},
    {"AnEndThatThrowsReachesTheEmitterAndLeavesTheManagerUsable",
     [](ClipboardManagerScenarioTest& t) {
         RecordingClipboardEnd* a = t.addSession("A");
         RecordingClipboardEnd* b = t.addSession("B");
         b->failUpdatesWith("refused");
         // The exception travels from B's update through the manager back into A's announce, on
         // the calling thread.
         EXPECT_THROW(a->announce({"13"}), std::runtime_error);
         // Both locks were let go.
         t.manager()->broadcastFilter("|1|", "none");
         EXPECT_EQ(1u, t.local()->count("setFilter:|1|"));
         // The end that threw is still registered and can be removed in the normal way.
         t.manager()->removeRemoteClipboard("B");
         EXPECT_EQ(1u, lifeCount(t, "released:B"));
     }},
};

TEST_P(ClipboardManagerScenarioTest, Routes)
{
    // An ASSERT that fails inside the lambda returns from the lambda only, so nothing that depends
    // on it should be added after this call.
    GetParam().run(*this);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, ClipboardManagerScenarioTest, ::testing::ValuesIn(kManagerScenarios),
                         [](const ::testing::TestParamInfo<ManagerScenario>& info) {
                             // GoogleTest needs these names to be unique and made of letters,
                             // digits and underscores, which the row names have to respect.
                             return info.param.name;
                         });

} // namespace
} // namespace ClipboardTesting
