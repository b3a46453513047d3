#include "InputDoubles.h"
#include "input/InputSystemFacade.h"
#include "input/InputSystemToIceTransportAdapter.h"
#include "input/KeybdMouseCallQueue.h"
#include "input/MouseInputAccepted.h"
#include "input/WinKeybdMouseReceiverSessionIce.h"
#include "input/XkbKeyboardLayout.h"
#include "platform/NativeKeyTranslator.h"
#include "session/SenderCallWatch.h"
#include "support/EventLoop.h"
#include "support/Gate.h"
#include "support/IceTestSupport.h"
#include "support/ScriptedSender.h"
#include "support/WaitUntil.h"

#include <Ice/AsyncResult.h>

#include <QMouseEvent>
#include <QWidget>

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using KvrKeybdMouse::WinKeybdMouseReceiverSessionIce;
using KvrKeybdMouse::WinKeybdMouseReceiverSessionIcePtr;
using QxTest::OperationScript;
using QxTest::ScriptedSender;
using Strings = std::vector<std::string>;

class KeybdMouseSessionTest : public ::testing::Test
{
protected:
    KeybdMouseSessionTest()
        : sender(serialized), receiverCommunicator(QxTest::makeIceCommunicator()),
          session(WinKeybdMouseReceiverSessionIce::create(receiverCommunicator, nullptr))
    {
        session->setKeyboardLayout(layout);
        session->setTimeout(5000);
    }

    ~KeybdMouseSessionTest() override
    {
        if (session)
            session->shutdown();
        sender.shutdown();
        receiverCommunicator->destroy();
    }

    void connect()
    {
        session->connect(sender.proxyOn<KvrCore::SessionIceIntfPrx>(receiverCommunicator,
                                                                    ScriptedSender::keybdMouseName),
                         nullptr, "", IceUtil::generateUUID(), IceUtil::generateUUID());
    }

    // The Sender holds the first call of the keyboard/mouse session's
    // operation (at most 60 s, or until the gate returned opens).
    static std::shared_ptr<QxTest::Gate> holdTheFirst(ScriptedSender& own, const std::string& operation)
    {
        auto release = std::make_shared<QxTest::Gate>();
        auto arrived = std::make_shared<std::atomic<int>>(0);
        own.script(ScriptedSender::keybdMouseName, operation,
                   OperationScript().onCall([release, arrived](const Ice::Current&) {
                       if (++*arrived == 1)
                           release->wait(60s);
                   }));
        return release;
    }

    // The Sender takes mouse events only two-way and holds the first.
    static std::shared_ptr<QxTest::Gate> takeOnlyTwowayMouseCallsAndHoldTheFirst(ScriptedSender& own)
    {
        own.script(ScriptedSender::keybdMouseName, "isOnewayMouseMoveSupported", OperationScript().answer(false));
        return holdTheFirst(own, "handleMouseEvent");
    }

    // A key as the display view hands it on: X keycode from the evdev code.
    bool key(uint32_t evdev, uint32_t keysym, bool press)
    {
        const auto msg = Receiver::NativeKeyTranslator::keyMessage(nullptr, evdev + 8, keysym, press, false, false);
        return msg && session->handleMsg(*msg);
    }
    void tap(uint32_t evdev, uint32_t keysym)
    {
        EXPECT_TRUE(key(evdev, keysym, true));
        EXPECT_TRUE(key(evdev, keysym, false));
    }
    static MSG mouse(uint32_t message, WPARAM wParam, int x, int y)
    {
        MSG msg;
        msg.message = message;
        msg.wParam = wParam;
        msg.pt = {x, y};
        return msg;
    }

    // The records once `count` have arrived (oneway calls arrive in order on
    // the one connection).
    Strings received(std::size_t count)
    {
        EXPECT_TRUE(sender.inputLog().waitForCount(count, 60s)) << "only " << sender.inputLog().records().size();
        return sender.inputLog().texts();
    }

    // One dispatch at a time, so the log shows the order of the one connection.
    const QxTest::IceProperties serialized = {{"Ice.ThreadPool.Server.Serialize", "1"}};
    ScriptedSender sender;
    Ice::CommunicatorPtr receiverCommunicator;
    std::shared_ptr<Receiver::XkbKeyboardLayout> layout = Receiver::XkbKeyboardLayout::fromNames("us");
    WinKeybdMouseReceiverSessionIcePtr session;
};

