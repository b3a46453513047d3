#include "platform/XlibErrorTrap.h"

#include <X11/Xlib.h>
#include <mutex>

namespace Platform {
namespace {

std::recursive_mutex s_trapMutex;
Display* s_trappedDisplay = nullptr;
int s_errorCode = 0;
int (*s_previousHandler)(Display*, XErrorEvent*) = nullptr;

int trapHandler(Display* display, XErrorEvent* event)
{
    if (display == s_trappedDisplay) {
        if (s_errorCode == 0)
            s_errorCode = event->error_code;
        return 0;
    }
    return s_previousHandler ? s_previousHandler(display, event) : 0;
}

} // namespace

XlibErrorTrap::XlibErrorTrap(Display* display)
{
    s_trapMutex.lock();
    s_trappedDisplay = display;
    s_errorCode = 0;
    s_previousHandler = XSetErrorHandler(trapHandler);
}

XlibErrorTrap::~XlibErrorTrap()
{
    if (s_trappedDisplay)
        XSync(s_trappedDisplay, False);
    XSetErrorHandler(s_previousHandler);
    s_previousHandler = nullptr;
    s_trappedDisplay = nullptr;
    s_trapMutex.unlock();
}

bool XlibErrorTrap::syncAndCheck()
{
    XSync(s_trappedDisplay, False);
    return s_errorCode == 0;
}

int XlibErrorTrap::errorCode() const
{
    return s_errorCode;
}

} // namespace Platform
