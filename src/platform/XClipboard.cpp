/*
 * Serves and watches the X CLIPBOARD selection for windows of the message model. empty() takes the
 * selection, setData() fills m_state, and readEvents(), run on a listener's thread, answers other
 * clients' requests and posts WM_CLIPBOARDUPDATE. Answers too large for one property continue
 * piece by piece through m_transfers. m_mutex guards the state and the listener list and is
 * released before messages are sent or posted; m_transfers and m_converted are used without it, on
 * the reading thread. The connections are opened by the first empty() or addListener() that needs
 * them.
 */
#include "platform/XClipboard.h"

#include "platform/ClipboardDocumentCodec.h"
#include "platform/ClipboardFormats.h"
#include "platform/ClipboardPngCodec.h"
#include "platform/ClipboardTextCodec.h"
#include "platform/MessageModel.h"
#include "platform/WinError.h"
#include "platform/WinWindowApi.h"

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace Platform {
namespace {

// Events read in one call before the listener thread serves its queue again.
const int kEventsPerRead = 1000;
// The largest answer written in one property, and the piece size of larger
// answers, which go by INCR.
const size_t kLargestSingleAnswer = 262144;
// A requestor that stops reading a larger answer is dropped after a while.
const auto kIncrStall = std::chrono::seconds(10);

} // namespace

XClipboard& XClipboard::instance()
{
    // Never destroyed: the listener thread may outlive static destruction.
    static XClipboard* const clipboard = new XClipboard(std::string());
    return *clipboard;
}

XClipboard::XClipboard(std::string displayName, std::chrono::milliseconds serverBound, size_t incrBytesBound)
    : m_displayName(std::move(displayName)), m_serverBound(serverBound), m_incrBytesBound(incrBytesBound),
      m_targets(ClipboardFormats::instance())
{
}

XClipboard::~XClipboard() = default;

// The caller holds m_mutex. One connection owns the selection and receives its events; the other
// is kept for waiting on the server's time, so that wait takes nothing from the first one's
// events. m_listener, which marks success, is set only after all checks: a failed attempt drops
// both connections and the next call tries again.
bool XClipboard::connectLocked()
{
    if (m_listener)
        return true;
    auto listener = std::make_unique<XConnection>();
    auto asker = std::make_unique<XConnection>();
    if (!listener->open(m_displayName) || !asker->open(m_displayName))
        return false;
    const xcb_atom_t clipboard = asker->intern("CLIPBOARD");
    m_timeAtom = asker->intern("_QX_CLIPBOARD_TIME");
    m_incrAtom = asker->intern("INCR");
    xcb_xfixes_query_version_reply_t* version = xcb_xfixes_query_version_reply(
        listener->connection(), xcb_xfixes_query_version(listener->connection(), 5, 0), nullptr);
    const xcb_query_extension_reply_t* xfixes =
        xcb_get_extension_data(listener->connection(), &xcb_xfixes_id);
    const bool haveXfixes = version && xfixes && xfixes->present;
    // Only the version reply is freed; the extension data belongs to xcb's cache.
    std::free(version);
    if (clipboard == XCB_ATOM_NONE || m_timeAtom == XCB_ATOM_NONE || m_incrAtom == XCB_ATOM_NONE ||
        !haveXfixes)
        return false;
    m_clipboardAtom = clipboard;
    m_xfixesFirstEvent = xfixes->first_event;
    m_listener = std::move(listener);
    m_asker = std::move(asker);
    return true;
}

// The caller holds m_mutex and has connected. The change is reported as a PropertyNotify event on
// the asker's own window, and its time is on the server's clock, the one selection ownership is
// compared by. Nothing comes back when the event does not arrive within m_serverBound.
std::optional<uint32_t> XClipboard::serverTimeLocked()
{
    // A zero-length append changes nothing but reports the server's time.
    xcb_connection_t* c = m_asker->connection();
    const xcb_window_t window = m_asker->window();
    xcb_change_property(c, XCB_PROP_MODE_APPEND, window, m_timeAtom, XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(c);
    void* event = m_asker->waitForEvent(m_serverBound, [&](const void* e) {
        if ((static_cast<const xcb_generic_event_t*>(e)->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
            return false;
        auto* change = static_cast<const xcb_property_notify_event_t*>(e);
        return change->window == window && change->atom == m_timeAtom;
    });
    if (!event)
        return std::nullopt;
    const uint32_t time = static_cast<xcb_property_notify_event_t*>(event)->time;
    std::free(event);
    return time;
}

bool XClipboard::open(HWND window)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_state.open(window);
}

bool XClipboard::close()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_state.close();
}

// The clipboard must be open. Ownership is first asked of the server and confirmed, and only then
// are m_state and m_ownedSince changed, so each failure leaves them as they were.
bool XClipboard::empty()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_state.isOpen()) {
        setLastError(kErrorClipboardNotOpen);
        return false;
    }
    if (!connectLocked()) {
        setLastError(kErrorAccessDenied);
        return false;
    }
    const std::optional<uint32_t> time = serverTimeLocked();
    if (!time) {
        setLastError(kErrorTimeout);
        return false;
    }
    // The check goes on the same connection, so the server has taken the
    // selection before it answers. Events that came in with the answer wait
    // in the connection's queue: the listener thread is woken to read them.
    xcb_connection_t* c = m_listener->connection();
    // This request has no reply, and the server silently ignores it when the time is older than
    // the last ownership change; the owner is therefore asked for afterwards.
    xcb_set_selection_owner(c, m_listener->window(), m_clipboardAtom, *time);
    const xcb_get_selection_owner_cookie_t asked = xcb_get_selection_owner(c, m_clipboardAtom);
    xcb_flush(c);
    auto* reply = static_cast<xcb_get_selection_owner_reply_t*>(
        m_listener->waitForReply(asked.sequence, m_serverBound));
    const bool answered = reply != nullptr;
    const bool owned = reply && reply->owner == m_listener->window();
    std::free(reply);
    if (auto events = m_eventQueue.lock())
        events->wake();
    if (!owned) {
        setLastError(answered ? kErrorAccessDenied : kErrorTimeout);
        return false;
    }
    m_state.own();
    m_ownedSince = *time;
    return true;
}

