// The receiver program against a Sender that holds one of the calls its
// connect makes (the image prefetch question, the settings it applies, the
// device sessions it asks for, the start of the media streams and, with
// resolution matching on, the display size it asks for),
// and against a Sender that floods it with codec changes and lens toggles,
// and against one whose keyboard/mouse connection reads nothing while keys
// are typed and the mouse moves, and against one that switches device
// sessions off and on for half a minute: SIGTERM ends it at once with
// status 0, and
// its GUI thread's event loop keeps turning meanwhile (the program's stall
// watch, QX_GUI_STALL_WATCH, logs each gap).
// Needs an X display (scripts/test starts Xvfb) and xdotool.
#include "ConnectedProgram.h"
#include "OnewayCallLoop.h"
#include "ResidentMemory.h"
#include "XDisplayTest.h"
#include "codecs/legacy/encoders/NcEncoder.h"
#include "support/Gate.h"
#include "support/ProgramBounds.h"
#include "support/ScriptedSender.h"
#include "support/WaitUntil.h"

#include <KvrCore/SessionIceIntf.h>
#include <Receiver/IReceiverIntf.h>

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using QxTest::OperationScript;
using QxTest::ScriptedSender;

// Six connections of the Sender's drawing 1 x 1 rectangles at the frame's
// corner, RAW and NC by turns, and turning the lens on or off after every
// three rectangles, until the time given or until the loops are cleared.
struct DrawnFlood
{
    static constexpr int kConnections = 6;

    DrawnFlood(const Receiver::IReceiverIntfPrx& receiver, std::chrono::steady_clock::time_point until)
    {
        const uint32_t pixel = 0x00336699;
        const std::vector<uint8_t> coded = NcEncoder().encode(&pixel, 1, 1, 1);
        nc.assign(coded.begin(), coded.end());
        const auto flood = [this](const Receiver::IReceiverIntfPrx& oneway, long n) {
            if (n % 4 == 3)
                QxAppTest::OnewayCallLoop::toggleLens(oneway, n / 4);
            else if (n % 2 == 0)
                oneway->putImageUpdate(KvrCodec::Raw, 0, 0, 1, 1, raw);
            else
                oneway->putImageUpdate(KvrCodec::Nc, 0, 0, 1, 1, nc);
        };
        for (int i = 0; i < kConnections; ++i)
            loops.push_back(
                std::make_unique<QxAppTest::OnewayCallLoop>(receiver, "flood" + std::to_string(i), flood, until));
    }
    DrawnFlood(const DrawnFlood&) = delete;
    DrawnFlood& operator=(const DrawnFlood&) = delete;

    const Ice::ByteSeq raw{0x99, 0x66, 0x33, 0x00};
    Ice::ByteSeq nc;
    // Last: the loops end before the rectangles they send go.
    std::vector<std::unique_ptr<QxAppTest::OnewayCallLoop>> loops;
};

class EndToEndHeldSenderCallTest : public QxAppTest::XDisplayTest
{
protected:
    explicit EndToEndHeldSenderCallTest(const QxTest::IceProperties& senderProperties = QxAppTest::sslProperties())
        : m_sender(senderProperties)
    {
        m_sender.script(ScriptedSender::mainName, "registerReceiver",
                        OperationScript().onCall([this](const Ice::Current& current) {
                            std::lock_guard<std::mutex> lock(m_mutex);
                            m_connection = current.con;
                        }));
        QxAppTest::ConnectedProgram::acceptAnonymously(m_sender);
        connected.program.setEnvironmentValue(QStringLiteral("QX_GUI_STALL_WATCH"), QStringLiteral("1"));
    }
    ~EndToEndHeldSenderCallTest() override { m_release->open(); }

    // The Sender holds the operation (at most 60 s); counts the calls.
    void hold(const std::string& object, const std::string& operation)
    {
        auto release = m_release;
        auto arrived = m_arrived;
        m_sender.script(object, operation, OperationScript().onCall([release, arrived](const Ice::Current&) {
            ++*arrived;
            release->wait(60s);
        }));
    }

