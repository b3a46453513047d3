#include "XCardinalProperty.h"

#include <QGuiApplication>

#include <xcb/xcb.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace QxTest {

long long xCardinalProperty(WId window, const char* name)
{
    // Requests this program has made may still wait in its own connection.
    if (auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr)
        xcb_flush(x11->connection());
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return -1;
    const Atom property = XInternAtom(display, name, False);
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    long long value = -1;
    if (XGetWindowProperty(display, static_cast<::Window>(window), property, 0, 1, False, XA_CARDINAL, &type,
                           &format, &items, &after, &data) == Success &&
        data && items == 1 && format == 32)
        // Xlib hands 32-bit items over as longs, sign-extended.
        value = static_cast<long long>(*reinterpret_cast<unsigned long*>(data) & 0xffffffffUL);
    if (data)
        XFree(data);
    XCloseDisplay(display);
    return value;
}

} // namespace QxTest
