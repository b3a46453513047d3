/*
 * Grabs the X keyboard for a window on a thread of its own and passes key events to the handler as
 * hook records. start() makes the wake descriptor, then the thread; run() connects, reads the
 * keymap, tries the grab and takes events until stop() writes to the descriptor. m_state tells
 * other threads how far it has come. handleKey() builds each record with makeRecord() and adds
 * whether the key was down before the grab. The handler runs on the hook thread, so it must not
 * call stop(), which joins that thread.
 */
#include "input/keybd/KeybdHookThread.h"

#include "core/Log.h"
#include "platform/NativeKeyTranslator.h"
#include "platform/WinMessage.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <poll.h>
#include <sys/eventfd.h>
#include <system_error>
#include <unistd.h>
#include <xcb/xcb.h>
// xkb.h names a member "explicit".
#define explicit dont_use_cxx_explicit
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

namespace Receiver {

namespace {

// These deleters let run() leave its C objects to unique_ptr on every path.
struct XkbContextFree
{
    void operator()(xkb_context* context) const { xkb_context_unref(context); }
};
struct XkbKeymapFree
{
    void operator()(xkb_keymap* keymap) const { xkb_keymap_unref(keymap); }
};
struct XkbStateFree
{
    void operator()(xkb_state* state) const { xkb_state_unref(state); }
};
// XCB replies are released with free(), not delete; the void pointer lets one deleter serve all
// reply types.
struct XcbFree
{
    void operator()(void* reply) const { free(reply); }
};

// Asks the server to send auto-repeats as presses without releases.
void setDetectableAutoRepeat(xcb_connection_t* connection)
{
    // Passed both as the flags to change and as their new value. Without it, a held key repeats as
    // pairs of release and press, and the first such release would take it out of m_alreadyDown.
    const uint32_t flag = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;
    std::unique_ptr<xcb_xkb_per_client_flags_reply_t, XcbFree> reply(xcb_xkb_per_client_flags_reply(
        connection, xcb_xkb_per_client_flags(connection, XCB_XKB_ID_USE_CORE_KBD, flag, flag, 0, 0, 0),
        nullptr));
    if (!reply || !(reply->value & flag))
        QX_LOG_DEBUG("WinKeybdHook: detectable auto-repeat is not available");
}

} // namespace

KeybdHookThread::KeybdHookThread(uint32_t window, RetryPolicy policy, Handler handler, std::string display)
    : m_window(window), m_policy(policy), m_handler(std::move(handler)), m_display(std::move(display))
{
}

// A std::thread destroyed while joinable ends the program, so the thread is always stopped first.
KeybdHookThread::~KeybdHookThread()
{
    stop();
}

void KeybdHookThread::start()
{
    // Made before the thread, which polls it. After a start, call this again only when stop() has
    // run.
    m_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wakeFd < 0)
        throw std::system_error(errno, std::generic_category(), "eventfd");
    try {
        m_thread = std::thread([this] { run(); });
    } catch (...) {
        // Leaves no descriptor behind when the thread cannot be made, and the -1 tells stop() so.
        close(m_wakeFd);
        m_wakeFd = -1;
        throw;
    }
}

void KeybdHookThread::stop()
{
    if (m_thread.joinable()) {
        // An eventfd takes eight bytes. This class does not read the value back, so the descriptor
        // stays readable and ends whichever wait comes next, in waitInterval() or in run().
        const uint64_t one = 1;
        while (write(m_wakeFd, &one, sizeof one) < 0 && errno == EINTR) {
        }
        // Joined before the descriptor is closed, as the thread may still be polling it. A second
        // stop() finds nothing to do.
        m_thread.join();
    }
    if (m_wakeFd >= 0) {
        close(m_wakeFd);
        m_wakeFd = -1;
    }
}

// True when the interval has passed, false when stop() woke the thread.
bool KeybdHookThread::waitInterval()
{
    pollfd wake{m_wakeFd, POLLIN, 0};
    // A fixed end keeps signals from lengthening the wait: 1000 ms interrupted after 300 goes on
    // for 700.
    const auto deadline = std::chrono::steady_clock::now() + m_policy.interval;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Never below 0, since poll() takes a negative time as "wait for ever".
        const int result = poll(&wake, 1, static_cast<int>(std::max<int64_t>(0, left.count())));
        if (result > 0)
            return false;
        if (result == 0)
            return true;
        if (errno != EINTR)
            return true;
    }
}

