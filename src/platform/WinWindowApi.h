#pragma once
// The window and message calls of the per-thread message model, under their
// Windows names. Windows are message-only: a window belongs to the thread that
// created it, and its procedure runs only on that thread. Each thread gets its
// queue with its first call; when the thread ends, its windows go with it and
// messages sent to them fail. Failures set the thread's last error
// (Platform::getLastError) to the Windows code.
#include "platform/WinMessage.h"

#include <cstdint>
#include <functional>

using LRESULT = int64_t;
using ATOM = uint16_t;
using WNDPROC = LRESULT (*)(HWND, uint32_t, WPARAM, LPARAM);

struct WNDCLASSW
{
    uint32_t style = 0;
    WNDPROC lpfnWndProc = nullptr;
    int32_t cbClsExtra = 0;
    int32_t cbWndExtra = 0;
    void* hInstance = nullptr;
    void* hIcon = nullptr;
    void* hCursor = nullptr;
    void* hbrBackground = nullptr;
    const char16_t* lpszMenuName = nullptr;
    const char16_t* lpszClassName = nullptr;
};

// The parent that makes a window message-only.
inline HWND const HWND_MESSAGE = reinterpret_cast<HWND>(static_cast<intptr_t>(-3));
// PeekMessage's window filter for the thread's own messages only.
inline HWND const HWND_THREAD_MESSAGES = reinterpret_cast<HWND>(static_cast<intptr_t>(-1));

enum : uint32_t {
    PM_NOREMOVE = 0x0000,
    PM_REMOVE = 0x0001,
    SMTO_NORMAL = 0x0000,
    SMTO_BLOCK = 0x0001,
    SMTO_ABORTIFHUNG = 0x0002,
    SMTO_NOTIMEOUTIFNOTHUNG = 0x0008,
    QS_ALLINPUT = 0x04FF,
    INFINITE = 0xFFFFFFFF,
    WAIT_OBJECT_0 = 0x00000000,
    WAIT_TIMEOUT = 0x00000102,
    WAIT_FAILED = 0xFFFFFFFF,
    CS_VREDRAW = 0x0001,
    CS_HREDRAW = 0x0002,
    CS_GLOBALCLASS = 0x4000,
    WS_OVERLAPPEDWINDOW = 0x00CF0000,
    COLOR_WINDOW = 5,
};

inline constexpr int32_t CW_USEDEFAULT = static_cast<int32_t>(0x80000000u);

namespace Platform {

// The calling thread's id, as PostThreadMessage takes it.
uint32_t GetCurrentThreadId();

// Registers a class by name; 0 with kErrorClassAlreadyExists when the name is taken.
ATOM RegisterClassW(const WNDCLASSW* windowClass);
// Creates a message-only window of a registered class for the calling thread
// (parent HWND_MESSAGE or none) and sends it WM_CREATE; a procedure that
// answers -1 fails the creation.
HWND CreateWindowExW(uint32_t exStyle, const char16_t* className, const char16_t* windowName, uint32_t style,
                     int32_t x, int32_t y, int32_t width, int32_t height, HWND parent, void* menu,
                     void* instance, void* param);
// Sends WM_DESTROY and removes the window; only its own thread may.
bool DestroyWindow(HWND window);
bool IsWindow(HWND window);
// The id of the thread that owns a window; 0 for no window.
uint32_t GetWindowThreadProcessId(HWND window, uint32_t* processId);

// Queues a message for a window's thread; no window posts to the calling thread.
bool PostMessageW(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);
// Queues a message without a window for a thread that has a queue.
bool PostThreadMessageW(uint32_t threadId, uint32_t message, WPARAM wParam, LPARAM lParam);
// WM_QUIT comes out of the queue once the posted messages before it are taken.
void PostQuitMessage(int32_t exitCode);
// First runs the messages other threads have sent to the calling thread, then
// takes the oldest posted message for the window filter (none: any; a window:
// that window; HWND_THREAD_MESSAGES: those without a window) within the
// message range (0, 0: all).
bool PeekMessageW(MSG* msg, HWND window, uint32_t filterMin, uint32_t filterMax, uint32_t removeFlags);
// Calls the procedure of the message's window; 0 for a thread message.
LRESULT DispatchMessageW(const MSG* msg);
// WM_CLOSE destroys the window; everything else answers 0.
LRESULT DefWindowProcW(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);
// Runs the window's procedure on its own thread and returns its answer: at
// once on that thread, else when that thread next waits or peeks. The
// sender meanwhile runs messages sent to its own thread. 0 when the window or
// its thread goes away first.
LRESULT SendMessageW(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);
// SendMessage with a bound: 0 and kErrorTimeout when the answer does not come
// within the time (the message still runs later); otherwise non-zero, with
// the answer in *result. The bound applies with every flag.
LRESULT SendMessageTimeoutW(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam, uint32_t flags,
                            uint32_t timeoutMs, uintptr_t* result);
// Waits until a message waits in the calling thread's queue (then
// WAIT_OBJECT_0 + count), one of the descriptors is readable (WAIT_OBJECT_0 +
// its index) or the time passes (WAIT_TIMEOUT). Messages sent by other
// threads run during the wait. WAIT_FAILED with the last error when polling
// fails or the thread's input source breaks; waiting for all descriptors is
// not offered (kErrorInvalidParameter).
uint32_t MsgWaitForMultipleObjects(uint32_t count, const int* descriptors, bool waitAll, uint32_t milliseconds,
                                   uint32_t wakeMask);

// Gives the calling thread's waits one more descriptor (an X connection):
// when it is readable, the wait calls onReadable on this thread, which turns
// what it reads into posted or sent messages. onReadable answers false when
// the source has broken; the wait then fails. -1 removes the source. The
// wait also calls it after wakeThread.
void setThreadInputSource(int descriptor, std::function<bool()> onReadable);
// Makes a thread's wait call its input source again, for input that another
// thread has already taken off the descriptor.
bool wakeThread(uint32_t threadId);

} // namespace Platform
