/*
 * Runs a hidden window on its own thread and turns clipboard messages into the owner's signals.
 * Local changes go out through signalUpdate; a paste emits signalRender and blocks this thread
 * until addPiece, called from elsewhere, completes the data or stop ends the wait. Requests for
 * local data arrive as messages posted to the thread and leave through signalSetData. Two mutexes
 * split the shared state: one guards the paste, the other the window handle. stop clears m_running
 * first, then wakes the paste and closes the window, whose WM_DESTROY ends the loop.
 */
#include "clipboard/LocalCpbThread.h"

#include "clipboard/ClipboardHookLibrary.h"
#include "core/Log.h"
#include "core/PeerText.h"
#include "platform/WinError.h"

#include <ios>
#include <sstream>
#include <utility>

namespace KvrClipboard {

namespace {

// The listener whose window procedure runs on this thread.
thread_local WinLocalCpb::LocalCpbThread* t_activeLocalCpbThread = nullptr;

// How long stop waits for the window to close.
constexpr uint32_t kLocalCpbCloseWaitMs = 100;
// The loop wakes at least this often to see a stop.
constexpr uint32_t kLocalCpbWakeMs = 1000;

// Uses a stream of its own, so the hex mode does not stick to the log's stream. 773 gives "305";
// the callers write the 0x themselves.
std::string localCpbHex(uint32_t value)
{
    std::ostringstream text;
    text << std::hex << value;
    return text.str();
}

} // namespace

const char16_t* const WinLocalCpb::LocalCpbThread::kClassName = u"QXSClipboardViewer";

WinLocalCpb::LocalCpbThread::LocalCpbThread(WinLocalCpb* owner, ClipboardHookLibrary& hook)
    : IceUtil::Thread("LocalCpbThread"), m_owner(owner), m_hook(hook)
{
    WNDCLASSW windowClass;
    windowClass.style = CS_GLOBALCLASS | CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = &LocalCpbThread::windowProc;
    // Windows takes a system colour as a class brush only as its index plus 1.
    windowClass.hbrBackground = reinterpret_cast<void*>(static_cast<uintptr_t>(COLOR_WINDOW + 1));
    windowClass.lpszClassName = kClassName;
    // A class left by an earlier listener is used as it is.
    Platform::RegisterClassW(&windowClass);
    m_hook.StartAPCThread();
}

void WinLocalCpb::LocalCpbThread::run()
{
    // The first call gives the thread its queue, so render requests can be
    // posted to it from now on.
    MSG probe;
    Platform::PeekMessageW(&probe, nullptr, 0, 0, PM_NOREMOVE);
    // Stored only after the queue exists: a nonzero id tells other threads that posting to it
    // works.
    m_threadId = Platform::GetCurrentThreadId();

    const HWND window =
        Platform::CreateWindowExW(0, kClassName, u"", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 0, 0,
                                  HWND_MESSAGE, nullptr, nullptr, nullptr);
    if (!window) {
        QX_LOG_ERROR("WinLocalCpb::LocalCpbThread::run: Could not create clipboard window");
        // Settles the window as null, so waitForWindow returns at once instead of using up its
        // bound.
        publishWindow(nullptr);
        return;
    }
    // Set before joining the viewer chain, because joining can bring a WM_DRAWCLIPBOARD straight
    // away. Messages sent during window creation came earlier and went to the default procedure.
    t_activeLocalCpbThread = this;
    m_nextViewer = m_hook.QxsSetClipboardViewer(window);
    QX_LOG_DEBUG("WinLocalCpb: listener thread running");

    loop(window);

    // A window that did not close (a stop before the loop began, or a close
    // that timed out) leaves the chain and goes now.
    if (Platform::IsWindow(window)) {
        // With no active listener, the WM_DESTROY raised below goes to the default procedure.
        // Otherwise handleMessage would leave the chain a second time and post a WM_QUIT that no
        // loop reads.
        t_activeLocalCpbThread = nullptr;
        m_hook.QxsRemoveClipboardFormatListener(window);
        m_hook.QxsChangeClipboardChain(window, m_nextViewer);
        Platform::DestroyWindow(window);
    }
    QX_LOG_DEBUG("WinLocalCpb: listener thread stopped");
    t_activeLocalCpbThread = nullptr;
    // From here other threads see no window, and a late waitForWindow gets null without waiting.
    publishWindow(nullptr);
}

void WinLocalCpb::LocalCpbThread::loop(HWND window)
{
    // Declared outside the try so that the handlers can name the message being worked on.
    uint32_t lastMessage = 0;
    try {
        // A failure here is not fatal: the viewer chain joined in run still reports changes.
        if (!m_hook.QxsAddClipboardFormatListener(window)) {
            QX_LOG_DEBUG("WinLocalCpb:LocalCpbThread::run- Format listener not supported on older version of "
                         "Windows(<vista)");
        }
        // Other threads use the window from now on: it hears of changes.
        publishWindow(window);
        while (m_running) {
            const uint32_t woken =
                Platform::MsgWaitForMultipleObjects(0, nullptr, false, kLocalCpbWakeMs, QS_ALLINPUT);
            if (woken == WAIT_TIMEOUT)
                continue;
            if (woken == WAIT_FAILED) {
                QX_LOG_ERROR("WinLocalCpb:LocalCpbThread::run - WaitForMultipleObjects failed with error "
                             << Platform::getLastError());
                QX_LOG_FATAL("WinLocalCpb:LocalCpbThread::run - failure encountered, Stopping the clipboard");
                stop();
                break;
            }
            MSG msg;
            // Empties the queue before waiting again, since the wait wakes for newly arrived input
            // and not for messages an earlier peek already saw.
            while (Platform::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                lastMessage = msg.message;
                if (msg.message == WM_QUIT) {
                    t_activeLocalCpbThread = nullptr;
                    m_running = false;
                    break;
                }
                // A message posted to the thread has no window, so DispatchMessageW would not
                // deliver it. The same number with a window is a local program's paste and goes
                // through the window procedure.
                if (msg.message == WM_RENDERFORMAT && msg.hwnd == nullptr) {
                    renderLocal(static_cast<uint32_t>(msg.wParam));
                    continue;
                }
                Platform::DispatchMessageW(&msg);
            }
        }
    } catch (const std::exception& e) {
        QX_LOG_ERROR("WinLocalCpb: exception " << e.what() << " Last msg: 0x" << localCpbHex(lastMessage));
    } catch (...) {
        QX_LOG_ERROR("WinLocalCpb: unknown exception. Last msg: 0x" << localCpbHex(lastMessage));
    }
}

void WinLocalCpb::LocalCpbThread::stop()
{
    // The exchange lets exactly one caller through, even when the loop's failure path and another
    // thread stop at once.
    if (m_stopped.exchange(true))
        return;
    m_running = false;
    m_hook.StopAPCThread();
    // Works on a copy: holding m_windowMutex while sending WM_CLOSE would block the listener in
    // publishWindow.
    const HWND window = currentWindow();
    // The clipboard is emptied only while this window owns it, so contents another program has put
    // there since survive.
    if (window && m_hook.QxsGetClipboardOwner() == window && m_hook.QxsOpenClipboard(window)) {
        // The other end's formats leave the local clipboard with the window.
        m_hook.QxsRemoveClipboardFormatListener(window);
        m_hook.QxsEmptyClipboard();
        m_hook.QxsCloseClipboard();
    }
    {
        // m_running is already false. Taking the mutex means a paste either sees that before it
        // sleeps or is asleep and gets the notification; without it the wake-up could fall between
        // the two.
        std::lock_guard<std::mutex> lock(m_monitorMutex);
        m_monitor.notify_all();
    }
    if (!window)
        return;
    uintptr_t answer = 0;
    // handleMessage passes WM_CLOSE on to the default procedure, which destroys the window; the
    // resulting WM_DESTROY posts the WM_QUIT that ends the loop.
    if (!Platform::SendMessageTimeoutW(window, WM_CLOSE, 0, 0, SMTO_NOTIMEOUTIFNOTHUNG, kLocalCpbCloseWaitMs,
                                       &answer)) {
        QX_LOG_ERROR("WinLocalCpb::LocalCpbThread::stop : SendMessageTimeout Failed/TimeOut "
                     << Platform::getLastError());
    }
}

HWND WinLocalCpb::LocalCpbThread::waitForWindow(std::chrono::milliseconds bound)
{
    std::unique_lock<std::mutex> lock(m_windowMutex);
    // Waits for the settled flag and not for a handle, so a failed creation ends the wait too. On
    // a timeout m_window is still null.
    m_windowChanged.wait_for(lock, bound, [this] { return m_windowSettled; });
    return m_window;
}

bool WinLocalCpb::LocalCpbThread::onListenerThread() const
{
    // The id is 0 until run has stored it, and 0 must not count as a match.
    const uint32_t id = m_threadId.load();
    return id != 0 && id == Platform::GetCurrentThreadId();
}

void WinLocalCpb::LocalCpbThread::publishWindow(HWND window)
{
    std::lock_guard<std::mutex> lock(m_windowMutex);
    m_window = window;
    m_windowSettled = true;
    m_windowChanged.notify_all();
}

HWND WinLocalCpb::LocalCpbThread::currentWindow()
{
    std::lock_guard<std::mutex> lock(m_windowMutex);
    return m_window;
}

void WinLocalCpb::LocalCpbThread::addPiece(const ClipboardData& piece)
{
    std::lock_guard<std::mutex> lock(m_monitorMutex);
    // Pieces that come after a timeout or after the answer is complete are dropped here, so they
    // cannot leak into the next paste.
    if (!m_pasting || m_dataReady)
        return;
    switch (m_assembly.add(piece)) {
    case ClipboardPieceAssembly::Collecting:
        return;
    case ClipboardPieceAssembly::Complete:
        m_pasteData = m_assembly.take();
        break;
    case ClipboardPieceAssembly::Discarded:
        QX_LOG_WARN("WinLocalCpb::setData: the pieces of the other end's data do not add up (size "
                    << piece.size << ", " << piece.data.size() << " bytes, remaining " << piece.remaining
                    << "); the paste gets no data");
        m_pasteData.clear();
        break;
    }
    // Set for discarded pieces as well: the paste then ends now with empty data and does not sit
    // out its full wait.
    m_dataReady = true;
    m_monitor.notify_all();
}

LRESULT WinLocalCpb::LocalCpbThread::windowProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    // The procedure is static and finds its object through the thread variable, which works
    // because Windows runs a window's procedure on the thread that created it.
    LocalCpbThread* const listener = t_activeLocalCpbThread;
    if (!listener)
        return Platform::DefWindowProcW(window, message, wParam, lParam);
    // Exceptions are held here because they must not unwind through the system code that called
    // the procedure.
    try {
        return listener->handleMessage(window, message, wParam, lParam);
    } catch (const std::exception& e) {
        QX_LOG_ERROR("WinLocalCpb::LocalCpbThread::WindowProc: exception " << e.what() << " in message 0x"
                                                                           << localCpbHex(message));
    } catch (...) {
        QX_LOG_ERROR("WinLocalCpb::LocalCpbThread::WindowProc: unknown exception in message 0x"
                     << localCpbHex(message));
    }
    return 0;
}

