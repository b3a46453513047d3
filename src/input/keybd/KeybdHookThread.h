#pragma once
// The thread of one hooked object: its own X connection grabs the keyboard for
// the target's top-level window and turns every key event it receives into a
// hook record (keysym from the connection's own keyboard map, then the native
// key translation). Keys already down when the grab began are marked as such
// until their release. stop() wakes the thread, which lets go of the grab (only
// when it holds it) and ends; stop() then joins it.
#include "input/keybd/KeybdHookRecord.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <thread>

struct xcb_connection_t;
struct xkb_state;

namespace Receiver {

class KeybdHookThread
{
public:
    // How often and how long the thread waits for another grab of the keyboard
    // to go away before it gives up.
    struct RetryPolicy
    {
        int attempts = 10;
        std::chrono::milliseconds interval{100};
    };

    enum class GrabState { Starting, Waiting, Grabbed, Failed, Ended };

    // Runs on the thread for every key event.
    typedef std::function<void(const KeybdHookRecord& record, bool alreadyDown)> Handler;

    // window: the X window to grab for; display: empty for $DISPLAY.
    KeybdHookThread(uint32_t window, RetryPolicy policy, Handler handler,
                    std::string display = std::string());
    ~KeybdHookThread();

    KeybdHookThread(const KeybdHookThread&) = delete;
    KeybdHookThread& operator=(const KeybdHookThread&) = delete;

    // Throws std::system_error when no thread or wake-up descriptor can be made.
    void start();
    void stop();
    GrabState state() const { return m_state.load(std::memory_order_acquire); }
    // How many key events the thread has handled so far.
    uint64_t keyEventsSeen() const { return m_keyEvents.load(std::memory_order_acquire); }

    // The record of one key event, from the event's keycode and modifier state.
    // The keyboard state is one that only this function changes.
    static KeybdHookRecord makeRecord(xkb_state* keyboard, uint8_t keycode, uint16_t modifiers, bool press,
                                      uint32_t time);

private:
    void run();
    bool grab(xcb_connection_t* connection);
    // Waits one retry interval; false when told to stop meanwhile.
    bool waitInterval();
    void handleKey(xkb_state* keyboard, const void* event);

    const uint32_t m_window;
    const RetryPolicy m_policy;
    const Handler m_handler;
    const std::string m_display;
    int m_wakeFd = -1;
    std::thread m_thread;
    std::atomic<GrabState> m_state{GrabState::Starting};
    std::atomic<uint64_t> m_keyEvents{0};
    std::set<uint8_t> m_alreadyDown; // hook thread only
};

} // namespace Receiver