TEST_F(KeybdMouseSessionTest, ConnectChoosesMouseProxyAndFacetByTheSendersAnswers)
{
    struct Case
    {
        const char* name;
        OperationScript probe;
        bool facetServed;
        bool mouseOneway;
        bool facet;
    };
    const Case cases[] = {
        {"oneway with facet", OperationScript(), true, true, true},
        {"twoway without facet", OperationScript().answer(false), false, false, false},
        {"older Sender", OperationScript().notExist(), true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSender own(serialized);
        own.script(ScriptedSender::keybdMouseName, "isOnewayMouseMoveSupported", c.probe);
        if (!c.facetServed)
            own.withdrawFacet(ScriptedSender::keybdMouseName, KvrKeybdMouse::ExtendedMouseFacet::ice_staticId());
        auto device = WinKeybdMouseReceiverSessionIce::create(receiverCommunicator, nullptr);
        device->setTimeout(5000);
        device->connect(own.proxyOn<KvrCore::SessionIceIntfPrx>(receiverCommunicator, ScriptedSender::keybdMouseName),
                        nullptr, "", IceUtil::generateUUID(), IceUtil::generateUUID());
        EXPECT_EQ(c.facet, device->hasExtendedMouseFacet());
        EXPECT_TRUE(device->handleMsg(mouse(WM_MOUSEMOVE, 0, 1, 2)));
        ASSERT_TRUE(own.inputLog().waitForCount(1, 60s));
        EXPECT_EQ(c.mouseOneway, own.inputLog().records()[0].oneway);
        EXPECT_EQ(1u, own.log().count(ScriptedSender::keybdMouseName, "isOnewayMouseMoveSupported"));
        device->shutdown();
        own.shutdown();
    }
}

// To a Sender that takes only two-way mouse calls, mouse and wheel events go
// out without the caller (the GUI thread) waiting for the answer: a Sender
// that holds one holds up nothing, the events arrive in their order, and a
// failure that comes back later stops sending.
TEST_F(KeybdMouseSessionTest, TwowayMouseCallsAreNotWaitedForAndKeepTheirOrder)
{
    ScriptedSender own(serialized);
    const std::shared_ptr<QxTest::Gate> release = takeOnlyTwowayMouseCallsAndHoldTheFirst(own);
    auto device = WinKeybdMouseReceiverSessionIce::create(receiverCommunicator, nullptr);
    device->setTimeout(5000);
    device->connect(own.proxyOn<KvrCore::SessionIceIntfPrx>(receiverCommunicator, ScriptedSender::keybdMouseName),
                    nullptr, "", IceUtil::generateUUID(), IceUtil::generateUUID());

    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(device->handleMsg(mouse(WM_MOUSEMOVE, 0, 1, 2))); // the Sender holds this one
    EXPECT_TRUE(device->handleMsg(mouse(WM_LBUTTONDOWN, 0, 3, 4)));
    EXPECT_TRUE(device->handleMsg(mouse(WM_MOUSEWHEEL, WPARAM(120) << 16, 5, 6)));
    const auto sent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_LT(sent.count(), 2000) << "ms to send three events while the Sender holds the first";
    EXPECT_TRUE(own.log().waitFor(ScriptedSender::keybdMouseName, "handleMouseEvent", 1, 30s));
    release->open();
    ASSERT_TRUE(own.inputLog().waitForCount(3, 60s));
    EXPECT_EQ((Strings{"mouse move 1 2 none", "mouse press 3 4 left", "wheel 5 6 120"}), own.inputLog().texts());
    for (const auto& record : own.inputLog().records())
        EXPECT_FALSE(record.oneway) << record.text;

    own.shutdown();
    // The failure comes back later; from then on events are refused.
    EXPECT_TRUE(QxTest::processEventsUntil([&] { return !device->handleMsg(mouse(WM_MOUSEMOVE, 0, 7, 8)); }, 30000));
    device->shutdown();
}

// The session's call cut ends the two-way mouse calls in flight to a Sender
// that holds them, at once, and no event handed in after it goes out. While
// the Sender answers none, the moves waiting for it stay bounded (the later
// ones are dropped or merged) and the presses and wheel turns keep their
// order.
TEST_F(KeybdMouseSessionTest, TheCallCutEndsTheTwowayMouseCallsInFlightAndNoneGoesOutAfterIt)
{
    ScriptedSender own(serialized);
    const std::shared_ptr<QxTest::Gate> release = takeOnlyTwowayMouseCallsAndHoldTheFirst(own);
    Receiver::SenderCallWatch calls("KeybdMouseSessionTest");
    const Receiver::SenderCallCut cut = calls.cut();
    auto device = WinKeybdMouseReceiverSessionIce::create(receiverCommunicator, nullptr);
    device->setTimeout(30000);
    device->setCallCut(Receiver::SenderCallCut({}, cut.wait, cut.send));
    device->connect(
        own.proxyOn<KvrCore::SessionIceIntfPrx>(receiverCommunicator, ScriptedSender::keybdMouseName),
        nullptr, "", IceUtil::generateUUID(), IceUtil::generateUUID());

    EXPECT_TRUE(device->handleMsg(mouse(WM_MOUSEMOVE, 0, 1, 2))); // the Sender holds this one
    ASSERT_TRUE(own.log().waitFor(ScriptedSender::keybdMouseName, "handleMouseEvent", 1, 30s));
    constexpr int moves = 1000;
    for (int i = 0; i < moves; ++i)
        EXPECT_TRUE(device->handleMsg(mouse(WM_MOUSEMOVE, 0, 10, 10 + i)));
    EXPECT_TRUE(device->handleMsg(mouse(WM_LBUTTONDOWN, 0, 3, 4)));
    EXPECT_TRUE(device->handleMsg(mouse(WM_MOUSEWHEEL, WPARAM(120) << 16, 5, 6)));
    // Every event handed in is on its way before the cut (two-way calls are
    // not waited for).
    ASSERT_TRUE(QxTest::waitUntil([&] { return device->waitingCalls() == 0; }, 30s))
        << device->waitingCalls() << " calls still wait for the sending thread";

    const auto cutAt = std::chrono::steady_clock::now();
    calls.cancel();
    const bool ended = QxTest::waitUntil([&] { return !device->isRemoteSessionConnected(); }, 10s);
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - cutAt);
    release->open();
    EXPECT_TRUE(ended) << "the mouse calls still waited for the Sender " << took.count()
                       << " ms after the cut";
    std::cout << "[ measured ] two-way mouse calls in flight ended " << took.count() << " ms after the cut"
              << std::endl;
    device->handleMsg(mouse(WM_MOUSEMOVE, 0, 99, 99)); // after the cut: not sent

    // Every request sent before the cut reaches the Sender once it reads
    // again, the wheel turn last. (The session's end then closes the
    // connection without waiting for the calls the Sender held.)
    ASSERT_TRUE(QxTest::waitUntil(
        [&] {
            const Strings sent = own.inputLog().texts();
            return !sent.empty() && sent.back() == "wheel 5 6 120";
        },
        30s));
    device->shutdown();
    const Strings texts = own.inputLog().texts();
    ASSERT_GE(texts.size(), 3u);
    EXPECT_EQ("mouse move 1 2 none", texts.front());
    EXPECT_EQ((Strings{"mouse press 3 4 left", "wheel 5 6 120"}), Strings(texts.end() - 2, texts.end()));
    const auto sentMoves = std::count_if(
        texts.begin(), texts.end(), [](const std::string& text) { return text.rfind("mouse move", 0) == 0; });
    EXPECT_LT(sentMoves, moves / 4) << "moves queued for a Sender that answers none";
    for (const std::string& text : texts)
        EXPECT_TRUE(text.find("99 99") == std::string::npos) << "sent after the cut: " << text;
    own.shutdown();
}

