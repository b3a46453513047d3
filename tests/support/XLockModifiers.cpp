/*
 * Clears the Caps and Num Lock modifiers or locks a layout group, each over an X connection opened
 * for that one call, then reads the keyboard state back, so that an empty result means the server
 * reported the wanted state.
 */
#include "support/XLockModifiers.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace QxTest {

std::string switchLocksOff()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return "cannot open the X display";
    std::string error;
    // Num Lock's modifier bit depends on the key map: on Mod2 (0x10) the mask is 0x02 | 0x10 =
    // 0x12, unbound it is Caps Lock's 0x02 alone.
    const unsigned int numLock = XkbKeysymToModifiers(display, XK_Num_Lock);
    XkbStateRec state{};
    if (!XkbLockModifiers(display, XkbUseCoreKbd, LockMask | numLock, 0))
        error = "XkbLockModifiers failed";
    else if (XkbGetState(display, XkbUseCoreKbd, &state) != Success)
        error = "XkbGetState failed";
    else if ((state.locked_mods & (LockMask | numLock)) != 0)
        error = "Caps or Num Lock still on";
    XCloseDisplay(display);
    return error;
}

std::string lockLayoutGroup(int group)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return "cannot open the X display";
    std::string error;
    XkbStateRec state{};
    if (!XkbLockGroup(display, XkbUseCoreKbd, static_cast<unsigned int>(group)))
        error = "XkbLockGroup failed";
    else if (XkbGetState(display, XkbUseCoreKbd, &state) != Success)
        error = "XkbGetState failed";
    else if (state.locked_group != group)
        error = "the locked group is " + std::to_string(state.locked_group);
    XCloseDisplay(display);
    return error;
}

} // namespace QxTest
