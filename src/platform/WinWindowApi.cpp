/*
 * Forwards the Windows-named calls to the process's one MessageModel, which keeps the windows,
 * classes and queues. Little is done here: some null arguments are refused, posted messages are
 * stamped with their window and time, and the model's answers are put into the form the Windows
 * calls give. PostQuitMessage and setThreadInputSource work on the calling thread's queue, so they
 * must be called on the thread they are meant for.
 */
#include "platform/WinWindowApi.h"

#include "platform/MessageModel.h"
#include "platform/WinError.h"

#include <chrono>
#include <unistd.h>

namespace Platform {
namespace {

// The time is milliseconds of a steady clock cut to 32 bits, so it wraps about every 49.7 days and
// only differences taken in unsigned arithmetic make sense. The point stays at 0, 0.
MSG makeMessage(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    MSG msg;
    msg.hwnd = window;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.time = static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now().time_since_epoch())
                                         .count());
    return msg;
}

} // namespace

uint32_t GetCurrentThreadId()
{
    return static_cast<uint32_t>(::gettid());
}

ATOM RegisterClassW(const WNDCLASSW* windowClass)
{
    if (!windowClass) {
        setLastError(kErrorInvalidParameter);
        return 0;
    }
    return MessageModel::instance().registerClass(*windowClass);
}

// Only the class name and the parent reach the model; styles, title, position, size, menu,
// instance and the creation parameter are ignored.
HWND CreateWindowExW(uint32_t, const char16_t* className, const char16_t*, uint32_t, int32_t, int32_t, int32_t,
                     int32_t, HWND parent, void*, void*, void*)
{
    return MessageModel::instance().createWindow(className, parent);
}

bool DestroyWindow(HWND window)
{
    return MessageModel::instance().destroyWindow(window);
}

bool IsWindow(HWND window)
{
    return MessageModel::instance().isWindow(window);
}

uint32_t GetWindowThreadProcessId(HWND window, uint32_t* processId)
{
    const uint32_t thread = MessageModel::instance().windowThread(window);
    // The process id is 0 when no thread owns the window; otherwise it is this process's own id.
    if (processId)
        *processId = thread ? static_cast<uint32_t>(::getpid()) : 0;
    return thread;
}

bool PostMessageW(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    return MessageModel::instance().postMessage(window, makeMessage(window, message, wParam, lParam));
}

bool PostThreadMessageW(uint32_t threadId, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    return MessageModel::instance().postThreadMessage(threadId, makeMessage(nullptr, message, wParam, lParam));
}

void PostQuitMessage(int32_t exitCode)
{
    MessageModel::instance().currentQueue()->postQuit(exitCode);
}

bool PeekMessageW(MSG* msg, HWND window, uint32_t filterMin, uint32_t filterMax, uint32_t removeFlags)
{
    return MessageModel::instance().peekMessage(msg, window, filterMin, filterMax, removeFlags);
}

LRESULT DispatchMessageW(const MSG* msg)
{
    if (!msg) {
        setLastError(kErrorInvalidParameter);
        return 0;
    }
    return MessageModel::instance().dispatchMessage(*msg);
}

LRESULT DefWindowProcW(HWND window, uint32_t message, WPARAM, LPARAM)
{
    if (message == WM_CLOSE)
        DestroyWindow(window);
    return 0;
}

// The false and 0 ask for no time bound. The ok flag is dropped, so a 0 from here may be the
// procedure's answer or a failed send; SendMessageTimeoutW tells them apart.
LRESULT SendMessageW(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    bool ok = false;
    return MessageModel::instance().sendMessage(window, message, wParam, lParam, false, 0, &ok);
}

LRESULT SendMessageTimeoutW(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam, uint32_t, uint32_t timeoutMs,
                            uintptr_t* result)
{
    bool ok = false;
    const LRESULT answer = MessageModel::instance().sendMessage(window, message, wParam, lParam, true, timeoutMs, &ok);
    if (!ok)
        return 0;
    if (result)
        *result = static_cast<uintptr_t>(answer);
    return 1;
}

uint32_t MsgWaitForMultipleObjects(uint32_t count, const int* descriptors, bool waitAll, uint32_t milliseconds,
                                   uint32_t)
{
    return MessageModel::instance().waitForInput(count, descriptors, waitAll, milliseconds);
}

void setThreadInputSource(int descriptor, std::function<bool()> onReadable)
{
    auto queue = MessageModel::instance().currentQueue();
    queue->inputDescriptor = descriptor;
    // A negative descriptor also clears the callback, which releases whatever it had captured.
    queue->onInputReadable = descriptor >= 0 ? std::move(onReadable) : std::function<bool()>();
}

bool wakeThread(uint32_t threadId)
{
    return MessageModel::instance().wakeThread(threadId);
}

} // namespace Platform