// A Sender whose keyboard/mouse connection reads nothing: it holds the
// dispatch of the first key (one dispatch at a time, so it reads no more),
// and small socket buffers on both ends fill soon after. The GUI thread
// hands in thousands of keys meanwhile, then mouse moves, wheel turns and a
// click: no hand-in waits for the Sender. What follows, case by case: the
// Sender reads again and every key arrives in order with the moves and
// turns merged; the session's teardown ends the sending thread at once;
// the session's call cut ends it at once; the time-out of the call in
// flight ends the session as lost; too many calls waiting end it as lost.
TEST_F(KeybdMouseSessionTest, InputToASenderThatReadsNothingNeverHoldsUpTheGuiThread)
{
    struct Stalled
    {
        WinKeybdMouseReceiverSessionIcePtr device;
        ScriptedSender& sender;
        Receiver::SenderCallWatch& calls;
        const std::shared_ptr<QxTest::Gate>& release;
        const Strings& expected;
        // The longest hand-in so far, in ms, kept up to date by handIn.
        long long& longest;
        bool handIn(const MSG& msg)
        {
            const auto start = std::chrono::steady_clock::now();
            const bool taken = device->handleMsg(msg);
            longest = std::max<long long>(
                longest,
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                    .count());
            return taken;
        }
        // Waits until the session has stopped sending (it counts the
        // Sender as lost); the ms it took.
        long long waitForLoss(std::chrono::milliseconds limit)
        {
            const auto start = std::chrono::steady_clock::now();
            EXPECT_TRUE(QxTest::waitUntil([&] { return !device->isRemoteSessionConnected(); }, limit))
                << "the session still sends to a Sender that reads nothing";
            return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                .count();
        }
    };
    struct Case
    {
        const char* name;
        int timeout; // the session's, in ms
        bool mouseToo; // mouse moves, wheel turns and a click follow the keys
        std::function<void(Stalled&)> then;
    };
    const Case cases[] = {
        {"the Sender reads again", 30000, true,
         [](Stalled& s) {
             s.release->open();
             ASSERT_TRUE(s.sender.inputLog().waitForCount(s.expected.size(), 60s))
                 << "only " << s.sender.inputLog().records().size() << " of " << s.expected.size() << " arrived";
             const Strings got = s.sender.inputLog().texts();
             const auto differ = std::mismatch(s.expected.begin(), s.expected.end(), got.begin(), got.end());
             EXPECT_TRUE(differ.first == s.expected.end() && differ.second == got.end())
                 << "record " << (differ.first - s.expected.begin()) << " of " << got.size() << " arrived as "
                 << (differ.second == got.end() ? std::string("nothing") : *differ.second) << ", not "
                 << (differ.first == s.expected.end() ? std::string("nothing") : *differ.first);
             EXPECT_TRUE(s.device->isRemoteSessionConnected());
         }},
        {"teardown", 30000, true,
         [](Stalled& s) {
             const auto start = std::chrono::steady_clock::now();
             s.device->shutdown();
             const auto took =
                 std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
             EXPECT_LT(took.count(), 5000) << "ms the teardown waited for a Sender that reads nothing";
             std::cout << "[ measured ] teardown with the Sender reading nothing took " << took.count() << " ms"
                       << std::endl;
         }},
        {"the session's call cut", 30000, false,
         [](Stalled& s) {
             s.calls.cancel();
             const long long took = s.waitForLoss(5s);
             EXPECT_EQ(0u, s.device->waitingCalls()) << "calls still wait after the cut";
             EXPECT_FALSE(s.handIn(mouse(WM_LBUTTONDOWN, 0, 9, 9))) << "taken after the cut";
             std::cout << "[ measured ] the cut ended the sending " << took << " ms after it" << std::endl;
         }},
        {"the call's time-out", 4000, false,
         [](Stalled& s) {
             const long long took = s.waitForLoss(60s);
             EXPECT_FALSE(s.handIn(mouse(WM_LBUTTONDOWN, 0, 9, 9))) << "taken from a lost session";
             std::cout << "[ measured ] the session counted the Sender lost " << took << " ms after the hand-ins"
                       << std::endl;
         }},
        {"too many calls waiting", 30000, false,
         [](Stalled& s) {
             const std::size_t most = KvrKeybdMouse::KeybdMouseCallQueue::kMaximumWaiting;
             std::size_t taken = 0;
             for (std::size_t i = 0; i <= most && s.handIn(mouse(i % 2 ? WM_LBUTTONUP : WM_LBUTTONDOWN, 0, 9, 9));
                  ++i)
                 ++taken;
             EXPECT_LT(taken, most) << "presses taken while " << most << " calls at most may wait";
             EXPECT_FALSE(s.device->isRemoteSessionConnected());
             EXPECT_EQ(0u, s.device->waitingCalls());
         }},
    };
    // Ten keys by turns, each pressed and let go: evdev code, keysym.
    const std::pair<uint32_t, uint32_t> letters[] = {{30, XKB_KEY_a}, {48, XKB_KEY_b}, {46, XKB_KEY_c},
                                                      {32, XKB_KEY_d}, {18, XKB_KEY_e}, {33, XKB_KEY_f},
                                                      {34, XKB_KEY_g}, {35, XKB_KEY_h}, {23, XKB_KEY_i},
                                                      {36, XKB_KEY_j}};
    const auto letterKey = [](const std::pair<uint32_t, uint32_t>& letter, bool press) {
        return *Receiver::NativeKeyTranslator::keyMessage(nullptr, letter.first + 8, letter.second, press, false,
                                                          false);
    };
    const auto letterText = [](const std::pair<uint32_t, uint32_t>& letter, bool press) {
        return "key U" + std::to_string(letter.second) + (press ? " down" : " up");
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSender own({{"Ice.ThreadPool.Server.Serialize", "1"}, {"Ice.TCP.RcvSize", "4096"}});
        const std::shared_ptr<QxTest::Gate> release = holdTheFirst(own, "handleKeyEvent");
        const Ice::CommunicatorPtr communicator = QxTest::makeIceCommunicator({{"Ice.TCP.SndSize", "4096"}});
        Receiver::SenderCallWatch calls("KeybdMouseSessionTest");
        const Receiver::SenderCallCut cut = calls.cut();
        auto device = WinKeybdMouseReceiverSessionIce::create(communicator, nullptr);
        device->setKeyboardLayout(layout);
        device->setTimeout(c.timeout);
        device->setCallCut(Receiver::SenderCallCut({}, cut.wait, cut.send));
        device->connect(own.proxyOn<KvrCore::SessionIceIntfPrx>(communicator, ScriptedSender::keybdMouseName),
                        nullptr, "", IceUtil::generateUUID(), IceUtil::generateUUID());
        Strings expected;
        long long longest = 0;
        Stalled stalled{device, own, calls, release, expected, longest};

        ASSERT_TRUE(stalled.handIn(letterKey(letters[0], true)));
        expected.push_back(letterText(letters[0], true));
        ASSERT_TRUE(own.log().waitFor(ScriptedSender::keybdMouseName, "handleKeyEvent", 1, 30s));
        // 3000 taps, the first press made already.
        std::size_t mostWaiting = 0;
        for (int i = 0; i < 6000 - 1; ++i) {
            const auto& letter = letters[(i + 1) / 2 % 10];
            const bool press = i % 2;
            if (stalled.handIn(letterKey(letter, press)))
                expected.push_back(letterText(letter, press));
            mostWaiting = std::max(mostWaiting, device->waitingCalls());
        }
        ASSERT_GT(mostWaiting, 0u) << "the Sender's connection never filled: the test proves nothing";
        if (c.mouseToo) {
            ASSERT_GT(device->waitingCalls(), 0u);
            // Behind the keys: moves, wheel turns, moves and a click merge
            // where they may, in their order.
            for (int i = 0; i < 300; ++i)
                stalled.handIn(mouse(WM_MOUSEMOVE, 0, 100 + i, 200));
            expected.push_back("mouse move 399 200 none");
            for (int i = 0; i < 10; ++i)
                stalled.handIn(mouse(WM_MOUSEWHEEL, WPARAM(120) << 16, 5, 6));
            expected.push_back("wheel 5 6 1200");
            for (int i = 0; i < 300; ++i)
                stalled.handIn(mouse(WM_MOUSEMOVE, 0, 300, 100 + i));
            expected.push_back("mouse move 300 399 none");
            stalled.handIn(mouse(WM_LBUTTONDOWN, MK_LBUTTON, 300, 399));
            stalled.handIn(mouse(WM_LBUTTONUP, 0, 300, 399));
            expected.insert(expected.end(), {"mouse press 300 399 left", "mouse release 300 399 left"});
            for (const bool press : {true, false})
                if (stalled.handIn(letterKey(letters[9], press)))
                    expected.push_back(letterText(letters[9], press));
        }
        c.then(stalled);
        EXPECT_LT(longest, 500) << "ms, the longest hand-in while the Sender read nothing";
        std::cout << "[ measured ] " << c.name << ": the longest hand-in took " << longest << " ms, "
                  << mostWaiting << " calls waited at most" << std::endl;
        release->open();
        device->shutdown();
        own.shutdown();
        communicator->destroy();
    }
}

