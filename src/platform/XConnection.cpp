/*
 * Opens an xcb connection with a small window of its own and waits on it for events or replies
 * within a time limit. Opening must succeed before the other calls are of use, since they work on
 * the connection and window it stores. Both waits run the same loop: look at what xcb has already
 * queued, give up on a broken connection or a passed deadline, otherwise sleep briefly on the
 * descriptor and look again. What a wait returns belongs to the caller, who frees it.
 */
#include "platform/XConnection.h"

#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace Platform {
namespace {

// Another thread may take input off the connection while this one waits on
// its descriptor: the waits look at the connection's queue at least this often.
const auto kLookAgain = std::chrono::milliseconds(20);

// Waits until the descriptor is readable, a round passes or the deadline
// comes; false when polling fails.
bool pollUntil(xcb_connection_t* c, std::chrono::steady_clock::time_point deadline)
{
    // Rounds up, so 0.3 ms left becomes a 1 ms sleep; rounding down would give 0 and make the
    // caller spin until the deadline.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // A negative timeout would make poll wait without end, so a deadline already past becomes 0.
    const auto round = std::max(std::chrono::milliseconds(0), std::min(left, kLookAgain));
    pollfd readable{xcb_get_file_descriptor(c), POLLIN, 0};
    // A signal that interrupts poll counts as a finished round, because the caller checks the
    // queue and the deadline again anyway.
    return ::poll(&readable, 1, static_cast<int>(round.count())) >= 0 || errno == EINTR;
}

} // namespace

XConnection::~XConnection()
{
    if (m_connection)
        xcb_disconnect(m_connection);
}

bool XConnection::open(const std::string& displayName)
{
    int screenNumber = 0;
    // xcb_connect returns an object even when it fails, so the error check decides, and the
    // destructor releases the connection in either case.
    m_connection = xcb_connect(displayName.empty() ? nullptr : displayName.c_str(), &screenNumber);
    if (xcb_connection_has_error(m_connection))
        return false;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem)
        return false;
    m_window = xcb_generate_id(m_connection);
    // The values must stand in the order of their mask bits: override-redirect comes before the
    // event mask.
    const uint32_t values[] = {1, XCB_EVENT_MASK_PROPERTY_CHANGE};
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screens.data->root, -1, -1, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                      XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    return xcb_flush(m_connection) > 0;
}

uint32_t XConnection::intern(const char* name)
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        m_connection, xcb_intern_atom(m_connection, 0, static_cast<uint16_t>(std::strlen(name)), name),
        nullptr);
    const xcb_atom_t atom = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

std::string XConnection::atomName(uint32_t atom)
{
    xcb_get_atom_name_reply_t* reply =
        xcb_get_atom_name_reply(m_connection, xcb_get_atom_name(m_connection, atom), nullptr);
    std::string name;
    if (reply)
        name.assign(xcb_get_atom_name_name(reply), static_cast<size_t>(xcb_get_atom_name_name_length(reply)));
    std::free(reply);
    return name;
}

void* XConnection::waitForEvent(std::chrono::milliseconds bound,
                                const std::function<bool(const void* event)>& match)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
            if (match(event))
                return event;
            std::free(event);
        }
        // Checked after the queue is drained, so a bound of zero still considers the events that
        // have already arrived.
        if (xcb_connection_has_error(m_connection) || std::chrono::steady_clock::now() >= deadline ||
            !pollUntil(m_connection, deadline))
            return nullptr;
    }
}

void* XConnection::waitForReply(unsigned int sequence, std::chrono::milliseconds bound)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        void* reply = nullptr;
        xcb_generic_error_t* error = nullptr;
        if (xcb_poll_for_reply(m_connection, sequence, &reply, &error)) {
            // A finished request yields either a reply or an error; with an error the reply stays
            // null, and that is what the caller gets.
            std::free(error);
            return reply;
        }
        if (xcb_connection_has_error(m_connection))
            return nullptr;
        if (std::chrono::steady_clock::now() >= deadline || !pollUntil(m_connection, deadline)) {
            // Tells xcb to throw away the reply if it still comes; otherwise it would stay stored
            // in the connection.
            xcb_discard_reply(m_connection, sequence);
            return nullptr;
        }
    }
}

} // namespace Platform
