#pragma once
// The process's window classes, windows and thread queues, behind the calls
// of WinWindowApi.h. One model per process: it lives in the shared system
// library, so the program and the libraries it loads see the same windows.
#include "platform/ThreadMessageQueue.h"
#include "platform/WinWindowApi.h"

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace Platform {

class MessageModel
{
public:
    static MessageModel& instance();

    // The calling thread's queue, made with the first call on the thread.
    std::shared_ptr<ThreadMessageQueue> currentQueue();
    // The queue of a thread that has one, else null.
    std::shared_ptr<ThreadMessageQueue> queueOf(uint32_t threadId);
    // The calling thread has ended: its windows go, its queue refuses more.
    void threadEnded(const std::shared_ptr<ThreadMessageQueue>& queue);

    ATOM registerClass(const WNDCLASSW& windowClass);
    HWND createWindow(const char16_t* className, HWND parent);
    bool destroyWindow(HWND window);
    bool isWindow(HWND window);
    uint32_t windowThread(HWND window);

    bool postMessage(HWND window, const MSG& msg);
    bool postThreadMessage(uint32_t threadId, const MSG& msg);
    bool wakeThread(uint32_t threadId);
    bool peekMessage(MSG* msg, HWND window, uint32_t filterMin, uint32_t filterMax, uint32_t removeFlags);
    LRESULT dispatchMessage(const MSG& msg);
    // ok is false when the window or its thread went away, or the bound passed.
    LRESULT sendMessage(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam, bool hasTimeout,
                        uint32_t timeoutMs, bool* ok);
    uint32_t waitForInput(uint32_t count, const int* descriptors, bool waitAll, uint32_t milliseconds);

private:
    MessageModel() = default;

    struct Window
    {
        WNDPROC proc = nullptr;
        uint32_t threadId = 0;
        std::shared_ptr<ThreadMessageQueue> queue;
        bool destroying = false;
    };

    // The procedure of a window owned by the calling thread, or null.
    WNDPROC ownProcedure(HWND window);
    // Runs every message other threads have sent to the calling thread.
    void runSentMessages(ThreadMessageQueue& queue);

    std::mutex m_mutex;
    std::map<std::u16string, WNDCLASSW> m_classes;
    std::map<HWND, Window> m_windows;
    std::map<uint32_t, std::weak_ptr<ThreadMessageQueue>> m_queues;
    uintptr_t m_nextHandle = 0x10000;
    ATOM m_nextAtom = 0xC000;
};

} // namespace Platform
