#pragma once
// The receiver's end of the keyboard/mouse device session: turns key and
// mouse messages into calls on the Sender's keyboard/mouse session (key events
// and lock states always oneway; mouse events oneway when the Sender accepts
// it, else two-way but not waited for) and on its extended-mouse facet (X buttons, horizontal wheel). It keeps
// the keys and buttons that are down so they can be let go when the view
// loses input, and sends Ctrl+Alt+Delete on request.
//
//   auto session = KvrKeybdMouse::WinKeybdMouseReceiverSessionIce::create(communicator, nullptr);
//   session->connect(peer, nullptr, "", adapterName, identity);   // connect thread
//   session->handleMsg(msg);                                      // GUI thread
//
// The calls that key, mouse and wheel messages and the lock states make go
// out through a KeybdMouseCallQueue: the GUI thread only hands them in, and
// the queue's thread sends them in that order, waiting for the Sender in its
// place (through the session's call cut, which ends the wait). A Sender that
// reads nothing so holds up none of the GUI thread's work: its calls wait,
// mouse moves and wheel turns merged, until the call in flight fails at the
// session's time-out, or until too many wait (KeybdMouseCallQueue::
// kMaximumWaiting); either stops sending as a failure does, which the
// session's connection status reports as a lost connection.
//
// Sender failures never reach the caller: they are logged and stop sending
// until the peer connects again.
#include "input/KeybdMouseCallQueue.h"
#include "input/KeyboardLayout.h"
#include "input/WinKeybdMouseReceiverSessionIntf.h"
#include "session/DeviceSessionIce.h"

#include <KvrKeybdMouse/ExtendedMouseFacet.h>
#include <KvrKeybdMouse/KeybdMouseSessionIceIntf.h>

#include <Ice/AsyncResultF.h>

#include <QPoint>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace KvrKeybdMouse {

class WinKeybdMouseReceiverSessionIce : public WinKeybdMouseReceiverSessionIntf, public KvrCore::DeviceSessionIce
{
public:
    static IceUtil::Handle<WinKeybdMouseReceiverSessionIce> create(const Ice::CommunicatorPtr& communicator,
                                                                   const Ice::ObjectAdapterPtr& adapter);

    WinKeybdMouseReceiverSessionIce(const Ice::CommunicatorPtr& communicator, const Ice::ObjectAdapterPtr& adapter);
    ~WinKeybdMouseReceiverSessionIce() override;

    void connect(const KvrCore::SessionIceIntfPrx& peer, const Ice::ObjectAdapterPtr& adapter,
                 const std::string& endpoints, const std::string& adapterName, const std::string& identity) override;
    using KvrCore::SessionIce::connect;
    // Ends the sending thread first: the calls still waiting go out ahead
    // of the disconnect notice, not waited for. A Sender that did not take
    // a call (one failed, was cut in flight or was still unsent, or too many
    // waited) gets its connection closed at once instead: its unsent calls
    // would hold up the graceful close until the connection's time-out.
    void disconnect() override;

    // WinKeybdMouseReceiverSessionIntf
    bool handleMsg(const MSG& msg) override;
    bool getCapsLockState() override;
    bool getNumLockState() override;
    bool getScrollLockState() override;
    void setCapsLockState(bool on) override;
    void setNumLockState(bool on) override;
    void setScrollLockState(bool on) override;

    virtual void handleKeyMsg(const MSG& msg);
    virtual void handleMouseMsg(const MSG& msg);
    virtual void handleExtendedMouseEvent(const MSG& msg);
    virtual void handleWheelMsg(const MSG& msg);
    virtual void handleHWheelMsg(const MSG& msg);

    // Between the first beginBatch and its matching endBatch the key, mouse
    // and wheel calls of a Sender that takes oneway mouse calls are queued
    // and leave together, in one message and in their order, at the last
    // endBatch (a call of the extended-mouse facet sends what is queued
    // first). Without oneway mouse calls they leave one by one as always.
    void beginBatch();
    void endBatch();

    void syncMouse(int x, int y);
    // Lets go of every key that is down, each with the lParam it went down with.
    void releaseHeldKeys();
    // Lets go of every mouse and X button that is down.
    void releaseAllKeys();
    void sendCtrlAltDelete();
    void enableCtrlAltDeletePassThrough();
    void disableCtrlAltDeletePassThrough();
    // Asks the Sender to synchronise the mouse; whether it did (never when
    // `on` is false). Waits for the Sender: off the GUI thread only.
    bool setMouseSync(bool on);
    // The same in two halves, for a caller that waits on its own thread and
    // may cancel the call meanwhile: null when nothing can be sent. The
    // question follows the input handed in before it on the wire: the
    // sending thread starts it in its turn, and beginSetMouseSync waits for
    // that (until the input before it has been sent, or dropped as the
    // session is lost, cut or stops).
    Ice::AsyncResultPtr beginSetMouseSync(bool on);
    bool endSetMouseSync(bool on, const Ice::AsyncResultPtr& call);
    // What the Sender answered when the device paired (no call).
    bool isRelativeMouseMoveSupported();
    // The calls handed in and not yet started by the sending thread.
    std::size_t waitingCalls() const;

