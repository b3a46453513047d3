/*
 * Asks an X server whether an XInput2 device reports direct touch, unless a process-wide override
 * answers first. Each query opens and closes its own connection and traps X errors on it, so a
 * missing display, a failed request or XInput older than 2.2 gives no.
 */
#include "platform/TouchDetector.h"

#include "platform/XlibErrorTrap.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <atomic>

namespace Platform {
namespace {

std::atomic<int> s_touchOverride{-1};

bool askServer(Display* display)
{
    int opcode = 0;
    int event = 0;
    int error = 0;
    if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error))
        return false;
    // These go in as the version wanted and come back as the server's reply, so the checks after
    // the call judge the server: 2.0 fails, 2.2 passes.
    int major = 2;
    int minor = 2; // touch classes came with XInput 2.2
    if (XIQueryVersion(display, &major, &minor) != Success || major < 2 || (major == 2 && minor < 2))
        return false;
    int count = 0;
    XIDeviceInfo* devices = XIQueryDevice(display, XIAllDevices, &count);
    if (!devices)
        return false;
    bool touch = false;
    for (int i = 0; i < count && !touch; ++i) {
        for (int c = 0; c < devices[i].num_classes; ++c) {
            const XIAnyClassInfo* info = devices[i].classes[c];
            // Dependent touch, as touchpads report it, does not count; the mode must be direct.
            if (info->type == XITouchClass &&
                reinterpret_cast<const XITouchClassInfo*>(info)->mode == XIDirectTouch) {
                touch = true;
                break;
            }
        }
    }
    XIFreeDeviceInfo(devices);
    return touch;
}

} // namespace

bool hasTouchScreen()
{
    const int answer = s_touchOverride.load();
    if (answer >= 0)
        return answer != 0;
    return hasTouchScreen(std::string());
}

bool hasTouchScreen(const std::string& displayName)
{
    Display* display = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
    if (!display)
        return false;
    bool touch = false;
    {
        // The inner block ends the trap before the display it was given is closed.
        XlibErrorTrap trap(display);
        touch = askServer(display);
        if (!trap.syncAndCheck())
            touch = false;
    }
    XCloseDisplay(display);
    return touch;
}

void setTouchScreenOverride(int answer)
{
    s_touchOverride.store(answer < 0 ? -1 : (answer != 0 ? 1 : 0));
}

} // namespace Platform