    // SIGTERM; the time the program took to end, and it ended with status 0
    // and its stall watch's last word.
    std::chrono::milliseconds terminate()
    {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(connected.program.terminate(60000)) << connected.mapped();
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        EXPECT_EQ(connected.program.process().exitStatus(), QProcess::NormalExit) << connected.program.standardError();
        EXPECT_EQ(connected.program.process().exitCode(), 0) << connected.program.standardError();
        EXPECT_NE(connected.program.log().find("GuiStallWatch: the longest stall was"), std::string::npos);
        return took;
    }
    // The program ends within 3 s of SIGTERM (ProgramBounds.h; 25 s for the
    // sanitized program, whose exit-time leak check alone took up to 13 s on
    // a loaded machine), while a program that waits for the Sender waits out
    // the hold (60 s, the invocation time-out being longer:
    // heldCallArguments), and one that works off a codec flood's calls one
    // by one took 40 s.
    static void expectEndInTime(std::chrono::milliseconds took)
    {
        EXPECT_LT(took.count(), QxTest::programExitBoundMs()) << "ms from SIGTERM to the end";
    }
    // How many times the line comes in the program's log after the line of
    // the SIGTERM call-back; -1 without that line.
    int linesAfterSigterm(const std::string& line)
    {
        const std::string log = connected.program.log();
        size_t at = log.find("ReceiverApplication::shutdownOnInterruptCallback, signal: 15");
        if (at == std::string::npos)
            return -1;
        int count = 0;
        while ((at = log.find(line, at + 1)) != std::string::npos)
            ++count;
        return count;
    }
    // Once the program is ending, the flood's calls are no longer dispatched
    // into the session: only a call already in dispatch when the signal came
    // may still reach it, at most one a connection (the server's dispatch
    // is serialized per connection).
    void expectNoCodecChangeAfterSigterm(int connections)
    {
        const int after = linesAfterSigterm("ReceiverSession::onCodecChanged");
        EXPECT_GE(after, 0) << "no SIGTERM line\n" << connected.mapped();
        EXPECT_LE(after, connections) << "codec changes reached the session after SIGTERM\n" << connected.mapped();
    }

    // An invocation time-out longer than the Sender's hold.
    static QStringList heldCallArguments(QStringList more = {})
    {
        more << QStringLiteral("-Qxreceiver.Network.Timeout.Error=120000");
        return more;
    }

    // The longest gap over 200 ms the GUI thread's event loop had since the
    // log's offset; each is to stay within the bound (GuiStalls.h).
    int longestStallSince(size_t from, const char* meanwhile = "while the Sender held the call")
    {
        int longest = 0;
        for (const auto& stall : connected.guiStallsSince(from)) {
            EXPECT_LE(stall.ms, QxTest::guiStallBoundMs()) << "ms, a stall of the GUI thread " << meanwhile << ", after:\n"
                                     << stall.before;
            longest = std::max(longest, stall.ms);
        }
        return longest;
    }

    // The Sender holds the operation from the connect's start; the connect
    // comes to its end meanwhile, SIGTERM then ends the program at once, and
    // its GUI thread never stalls over 500 ms.
    void sigtermWhileTheConnectsCallIsHeld(const std::string& object, const char* operation,
                                           const QStringList& more = {})
    {
        hold(object, operation);
        const QString caption = QStringLiteral("Held call");
        connected.start("127.0.0.1:" + std::to_string(m_sender.port()), caption, heldCallArguments(more));
        ASSERT_TRUE(QxTest::processEventsUntil([&] { return m_arrived->load() > 0; }, 120000)) << connected.mapped();
        // The connect's GUI steps come to their end while the call is held.
        ASSERT_TRUE(connected.program.waitForLog("Status: Connected", 20000)) << connected.mapped();
        ASSERT_NE(QxTest::waitForVisibleWindow(connected.program.pid(), caption), WId(0)) << connected.mapped();
        const size_t heldFrom = connected.program.log().size();
        QxTest::processEventsUntil([] { return false; }, 1000);
        EXPECT_EQ(1, m_arrived->load());

        const std::chrono::milliseconds took = terminate();
        expectEndInTime(took);
        const int longest = longestStallSince(heldFrom);
        std::cout << "[ measured ] " << operation << " held: the program ended " << took.count()
                  << " ms after SIGTERM; GUI stalls over 200 ms meanwhile: longest " << longest << " ms" << std::endl;
    }