LRESULT WinLocalCpb::LocalCpbThread::handleMessage(HWND window, uint32_t message, WPARAM wParam,
                                                   LPARAM lParam)
{
    // Handled ahead of the m_running check: stop clears that flag before closing the window, and
    // without the WM_QUIT posted here the close would not reach the loop as a message.
    if (message == WM_DESTROY) {
        m_hook.QxsChangeClipboardChain(window, m_nextViewer);
        Platform::PostQuitMessage(0);
        return 0;
    }
    if (!m_running)
        return Platform::DefWindowProcW(window, message, wParam, lParam);
    switch (message) {
    case WM_RENDERFORMAT:
        paste(window, static_cast<uint32_t>(wParam));
        return 0;
    // Promised formats are not produced when the owning window goes away, so they leave the
    // clipboard with it.
    case WM_RENDERALLFORMATS:
        return 0;
    case WM_DRAWCLIPBOARD:
        onClipboardChanged(window, message, wParam, lParam);
        return 0;
    case WM_CHANGECBCHAIN:
        // wParam is the window leaving the chain and lParam the one after it. If our successor
        // leaves, its successor takes the place; otherwise the message travels on down the chain.
        if (reinterpret_cast<HWND>(wParam) == m_nextViewer)
            m_nextViewer = reinterpret_cast<HWND>(lParam);
        else if (m_nextViewer && m_nextViewer != window)
            Platform::SendMessageW(m_nextViewer, message, wParam, lParam);
        return 0;
    case WM_CLIPBOARDUPDATE:
        try {
            // A change already announced through WM_DRAWCLIPBOARD is not announced twice: if that
            // stored 41, the update message for 41 finds 41 > 41 false.
            if (m_hook.QxsGetClipboardSequenceNumber() > m_lastSequence)
                onClipboardChanged(window, message, wParam, lParam);
        } catch (...) {
            QX_LOG_ERROR("WinLocalCpb::LocalCpbThread::WindowProc:WM_CLIPBOARDUPDATE: ExceptionOccur");
        }
        return 0;
    default:
        return Platform::DefWindowProcW(window, message, wParam, lParam);
    }
}

