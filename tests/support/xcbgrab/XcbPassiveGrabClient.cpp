/*
 * Finds the keycodes of Tab and Super_L in the server's keymap, grabs them passively on the root
 * window and logs the key events that arrive. The constructor does the set-up and leaves m_ok
 * false if a step fails. sync() and waitFor() both move events from xcb's queue into the log
 * through drain(), and return a copy of the whole log, which is not cleared between calls.
 */
#include "support/xcbgrab/XcbPassiveGrabClient.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <poll.h>
#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

namespace QxTest {

namespace {

// The first keycode whose unshifted keysym is the given one; 0 when none.
uint32_t keycodeOf(xkb_keymap* keymap, xkb_keysym_t wanted)
{
    // Looks at layout 0, level 0 only, so a key that carries the symbol just with Shift or in a
    // second layout is not found.
    for (xkb_keycode_t code = xkb_keymap_min_keycode(keymap); code <= xkb_keymap_max_keycode(keymap);
         ++code) {
        const xkb_keysym_t* syms = nullptr;
        if (xkb_keymap_key_get_syms_by_level(keymap, code, 0, 0, &syms) > 0 && syms[0] == wanted)
            return code;
    }
    return 0;
}

} // namespace

XcbPassiveGrabClient::XcbPassiveGrabClient()
{
    m_connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(m_connection))
        return;
    // The xkb_x11 calls below need the XKB extension set up on this connection first.
    if (!xkb_x11_setup_xkb_extension(m_connection, XKB_X11_MIN_MAJOR_XKB_VERSION,
                                     XKB_X11_MIN_MINOR_XKB_VERSION, XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS,
                                     nullptr, nullptr, nullptr, nullptr))
        return;
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    xkb_keymap* keymap =
        context ? xkb_x11_keymap_new_from_device(context, m_connection,
                                                 xkb_x11_get_core_keyboard_device_id(m_connection),
                                                 XKB_KEYMAP_COMPILE_NO_FLAGS)
                : nullptr;
    if (keymap) {
        m_tab = keycodeOf(keymap, XKB_KEY_Tab);
        m_superL = keycodeOf(keymap, XKB_KEY_Super_L);
        // The keycodes are plain numbers, so keymap and context can go before the grabs are made.
        xkb_keymap_unref(keymap);
    }
    if (context)
        xkb_context_unref(context);
    if (!m_tab || !m_superL)
        return;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    // A passive grab fires only on an exact match of the modifiers: Alt alone for Tab, none for
    // Super_L. The checked form keeps a refusal, for example when another client has the same
    // grab, for xcb_request_check below.
    xcb_void_cookie_t grabs[2] = {
        xcb_grab_key_checked(m_connection, 1, root, XCB_MOD_MASK_1, static_cast<xcb_keycode_t>(m_tab),
                             XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
        xcb_grab_key_checked(m_connection, 1, root, 0, static_cast<xcb_keycode_t>(m_superL),
                             XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)};
    m_ok = true;
    // Both results are collected even if the first grab failed; one refusal is enough to clear
    // m_ok.
    for (const xcb_void_cookie_t& grab : grabs) {
        if (xcb_generic_error_t* error = xcb_request_check(m_connection, grab)) {
            free(error);
            m_ok = false;
        }
    }
}

XcbPassiveGrabClient::~XcbPassiveGrabClient()
{
    // Closing the connection also ends its grabs. It is needed after a failed connect as well.
    xcb_disconnect(m_connection);
}

void XcbPassiveGrabClient::drain(bool readSocket)
{
    while (xcb_generic_event_t* event =
               readSocket ? xcb_poll_for_event(m_connection) : xcb_poll_for_queued_event(m_connection)) {
        // Strips the top bit, which marks events sent by another client with SendEvent.
        const uint8_t type = event->response_type & 0x7F;
        if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
            const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
            Entry entry;
            entry.press = type == XCB_KEY_PRESS;
            entry.keycode = key->detail;
            // While a passive grab is active the other keys come here too, such as the release of
            // Alt after Alt+Tab; they are logged as "other".
            entry.name = key->detail == m_tab ? "Tab" : key->detail == m_superL ? "Super_L" : "other";
            m_log.push_back(entry);
        }
        free(event);
    }
}

std::vector<XcbPassiveGrabClient::Entry> XcbPassiveGrabClient::sync()
{
    if (!m_ok)
        return m_log;
    // Waiting for the reply reads everything the server sent before it into xcb's queue, so
    // drain() need not touch the socket.
    free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    drain(false);
    return m_log;
}

std::vector<XcbPassiveGrabClient::Entry> XcbPassiveGrabClient::waitFor(size_t count, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Comes before the first poll(), because events already read into xcb's queue would not make
    // the socket readable.
    sync();
    while (m_ok && m_log.size() < count && std::chrono::steady_clock::now() < deadline) {
        pollfd descriptor{xcb_get_file_descriptor(m_connection), POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // The time left is clamped at 0, since a negative timeout would make poll() wait without
        // limit. A timeout or an error ends the wait, so the log returned may hold fewer than
        // count entries.
        if (poll(&descriptor, 1, static_cast<int>(std::max<int64_t>(0, left.count()))) <= 0)
            break;
        drain(true);
    }
    return m_log;
}

} // namespace QxTest