    // Starts the program connected to the Sender, with network tracing, and
    // gives the program's call-back object as reached over connections of
    // the Sender's own to the program's port; null on a failure reported.
    Receiver::IReceiverIntfPrx startForADrawnFlood()
    {
        if (connected.startConnectedTo(m_sender, {QStringLiteral("--Ice.Trace.Network=1")}) == WId(0)) {
            ADD_FAILURE() << connected.mapped();
            return nullptr;
        }
        const Receiver::IReceiverIntfPrx receiver = connected.callBackOnItsOwnPort(m_sender.communicator());
        if (!receiver)
            ADD_FAILURE() << connected.program.log();
        return receiver;
    }
    // After a drawn flood's SIGTERM: the program ended in time, no codec
    // change reached the session after the signal and the GUI thread did not
    // stall; reports the figures.
    void expectTheDrawnFloodsEnd(std::chrono::milliseconds took, long sent, size_t floodFrom)
    {
        expectEndInTime(took);
        expectNoCodecChangeAfterSigterm(DrawnFlood::kConnections);
        const int longest = longestStallSince(floodFrom, "during the flood");
        std::cout << "[ measured ] " << sent << " calls from " << DrawnFlood::kConnections
                  << " connections; the program ended " << took.count()
                  << " ms after SIGTERM; GUI stalls over 200 ms meanwhile: longest " << longest
                  << " ms; codec changes after SIGTERM: " << linesAfterSigterm("ReceiverSession::onCodecChanged")
                  << std::endl;
    }

    // The Sender's proxy of the session's call-back object, over the
    // connection it was registered on; null without one.
    Receiver::IReceiverIntfPrx callBack()
    {
        Ice::ConnectionPtr connection;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            connection = m_connection;
        }
        return connected.callBackOver(connection);
    }

    ScriptedSender m_sender;
    QxAppTest::ConnectedProgram connected;
    const std::shared_ptr<QxTest::Gate> m_release = std::make_shared<QxTest::Gate>();
    const std::shared_ptr<std::atomic<int>> m_arrived = std::make_shared<std::atomic<int>>(0);
    std::mutex m_mutex;
    Ice::ConnectionPtr m_connection;
};

class HeldConnectCall : public EndToEndHeldSenderCallTest,
                        public ::testing::WithParamInterface<std::pair<const std::string*, const char*>>
{
};

TEST_P(HeldConnectCall, SigtermEndsTheProgramAtOnceAndTheGuiThreadKeepsTurning)
{
    sigtermWhileTheConnectsCallIsHeld(*GetParam().first, GetParam().second);
}

INSTANTIATE_TEST_SUITE_P(
    EndToEnd, HeldConnectCall,
    ::testing::Values(std::make_pair(&ScriptedSender::displayName, "isImagePrefetchEnabled"),
                      std::make_pair(&ScriptedSender::codecName, "setQualityBoost"),
                      std::make_pair(&ScriptedSender::displayName, "setMinimumImageQuality"),
                      std::make_pair(&ScriptedSender::displayName, "setMinimumUpdateRate"),
                      std::make_pair(&ScriptedSender::displayName, "setExperienceMode"),
                      std::make_pair(&ScriptedSender::sessionName, "createKeybdMouseDevice"),
                      std::make_pair(&ScriptedSender::sessionName, "createPenDevice")),
    [](const ::testing::TestParamInfo<HeldConnectCall::ParamType>& info) { return std::string(info.param.second); });