bool XClipboard::setData(uint32_t format, std::optional<std::vector<uint8_t>>&& bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_state.offer(format, std::move(bytes));
}

std::vector<uint32_t> XClipboard::offeredFormats()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_state.formats();
}

HWND XClipboard::owner()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_state.owner();
}

uint32_t XClipboard::sequenceNumber()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sequence;
}

uint32_t XClipboard::selectionWindow()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_listener ? m_listener->window() : 0;
}

// Adding a window twice keeps one entry and succeeds. The calling thread becomes the reader of X
// events if no living thread has that part; listeners on other threads are reached by posted
// messages alone.
bool XClipboard::addListener(HWND window)
{
    if (!IsWindow(window)) {
        setLastError(kErrorInvalidWindowHandle);
        return false;
    }
    int descriptor = -1;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!connectLocked()) {
            setLastError(kErrorAccessDenied);
            return false;
        }
        m_listeners.erase(std::remove_if(m_listeners.begin(), m_listeners.end(),
                                         [](HWND listener) { return !IsWindow(listener); }),
                          m_listeners.end());
        if (std::find(m_listeners.begin(), m_listeners.end(), window) == m_listeners.end())
            m_listeners.push_back(window);
        if (!m_watching) {
            xcb_xfixes_select_selection_input(m_listener->connection(), m_listener->window(), m_clipboardAtom,
                                              XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                                  XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                                  XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
            xcb_flush(m_listener->connection());
            m_watching = true;
        }
        auto events = m_eventQueue.lock();
        if (!events || events->hasEnded()) {
            m_eventQueue = MessageModel::instance().currentQueue();
            descriptor = xcb_get_file_descriptor(m_listener->connection());
        }
    }
    // The callback holds a bare pointer to this object, which must therefore outlive the input
    // source. The call changes the calling thread's queue, the same one just stored in
    // m_eventQueue.
    if (descriptor >= 0)
        setThreadInputSource(descriptor, [this] { return readEvents(); });
    return true;
}