TEST_F(KeybdMouseSessionTest, KeysArriveOnewayInOrderWithLockStateBeforeTheRelease)
{
    EXPECT_FALSE(key(30, XKB_KEY_a, true)); // not connected yet
    connect();
    EXPECT_TRUE(key(42, XKB_KEY_Shift_L, true));
    tap(30, XKB_KEY_A);
    EXPECT_TRUE(key(42, XKB_KEY_Shift_L, false));
    tap(96, XKB_KEY_KP_Enter);
    tap(102, XKB_KEY_Home);
    tap(71, XKB_KEY_KP_Home);
    EXPECT_TRUE(key(58, XKB_KEY_Caps_Lock, true));
    layout->setLocks(true, false); // X toggles the lock on the press
    EXPECT_TRUE(key(58, XKB_KEY_Caps_Lock, false));

    const Strings expected = {"key K5 down",        "key U97 down",     "key U97 up",     "key K5 up",
                              "key K74 down keypad", "key K74 up keypad", "key K21 down",   "key K21 up",
                              "key K21 down keypad", "key K21 up keypad", "key K15 down",   "caps 1",
                              "key K15 up"};
    EXPECT_EQ(expected, received(expected.size()));
    for (const auto& record : sender.inputLog().records())
        EXPECT_TRUE(record.oneway) << record.text;
}

