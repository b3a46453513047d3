/*
 * Turns XInput 2 raw pointer motion into WM_INPUT messages for the focused display view.
 * registerRawMouseInput selects the events on the root window and installs one filter for the
 * program; after that nativeEventFilter parses each event, adds the fraction left over from
 * earlier ones, and hands whole counts to the view's controllers through RawInputStore.
 */
#include "input/RawMotionEventFilter.h"

#include "core/Log.h"
#include "display/DisplayView.h"
#include "display/InputRouter.h"
#include "platform/RawInput.h"
#include "platform/XiRawMotion.h"

#include <QApplication>
#include <QGuiApplication>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <cmath>

namespace Receiver {

bool RawMotionEventFilter::registerRawMouseInput()
{
    // Set only after the display and extension checks have passed, so a failed call can be tried
    // again, while calls after a success return at once.
    static RawMotionEventFilter* installed = nullptr;
    if (installed)
        return true;
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    if (!display) {
        QX_LOG_ERROR("RawMotionEventFilter::registerRawMouseInput: no X display");
        return false;
    }
    int opcode = 0, firstEvent = 0, firstError = 0;
    // Qt has already agreed an XInput 2 version on this connection.
    if (!XQueryExtension(display, "XInputExtension", &opcode, &firstEvent, &firstError)) {
        QX_LOG_ERROR("RawMotionEventFilter::registerRawMouseInput: no XInput 2 on the display");
        return false;
    }
    unsigned char mask[XIMaskLen(XI_RawMotion)] = {};
    XISetMask(mask, XI_RawMotion);
    XIEventMask events;
    events.deviceid = XIAllMasterDevices;
    events.mask_len = sizeof mask;
    events.mask = mask;
    // X delivers raw events only to selections on a root window, hence the root and not a view's
    // window.
    XISelectEvents(display, DefaultRootWindow(display), &events, 1);
    XFlush(display);
    installed = new RawMotionEventFilter(opcode); // lives as long as the program
    QCoreApplication::instance()->installNativeEventFilter(installed);
    return true;
}

bool RawMotionEventFilter::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const std::optional<RawMotion> motion = XiRawMotion::parse(message, m_xiOpcode);
    if (!motion)
        return false;
    auto* view = qobject_cast<DisplayView*>(QApplication::focusWidget());
    if (!view) {
        // Motion without a focused view clears the fractions, so they do not leak into the next
        // view's movement.
        m_restX = m_restY = 0;
        return false;
    }
    // The record takes whole numbers only, so slow motion must add up: a rest of 0.6 and a dx of
    // 0.7 give 1.3, which sends 1 and keeps 0.3.
    const double x = motion->dx + m_restX;
    const double y = motion->dy + m_restY;
    RAWINPUT record;
    record.header.dwType = RIM_TYPEMOUSE;
    record.header.dwSize = sizeof record;
    record.mouse.usFlags = MOUSE_MOVE_RELATIVE;
    record.mouse.lLastX = static_cast<int32_t>(std::trunc(x));
    record.mouse.lLastY = static_cast<int32_t>(std::trunc(y));
    m_restX = x - record.mouse.lLastX;
    m_restY = y - record.mouse.lLastY;
    // The fractions are already saved, so skipping an empty move loses nothing.
    if (record.mouse.lLastX == 0 && record.mouse.lLastY == 0)
        return false;
    MSG msg;
    msg.hwnd = view;
    msg.message = WM_INPUT;
    msg.lParam = RawInputStore::instance().put(record);
    intptr_t result = 0;
    view->inputControllers()->winEvent(&msg, &result);
    // False lets Qt go on handling the event, whatever the view's controllers did with it.
    return false;
}

} // namespace Receiver