bool XClipboard::removeListener(HWND window)
{
    bool stopReading = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = std::find(m_listeners.begin(), m_listeners.end(), window);
        if (it == m_listeners.end()) {
            setLastError(kErrorInvalidParameter);
            return false;
        }
        m_listeners.erase(it);
        if (m_listeners.empty() && m_watching) {
            xcb_xfixes_select_selection_input(m_listener->connection(), m_listener->window(), m_clipboardAtom,
                                              0);
            xcb_flush(m_listener->connection());
            m_watching = false;
            // A thread can only take away its own input source. When another thread removes the
            // last listener, reading goes on and m_eventQueue stays set, so a later addListener
            // finds the reader in place.
            if (m_eventQueue.lock() == MessageModel::instance().currentQueue()) {
                m_eventQueue.reset();
                stopReading = true;
            }
        }
    }
    if (stopReading)
        setThreadInputSource(-1, {});
    return true;
}

// Runs on the reading thread when the connection is readable or the thread was woken, and takes
// what is there without blocking. The answer false tells the wait that the source has broken.
bool XClipboard::readEvents()
{
    xcb_connection_t* c = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_listener)
            return false;
        c = m_listener->connection();
    }
    dropStalledTransfers();
    for (int i = 0;; ++i) {
        if (i == kEventsPerRead) {
            // The rest waits in the connection's queue: look again soon,
            // after the messages this round has posted.
            wakeThread(GetCurrentThreadId());
            break;
        }
        xcb_generic_event_t* event = xcb_poll_for_event(c);
        if (!event)
            break;
        const uint8_t type = event->response_type & 0x7f;
        // The listeners are copied under the lock and posted to after its release: a failed post
        // locks m_mutex again to drop the window, which would deadlock if it were still held.
        std::vector<HWND> notify;
        if (type == static_cast<uint8_t>(m_xfixesFirstEvent + XCB_XFIXES_SELECTION_NOTIFY)) {
            auto* change = reinterpret_cast<xcb_xfixes_selection_notify_event_t*>(event);
            std::lock_guard<std::mutex> lock(m_mutex);
            if (change->selection == m_clipboardAtom) {
                ++m_sequence;
                // A notice older than this process's ownership speaks of an
                // earlier owner.
                if (m_state.owner() && change->owner != m_listener->window() &&
                    change->selection_timestamp >= m_ownedSince)
                    m_state.disown();
                notify = m_listeners;
            }
        } else if (type == XCB_SELECTION_CLEAR) {
            // The server sends SelectionClear to the owner that loses the selection, whether or
            // not XFixes notices are selected, so the loss does not depend on m_watching.
            auto* clear = reinterpret_cast<xcb_selection_clear_event_t*>(event);
            std::lock_guard<std::mutex> lock(m_mutex);
            if (clear->selection == m_clipboardAtom && clear->time >= m_ownedSince)
                m_state.disown();
        } else if (type == XCB_PROPERTY_NOTIFY) {
            continueTransfer(*reinterpret_cast<xcb_property_notify_event_t*>(event));
        } else if (type == XCB_SELECTION_REQUEST) {
            answerRequest(*reinterpret_cast<xcb_selection_request_event_t*>(event));
        }
        std::free(event);
        for (HWND listener : notify) {
            if (!PostMessageW(listener, WM_CLIPBOARDUPDATE, 0, 0)) {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener),
                                  m_listeners.end());
            }
        }
    }
    // xcb_poll_for_event gives null both for an empty queue and for a broken connection; this
    // check tells the two apart.
    return xcb_connection_has_error(c) == 0;
}

} // namespace Platform