// Tries again only while another client holds the keyboard; other refusals are final. With 3
// attempts in the policy there are up to 4 requests and 3 waits between them.
bool KeybdHookThread::grab(xcb_connection_t* connection)
{
    for (int attempt = 0;; ++attempt) {
        std::unique_ptr<xcb_grab_keyboard_reply_t, XcbFree> reply(
            xcb_grab_keyboard_reply(connection,
                                    xcb_grab_keyboard(connection, 0, m_window, XCB_CURRENT_TIME,
                                                      XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                                    nullptr));
        if (!reply) {
            QX_LOG_DEBUG("WinKeybdHook::setKeybdHook: unable to grab the keyboard - no answer");
            return false;
        }
        if (reply->status == XCB_GRAB_STATUS_SUCCESS)
            return true;
        if (reply->status != XCB_GRAB_STATUS_ALREADY_GRABBED) {
            QX_LOG_DEBUG("WinKeybdHook::setKeybdHook: unable to grab the keyboard - status "
                         << static_cast<int>(reply->status));
            return false;
        }
        // Another client, or another hook of this program, holds the keyboard.
        if (attempt >= m_policy.attempts) {
            QX_LOG_DEBUG("WinKeybdHook::setKeybdHook: unable to grab hook - in use by another object");
            return false;
        }
        // Set before the wait, so that others can see the delay; run() replaces it with the
        // outcome.
        m_state.store(GrabState::Waiting, std::memory_order_release);
        if (!waitInterval())
            return false;
    }
}

KeybdHookRecord KeybdHookThread::makeRecord(xkb_state* keyboard, uint8_t keycode, uint16_t modifiers,
                                            bool press, uint32_t time)
{
    // The event's state carries the modifiers in its low byte and the XKB group
    // in bits 13 and 14; they become the keyboard state's only modifiers and
    // group, set again only when they change.
    const xkb_mod_mask_t mods = modifiers & 0xFF;
    // A state of 0x2001 gives modifier mask 1, which is Shift, and group 1.
    const xkb_layout_index_t group = (modifiers >> 13) & 3;
    if (xkb_state_serialize_mods(keyboard, XKB_STATE_MODS_DEPRESSED) != mods ||
        xkb_state_serialize_layout(keyboard, XKB_STATE_LAYOUT_DEPRESSED) != group)
        xkb_state_update_mask(keyboard, mods, 0, 0, 0, 0, group);
    KeybdHookRecord record;
    record.keycode = keycode;
    record.keysym = xkb_state_key_get_one_sym(keyboard, keycode);
    record.vkCode = NativeKeyTranslator::virtualKeyOf(keycode, record.keysym);
    const ScanCode scan = NativeKeyTranslator::scanCodeOf(keycode);
    record.scanCode = scan.code;
    record.time = time;
    const bool altKey = record.vkCode == VK_LMENU || record.vkCode == VK_RMENU || record.vkCode == VK_MENU;
    // An event's state shows the modifiers from before the event, so Alt's own press does not yet
    // show Alt and its release still does. For the Alt keys the direction decides instead: press
    // gives WM_SYSKEYDOWN, release WM_KEYUP.
    const bool altDown = altKey ? press : (modifiers & XCB_MOD_MASK_1) != 0;
    // An extended key released while Alt is held gives 0x01 | 0x20 | 0x80 = 0xA1.
    record.flags = (scan.extended ? uint32_t(LLKHF_EXTENDED) : 0u) |
                   (altDown ? uint32_t(LLKHF_ALTDOWN) : 0u) | (press ? 0u : uint32_t(LLKHF_UP));
    if (press)
        record.message = altDown ? WM_SYSKEYDOWN : WM_KEYDOWN;
    else
        record.message = altDown ? WM_SYSKEYUP : WM_KEYUP;
    return record;
}

void KeybdHookThread::handleKey(xkb_state* keyboard, const void* event)
{
    // Press and release events have the same layout in XCB, so one type reads both.
    const auto* key = static_cast<const xcb_key_press_event_t*>(event);
    const bool press = (key->response_type & 0x7F) == XCB_KEY_PRESS;
    const KeybdHookRecord record = makeRecord(keyboard, key->detail, key->state, press, key->time);
    // Looked up before the erase, so the release of a key held since before the grab still counts
    // as already down, while its next press does not.
    const bool alreadyDown = m_alreadyDown.count(key->detail) != 0;
    if (!press)
        m_alreadyDown.erase(key->detail);
    // Keys without a virtual key are not reported, though they are counted below.
    if (record.vkCode != 0)
        m_handler(record, alreadyDown);
    // Raised after the handler has returned, so whoever sees the new count knows that this event
    // has been dealt with.
    m_keyEvents.fetch_add(1, std::memory_order_acq_rel);
}

void KeybdHookThread::run()
{
    // Declared first and so destroyed last, after the keyboard state, keymap and context.
    std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> connection(
        xcb_connect(m_display.empty() ? nullptr : m_display.c_str(), nullptr), xcb_disconnect);
    std::unique_ptr<xkb_context, XkbContextFree> context(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
    std::unique_ptr<xkb_keymap, XkbKeymapFree> keymap;
    std::unique_ptr<xkb_state, XkbStateFree> keyboard;
    bool grabbed = false;
    if (xcb_connection_has_error(connection.get())) {
        QX_LOG_DEBUG("WinKeybdHook::setKeybdHook: unable to connect to the X display");
    } else if (!context || !xkb_x11_setup_xkb_extension(
                               connection.get(), XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                               XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr)) {
        QX_LOG_DEBUG("WinKeybdHook::setKeybdHook: the X display has no keyboard extension");
    } else {
        const int32_t device = xkb_x11_get_core_keyboard_device_id(connection.get());
        keymap.reset(xkb_x11_keymap_new_from_device(context.get(), connection.get(), device,
                                                    XKB_KEYMAP_COMPILE_NO_FLAGS));
        if (keymap)
            keyboard.reset(xkb_state_new(keymap.get())); // every event brings its own modifiers
        if (!keyboard) {
            QX_LOG_DEBUG("WinKeybdHook::setKeybdHook: unable to read the keyboard map");
        } else {
            setDetectableAutoRepeat(connection.get());
            grabbed = grab(connection.get());
        }
    }
    if (grabbed) {
        // Asked after the grab, to learn which keys went down without the hook seeing it.
        std::unique_ptr<xcb_query_keymap_reply_t, XcbFree> keys(
            xcb_query_keymap_reply(connection.get(), xcb_query_keymap(connection.get()), nullptr));
        if (keys) {
            // The reply holds one bit per keycode, and keycodes begin at 8. Keycode 38 is bit 6 of
            // byte 4.
            for (int code = 8; code < 256; ++code) {
                if (keys->keys[code / 8] & (1u << (code % 8)))
                    m_alreadyDown.insert(static_cast<uint8_t>(code));
            }
        }
    }
    // Published only once m_alreadyDown is filled.
    m_state.store(grabbed ? GrabState::Grabbed : GrabState::Failed, std::memory_order_release);

    // Runs until told to stop, also when no grab was made.
    const bool connected = !xcb_connection_has_error(connection.get());
    pollfd descriptors[2] = {{m_wakeFd, POLLIN, 0},
                             {connected ? xcb_get_file_descriptor(connection.get()) : -1, POLLIN, 0}};
    for (;;) {
        if (connected) {
            // Emptied before each poll: XCB may have queued events while it waited for a reply,
            // and the socket would not become readable for those.
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection.get())) {
                const uint8_t type = event->response_type & 0x7F;
                if (grabbed && keyboard && (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE))
                    handleKey(keyboard.get(), event);
                free(event);
            }
            if (xcb_connection_has_error(connection.get()))
                break;
        }
        // Without a connection only the wake descriptor is watched. There is no time limit, so the
        // thread sleeps until something happens.
        const int ready = poll(descriptors, connected ? 2 : 1, -1);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0 || descriptors[0].revents != 0)
            break;
        if (connected && (descriptors[1].revents & (POLLERR | POLLHUP)) != 0)
            break;
    }
    if (grabbed) {
        // Only the holder of the grab lets it go.
        xcb_ungrab_keyboard(connection.get(), XCB_CURRENT_TIME);
        // The round trip sends the ungrab and waits until the server has handled it, so Ended is
        // not announced while the keyboard is still held.
        std::unique_ptr<xcb_get_input_focus_reply_t, XcbFree> sync(
            xcb_get_input_focus_reply(connection.get(), xcb_get_input_focus(connection.get()), nullptr));
    }
    // Reached on every way out of the loop, also after a failed grab or a lost connection.
    m_state.store(GrabState::Ended, std::memory_order_release);
}

} // namespace Receiver