// A Sender that offers media streams and holds the start of the video
// stream, the last call of the connect: SIGTERM ends the program at once,
// the start cut, not waited for.
TEST_F(EndToEndHeldSenderCallTest, SigtermWhileTheSenderHoldsTheStreamsStartEndsTheProgramAtOnce)
{
    m_sender.offerStreamControl();
    const std::shared_ptr<QxTest::Gate> release = m_release;
    const std::shared_ptr<std::atomic<int>> arrived = m_arrived;
    m_sender.streams().journal.setHook([release, arrived](const std::string& entry) {
        if (entry != "video.start")
            return;
        ++*arrived;
        release->wait(60s);
    });
    const QString caption = QStringLiteral("Held start");
    connected.start("127.0.0.1:" + std::to_string(m_sender.port()), caption, heldCallArguments());
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return m_arrived->load() > 0; }, 120000)) << connected.mapped();
    ASSERT_TRUE(connected.program.waitForLog("Status: Connected", 20000)) << connected.mapped();
    ASSERT_NE(QxTest::waitForVisibleWindow(connected.program.pid(), caption), WId(0)) << connected.mapped();
    const size_t heldFrom = connected.program.log().size();
    QxTest::processEventsUntil([] { return false; }, 1000);

    const std::chrono::milliseconds took = terminate();
    expectEndInTime(took);
    const int longest = longestStallSince(heldFrom);
    std::cout << "[ measured ] video.start held: the program ended " << took.count()
              << " ms after SIGTERM; GUI stalls over 200 ms meanwhile: longest " << longest << " ms" << std::endl;
}

TEST_F(EndToEndHeldSenderCallTest, SigtermWhileTheSenderHoldsTheMatchedResolutionOfTheConnectEndsTheProgramAtOnce)
{
    // With resolution matching on, the connect asks the Sender for the
    // local desktop's size.
    sigtermWhileTheConnectsCallIsHeld(ScriptedSender::displayName, "setDisplayProperties",
                                      {QStringLiteral("-Qxreceiver.IsMatchReceiverResolutionEnabled=1")});
}

// A Sender that holds the dispatch of the first key it gets reads nothing
// more from that connection (one dispatch at a time); with small socket
// buffers on both ends (the program's through its Ice arguments) the
// connection fills after a few hundred keys.
class EndToEndStalledInputTest : public EndToEndHeldSenderCallTest
{
protected:
    EndToEndStalledInputTest() : EndToEndHeldSenderCallTest(stalledProperties()) {}

    static QxTest::IceProperties stalledProperties()
    {
        QxTest::IceProperties properties = QxAppTest::sslProperties();
        properties["Ice.ThreadPool.Server.Serialize"] = "1";
        properties["Ice.TCP.RcvSize"] = "4096";
        return properties;
    }
};