namespace Platform {

// Every request gets a SelectionNotify, also a refused one, since the requestor waits for it. The
// state is read under the lock and the answer made outside it, because rendering may call back
// into this object. Data is written to the requestor's property before the notify goes out on the
// same connection, so the requestor finds it there.
void XClipboard::answerRequest(const xcb_selection_request_event_t& request)
{
    xcb_connection_t* c = m_listener->connection();
    // Clients before ICCCM name no property: the target serves as one.
    const xcb_atom_t property = request.property != XCB_ATOM_NONE ? request.property : request.target;
    const std::string target = m_listener->atomName(request.target);
    HWND owner = nullptr;
    uint32_t ownedSince = 0;
    std::vector<uint32_t> offered;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A request timed before this ownership began was meant for an earlier owner and is
        // refused; XCB_CURRENT_TIME carries no time to compare.
        const bool current = request.time == XCB_CURRENT_TIME || request.time >= m_ownedSince;
        if (request.selection == m_clipboardAtom && request.owner == m_listener->window() && current) {
            owner = m_state.owner();
            ownedSince = m_ownedSince;
            offered = m_state.formats();
        }
    }
    bool answered = false;
    if (owner && target == "TARGETS") {
        std::vector<xcb_atom_t> atoms;
        for (const auto& name : m_targets.targetsForFormats(offered))
            if (const xcb_atom_t atom = m_listener->intern(name.c_str()))
                atoms.push_back(atom);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM, 32,
                            static_cast<uint32_t>(atoms.size()), atoms.data());
        answered = true;
    } else if (owner && target == "TIMESTAMP") {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_INTEGER, 32, 1,
                            &ownedSince);
        answered = true;
    } else if (owner) {
        const uint32_t format = m_targets.formatToServe(target, offered);
        std::shared_ptr<const std::vector<uint8_t>> bytes;
        if (format) {
            std::lock_guard<std::mutex> lock(m_mutex);
            bytes = m_state.shared(format);
        }
        if (format && !bytes) {
            // Rendered on demand by the owner window's procedure, on its
            // thread; what it hands over is kept for the next request.
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_state.setRendering(format);
            }
            // m_mutex must be free here: the owner's procedure hands the bytes over through
            // setData, which locks it. If the window is gone or renders nothing, bytes stays null
            // and the request is refused.
            SendMessageW(owner, WM_RENDERFORMAT, format, 0);
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_state.setRendering(0);
                bytes = m_state.shared(format);
            }
        }
        // The answer goes in one property up to its size limit.
        std::optional<Answer> data = bytes ? answerFor(target, format, std::move(bytes)) : std::nullopt;
        // An answer of 262144 bytes still goes in one property; 262145 bytes go by INCR as pieces
        // of 262144 and 1, then an empty one.
        if (data && data->size() <= kLargestSingleAnswer) {
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property, request.target, 8,
                                static_cast<uint32_t>(data->size()), data->data());
            answered = true;
        } else if (data && data->size() <= UINT32_MAX && admitsTransfer(*data)) {
            // INCR: the size first; each piece follows when the requestor has
            // deleted the property, which its PropertyNotify tells.
            const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
            // The events are selected before the property is written, so that the requestor's
            // first deletion cannot be missed. An event mask is kept per client, so the
            // requestor's own choice of events is not disturbed.
            xcb_change_window_attributes(c, request.requestor, XCB_CW_EVENT_MASK, &events);
            const uint32_t size = static_cast<uint32_t>(data->size());
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, property, m_incrAtom, 32, 1,
                                &size);
            m_transfers.push_back(IncrTransfer{request.requestor, property, request.target, std::move(*data),
                                               0, std::chrono::steady_clock::now()});
            noteTransfers();
            answered = true;
        }
    }
    xcb_selection_notify_event_t answer;
    std::memset(&answer, 0, sizeof answer);
    answer.response_type = XCB_SELECTION_NOTIFY;
    answer.time = request.time;
    answer.requestor = request.requestor;
    answer.selection = request.selection;
    answer.target = request.target;
    answer.property = answered ? property : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    xcb_send_event(c, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&answer));
    xcb_flush(c);
}

