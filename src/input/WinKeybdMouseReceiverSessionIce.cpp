/*
 * Carries keyboard and mouse input to the Sender as Ice calls. handleMsg() sorts window messages
 * to handlers, which turn them into Call records bound to a proxy; send() posts these to m_calls,
 * which calls back startCall() to begin the invocation and finishCall() to check its outcome.
 * connect() has to run first, since it chooses the proxies all handlers use. A failed call clears
 * the connected state and drops what still waits. Held keys and pressed buttons are remembered so
 * that their releases can be sent later without a window message.
 */
#include "input/WinKeybdMouseReceiverSessionIce.h"

#include "app/IceConnectionClose.h"
#include "app/IceExceptionText.h"
#include "core/Log.h"
#include "input/KeyEventEncoder.h"
#include "input/XkbKeyboardLayout.h"
#include "session/DeviceSessionIceImpl.h"

#include <QApplication>
#include <QCursor>
#include <QWidget>
#include <qguiapplication_platform.h>

#include <algorithm>
#include <mutex>

namespace KvrKeybdMouse {

namespace {

const char* const className = "WinKeybdMouseReceiverSessionIce";

// Win32 reports keys pressed while Alt is down as WM_SYSKEYDOWN, so both forms count as a press.
bool isKeyDown(uint32_t message)
{
    return message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
}

bool isKeyMessage(uint32_t message)
{
    return isKeyDown(message) || message == WM_KEYUP || message == WM_SYSKEYUP;
}

// Keeps the low 16 bits, so values beyond the range of a short wrap instead of being clamped: -5
// stays -5, but 70000 becomes 4464.
short toShort(int value)
{
    return static_cast<short>(static_cast<uint16_t>(value));
}

using Call = KeybdMouseCallQueue::Call;

// A call on the proxy given, kept in the member `target` (the session's or
// the facet's), that carries the value in the member given.
template <class Proxy, class Value>
Call queuedCall(Call::Kind kind, Proxy Call::*target, const Proxy& proxy, Value Call::*member, const Value& value)
{
    // The member pointers let one template fill different fields: a key call sets session and key,
    // a horizontal wheel call facet and wheel. The other proxy stays null, which send() and
    // startCall() rely on to tell the two apart.
    Call call;
    call.kind = kind;
    call.*target = proxy;
    call.*member = value;
    return call;
}

// The same on the keyboard/mouse session.
template <class Value>
Call sessionCall(Call::Kind kind, const KeybdMouseSessionIceIntfPrx& session, Value Call::*member, const Value& value)
{
    return queuedCall(kind, &Call::session, session, member, value);
}

// Used when no XKB keymap can be had at all: nothing has a character.
class NoKeyboardLayout : public Receiver::KeyboardLayout
{
public:
    uint16_t layoutId() override { return 1033; }
    char16_t toUnicode(uint32_t, uint8_t, bool) override { return 0; }
    bool capsLock() override { return false; }
    bool numLock() override { return false; }
    bool scrollLock() override { return false; }
};

// The X server's keyboard, one for every session: it keeps an X connection
// of its own.
std::shared_ptr<Receiver::KeyboardLayout> x11Layout()
{
    static std::mutex mutex;
    static std::shared_ptr<Receiver::KeyboardLayout> shared;
    std::lock_guard<std::mutex> lock(mutex);
    // Without an application object or an X11 platform the pointer stays null, and the next call
    // tries again; once a layout exists it is shared by all callers. The lock keeps two threads
    // from creating one each.
    if (!shared && qApp && qApp->nativeInterface<QNativeInterface::QX11Application>())
        shared = Receiver::XkbKeyboardLayout::fromX11();
    return shared;
}

// Falls back in steps, from the X server's keymap to a plain "us" one and then to a layout without
// characters. The result is never null, so layout() can dereference it.
std::shared_ptr<Receiver::KeyboardLayout> defaultLayout()
{
    std::shared_ptr<Receiver::KeyboardLayout> layout = x11Layout();
    if (!layout)
        layout = Receiver::XkbKeyboardLayout::fromNames("us");
    if (!layout)
        layout = std::make_shared<NoKeyboardLayout>();
    return layout;
}

} // namespace

IceUtil::Handle<WinKeybdMouseReceiverSessionIce>
WinKeybdMouseReceiverSessionIce::create(const Ice::CommunicatorPtr& communicator, const Ice::ObjectAdapterPtr& adapter)
{
    // The servant is built from a handle to the session, so a handle must own the session first.
    // Inside the constructor the reference count is still zero, and the release of a temporary
    // handle would delete the object.
    IceUtil::Handle<WinKeybdMouseReceiverSessionIce> session =
        new WinKeybdMouseReceiverSessionIce(communicator, adapter);
    session->setServant(new KvrCore::DeviceSessionIceImpl(session));
    return session;
}

// Both queue callbacks capture the bare this pointer, so the queue must not call them once the
// session is being torn down; the destructor stops it for that reason.
WinKeybdMouseReceiverSessionIce::WinKeybdMouseReceiverSessionIce(const Ice::CommunicatorPtr& communicator,
                                                                 const Ice::ObjectAdapterPtr& adapter)
    : KvrCore::DeviceSessionIce(communicator, adapter),
      m_calls([this](const Call& call, const Ice::CallbackPtr& sent) { return startCall(call, sent); },
              [this](const Call& call, const Ice::AsyncResultPtr& started) { finishCall(call, started); })
{
    setSessionName(className);
}

WinKeybdMouseReceiverSessionIce::~WinKeybdMouseReceiverSessionIce()
{
    // Done in the destructor body, while the members that startCall() and finishCall() use still
    // exist.
    m_calls.stop();
}

void WinKeybdMouseReceiverSessionIce::disconnect()
{
    // The queue stops first, so that calls still waiting are handed to Ice ahead of the base
    // class's disconnect notice.
    const bool unsent = m_calls.stop();
    // The exchange stands on the left of the || so that the flag is read and cleared even when the
    // queue reports unsent calls.
    const bool untaken = m_untaken.exchange(false) || unsent;
    // Fetched before the base class disconnects, because the forced close below still needs this
    // proxy's connection.
    const KvrCore::SessionIceIntfPrx peer = getOnewayRemoteProxy();
    KvrCore::SessionIce::disconnect();
    // Not a router's connection, which every session shares, nor one the
    // Sender handed over.
    if (untaken && peer && !isRouterInUse() && !peer->ice_isFixed())
        Utilities::closeConnectionForcefully(peer->ice_getCachedConnection(), className);
}

std::size_t WinKeybdMouseReceiverSessionIce::waitingCalls() const
{
    return m_calls.waiting();
}

// Connects the base session, then asks the Sender what it supports and picks proxies accordingly:
// keys always go oneway, mouse events oneway or two-way, X buttons and horizontal wheel through a
// facet if it is offered. An exception not caught here leaves the proxies as they were.
void WinKeybdMouseReceiverSessionIce::connect(const KvrCore::SessionIceIntfPrx& peer,
                                              const Ice::ObjectAdapterPtr& adapter, const std::string& endpoints,
                                              const std::string& adapterName, const std::string& identity)
{
    KvrCore::SessionIce::connect(peer, adapter, endpoints, adapterName, identity);
    // Filled locally and copied under the lock at the end, so that no reader sees a half-chosen
    // set.
    Proxies proxies;
    proxies.key = KeybdMouseSessionIceIntfPrx::uncheckedCast(getOnewayRemoteProxy());
    const KeybdMouseSessionIceIntfPrx twoway = KeybdMouseSessionIceIntfPrx::uncheckedCast(getTwowayRemoteProxy());
    bool probeFacet = true;
    // The probes wait for the Sender through the session's call cut.
    try {
        if (callPeer(QX_PEER_OPERATION(twoway, isOnewayMouseMoveSupported))) {
            proxies.mouse = proxies.key;
            // Oneway calls on this proxy collect locally until they are flushed. It is made only
            // in this branch, so a Sender with two-way mouse calls gets no batching of keys
            // either, and outgoing() finds a null batch proxy.
            proxies.batch = KeybdMouseSessionIceIntfPrx::uncheckedCast(proxies.key->ice_batchOneway());
            QX_LOG_DEBUG("WinKeybdMouseReceiverSessionIce::connect: using oneway mouse invocations");
        } else {
            proxies.mouse = twoway;
            QX_LOG_DEBUG("WinKeybdMouseReceiverSessionIce::connect: using twoway mouse invocations (unsupported)");
        }
    } catch (const Ice::OperationNotExistException&) {
        // The Sender does not know the operation at all: mouse calls go two-way, and the facet is
        // not asked for.
        proxies.mouse = twoway;
        probeFacet = false;
        QX_LOG_DEBUG("WinKeybdMouseReceiverSessionIce::connect: using twoway mouse invocations (unavailable)");
    }
    if (probeFacet) {
        // A checked cast to the facet, asked as a cut call.
        const Ice::ObjectPrx facet = twoway->ice_facet(ExtendedMouseFacet::ice_staticId());
        // Remains false if the facet does not exist; that exception is an answer and not a failure
        // of the connection.
        bool offered = false;
        try {
            offered = callPeer(
                [&](const Ice::CallbackPtr& done) {
                    return facet->begin_ice_isA(ExtendedMouseFacet::ice_staticId(), done);
                },
                [&](const Ice::AsyncResultPtr& call) { return facet->end_ice_isA(call); });
        } catch (const Ice::FacetNotExistException&) {
        }
        if (offered) {
            // The ice_isA answer has just confirmed the type, so the cast needs no further remote
            // check.
            proxies.facet = ExtendedMouseFacetPrx::uncheckedCast(facet->ice_oneway());
            QX_LOG_DEBUG("WinKeybdMouseReceiverSessionIce::connect: sender supports extended mouse buttons = TRUE");
        } else {
            QX_LOG_DEBUG("WinKeybdMouseReceiverSessionIce::connect: sender supports extended mouse buttons = FALSE");
        }
    }
    bool relativeMoves = false;
    try {
        // A Sender without this operation leaves relativeMoves false, and connecting goes on.
        relativeMoves = callPeer(QX_PEER_OPERATION(twoway, isRelativeMouseMoveSupported));
    } catch (const Ice::OperationNotExistException&) {
        QX_LOG_DEBUG("WinKeybdMouseReceiverSessionIce::connect: sender does not support relative mouse moves");
    }
    m_relativeMoves = relativeMoves;
    std::lock_guard<std::mutex> lock(m_proxyMutex);
    m_proxies = proxies;
}

// Returns a copy, so a handler can work on one consistent set without holding the lock while it
// sends.
WinKeybdMouseReceiverSessionIce::Proxies WinKeybdMouseReceiverSessionIce::proxies()
{
    std::lock_guard<std::mutex> lock(m_proxyMutex);
    return m_proxies;
}

// Batches nest, and only the outermost endBatch() flushes: after two begins, the first end lowers
// the depth to 1 and sends nothing, the second reaches 0 and flushes. An end without a begin is
// ignored.
void WinKeybdMouseReceiverSessionIce::beginBatch()
{
    ++m_batchDepth;
}

void WinKeybdMouseReceiverSessionIce::endBatch()
{
    if (m_batchDepth > 0 && --m_batchDepth == 0)
        flushBatch();
}

// Swaps the proxy for the batch one while a batch is open. Only the oneway key proxy qualifies;
// mouse calls qualify too when connect() made the mouse proxy the same one, while a two-way mouse
// proxy is returned unchanged. The batch proxy used is remembered for flushBatch().
KeybdMouseSessionIceIntfPrx
WinKeybdMouseReceiverSessionIce::outgoing(const Proxies& proxies, const KeybdMouseSessionIceIntfPrx& proxy)
{
    if (m_batchDepth == 0 || !proxies.batch || proxy != proxies.key)
        return proxy;
    m_queuedOn = proxies.batch;
    return proxies.batch;
}

void WinKeybdMouseReceiverSessionIce::flushBatch()
{
    if (!m_queuedOn)
        return;
    // The flush travels through the same queue as the calls it flushes and so takes its turn
    // behind them. The false is a filler: beginCall() reads no value for this kind.
    send(sessionCall(Call::FlushBatch, m_queuedOn, &Call::on, false));
    // With nothing queued since, another flush posts no call; the next batched call sets this
    // again.
    m_queuedOn = nullptr;
}

bool WinKeybdMouseReceiverSessionIce::hasExtendedMouseFacet()
{
    return proxies().facet ? true : false;
}

void WinKeybdMouseReceiverSessionIce::setKeyboardLayout(const std::shared_ptr<Receiver::KeyboardLayout>& layout)
{
    m_layout = layout;
}

// The default layout is built at the first use if none was set. Setting a null layout has the same
// effect at the next use.
Receiver::KeyboardLayout& WinKeybdMouseReceiverSessionIce::layout()
{
    if (!m_layout)
        m_layout = defaultLayout();
    return *m_layout;
}

bool WinKeybdMouseReceiverSessionIce::isHeld(uint32_t virtualKey) const
{
    // Codes past the table, such as the 0x100 that handleKeyMsg() uses for out-of-range keys,
    // count as not held.
    return virtualKey < m_held.size() && m_held[virtualKey];
}

// One failed call ends sending for the session: the connected state goes and the waiting calls are
// dropped. The flag asError only selects the log level.
void WinKeybdMouseReceiverSessionIce::failed(const char* text, const IceUtil::Exception& e, bool asError)
{
    if (asError) {
        QX_LOG_ERROR(text << Utilities::iceExceptionText(e));
    } else {
        QX_LOG_DEBUG(text << Utilities::iceExceptionText(e));
    }
    clearRemoteSessionConnected();
    m_calls.dropWaiting();
}

// Does the same for a call that was cancelled on purpose, but logs at debug level, and only if
// clearRemoteSessionConnected() returns true.
void WinKeybdMouseReceiverSessionIce::cutOff()
{
    if (clearRemoteSessionConnected())
        QX_LOG_DEBUG("WinKeybdMouseReceiverSessionIce: input calls cut");
    m_calls.dropWaiting();
}

// Every outgoing call passes through here. A call with neither proxy is treated as a failed one.
// If the queue refuses the call because too many wait, the session counts as lost, and m_untaken
// makes disconnect() consider closing the connection by force.
void WinKeybdMouseReceiverSessionIce::send(Call call)
{
    if (!call.session && !call.facet) {
        failed(failureText(call.kind), IceUtil::NullHandleException(__FILE__, __LINE__), true);
        return;
    }
    if (m_calls.post(std::move(call)))
        return;
    QX_LOG_ERROR("WinKeybdMouseReceiverSessionIce: " << KeybdMouseCallQueue::kMaximumWaiting
                                                      << " input events wait for a Sender that takes none: "
                                                         "its connection is lost");
    clearRemoteSessionConnected();
    m_calls.dropWaiting();
    m_untaken = true;
}

// A new call kind needs its text here and its invocation in beginCall(). Without them it is logged
// with the general prefix and beginCall() throws.
const char* WinKeybdMouseReceiverSessionIce::failureText(Call::Kind kind)
{
    switch (kind) {
    case Call::Key: return "WindowsReceiverInputHandler::handleKeyMsg: ";
    case Call::CapsLock: return "WindowsReceiverInputHandler::setCapsLockState: ";
    case Call::NumLock: return "WindowsReceiverInputHandler::setNumLockState: ";
    case Call::ScrollLock: return "WindowsReceiverInputHandler::setScrollLockState: ";
    case Call::Mouse: return "WinKeybdMouseReceiverSessionIce::handleMouseMsg ";
    case Call::Wheel: return "WinKeybdMouseReceiverSessionIce::handleWheelMsg ";
    case Call::ExtendedMouse: return "WinKeybdMouseReceiverSessionIce::handleExtendedMouseEvent ";
    case Call::HorizontalWheel: return "WinKeybdMouseReceiverSessionIce::handleHWheelMsg ";
    case Call::FlushBatch: return "WinKeybdMouseReceiverSessionIce::flushBatch ";
    case Call::MouseSyncSetting: return "WinKeybdMouseReceiverSessionIce::setMouseSync ";
    }
    return "WinKeybdMouseReceiverSessionIce: ";
}

// Begins the invocation that belongs to the kind, with done as its Ice callback, and reads only
// the Call fields that kind uses. Both wheel kinds share the wheel field but go to different
// proxies.
Ice::AsyncResultPtr WinKeybdMouseReceiverSessionIce::beginCall(const Call& call, const Ice::CallbackPtr& done)
{
    switch (call.kind) {
    case Call::Key: return call.session->begin_handleKeyEvent(call.key, done);
    case Call::CapsLock: return call.session->begin_setCapsLockState(call.on, done);
    case Call::NumLock: return call.session->begin_setNumLockState(call.on, done);
    case Call::ScrollLock: return call.session->begin_setScrollLockState(call.on, done);
    case Call::Mouse: return call.session->begin_handleMouseEvent(call.mouse, done);
    case Call::Wheel: return call.session->begin_handleWheelEvent(call.wheel, done);
    case Call::ExtendedMouse: return call.facet->begin_handleExtendedMouseEvent(call.extended, done);
    case Call::HorizontalWheel: return call.facet->begin_handleHorizontalWheelEvent(call.wheel, done);
    case Call::FlushBatch: return call.session->begin_ice_flushBatchRequests(done);
    case Call::MouseSyncSetting: return call.session->begin_setMouseSync(call.on, done);
    }
    throw IceUtil::IllegalArgumentException(__FILE__, __LINE__, "unknown input call");
}

// Returns a result only for a oneway call that was begun in normal running; finishCall() then
// examines it. Null means there is nothing more to examine: the call was two-way and reports to
// mouseCallCompleted(), was a mouse-sync setting, was handed over while stopping, or failed and
// has been dealt with here.
Ice::AsyncResultPtr WinKeybdMouseReceiverSessionIce::startCall(const Call& call, const Ice::CallbackPtr& sent)
{
    // Key and lock-state calls always go oneway, the facet's too: only the
    // mouse proxy may be two-way.
    // Once the queue stops, a session that was lost or cut sends nothing.
    if (!sent && !canSend())
        return nullptr;
    if (call.kind == Call::MouseSyncSetting) {
        Ice::AsyncResultPtr started;
        try {
            started = call.session->begin_setMouseSync(call.on);
        } catch (const IceUtil::Exception& e) {
            failed(failureText(call.kind), e, true);
        }
        // Set even after a failure, with a null result, because beginSetMouseSync() is blocked on
        // this promise. The two-way call gets no callback, since the caller completes it in
        // endSetMouseSync().
        call.started->set_value(started);
        return nullptr;
    }
    // Facet calls have no session proxy and so count as oneway.
    const bool twoway = call.session && call.session->ice_isTwoway();
    try {
        if (twoway) {
            // A lost move is made good by the next one, so moves may be skipped under load.
            // Presses, releases and syncs are not droppable.
            const bool droppable = call.kind == Call::Mouse &&
                                   (call.mouse.eventType == MouseMove || call.mouse.eventType == MouseRelativeMove);
            sendTwoway(droppable, [&](const Ice::CallbackPtr& done) { return beginCall(call, done); });
            return nullptr;
        }
        if (!sent) {
            // The queue stops: handed to Ice ahead of the disconnect notice,
            // not waited for.
            beginCall(call, Receiver::SenderCallCut::noCompletion());
            return nullptr;
        }
        // The result is copied out inside the lambda, where the call is begun, so that it can be
        // returned to the queue.
        Ice::AsyncResultPtr started;
        sendToPeer(
            [&](const Ice::CallbackPtr& done) {
                started = beginCall(call, done);
                return started;
            },
            sent);
        return started;
    } catch (const Ice::InvocationCanceledException&) {
        // This handler must stay ahead of the one for IceUtil::Exception, a base class, which
        // would report a deliberate cut as a failure.
        cutOff();
    } catch (const IceUtil::Exception& e) {
        // The log level depends on the order of the Kind enum: kinds before Mouse log at debug
        // level, Mouse and those after it as errors. Mind this when adding a kind.
        failed(failureText(call.kind), e, call.kind >= Call::Mouse);
    } catch (const std::exception& e) {
        QX_LOG_ERROR(failureText(call.kind) << e.what());
        clearRemoteSessionConnected();
        m_calls.dropWaiting();
    }
    return nullptr;
}

void WinKeybdMouseReceiverSessionIce::finishCall(const Call& call, const Ice::AsyncResultPtr& started)
{
    try {
        // Throws if the call ended in a local exception, otherwise returns, and the call is done.
        started->throwLocalException();
        return;
    } catch (const Ice::InvocationCanceledException&) {
        // Cut while in flight: no failure of the Sender's.
        cutOff();
    } catch (const IceUtil::Exception& e) {
        failed(failureText(call.kind), e, call.kind >= Call::Mouse);
    }
    // Reached only after a failed or cancelled call; disconnect() reads the flag when it decides
    // on a forced close.
    m_untaken = true;
}

// Returns true when the message was handled here, which includes messages that were swallowed or
// could not be translated, and false when nothing can be sent or the message is no input.
bool WinKeybdMouseReceiverSessionIce::handleMsg(const MSG& msg)
{
    if (!canSend())
        return false;
    // With Ctrl and Alt held, on either side, a Delete press is swallowed unless pass-through is
    // on. It never reaches handleKeyMsg(), so it is not recorded as held. sendCtrlAltDelete()
    // calls handleKeyMsg() directly and is not stopped by this test.
    if (isKeyDown(msg.message) && msg.wParam == VK_DELETE && (isHeld(VK_LCONTROL) || isHeld(VK_RCONTROL)) &&
        (isHeld(VK_LMENU) || isHeld(VK_RMENU)) && !m_passThrough)
        return true;
    if (isKeyMessage(msg.message)) {
        handleKeyMsg(msg);
        return true;
    }
    switch (msg.message) {
    case WM_MOUSEWHEEL:
        handleWheelMsg(msg);
        return true;
    case WM_MOUSEHWHEEL:
        handleHWheelMsg(msg);
        return true;
    case WM_XBUTTONDOWN:
    case WM_XBUTTONUP:
    case WM_XBUTTONDBLCLK:
        handleExtendedMouseEvent(msg);
        return true;
    default:
        break;
    }
    // This range covers moves and the left, right and middle buttons. The wheel and X button
    // messages have higher numbers and were taken by the switch above.
    if ((msg.message >= WM_MOUSEMOVE && msg.message <= WM_MBUTTONDBLCLK) || msg.message == WM_INPUT) {
        handleMouseMsg(msg);
        return true;
    }
    return false;
}

// Records the key as held or released, sends a lock state if a lock key goes up, then encodes and
// sends the key event. The recording happens even if nothing is sent afterwards.
void WinKeybdMouseReceiverSessionIce::handleKeyMsg(const MSG& msg)
{
    // Codes above 255 all become 0x100, which lies outside the tables indexed below.
    const uint32_t virtualKey = msg.wParam < 256 ? static_cast<uint32_t>(msg.wParam) : 0x100;
    const bool down = isKeyDown(msg.message);
    if (virtualKey < 256) {
        m_held[virtualKey] = down;
        // The release of a held key must carry what its press carried.
        if (down && !(static_cast<uint32_t>(msg.lParam) & KF_REPEAT_BIT))
            m_downLParam[virtualKey] = msg.lParam;
    }
    const Proxies current = proxies();
    // One proxy is used for the lock state and the key event, so both go into the same batch, or
    // both go unbatched, and keep their order.
    const KeybdMouseSessionIceIntfPrx key = outgoing(current, current.key);
    // The layout's lock state is sent ahead of the key-up that follows.
    if (!down && canSend()) {
        if (virtualKey == VK_CAPITAL)
            send(sessionCall(Call::CapsLock, key, &Call::on, getCapsLockState()));
        else if (virtualKey == VK_NUMLOCK)
            send(sessionCall(Call::NumLock, key, &Call::on, getNumLockState()));
        else if (virtualKey == VK_SCROLL)
            send(sessionCall(Call::ScrollLock, key, &Call::on, getScrollLockState()));
    }
    const Receiver::EncodedKey encoded =
        Receiver::KeyEventEncoder::encode(msg.message, virtualKey, msg.lParam, layout());
    // Asked again, because a failure in sending the lock state may have ended the connection
    // meanwhile.
    if (!encoded.send || !canSend())
        return;
    const IKeyInputEvent& event = encoded.event;
    // An event without a key value is only logged, and is still sent below.
    if (event.keyValue == 0) {
        QX_LOG_ERROR("WinKeybdMouseReceiverSessionIce::handleKeyMsg: key translation appears to have failed\n"
                     "\ttranslation data: event type="
                     << event.eventType << " value type=" << event.valueType << " key value=" << event.keyValue
                     << " keypad=" << event.keypad << "\n\tmessage data: hwnd=" << msg.hwnd
                     << " message=" << msg.message << " lParam=" << msg.lParam << " wParam=" << msg.wParam);
        QX_LOG_ERROR("This error may indicate an unsupported keyboard layout in use on the receiver");
    }
    send(sessionCall(Call::Key, key, &Call::key, event));
    // The encoder can ask for a release right after the press; it is the same event with only its
    // type changed.
    if (encoded.thenKeyUp) {
        IKeyInputEvent up = event;
        up.eventType = KeyReleased;
        send(sessionCall(Call::Key, key, &Call::key, up));
    }
}

// Converts the message's screen position to the window's own coordinates. The hwnd has to be a
// live QWidget pointer; without one the point is used as it stands.
QPoint WinKeybdMouseReceiverSessionIce::clientPoint(const MSG& msg)
{
    const QPoint point(msg.pt.x, msg.pt.y);
    if (!msg.hwnd)
        return point;
    return static_cast<QWidget*>(msg.hwnd)->mapFromGlobal(point);
}

// Gives a position for releases that have no message of their own, relative to the active window
// or, if there is none, to the screen.
QPoint WinKeybdMouseReceiverSessionIce::cursorPoint()
{
    const QPoint point = QCursor::pos();
    if (QWidget* window = QApplication::activeWindow())
        return window->mapFromGlobal(point);
    return point;
}

// Limits the two-way mouse calls awaiting an answer. At the limit a droppable event is discarded
// silently, while others are sent regardless, so the count can exceed the limit.
void WinKeybdMouseReceiverSessionIce::sendTwoway(
    bool droppable, const std::function<Ice::AsyncResultPtr(const Ice::CallbackPtr&)>& begin)
{
    if (droppable && m_twowayInFlight.load() >= kTwowayMouseCallsInFlight)
        return;
    // The callback holds a handle to the session, which keeps the session alive until the answer
    // arrives.
    const Ice::CallbackPtr completed = Ice::newCallback(WinKeybdMouseReceiverSessionIcePtr(this),
                                                        &WinKeybdMouseReceiverSessionIce::mouseCallCompleted);
    // Counted before the call begins, since the completion may run on another thread before begin
    // returns.
    ++m_twowayInFlight;
    bool started = false;
    try {
        sendToPeer(
            [&](const Ice::CallbackPtr& done) {
                const Ice::AsyncResultPtr call = begin(done);
                started = true;
                return call;
            },
            completed);
    } catch (const Ice::InvocationCanceledException&) {
        // Cut: nothing goes out after the cut.
        --m_twowayInFlight;
        throw;
    } catch (...) {
        // Once the call has begun, mouseCallCompleted() takes it off the count; doing so here as
        // well would count it down twice.
        if (!started)
            --m_twowayInFlight;
        throw;
    }
}

// Balances the increment in sendTwoway() for calls that were begun, before looking at the outcome,
// so a failure cannot leave the count too high.
void WinKeybdMouseReceiverSessionIce::mouseCallCompleted(const Ice::AsyncResultPtr& call)
{
    --m_twowayInFlight;
    try {
        call->throwLocalException();
    } catch (const Ice::InvocationCanceledException&) {
        // Cut while in flight: no failure of the Sender's.
        cutOff();
    } catch (const IceUtil::Exception& e) {
        failed("WinKeybdMouseReceiverSessionIce::sendMouseEvent ", e, true);
    }
}

// Translates the message into one mouse event, a double click becoming another press, sends it and
// then updates the list of pressed buttons.
void WinKeybdMouseReceiverSessionIce::handleMouseMsg(const MSG& msg)
{
    IMouseInputEvent event{};
    switch (msg.message) {
    case WM_MOUSEMOVE: event.eventType = MouseMove; event.button = NoButton; break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: event.eventType = MousePress; event.button = LeftButton; break;
    case WM_LBUTTONUP: event.eventType = MouseRelease; event.button = LeftButton; break;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK: event.eventType = MousePress; event.button = RightButton; break;
    case WM_RBUTTONUP: event.eventType = MouseRelease; event.button = RightButton; break;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK: event.eventType = MousePress; event.button = MiddleButton; break;
    case WM_MBUTTONUP: event.eventType = MouseRelease; event.button = MiddleButton; break;
    case WM_INPUT: event.eventType = MouseRelativeMove; event.button = NoButton; break;
    default: return;
    }
    const QPoint point = clientPoint(msg);
    event.x = toShort(point.x());
    event.y = toShort(point.y());
    const Proxies current = proxies();
    send(sessionCall(Call::Mouse, outgoing(current, current.mouse), &Call::mouse, event));
    // The list is what releaseAllKeys() works through. A release removes every entry of its
    // button, so two presses in a row are cleared by one release.
    if (event.eventType == MousePress)
        m_pressedButtons.push_back(event.button);
    else if (event.eventType == MouseRelease)
        m_pressedButtons.erase(std::remove(m_pressedButtons.begin(), m_pressedButtons.end(), int(event.button)),
                               m_pressedButtons.end());
}

void WinKeybdMouseReceiverSessionIce::handleExtendedMouseEvent(const MSG& msg)
{
    const ExtendedMouseFacetPrx facet = proxies().facet;
    // Without the facet the Sender cannot take X buttons, so the event is dropped and no press is
    // recorded.
    if (!facet)
        return;
    IExtendedMouseEvent event{};
    event.eventType = msg.message == WM_XBUTTONUP ? ExtendedRelease : ExtendedPress;
    // Win32 puts the button in the high word of wParam; if both bits are set, the first button
    // wins.
    const uint16_t buttons = hiWord(msg.wParam);
    if (buttons & XBUTTON1)
        event.button = XButton1;
    else if (buttons & XBUTTON2)
        event.button = XButton2;
    else
        return; // names no X button: nothing to send
    const QPoint point = clientPoint(msg);
    event.x = toShort(point.x());
    event.y = toShort(point.y());
    // Facet calls are not batched, so calls collected earlier have to be flushed first or they
    // would arrive after this one.
    flushBatch();
    send(queuedCall(Call::ExtendedMouse, &Call::facet, facet, &Call::extended, event));
    if (event.eventType == ExtendedPress)
        m_pressedXButtons.push_back(event.button);
    else
        m_pressedXButtons.erase(std::remove(m_pressedXButtons.begin(), m_pressedXButtons.end(), int(event.button)),
                                m_pressedXButtons.end());
}

void WinKeybdMouseReceiverSessionIce::handleWheelMsg(const MSG& msg)
{
    const QPoint point = clientPoint(msg);
    // The high word of wParam is a signed wheel distance: 0xFF88 becomes -120.
    IWheelInputEvent event{toShort(point.x()), toShort(point.y()), static_cast<int16_t>(hiWord(msg.wParam))};
    const Proxies current = proxies();
    send(sessionCall(Call::Wheel, outgoing(current, current.mouse), &Call::wheel, event));
}

void WinKeybdMouseReceiverSessionIce::handleHWheelMsg(const MSG& msg)
{
    const ExtendedMouseFacetPrx facet = proxies().facet;
    if (!facet) {
        // Without the facet a horizontal turn is sent as an ordinary wheel event, with its sign
        // unchanged.
        handleWheelMsg(msg);
        return;
    }
    const QPoint point = clientPoint(msg);
    // The facet gets the opposite sign: a distance of 120 goes out as -120. The batch is then
    // flushed for the same reason as with X buttons.
    IWheelInputEvent event{toShort(point.x()), toShort(point.y()), -static_cast<int16_t>(hiWord(msg.wParam))};
    flushBatch();
    send(queuedCall(Call::HorizontalWheel, &Call::facet, facet, &Call::wheel, event));
}

bool WinKeybdMouseReceiverSessionIce::getCapsLockState()
{
    return layout().capsLock();
}

bool WinKeybdMouseReceiverSessionIce::getNumLockState()
{
    return layout().numLock();
}

bool WinKeybdMouseReceiverSessionIce::getScrollLockState()
{
    return layout().scrollLock();
}

// Sends the state given by the caller, without consulting the layout, and uses the key proxy
// itself even while a batch is open. The two setters below work alike.
void WinKeybdMouseReceiverSessionIce::setCapsLockState(bool on)
{
    if (!canSend())
        return;
    send(sessionCall(Call::CapsLock, proxies().key, &Call::on, on));
}

void WinKeybdMouseReceiverSessionIce::setNumLockState(bool on)
{
    if (!canSend())
        return;
    send(sessionCall(Call::NumLock, proxies().key, &Call::on, on));
}

void WinKeybdMouseReceiverSessionIce::setScrollLockState(bool on)
{
    if (!canSend())
        return;
    send(sessionCall(Call::ScrollLock, proxies().key, &Call::on, on));
}

// The coordinates are taken as given, without mapping to a window. On a two-way proxy this event
// is never skipped, unlike a move.
void WinKeybdMouseReceiverSessionIce::syncMouse(int x, int y)
{
    if (!canSend())
        return;
    const Proxies current = proxies();
    send(sessionCall(Call::Mouse, outgoing(current, current.mouse), &Call::mouse,
                     IMouseInputEvent{MouseSync, toShort(x), toShort(y), NoButton}));
}

// Makes up a key-up for each key recorded as held and runs it through handleKeyMsg(), so that it
// is encoded like a real one.
void WinKeybdMouseReceiverSessionIce::releaseHeldKeys()
{
    for (uint32_t virtualKey = 0; virtualKey < m_held.size(); ++virtualKey) {
        if (!m_held[virtualKey])
            continue;
        if (canSend()) {
            MSG up;
            up.message = WM_KEYUP;
            up.wParam = virtualKey;
            // Reuses the flags of the first press, so that scan code and extended bit match, and
            // marks the key as previously down and now released: 0x011D0001 becomes 0xC11D0001.
            up.lParam = static_cast<LPARAM>((static_cast<uint32_t>(m_downLParam[virtualKey]) & ~KF_REPEAT_BIT) |
                                            KF_REPEAT_BIT | KF_UP_BIT);
            handleKeyMsg(up);
        }
        // Cleared even when nothing can be sent, so that no key remains recorded as held for later
        // input.
        m_held[virtualKey] = false;
    }
}

// Releases the mouse buttons and X buttons still recorded as pressed, at the current cursor
// position. Held keyboard keys are left to releaseHeldKeys().
void WinKeybdMouseReceiverSessionIce::releaseAllKeys()
{
    const QPoint point = cursorPoint();
    while (!m_pressedButtons.empty()) {
        const int button = m_pressedButtons.front();
        if (canSend()) {
            const Proxies current = proxies();
            send(sessionCall(
                Call::Mouse, outgoing(current, current.mouse), &Call::mouse,
                IMouseInputEvent{MouseRelease, toShort(point.x()), toShort(point.y()), MouseButton(button)}));
        }
        // Removed whether or not the release was sent; otherwise the loop would never end on a
        // lost connection.
        m_pressedButtons.erase(std::remove(m_pressedButtons.begin(), m_pressedButtons.end(), button),
                               m_pressedButtons.end());
    }
    while (!m_pressedXButtons.empty()) {
        const int button = m_pressedXButtons.front();
        const ExtendedMouseFacetPrx facet = proxies().facet;
        if (canSend() && facet) {
            flushBatch();
            send(queuedCall(Call::ExtendedMouse, &Call::facet, facet, &Call::extended,
                            IExtendedMouseEvent{ExtendedRelease, toShort(point.x()), toShort(point.y()),
                                                ExtendedMouseButton(button)}));
        }
        m_pressedXButtons.erase(std::remove(m_pressedXButtons.begin(), m_pressedXButtons.end(), button),
                                m_pressedXButtons.end());
    }
}

void WinKeybdMouseReceiverSessionIce::sendCtrlAltDelete()
{
    if (!canSend())
        return;
    // Keys the user still holds go up first, so that they do not mix with the made-up sequence.
    releaseHeldKeys();
    const struct
    {
        uint32_t message;
        uint32_t virtualKey;
        bool extended;
    } sequence[] = {{WM_KEYDOWN, VK_LCONTROL, false}, {WM_KEYDOWN, VK_LMENU, false}, {WM_KEYDOWN, VK_DELETE, true},
                    {WM_KEYUP, VK_DELETE, true},      {WM_KEYUP, VK_LCONTROL, false}, {WM_KEYUP, VK_LMENU, false}};
    for (const auto& step : sequence) {
        MSG msg;
        msg.message = step.message;
        msg.wParam = step.virtualKey;
        // Delete carries the extended bit, which in Win32 tells the separate Delete key from the
        // one on the numeric keypad.
        msg.lParam = step.extended ? LPARAM(KF_EXTENDED_BIT) : 0;
        handleKeyMsg(msg);
    }
}

void WinKeybdMouseReceiverSessionIce::enableCtrlAltDeletePassThrough()
{
    // From now on handleMsg() forwards a Delete press made with Ctrl and Alt held instead of
    // swallowing it.
    m_passThrough = true;
}

void WinKeybdMouseReceiverSessionIce::disableCtrlAltDeletePassThrough()
{
    m_passThrough = false;
}

// Begins the call and waits for the Sender's answer; the two halves can also be used separately,
// to do other work in between.
bool WinKeybdMouseReceiverSessionIce::setMouseSync(bool on)
{
    return endSetMouseSync(on, beginSetMouseSync(on));
}

Ice::AsyncResultPtr WinKeybdMouseReceiverSessionIce::beginSetMouseSync(bool on)
{
    if (!canSend())
        return nullptr;
    // The two-way proxy is needed because the caller wants to know whether the Sender accepted the
    // setting.
    Call call = sessionCall(Call::MouseSyncSetting, KeybdMouseSessionIceIntfPrx::uncheckedCast(getTwowayRemoteProxy()),
                            &Call::on, on);
    call.started = std::make_shared<std::promise<Ice::AsyncResultPtr>>();
    std::future<Ice::AsyncResultPtr> started = call.started->get_future();
    // The queue holds the only promise: a call dropped unstarted breaks it.
    send(std::move(call));
    try {
        // Blocks until startCall() has set the result, which is null if the call could not be
        // begun. A broken promise also ends the wait and gives null.
        return started.get();
    } catch (const std::future_error&) {
        return nullptr;
    }
}

// True only if mouse sync was asked to be on and the Sender accepted it; a successful switch-off
// returns false, just as a failure does.
bool WinKeybdMouseReceiverSessionIce::endSetMouseSync(bool on, const Ice::AsyncResultPtr& call)
{
    if (!call)
        return false;
    try {
        // Ice requires a call to be ended on the proxy that began it, so the proxy is taken from
        // the result itself.
        KeybdMouseSessionIceIntfPrx::uncheckedCast(call->getProxy())->end_setMouseSync(call);
        return on;
    } catch (const Ice::OperationNotExistException&) {
        // The Sender lacks the operation, which is no connection failure, so the session stays
        // connected.
        QX_LOG_DEBUG("WinKeybdMouseReceiverSessionIce::setMouseSync: sender does not support mouse snap");
    } catch (const Ice::InvocationCanceledException&) {
        // Cut by its caller (a disconnect): no failure of the Sender's.
        QX_LOG_DEBUG("WinKeybdMouseReceiverSessionIce::setMouseSync: cancelled");
    } catch (const IceUtil::Exception& e) {
        failed("WinKeybdMouseReceiverSessionIce::setMouseSync ", e, true);
    }
    return false;
}

bool WinKeybdMouseReceiverSessionIce::isRelativeMouseMoveSupported()
{
    // Combines what connect() learned with the current state, so the answer turns false once
    // nothing can be sent.
    return canSend() && m_relativeMoves;
}

} // namespace KvrKeybdMouse