// Keys typed and mouse moves made in the display window while the Sender
// reads none of them: the GUI thread never stalls over 500 ms, and SIGTERM
// ends the program at once with status 0.
TEST_F(EndToEndStalledInputTest, KeysAndMovesForASenderThatReadsNothingNeverStallTheGuiThread)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "needs xdotool (scripts/packages)";
    hold(ScriptedSender::keybdMouseName, "handleKeyEvent");
    const WId window =
        connected.startConnectedTo(m_sender, heldCallArguments({QStringLiteral("--Ice.TCP.SndSize=4096")}));
    ASSERT_NE(window, WId(0));
    ASSERT_TRUE(connected.waitForKeyboardAndMouse(m_sender));
    ASSERT_EQ(0, QProcess::execute(QStringLiteral("xdotool"),
                                   {QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(window)}));
    ASSERT_TRUE(QxAppTest::ConnectedProgram::waitForKeyboardGrab(true)) << connected.mapped();
    const size_t stalledFrom = connected.program.log().size();
    ASSERT_EQ(0, QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("a")}));
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return m_arrived->load() > 0; }, 60000)) << connected.mapped();

    // 2000 key events, far more than the connection holds, with mouse moves
    // between the words.
    const QString word = QStringLiteral("stalled ").repeated(5);
    for (int i = 0; i < 25; ++i) {
        ASSERT_EQ(0, QProcess::execute(QStringLiteral("xdotool"),
                                       {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("1"), word}));
        ASSERT_EQ(0, QProcess::execute(QStringLiteral("xdotool"),
                                       {QStringLiteral("mousemove"), QStringLiteral("--window"),
                                        QString::number(window), QString::number(50 + 10 * i),
                                        QString::number(50 + 5 * i)}));
    }
    // The program works off what it was sent meanwhile.
    QxTest::processEventsUntil([] { return false; }, 1000);
    EXPECT_EQ(1, m_arrived->load()) << "the Sender read on";

    const std::chrono::milliseconds took = terminate();
    expectEndInTime(took);
    // The disconnect's cut found a call the Sender had not taken.
    EXPECT_NE(connected.program.log().find("WinKeybdMouseReceiverSessionIce: input calls cut"), std::string::npos)
        << "the Sender's connection never filled: the test proves nothing\n"
        << connected.program.log();
    const int longest = longestStallSince(stalledFrom);
    std::cout << "[ measured ] keys and moves for a Sender that reads nothing: the program ended " << took.count()
              << " ms after SIGTERM; GUI stalls over 200 ms meanwhile: longest " << longest << " ms" << std::endl;
}

TEST_F(EndToEndHeldSenderCallTest, SigtermAfterACodecAlternationFloodEndsTheProgramAtOnce)
{
    ASSERT_NE(connected.startConnectedTo(m_sender), WId(0)) << connected.mapped();
    const Receiver::IReceiverIntfPrx receiver = callBack();
    ASSERT_TRUE(receiver) << connected.program.log();
    const size_t floodFrom = connected.program.log().size();

    // 5 s of 1 x 1 rectangles far outside the frame, RAW and NC by turns,
    // one-way, as fast as the connection takes them.
    const Receiver::IReceiverIntfPrx oneway = Receiver::IReceiverIntfPrx::uncheckedCast(receiver->ice_oneway());
    const Ice::ByteSeq raw(3, 1), nc(9, 1);
    long sent = 0;
    const auto end = std::chrono::steady_clock::now() + 5s;
    try {
        while (std::chrono::steady_clock::now() < end) {
            const bool odd = sent % 2;
            oneway->putImageUpdate(odd ? KvrCodec::Nc : KvrCodec::Raw, 30000, 30000, 1, 1, odd ? nc : raw);
            ++sent;
        }
        receiver->ice_ping(); // the program still answers
    } catch (const Ice::Exception& e) {
        FAIL() << e.what() << " after " << sent << " rectangles\n" << connected.mapped();
    }

    const std::chrono::milliseconds took = terminate();
    expectEndInTime(took);
    const int longest = longestStallSince(floodFrom, "during the flood");
    std::cout << "[ measured ] " << sent << " rectangles in 5 s; the program ended " << took.count()
              << " ms after SIGTERM; GUI stalls over 200 ms meanwhile: longest " << longest << " ms" << std::endl;
}