// The order of the tests matters: text/html comes before the registered formats, as a registered
// HTML format would otherwise go out unconverted. None, for a standard format without a
// conversion, makes answerFor refuse.
XClipboard::Conversion XClipboard::conversionFor(const std::string& target, uint32_t format)
{
    // Text is converted for its target; formats carried as bytes go
    // unchanged.
    if (format == ClipboardTargetMap::kUnicodeText)
        return target != "STRING" ? Conversion::UnicodeToUtf8 : Conversion::UnicodeToLatin1;
    if (format == ClipboardTargetMap::kText)
        return target != "STRING" ? Conversion::AnsiToUtf8 : Conversion::AnsiToLatin1;
    if (target == "text/html")
        return Conversion::Html;
    if (format == ClipboardTargetMap::kDib)
        return Conversion::Bmp;
    if (format == ClipboardTargetMap::kDibV5)
        return Conversion::Png;
    if (format >= ClipboardFormats::kFirstRegistered)
        return Conversion::Stored;
    return Conversion::None;
}

// Gives either the stored bytes themselves, shared and not copied, or a converted string; nothing
// when the format has no conversion or the conversion fails. The caller must pass rendered data,
// as a conversion dereferences bytes.
std::optional<XClipboard::Answer> XClipboard::answerFor(const std::string& target, uint32_t format,
                                                        std::shared_ptr<const std::vector<uint8_t>> bytes)
{
    const Conversion conversion = conversionFor(target, format);
    Answer answer;
    if (conversion == Conversion::None)
        return std::nullopt;
    if (conversion == Conversion::Stored) {
        answer.stored = std::move(bytes);
        return answer;
    }
    // A conversion of these bytes that an answer still holds is shared;
    // the ones no answer holds any more are forgotten.
    m_converted.erase(std::remove_if(m_converted.begin(), m_converted.end(),
                                     [](const Converted& made) { return made.bytes.expired(); }),
                      m_converted.end());
    for (const Converted& made : m_converted) {
        // Sources are compared by address, not by content, so data set anew is converted anew. An
        // expired source locks to null and does not match.
        if (made.conversion != conversion || made.source.lock() != bytes)
            continue;
        if ((answer.converted = made.bytes.lock()))
            return answer;
    }
    std::string converted;
    switch (conversion) {
    case Conversion::UnicodeToUtf8:
        converted = ClipboardTextCodec::unicodeToUtf8(*bytes);
        break;
    case Conversion::UnicodeToLatin1:
        converted = ClipboardTextCodec::unicodeToLatin1(*bytes);
        break;
    case Conversion::AnsiToUtf8:
        converted = ClipboardTextCodec::ansiToUtf8(*bytes);
        break;
    case Conversion::AnsiToLatin1:
        converted = ClipboardTextCodec::ansiToLatin1(*bytes);
        break;
    case Conversion::Html: {
        auto html = ClipboardDocumentCodec::htmlFormatToHtml(*bytes);
        if (!html)
            return std::nullopt;
        converted = std::move(*html);
        break;
    }
    case Conversion::Bmp: {
        auto bmp = ClipboardDocumentCodec::dibToBmp(*bytes);
        if (!bmp)
            return std::nullopt;
        converted = std::move(*bmp);
        break;
    }
    case Conversion::Png: {
        auto png = ClipboardPngCodec::dibToPng(*bytes);
        if (!png)
            return std::nullopt;
        converted = std::move(*png);
        break;
    }
    default:
        return std::nullopt;
    }
    // m_converted keeps only weak references, so the string lives as long as an answer holds it.
    // Two requestors that fetch a large image at the same time share one conversion; after the
    // last transfer ends, the next request converts again.
    answer.converted = std::make_shared<const std::string>(std::move(converted));
    m_converted.push_back(Converted{conversion, bytes, answer.converted});
    return answer;
}