TEST_F(KeybdMouseSessionTest, CtrlAltDeleteIsSwallowedUnlessPassedThroughAndSentOnRequest)
{
    connect();
    EXPECT_TRUE(key(29, XKB_KEY_Control_L, true));
    EXPECT_TRUE(key(56, XKB_KEY_Alt_L, true));
    EXPECT_TRUE(key(111, XKB_KEY_Delete, true)); // taken, not sent
    session->sendCtrlAltDelete();
    Strings expected = {"key K3 down", "key K1 down", "key K3 up",   "key K1 up",
                        "key K3 down", "key K1 down", "key K30 down", "key K30 up",
                        "key K3 up",   "key K1 up"};
    EXPECT_EQ(expected, received(expected.size()));

    sender.inputLog().clear();
    session->enableCtrlAltDeletePassThrough();
    EXPECT_TRUE(key(29, XKB_KEY_Control_L, true));
    EXPECT_TRUE(key(56, XKB_KEY_Alt_L, true));
    EXPECT_TRUE(key(111, XKB_KEY_Delete, true));
    expected = {"key K3 down", "key K1 down", "key K30 down"};
    EXPECT_EQ(expected, received(expected.size()));
}

TEST_F(KeybdMouseSessionTest, HeldKeysAreReleasedAsTheyWentDown)
{
    connect();
    EXPECT_TRUE(key(96, XKB_KEY_KP_Enter, true));
    EXPECT_TRUE(key(102, XKB_KEY_Home, true));
    EXPECT_TRUE(key(30, XKB_KEY_a, true));
    // Auto-repeat of the 'a' key: the repeat does not change how it goes up.
    const auto repeat = Receiver::NativeKeyTranslator::keyMessage(nullptr, 38, XKB_KEY_a, true, true, false);
    EXPECT_TRUE(session->handleMsg(*repeat));
    session->releaseHeldKeys();
    session->releaseHeldKeys(); // nothing held any more

    // Released in virtual-key order: VK_RETURN, VK_HOME, 'A'.
    const Strings expected = {"key K74 down keypad", "key K21 down", "key U97 down", "key U97 down",
                              "key K74 up keypad",   "key K21 up",   "key U97 up"};
    EXPECT_EQ(expected, received(expected.size()));
    EXPECT_TRUE(key(30, XKB_KEY_a, true)); // pressing again afterwards goes out as usual
    EXPECT_EQ("key U97 down", received(expected.size() + 1).back());
}