    // The layout the key encoding and the lock states use; by default the X
    // server's keyboard, else a US layout.
    void setKeyboardLayout(const std::shared_ptr<Receiver::KeyboardLayout>& layout);
    bool hasExtendedMouseFacet();

private:
    using Call = KeybdMouseCallQueue::Call;
    struct Proxies
    {
        KeybdMouseSessionIceIntfPrx key;
        KeybdMouseSessionIceIntfPrx mouse;
        ExtendedMouseFacetPrx facet;
        // The batch-oneway twin of key; null when mouse calls are twoway.
        KeybdMouseSessionIceIntfPrx batch;
    };
    Proxies proxies();
    Receiver::KeyboardLayout& layout();
    bool isHeld(uint32_t virtualKey) const;
    // The message point in the client coordinates of its window.
    static QPoint clientPoint(const MSG& msg);
    static QPoint cursorPoint();
    // A call failed: stop sending (the calls waiting are dropped).
    void failed(const char* text, const IceUtil::Exception& e, bool asError);
    // The session's call cut ended a call: nothing goes out after it.
    void cutOff();
    // Hands the call to the sending thread (GUI thread); a call without its
    // proxy fails, one the queue refuses ends sending as lost.
    void send(Call call);
    // The sending thread's start and finish (KeybdMouseCallQueue): a oneway
    // call goes out through the session's call cut (sendToPeer), which
    // cancels it in flight, and is waited for until sent; a mouse or wheel
    // event to a Sender that takes only two-way mouse calls goes out through
    // sendTwoway, not waited for. Once the queue stops, a call goes out with
    // nothing waiting for it.
    Ice::AsyncResultPtr startCall(const Call& call, const Ice::CallbackPtr& sent);
    void finishCall(const Call& call, const Ice::AsyncResultPtr& started);
    static Ice::AsyncResultPtr beginCall(const Call& call, const Ice::CallbackPtr& done);
    static const char* failureText(Call::Kind kind);
    // A two-way mouse or wheel call goes out asynchronously through the
    // session's call cut: nothing waits for the Sender's answer, the cut
    // cancels the calls in flight and refuses later ones, and a failure that
    // comes back later stops sending as one at once would
    // (mouseCallCompleted, on an Ice thread). Calls on the one connection
    // keep their order. While the Sender has kTwowayMouseCallsInFlight
    // unanswered, moves are dropped (a later move carries the position);
    // presses, releases, wheel turns and syncs still go.
    void sendTwoway(bool droppable, const std::function<Ice::AsyncResultPtr(const Ice::CallbackPtr&)>& begin);
    void mouseCallCompleted(const Ice::AsyncResultPtr& call);
    // The proxy a oneway call of the keyboard/mouse session goes through: the
    // batch proxy while a batch is open, else the one given.
    KeybdMouseSessionIceIntfPrx outgoing(const Proxies& proxies, const KeybdMouseSessionIceIntfPrx& proxy);
    // Hands in the flush of the calls the batch proxy holds, if any.
    void flushBatch();

    std::mutex m_proxyMutex; // the proxies are filled on the connect thread
    Proxies m_proxies;
    // Set on the connect thread when the device is handed to the input system.
    std::atomic<bool> m_passThrough{false};
    // The Sender takes relative mouse moves: asked once, when the device pairs.
    std::atomic<bool> m_relativeMoves{false};
    // A call was not taken since the last disconnect (see disconnect).
    std::atomic<bool> m_untaken{false};
    static constexpr int kTwowayMouseCallsInFlight = 128;
    // Two-way mouse calls sent and not yet completed.
    std::atomic<int> m_twowayInFlight{0};

    // GUI thread only.
    std::array<bool, 256> m_held{};
    std::array<LPARAM, 256> m_downLParam{};
    std::vector<int> m_pressedButtons;
    std::vector<int> m_pressedXButtons;
    int m_batchDepth = 0;
    KeybdMouseSessionIceIntfPrx m_queuedOn; // the batch proxy holding queued calls
    std::shared_ptr<Receiver::KeyboardLayout> m_layout;

    // Last, so that its thread ends before the members it uses go.
    KeybdMouseCallQueue m_calls;
};

typedef IceUtil::Handle<WinKeybdMouseReceiverSessionIce> WinKeybdMouseReceiverSessionIcePtr;

} // namespace KvrKeybdMouse