void WinLocalCpb::LocalCpbThread::paste(HWND window, uint32_t format)
{
    // The request is void once another program has taken the clipboard, as the promised formats
    // went with the ownership.
    if (m_hook.QxsGetClipboardOwner() != window)
        return;
    const std::string name = m_owner->getFormatName(format);
    QX_LOG_DEBUG("WinLocalCpb::LocalCpbThread::WindowProc: (format filter) requesting format: "
                 << Utilities::PeerText(name));
    {
        // Cleared before the request goes out: an answer may arrive while
        // the request is still being emitted.
        std::lock_guard<std::mutex> lock(m_monitorMutex);
        m_assembly.clear();
        m_pasteData.clear();
        m_dataReady = false;
        m_pasting = true;
    }
    try {
        // Emitted without the monitor mutex, because addPiece needs it to deliver the answer. An
        // exception is only logged, so control still reaches the block below that resets
        // m_pasting.
        m_owner->signalRender.emit(name, m_owner);
    } catch (const std::exception& e) {
        QX_LOG_ERROR("WinLocalCpb::LocalCpbThread::WindowProc: requesting format "
                     << Utilities::PeerText(name) << " failed: " << Utilities::PeerText(e.what()));
    } catch (...) {
        QX_LOG_ERROR("WinLocalCpb::LocalCpbThread::WindowProc: requesting format "
                     << Utilities::PeerText(name) << " failed");
    }
    std::vector<uint8_t> bytes;
    {
        std::unique_lock<std::mutex> lock(m_monitorMutex);
        // One fixed deadline covers the whole transfer, so neither spurious wake-ups nor arriving
        // pieces extend it. The steady clock keeps changes of the system time out of it.
        const auto deadline = std::chrono::steady_clock::now() + WinLocalCpb::pasteWait();
        const bool answered =
            m_monitor.wait_until(lock, deadline, [this] { return m_dataReady || !m_running; });
        // Tested before the timeout, so finished data is used whenever it is there. A stop leaves
        // both branches untaken, which logs no warning.
        if (m_dataReady) {
            bytes.swap(m_pasteData);
        } else if (!answered) {
            QX_LOG_WARN("WinLocalCpb::LocalCpbThread::WindowProc: no data for format "
                        << Utilities::PeerText(name) << " within " << WinLocalCpb::pasteWait().count()
                        << " ms");
        }
        m_dataReady = false;
        // Cleared under the same lock that took the data, so addPiece refuses stragglers from this
        // moment.
        m_pasting = false;
        m_assembly.clear();
        // Swapping with a temporary frees the buffer, where clear would keep its capacity.
        std::vector<uint8_t>().swap(m_pasteData);
    }
    // A stopped end has withdrawn its offers: it hands nothing over, so the
    // paste gets nothing and the format is not offered again.
    if (m_running)
        m_owner->putClipboardData(format, std::move(bytes));
}