TEST_F(KeybdMouseSessionTest, ButtonsWheelsAndXButtonsAndTheirRelease)
{
    connect();
    EXPECT_TRUE(session->handleMsg(mouse(WM_LBUTTONDOWN, MK_LBUTTON, 10, 20)));
    EXPECT_TRUE(session->handleMsg(mouse(WM_RBUTTONDBLCLK, MK_RBUTTON, 11, 21)));
    EXPECT_TRUE(session->handleMsg(mouse(WM_RBUTTONUP, 0, 11, 21)));
    EXPECT_TRUE(session->handleMsg(mouse(WM_XBUTTONDOWN, WPARAM(XBUTTON1) << 16, 12, 22)));
    EXPECT_TRUE(session->handleMsg(mouse(WM_MOUSEWHEEL, WPARAM(uint16_t(-120)) << 16, 13, 23)));
    EXPECT_TRUE(session->handleMsg(mouse(WM_MOUSEHWHEEL, WPARAM(120) << 16, 14, 24)));
    EXPECT_TRUE(session->handleMsg(mouse(WM_INPUT, 0, 5, -3)));
    EXPECT_FALSE(session->handleMsg(mouse(WM_CHAR, 0, 0, 0)));
    session->releaseAllKeys();

    const Strings expected = {"mouse press 10 20 left",  "mouse press 11 21 right", "mouse release 11 21 right",
                              "xbutton press 12 22 1",   "wheel 13 23 -120",        "hwheel 14 24 -120",
                              "mouse relative 5 -3 none"};
    Strings got = received(expected.size() + 2);
    ASSERT_EQ(expected.size() + 2, got.size());
    EXPECT_EQ(expected, Strings(got.begin(), got.begin() + expected.size()));
    EXPECT_EQ(0u, got[expected.size()].rfind("mouse release ", 0)) << got[expected.size()];
    EXPECT_NE(std::string::npos, got[expected.size()].find(" left"));
    EXPECT_EQ(0u, got[expected.size() + 1].rfind("xbutton release ", 0)) << got[expected.size() + 1];
}