// Six connections of the Sender's draw 1 x 1 rectangles at the frame's
// corner, RAW and NC by turns, and turn the lens on and off, for 5 s: every
// rectangle comes with another codec than the last, and so with a codec
// notice for the display window, as every toggle comes with a lens notice.
// The GUI thread keeps turning, the program still answers, and SIGTERM ends
// it in time.
TEST_F(EndToEndHeldSenderCallTest, SigtermAfterADrawnCodecAndLensFloodFromSixConnectionsEndsTheProgramAtOnce)
{
    const Receiver::IReceiverIntfPrx receiver = startForADrawnFlood();
    ASSERT_TRUE(receiver);
    const size_t floodFrom = connected.program.log().size();

    DrawnFlood drawn(receiver, std::chrono::steady_clock::now() + 5s);
    const auto& loops = drawn.loops;
    long sent = 0;
    for (const auto& loop : loops) {
        loop->finish();
        EXPECT_EQ(loop->failed(), 0) << "calls of a connection failed\n" << connected.mapped();
        sent += loop->sent();
    }
    try {
        receiver->ice_ping(); // the program still answers
    } catch (const Ice::Exception& e) {
        FAIL() << e.what() << " after " << sent << " calls\n" << connected.mapped();
    }
    // The rectangles were drawn: the session heard of codec changes.
    EXPECT_NE(connected.program.log().find("ReceiverSession::onCodecChanged", floodFrom), std::string::npos)
        << connected.mapped();

    expectTheDrawnFloodsEnd(terminate(), sent, floodFrom);
}

// The same flood goes on while the program is told to end: from SIGTERM on
// its calls no longer reach the session, however many the connections
// still bring.
TEST_F(EndToEndHeldSenderCallTest, SigtermDuringADrawnCodecFloodFromSixConnectionsStopsTheFloodsDispatch)
{
    const Receiver::IReceiverIntfPrx receiver = startForADrawnFlood();
    ASSERT_TRUE(receiver);
    const size_t floodFrom = connected.program.log().size();

    // The loops run until they are stopped, after the program's end.
    DrawnFlood drawn(receiver, std::chrono::steady_clock::now() + 600s);
    auto& loops = drawn.loops;
    // Every connection floods, and the rectangles are drawn, before SIGTERM.
    ASSERT_TRUE(QxTest::waitUntil(
        [&loops, this, floodFrom] {
            for (const auto& loop : loops)
                if (loop->sent() < 2000)
                    return false;
            return connected.program.log().find("ReceiverSession::onCodecChanged", floodFrom) != std::string::npos;
        },
        std::chrono::seconds(120)))
        << connected.mapped();

    const std::chrono::milliseconds took = terminate();
    long sent = 0;
    for (const auto& loop : loops)
        sent += loop->sent();
    loops.clear();
    expectTheDrawnFloodsEnd(took, sent, floodFrom);
}

// The Sender's switches of one of the receiver's device sessions, made on
// a thread of their own over the connection the session paired on, one-way
// and one after the other as fast as the connection takes them, off and on
// by turns from the session's state, until the time given; the last switch
// made is the opposite of that state. A call the receiver does not read
// ends at the proxy's time-out, and ends the thread's switches.
class SwitchLoop
{
public:
    SwitchLoop(const KvrCore::SessionIceIntfPrx& peer, bool startedOn, std::chrono::steady_clock::time_point until)
        : m_oneway(KvrCore::SessionIceIntfPrx::uncheckedCast(peer->ice_oneway()->ice_invocationTimeout(60000))),
          m_startedOn(startedOn), m_until(until), m_thread([this] { run(); })
    {
    }
    ~SwitchLoop()
    {
        m_stop = true;
        finish();
    }
    SwitchLoop(const SwitchLoop&) = delete;
    SwitchLoop& operator=(const SwitchLoop&) = delete;

    void finish()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    bool done() const { return m_done; }
    long made() const { return m_made; }
    // What ended the switches early (empty when none did).
    std::string failure() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_failure;
    }

