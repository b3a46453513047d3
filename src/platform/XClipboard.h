#pragma once
// The local clipboard as the X CLIPBOARD selection, with the clipboard calls'
// rules: a process-wide open lock held by one window, Empty taking the
// selection for the window that holds the lock, formats offered by
// SetClipboardData, a sequence number and format listeners.
//
// Nothing connects at construction: the connections open on first use. The
// listener connection owns the selection and carries the XFixes change
// notices; its events are read on the thread that added the first listener,
// inside that thread's message waits (when it has ended, the next thread that
// adds a listener takes over; a window that is gone is no listener); a thread that reads an answer from it
// wakes the listener thread for the events that came along. A second
// connection makes server time stamps.
//
// PRIMARY is neither watched nor set.
#include "platform/ClipboardState.h"
#include "platform/ClipboardTargetMap.h"
#include "platform/ThreadMessageQueue.h"
#include "platform/WinMessage.h"
#include "platform/XConnection.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct xcb_connection_t;
struct xcb_selection_request_event_t;
struct xcb_property_notify_event_t;

namespace Platform {

class XClipboard
{
public:
    // The process's clipboard, on the display named by DISPLAY.
    static XClipboard& instance();

    // Bytes of larger answers that may be in flight to requestors at once.
    static constexpr size_t kIncrBytesBound = 64u * 1024u * 1024u;

    // A clipboard on the named display ("" for DISPLAY). Destroy it only
    // after its listener thread has removed its listeners or ended. A call
    // that needs the server's answer gives up after `serverBound` (a hung
    // server); larger answers in flight hold at most `incrBytesBound` bytes.
    explicit XClipboard(std::string displayName,
                        std::chrono::milliseconds serverBound = std::chrono::seconds(5),
                        size_t incrBytesBound = kIncrBytesBound);
    ~XClipboard();
    XClipboard(const XClipboard&) = delete;
    XClipboard& operator=(const XClipboard&) = delete;

    // OpenClipboard: fails with kErrorAccessDenied while another window holds it.
    bool open(HWND window);
    // CloseClipboard: kErrorClipboardNotOpen when it is not open.
    bool close();
    // EmptyClipboard: takes CLIPBOARD with a server time stamp for the window
    // that holds the lock and forgets the offered formats; kErrorTimeout when
    // the server does not answer within the bound.
    bool empty();
    // SetClipboardData while the window that holds the lock owns the
    // clipboard: no bytes offer the format for rendering on demand. The
    // bytes are taken only when it succeeds.
    bool setData(uint32_t format, std::optional<std::vector<uint8_t>>&& bytes);
    // The formats offered since the last Empty, in the order given.
    std::vector<uint32_t> offeredFormats();
    // GetClipboardOwner: the window that emptied the clipboard while this
    // process still holds CLIPBOARD; none while another X client holds it.
    HWND owner();
    // GetClipboardSequenceNumber: one more for every change of CLIPBOARD's
    // owner that the listener thread has read.
    uint32_t sequenceNumber();

    // AddClipboardFormatListener, on the window's thread: the window gets
    // WM_CLIPBOARDUPDATE after every change. False when X is unreachable.
    bool addListener(HWND window);
    bool removeListener(HWND window);

    // The bytes stored for an offered format, if any.
    std::optional<std::vector<uint8_t>> storedBytes(uint32_t format);

    // The X window that holds CLIPBOARD for this process (0 before first use).
    uint32_t selectionWindow();

    // Larger answers being given piece by piece, and the bytes they hold
    // (bytes shared by several answers counted once).
    size_t incrTransfers() const { return m_incrTransfers.load(); }
    size_t incrBytesInFlight() const { return m_incrBytes.load(); }

private:
    bool connectLocked();
    // The server's time; none when it does not answer within the bound.
    std::optional<uint32_t> serverTimeLocked();
    // Reads what the listener connection has; false once it is broken.
    bool readEvents();
    // Answers another client's request for CLIPBOARD's data, on the
    // listener thread: TARGETS and TIMESTAMP at once, a format with bytes
    // from them, a format offered without bytes after the owner window has
    // rendered it (WM_RENDERFORMAT); anything else is refused.
    void answerRequest(const xcb_selection_request_event_t& request);
    // The next piece of an INCR answer, once the requestor took the last.
    void continueTransfer(const xcb_property_notify_event_t& change);
    void dropStalledTransfers();
    // The bytes the transfers hold, each buffer once.
    size_t transferBytes() const;
    // Publishes the transfers' count and bytes (listener thread).
    void noteTransfers();

    // What a target asks of a format's bytes.
    enum class Conversion {
        None,
        Stored,
        UnicodeToUtf8,
        UnicodeToLatin1,
        AnsiToUtf8,
        AnsiToLatin1,
        Html,
        Bmp,
        Png
    };
    static Conversion conversionFor(const std::string& target, uint32_t format);

    // The bytes of an answer: converted for the target, or the stored
    // bytes themselves. Either is shared: formats that go unchanged are not
    // copied, and requestors of one conversion of the same bytes share it.
    struct Answer
    {
        std::shared_ptr<const std::string> converted;
        std::shared_ptr<const std::vector<uint8_t>> stored;
        const char* data() const
        {
            return stored ? reinterpret_cast<const char*>(stored->data()) : converted->data();
        }
        size_t size() const { return stored ? stored->size() : converted->size(); }
    };
    // The answer for a target from the bytes stored for a format, converted
    // once while any answer holds the conversion; none when the target
    // cannot be served from them (listener thread only).
    std::optional<Answer> answerFor(const std::string& target, uint32_t format,
                                    std::shared_ptr<const std::vector<uint8_t>> bytes);
    // Whether a larger answer may start: it shares bytes already in flight,
    // nothing is in flight, or its bytes fit beside the others in the bound.
    bool admitsTransfer(const Answer& answer) const;

    // A conversion some answer still holds, and the bytes it was made from.
    struct Converted
    {
        Conversion conversion;
        std::weak_ptr<const std::vector<uint8_t>> source;
        std::weak_ptr<const std::string> bytes;
    };

    // An answer larger than one property, given piece by piece (listener
    // thread only).
    struct IncrTransfer
    {
        uint32_t requestor;
        uint32_t property;
        uint32_t type;
        Answer data;
        size_t sent;
        std::chrono::steady_clock::time_point lastProgress;
    };

    const std::string m_displayName;
    const std::chrono::milliseconds m_serverBound;
    const size_t m_incrBytesBound;
    ClipboardTargetMap m_targets;
    std::mutex m_mutex;
    std::unique_ptr<XConnection> m_listener;
    std::unique_ptr<XConnection> m_asker;
    uint32_t m_clipboardAtom = 0;
    uint32_t m_timeAtom = 0;
    uint32_t m_incrAtom = 0;
    uint8_t m_xfixesFirstEvent = 0;
    bool m_watching = false;
    // The queue of the thread that reads the listener connection.
    std::weak_ptr<ThreadMessageQueue> m_eventQueue;

    ClipboardState m_state;
    uint32_t m_ownedSince = 0;
    uint32_t m_sequence = 0;
    std::vector<HWND> m_listeners;
    std::vector<IncrTransfer> m_transfers;
    std::vector<Converted> m_converted;
    std::atomic<size_t> m_incrTransfers{0};
    std::atomic<size_t> m_incrBytes{0};
};

} // namespace Platform