TEST_F(KeybdMouseSessionTest, CallsOfABatchKeepTheirOrderWithTheFacetAndWithATwowayMouse)
{
    // Steps: 'b' opens a batch, 'e' closes one, anything else is a message:
    // a move, left down and up, X button 1 down, a wheel turn, or the key A.
    const auto message = [](char step) {
        switch (step) {
        case 'm':
            return mouse(WM_MOUSEMOVE, 0, 1, 2);
        case 'd':
            return mouse(WM_LBUTTONDOWN, MK_LBUTTON, 1, 2);
        case 'u':
            return mouse(WM_LBUTTONUP, 0, 1, 2);
        case 'x':
            return mouse(WM_XBUTTONDOWN, WPARAM(XBUTTON1) << 16, 1, 2);
        case 'w':
            return mouse(WM_MOUSEWHEEL, WPARAM(uint16_t(-120)) << 16, 1, 2);
        default:
            return *Receiver::NativeKeyTranslator::keyMessage(nullptr, 30 + 8, XKB_KEY_a, true, false, false);
        }
    };
    struct Case
    {
        const char* name;
        OperationScript probe;
        const char* steps;
        Strings expected;
    };
    const Case cases[] = {
        // The facet's X button goes after the calls queued before it.
        {"facet inside",
         OperationScript(),
         "bmdxuke",
         {"mouse move 1 2 none", "mouse press 1 2 left", "xbutton press 1 2 1", "mouse release 1 2 left",
          "key U97 down"}},
        // An inner close sends nothing yet; the outer one sends it all.
        {"nested",
         OperationScript(),
         "bbmdeuwe",
         {"mouse move 1 2 none", "mouse press 1 2 left", "mouse release 1 2 left", "wheel 1 2 -120"}},
        // With twoway mouse calls keys are not held back behind a press.
        {"twoway mouse",
         OperationScript().answer(false),
         "bkdue",
         {"key U97 down", "mouse press 1 2 left", "mouse release 1 2 left"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSender own(serialized);
        own.script(ScriptedSender::keybdMouseName, "isOnewayMouseMoveSupported", c.probe);
        auto device = WinKeybdMouseReceiverSessionIce::create(receiverCommunicator, nullptr);
        device->setKeyboardLayout(layout);
        device->setTimeout(5000);
        device->connect(
            own.proxyOn<KvrCore::SessionIceIntfPrx>(receiverCommunicator, ScriptedSender::keybdMouseName),
            nullptr, "", IceUtil::generateUUID(), IceUtil::generateUUID());
        for (const char* step = c.steps; *step; ++step) {
            if (*step == 'b')
                device->beginBatch();
            else if (*step == 'e')
                device->endBatch();
            else
                EXPECT_TRUE(device->handleMsg(message(*step))) << *step;
        }
        EXPECT_TRUE(own.inputLog().waitForCount(c.expected.size(), 60s));
        EXPECT_EQ(c.expected, own.inputLog().texts());
        device->shutdown();
        own.shutdown();
    }
}

TEST_F(KeybdMouseSessionTest, WithoutTheFacetXButtonsAreDroppedAndTheHorizontalWheelIsVertical)
{
    sender.withdrawFacet(ScriptedSender::keybdMouseName, KvrKeybdMouse::ExtendedMouseFacet::ice_staticId());
    connect();
    EXPECT_TRUE(session->handleMsg(mouse(WM_XBUTTONDOWN, WPARAM(XBUTTON2) << 16, 1, 1)));
    EXPECT_TRUE(session->handleMsg(mouse(WM_MOUSEHWHEEL, WPARAM(120) << 16, 2, 2)));
    EXPECT_EQ(Strings{"wheel 2 2 120"}, received(1));
}

// Whether the Sender takes relative moves is asked once, when the device
// pairs: the view asks the answer kept, never the Sender (the GUI thread asks
// it when the user turns game mode on).
TEST_F(KeybdMouseSessionTest, RelativeMovesAreAskedOnceWhenTheDevicePairs)
{
    EXPECT_FALSE(session->isRelativeMouseMoveSupported()); // not connected yet
    struct Case
    {
        const char* name;
        OperationScript answer;
        bool supported;
    };
    const Case cases[] = {
        {"supported", OperationScript(), true},
        {"refused", OperationScript().answer(false), false},
        {"older Sender", OperationScript().notExist(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSender own(serialized);
        own.script(ScriptedSender::keybdMouseName, "isRelativeMouseMoveSupported", c.answer);
        auto device = WinKeybdMouseReceiverSessionIce::create(receiverCommunicator, nullptr);
        device->setTimeout(5000);
        device->connect(own.proxyOn<KvrCore::SessionIceIntfPrx>(receiverCommunicator, ScriptedSender::keybdMouseName),
                        nullptr, "", IceUtil::generateUUID(), IceUtil::generateUUID());
        EXPECT_EQ(1u, own.log().count(ScriptedSender::keybdMouseName, "isRelativeMouseMoveSupported"));
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(c.supported, device->isRelativeMouseMoveSupported());
        EXPECT_EQ(1u, own.log().count(ScriptedSender::keybdMouseName, "isRelativeMouseMoveSupported"));
        device->shutdown();
        own.shutdown();
    }
}

TEST_F(KeybdMouseSessionTest, MouseSyncFollowsTheSender)
{
    auto unconnected = WinKeybdMouseReceiverSessionIce::create(receiverCommunicator, nullptr);
    EXPECT_FALSE(unconnected->setMouseSync(true));
    EXPECT_FALSE(unconnected->beginSetMouseSync(true));
    unconnected->shutdown();
    connect();
    EXPECT_TRUE(session->setMouseSync(true));
    EXPECT_EQ(Strings{"sync 1"}, received(1));
    EXPECT_FALSE(sender.inputLog().records()[0].oneway);
    // In halves, as a session thread makes it.
    const Ice::AsyncResultPtr call = session->beginSetMouseSync(false);
    ASSERT_TRUE(call);
    EXPECT_FALSE(session->endSetMouseSync(false, call));
    EXPECT_EQ((Strings{"sync 1", "sync 0"}), received(2));

    sender.script(ScriptedSender::keybdMouseName, "setMouseSync", OperationScript().notExist());
    EXPECT_FALSE(session->setMouseSync(true));
    // An older Sender is no failure: input still goes out.
    EXPECT_TRUE(key(30, XKB_KEY_a, true));
}

TEST_F(KeybdMouseSessionTest, TheSessionsCallCutEndsEachHeldCallToTheSenderAtOnce)
{
    using Call = std::function<bool(const WinKeybdMouseReceiverSessionIcePtr&, ScriptedSender&)>;
    struct Case
    {
        const char* operation;
        bool connectFirst; // else the connect's probe is held
        Call call;
        const char* outcome;
        bool twowayMouse = false; // the Sender has no oneway mouse moves
    };
    const Call connectTo = [this](const WinKeybdMouseReceiverSessionIcePtr& device, ScriptedSender& own) {
        device->connect(own.proxyOn<KvrCore::SessionIceIntfPrx>(receiverCommunicator, ScriptedSender::keybdMouseName),
                        nullptr, "", IceUtil::generateUUID(), IceUtil::generateUUID());
        return true;
    };
    const Case cases[] = {
        {"isOnewayMouseMoveSupported", false, connectTo, "::Ice::InvocationCanceledException"},
        // Asked once as the device pairs, kept after.
        {"isRelativeMouseMoveSupported", false, connectTo, "::Ice::InvocationCanceledException"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation);
        ScriptedSender own(serialized);
        Receiver::SenderCallWatch calls("KeybdMouseSessionTest");
        auto device = WinKeybdMouseReceiverSessionIce::create(receiverCommunicator, nullptr);
        device->setTimeout(30000);
        device->setCallCut(Receiver::SenderCallCut({}, calls.cut().wait));
        if (c.twowayMouse)
            own.script(ScriptedSender::keybdMouseName, "isOnewayMouseMoveSupported", OperationScript().answer(false));
        if (c.connectFirst)
            connectTo(device, own);
        auto gate = std::make_shared<QxTest::Gate>();
        auto arrived = std::make_shared<std::atomic<int>>(0);
        own.script(ScriptedSender::keybdMouseName, c.operation,
                   OperationScript().onCall([gate, arrived](const Ice::Current&) {
                       ++*arrived;
                       gate->wait(20s);
                   }));
        std::future<std::string> calling = std::async(std::launch::async, [&] {
            try {
                return std::string(c.call(device, own) ? "true" : "false");
            } catch (const Ice::Exception& e) {
                return std::string(e.ice_id());
            }
        });
        const auto until = std::chrono::steady_clock::now() + 30s;
        while (arrived->load() == 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        ASSERT_EQ(1, arrived->load());

        calls.cancel();
        const bool cut = calling.wait_for(5s) == std::future_status::ready;
        gate->open();
        EXPECT_TRUE(cut) << "the call still waited for the Sender after the cut";
        EXPECT_EQ(c.outcome, calling.get());
        device->shutdown();
        own.shutdown();
    }
}

TEST_F(KeybdMouseSessionTest, AGoneSenderStopsInputWithoutThrowing)
{
    connect();
    EXPECT_TRUE(key(30, XKB_KEY_a, true));
    ASSERT_TRUE(sender.inputLog().waitForCount(1, 60s));
    sender.shutdown();
    // Each message is taken until a send fails (on the sending thread); after
    // that they are refused.
    EXPECT_TRUE(QxTest::waitUntil([&] { return !key(30, XKB_KEY_a, true); }, 30s));
    EXPECT_FALSE(session->handleMsg(mouse(WM_LBUTTONDOWN, 0, 1, 1)));
    EXPECT_FALSE(session->setMouseSync(true));
    session->releaseHeldKeys(); // clears the marks without sending
    session->releaseAllKeys();
}

TEST_F(KeybdMouseSessionTest, AClickOnAZoomedViewReachesTheSenderAtTheRemotePoint)
{
    connect();
    auto journal = std::make_shared<QxInputTest::Journal>();
    auto transport = std::make_shared<Receiver::InputSystemToIceTransportAdapter>();
    transport->setKeybdMouseSession(session);
    auto facade =
        std::make_shared<Receiver::InputSystemFacade>(transport, std::make_shared<QxInputTest::RecordingUi>(journal));
    facade->setZoomCalculator(QxInputTest::zoomCalculator(2.0));
    facade->setStickyKeyFilter(std::make_shared<Receiver::StickyKeyFilter>());
    Receiver::MouseInputAccepted controller(facade);
    QWidget view;
    view.setGeometry(40, 30, 400, 300);
    QMouseEvent click(QEvent::MouseButtonPress, QPointF(100, 60), view.mapToGlobal(QPointF(100, 60)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    controller.mouseEvent(&click, &view);
    EXPECT_EQ(Strings{"mouse press 50 30 left"}, received(1));
}

TEST_F(KeybdMouseSessionTest, TransportAdapterForwardsToTheCurrentDeviceSessionAndRefusesWithoutOne)
{
    auto adapter = Receiver::InputSystemToIceTransportAdapter::createById(
        7, new Receiver::InputSystemToIceTransportAdapter);
    EXPECT_THROW(Receiver::InputSystemToIceTransportAdapter::createById(7, new Receiver::InputSystemToIceTransportAdapter),
                 std::exception);

    // No device session yet: nothing is sent, nothing is thrown.
    EXPECT_FALSE(adapter->handleMsg(mouse(WM_LBUTTONDOWN, 0, 1, 1)));
    adapter->releaseKeysAndButtons();
    adapter->sendCtrlAltDelete();
    adapter->synchronizeLockKeys();
    adapter->syncMouse(1, 2);
    adapter->handlePenData(nullptr);

    connect();
    adapter->setKeybdMouseSession(session);
    layout->setLocks(true, false);
    adapter->synchronizeLockKeys();
    EXPECT_TRUE(adapter->handleMsg(mouse(WM_LBUTTONDOWN, 0, 3, 4)));
    adapter->syncMouse(5, 6);
    adapter->handlePenData(nullptr);
    const Strings expected = {"caps 1", "num 0", "scroll 0", "mouse press 3 4 left", "mouse sync 5 6 none"};
    EXPECT_EQ(expected, received(expected.size()));
    adapter->releaseKeysAndButtons();
    EXPECT_EQ(0u, received(expected.size() + 1).back().rfind("mouse release ", 0));

    // The session's removal takes it out of the registry.
    Zindra::ZindraRegistry::instance()->removeById<Receiver::InputSystemToIceTransportAdapter>(7);
    adapter.reset();
    EXPECT_FALSE(Zindra::ZindraRegistry::instance()->contains(
        Zindra::ZindraRegistry::makeKey(7, "InputSystemToIceTransportAdapter")));
}

} // namespace