// The first transfer is admitted whatever its size, so that one large item can be served at all.
// One that shares the bytes of a running transfer adds no memory and is admitted too. Others must
// fit: with a bound of 100 and 60 held, 40 more pass and 41 do not.
bool XClipboard::admitsTransfer(const Answer& answer) const
{
    if (m_transfers.empty())
        return true;
    for (const IncrTransfer& transfer : m_transfers)
        if (transfer.data.data() == answer.data())
            return true;
    const size_t held = transferBytes();
    // A first transfer may exceed the bound by itself, so held is compared before the subtraction,
    // which would otherwise wrap around in size_t.
    return held <= m_incrBytesBound && answer.size() <= m_incrBytesBound - held;
}

std::optional<std::vector<uint8_t>> XClipboard::storedBytes(uint32_t format)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_state.stored(format);
}

} // namespace Platform

namespace Platform {

// Sends the next piece each time the requestor deletes the property: 600000 bytes go as 262144,
// 262144, 75712 and then 0.
void XClipboard::continueTransfer(const xcb_property_notify_event_t& change)
{
    // Writing the property raises the same event with another state; acting on it would overwrite
    // a piece not yet read.
    if (change.state != XCB_PROPERTY_DELETE)
        return;
    for (auto it = m_transfers.begin(); it != m_transfers.end(); ++it) {
        if (it->requestor != change.window || it->property != change.atom)
            continue;
        xcb_connection_t* c = m_listener->connection();
        const size_t piece = std::min(kLargestSingleAnswer, it->data.size() - it->sent);
        // The last piece is empty: it ends the transfer.
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, it->requestor, it->property, it->type, 8,
                            static_cast<uint32_t>(piece), it->data.data() + it->sent);
        if (piece == 0) {
            const uint32_t none = 0;
            xcb_change_window_attributes(c, it->requestor, XCB_CW_EVENT_MASK, &none);
            // Erasing makes the iterator invalid, so the event mask is reset first and the loop is
            // left by the return below.
            m_transfers.erase(it);
            noteTransfers();
        } else {
            it->sent += piece;
            it->lastProgress = std::chrono::steady_clock::now();
        }
        xcb_flush(c);
        return;
    }
}

// Runs at the start of readEvents and not by a timer, so a stalled transfer is dropped at the
// first call after kIncrStall has passed. lastProgress moves with each piece written, so the limit
// applies to one piece and not to the whole transfer.
void XClipboard::dropStalledTransfers()
{
    const auto now = std::chrono::steady_clock::now();
    const size_t before = m_transfers.size();
    for (auto it = m_transfers.begin(); it != m_transfers.end();) {
        if (now - it->lastProgress >= kIncrStall)
            it = m_transfers.erase(it);
        else
            ++it;
    }
    if (m_transfers.size() != before)
        noteTransfers();
}

// Transfers may share one buffer, which is counted once by its address: two transfers of the same
// 3 MB image and one of 1 MB give 4 MB.
size_t XClipboard::transferBytes() const
{
    std::vector<const char*> counted;
    size_t bytes = 0;
    for (const IncrTransfer& transfer : m_transfers) {
        const char* data = transfer.data.data();
        if (std::find(counted.begin(), counted.end(), data) != counted.end())
            continue;
        counted.push_back(data);
        bytes += transfer.data.size();
    }
    return bytes;
}

// Must follow each change of m_transfers, so that the stored counts match it.
void XClipboard::noteTransfers()
{
    m_incrTransfers.store(m_transfers.size());
    m_incrBytes.store(transferBytes());
}

} // namespace Platform
