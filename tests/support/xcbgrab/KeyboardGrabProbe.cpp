/*
 * Connects to the X server under the default display name, tries an active grab of the keyboard on
 * the root window and reads the outcome from the reply's status. A grab that succeeds is given
 * back before the connection closes. Statuses other than "already grabbed", and a missing reply,
 * count as not held.
 */
#include "support/xcbgrab/KeyboardGrabProbe.h"

#include <cstdlib>
#include <xcb/xcb.h>

namespace QxTest {

bool KeyboardGrabProbe::heldByAnotherClient()
{
    // xcb_connect returns an object even when it fails, so the error check decides and the
    // disconnect below runs on both paths.
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    bool held = false;
    if (!xcb_connection_has_error(connection)) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        xcb_grab_keyboard_reply_t* reply =
            xcb_grab_keyboard_reply(connection,
                                    xcb_grab_keyboard(connection, 0, root, XCB_CURRENT_TIME,
                                                      XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                                    nullptr);
        if (reply) {
            held = reply->status == XCB_GRAB_STATUS_ALREADY_GRABBED;
            if (reply->status == XCB_GRAB_STATUS_SUCCESS) {
                xcb_ungrab_keyboard(connection, XCB_CURRENT_TIME);
                // xcb buffers requests; the flush sends the ungrab now.
                xcb_flush(connection);
            }
            std::free(reply);
        }
    }
    xcb_disconnect(connection);
    return held;
}

} // namespace QxTest
