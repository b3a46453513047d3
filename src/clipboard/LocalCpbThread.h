#pragma once
// The local clipboard end's listener thread: owns the message-only window of
// the class "QXSClipboardViewer" and runs its message loop, which announces
// local clipboard changes, serves pastes of the other end's formats and
// reads local data for the other end.
//
// A paste waits on the thread's monitor for the other end's pieces, at most
// WinLocalCpb::pasteWait(); stop() ends the wait early. Only a complete
// transfer is handed to the pasting program, and nothing once the end stops.
#include "clipboard/ClipboardPieceAssembly.h"
#include "clipboard/WinLocalCpb.h"
#include "platform/WinWindowApi.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace KvrClipboard {

class ClipboardHookLibrary;

class WinLocalCpb::LocalCpbThread : public IceUtil::Thread
{
public:
    // Registers the window class and starts the hook library's read thread.
    LocalCpbThread(WinLocalCpb* owner, ClipboardHookLibrary& hook);

    void run() override;
    // Withdraws the other end's formats when the window owns the clipboard,
    // ends a waiting paste and closes the window, which ends the loop.
    // Later calls do nothing.
    void stop();

    // The window once it exists and listens for clipboard changes; null
    // when it cannot be made, when the loop has ended, or when it does not
    // appear within the bound.
    HWND waitForWindow(std::chrono::milliseconds bound);
    // The thread's id once its queue exists (waitForWindow), else 0.
    uint32_t threadId() const { return m_threadId.load(); }
    bool onListenerThread() const;
    // One piece of the other end's data for the paste in progress; dropped
    // when no paste waits or its answer is complete.
    void addPiece(const ClipboardData& piece);

    static const char16_t* const kClassName;

private:
    static LRESULT windowProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);
    LRESULT handleMessage(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);
    void loop(HWND window);
    // A local program pastes a format of the other end.
    void paste(HWND window, uint32_t format);
    // Local data of a format for the other end, emitted as one record.
    void renderLocal(uint32_t format);
    void onClipboardChanged(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);
    void publishWindow(HWND window);
    HWND currentWindow();

    WinLocalCpb* const m_owner;
    ClipboardHookLibrary& m_hook;

    // The monitor: a paste in progress and the other end's pieces for it.
    std::mutex m_monitorMutex;
    std::condition_variable m_monitor;
    bool m_pasting = false;
    bool m_dataReady = false;
    ClipboardPieceAssembly m_assembly;
    std::vector<uint8_t> m_pasteData;

    // The window as other threads see it.
    std::mutex m_windowMutex;
    std::condition_variable m_windowChanged;
    HWND m_window = nullptr;
    bool m_windowSettled = false; // made, failed or gone

    std::atomic<uint32_t> m_threadId{0};
    std::atomic<bool> m_running{true};
    std::atomic<bool> m_stopped{false};
    // Listener thread only.
    HWND m_nextViewer = nullptr;
    uint32_t m_lastSequence = 0;
};

} // namespace KvrClipboard