private:
    void run()
    {
        try {
            // The odd switches turn the session away from its state, so
            // the last one (the count made odd) leaves it so.
            for (long n = 1;; ++n) {
                const bool on = n % 2 == 0 ? m_startedOn : !m_startedOn;
                if (on)
                    m_oneway->enable();
                else
                    m_oneway->disable();
                ++m_made;
                if (n % 2 == 1 && (m_stop || std::chrono::steady_clock::now() >= m_until))
                    break;
            }
        } catch (const Ice::Exception& e) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_failure = e.what();
        }
        m_done = true;
    }

    const KvrCore::SessionIceIntfPrx m_oneway;
    const bool m_startedOn;
    const std::chrono::steady_clock::time_point m_until;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_done{false};
    std::atomic<long> m_made{0};
    mutable std::mutex m_mutex;
    std::string m_failure;
    std::thread m_thread;
};

// A Sender that switches the receiver's clipboard and pen device sessions
// off and on for 30 s, each over its own connection as fast as it takes the
// switches: the receiver applies them (each session ends in the state of the
// Sender's last switch) and sends none back, as the Sender has that state
// already; its memory grows by at most 100 MB (400 MB sanitized: ASan pads
// and keeps freed memory in quarantine), its GUI thread never stalls over the bound,
// and SIGTERM then ends it within 3 s (25 s sanitized, as above) with
// status 0. A receiver that mirrored each switch back, or queued one per
// switch, sends them back by the thousand and, with a Sender that mirrors
// them in turn, keeps both ends flipping past the switches' end.
TEST_F(EndToEndHeldSenderCallTest, ASenderSwitchingDeviceSessionsOffAndOnForHalfAMinuteIsFollowedAndNotAnswered)
{
    const bool kSanitized = QxTest::programIsSanitized();
    const long kRssBoundKb = QxTest::rssGrowthBoundKb();
    const long kExitBoundMs = QxTest::programExitBoundMs();
    // The receiver's own switches at the connect (it turns the clipboard on)
    // and a few more; a mirror of the Sender's would be thousands.
    constexpr std::size_t kSwitchesBackBound = 4;

    m_sender.offerClipboard();
    if (kSanitized) {
        // The sanitized program keeps what it frees in quarantine, 256 MB by
        // default, which the switches' calls fill to the brim (about 390 MB
        // of growth with shadow and padding): a quarter of it leaves the
        // bound room for what the program itself keeps.
        const QString options = qEnvironmentVariable("ASAN_OPTIONS");
        connected.program.setEnvironmentValue(QStringLiteral("ASAN_OPTIONS"),
                                              (options.isEmpty() ? QString() : options + ":") +
                                                  QStringLiteral("quarantine_size_mb=64"));
    }
    ASSERT_NE(connected.startConnectedTo(m_sender, {QStringLiteral("-Qxreceiver.Clipboard.IsEnabled=1"),
                                                    QStringLiteral("-Qxreceiver.Session.0.Clipboard.IsEnabled=1")}),
              WId(0))
        << connected.mapped();
    struct Switched
    {
        explicit Switched(const std::string& sessionName) : name(sessionName) {}
        const std::string& name;
        KvrCore::SessionIceIntfPrx peer;
        bool startedOn = false;
        std::unique_ptr<SwitchLoop> loop;
    };
    std::vector<Switched> sessions;
    sessions.emplace_back(ScriptedSender::clipboardName);
    sessions.emplace_back(ScriptedSender::penName);
    const auto peerOf = [this](const std::string& name) {
        return name == ScriptedSender::clipboardName ? m_sender.clipboard().peer() : m_sender.pen().peer();
    };
    for (Switched& session : sessions) {
        ASSERT_TRUE(QxTest::processEventsUntil([&] { return bool(session.peer = peerOf(session.name)); }))
            << "the receiver's " << session.name << " session never paired\n" << connected.mapped();
        session.peer = KvrCore::SessionIceIntfPrx::uncheckedCast(session.peer->ice_twoway()->ice_invocationTimeout(60000));
    }
    // The clipboard session is turned on once the program's clipboard end
    // has it.
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return sessions[0].peer->isEnabled(); }))
        << "the receiver's clipboard session never came on\n" << connected.mapped();
    std::size_t switchesBefore = 0;
    for (Switched& session : sessions) {
        session.startedOn = session.peer->isEnabled();
        switchesBefore +=
            m_sender.log().count(session.name, "enable") + m_sender.log().count(session.name, "disable");
    }
    const size_t switchFrom = connected.program.log().size();
    const long rssBefore = QxAppTest::residentKb(connected.program.pid());
    long rssPeak = rssBefore;

    const auto until = std::chrono::steady_clock::now() + 30s;
    for (Switched& session : sessions)
        session.loop = std::make_unique<SwitchLoop>(session.peer, session.startedOn, until);
    // The resident memory while the switches come, until every thread made
    // its last (the bound is a hang guard past the 30 s).
    const bool allDone = QxTest::processEventsUntil(
        [&] {
            rssPeak = std::max(rssPeak, QxAppTest::residentKb(connected.program.pid()));
            return std::all_of(sessions.begin(), sessions.end(), [](const Switched& s) { return s.loop->done(); });
        },
        150000);
    EXPECT_TRUE(allDone) << "the switches did not end in time\n" << connected.mapped();
    long made = 0;
    std::ostringstream perSession;
    for (Switched& session : sessions) {
        session.loop->finish();
        EXPECT_EQ(session.loop->failure(), "") << session.name << ": the switches ended early\n" << connected.mapped();
        made += session.loop->made();
        perSession << " " << session.name << " " << session.loop->made();
    }
    // Each session ends as the Sender's last switch left it: the answer
    // comes over the switches' connection, once the receiver has dispatched
    // them all.
    for (const Switched& session : sessions) {
        try {
            EXPECT_EQ(session.peer->isEnabled(), !session.startedOn)
                << "the receiver's " << session.name << " session did not follow the Sender's last switch";
        } catch (const Ice::Exception& e) {
            ADD_FAILURE() << session.name << ": " << e.what() << "\n" << connected.mapped();
        }
    }
    rssPeak = std::max(rssPeak, QxAppTest::residentKb(connected.program.pid()));
    EXPECT_NE(connected.program.log().find("ClipboardDeviceSessionIce: clipboard disabled", switchFrom),
              std::string::npos)
        << "the program logged no switch of the clipboard\n" << connected.mapped();
    // The receiver sent none of the Sender's switches back: a round trip over
    // each connection first, so that every switch it sent has arrived.
    for (Switched& session : sessions) {
        try {
            EXPECT_TRUE(session.name == ScriptedSender::clipboardName ? m_sender.clipboard().roundTrip()
                                                                       : m_sender.pen().roundTrip());
        } catch (const Ice::Exception& e) {
            ADD_FAILURE() << session.name << ": the round trip failed: " << e.what();
        }
    }
    std::size_t switchesBack = 0;
    for (const Switched& session : sessions)
        switchesBack += m_sender.log().count(session.name, "enable") + m_sender.log().count(session.name, "disable");
    switchesBack -= switchesBefore;
    EXPECT_LE(switchesBack, kSwitchesBackBound) << "switches the receiver sent the Sender during " << made
                                                << " of the Sender's";
    const long rssGrowthKb = rssPeak - rssBefore;
    EXPECT_LE(rssGrowthKb, kRssBoundKb) << "kB more resident memory while the Sender switched";

    const std::chrono::milliseconds took = terminate();
    const int longest = longestStallSince(switchFrom, "while the Sender switched device sessions");
    EXPECT_LT(took.count(), kExitBoundMs) << "ms from SIGTERM to the end";
    std::cout << "[ measured ] " << made << " switches in 30 s (" << perSession.str().substr(1)
              << "); sent back " << switchesBack << "; rss +" << rssGrowthKb / 1024
              << " MB; GUI stalls over 200 ms: longest " << longest << " ms; the program ended " << took.count()
              << " ms after SIGTERM with status " << connected.program.process().exitCode() << std::endl;
}

} // namespace