void WinLocalCpb::LocalCpbThread::renderLocal(uint32_t format)
{
    std::vector<uint8_t> bytes = m_owner->getClipboardData(format);
    ClipboardData data;
    // Size is read before the swap empties the vector. Five bytes give size 5 and remaining 0,
    // which marks the record as the whole transfer.
    data.size = static_cast<int32_t>(bytes.size());
    data.data.swap(bytes);
    data.remaining = 0;
    m_owner->signalSetData.emit(data);
}

void WinLocalCpb::LocalCpbThread::onClipboardChanged(HWND window, uint32_t message, WPARAM wParam,
                                                     LPARAM lParam)
{
    // Changes made while this window owns the clipboard are the other end's own offers; announcing
    // them would send them back to where they came from.
    if (m_hook.QxsGetClipboardOwner() != window) {
        // Stored before the formats are listed: a change during the listing has a higher number
        // and is still picked up by WM_CLIPBOARDUPDATE.
        m_lastSequence = m_hook.QxsGetClipboardSequenceNumber();
        const std::vector<std::string> names = m_owner->enumerateFormats(window);
        m_owner->signalUpdate.emit(names, m_owner);
    }
    // Later viewers in the chain depend on each window passing the message on, so this happens for
    // our own changes too.
    if (m_nextViewer && m_nextViewer != window)
        Platform::SendMessageW(m_nextViewer, message, wParam, lParam);
}

} // namespace KvrClipboard
