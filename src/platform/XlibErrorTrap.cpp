/*
 * Keeps a process-wide stack of traps behind a single Xlib error handler, which is installed with
 * the first trap and removed with the last. The handler hands an error to the innermost trap of
 * its connection, or else to the previous handler.
 */
#include "platform/XlibErrorTrap.h"

#include <X11/Xlib.h>
#include <algorithm>
#include <mutex>
#include <vector>

namespace Platform {
namespace {

struct Trap
{
    Display* display;
    int* errorCode;
};

std::recursive_mutex s_trapMutex;
std::vector<Trap> s_traps; // the living traps, innermost last; guarded by s_trapMutex
int (*s_previousHandler)(Display*, XErrorEvent*) = nullptr;

int trapHandler(Display* display, XErrorEvent* event)
{
    const auto trap = std::find_if(s_traps.rbegin(), s_traps.rend(),
                                   [display](const Trap& t) { return t.display == display; });
    if (trap == s_traps.rend())
        return s_previousHandler ? s_previousHandler(display, event) : 0;
    // Keeps the first error, as later ones are often only its consequences.
    if (*trap->errorCode == 0)
        *trap->errorCode = event->error_code;
    return 0;
}

} // namespace

XlibErrorTrap::XlibErrorTrap(Display* display) : m_display(display)
{
    // Stays locked until the destructor, so a trap must end on the thread that made it; other
    // threads wait meanwhile.
    s_trapMutex.lock();
    if (s_traps.empty())
        s_previousHandler = XSetErrorHandler(trapHandler);
    s_traps.push_back(Trap{m_display, &m_errorCode});
}

XlibErrorTrap::~XlibErrorTrap()
{
    // Errors arrive late; syncing first lets them reach this trap while it is still listed.
    if (m_display)
        XSync(m_display, False);
    s_traps.erase(std::find_if(s_traps.begin(), s_traps.end(),
                               [this](const Trap& t) { return t.errorCode == &m_errorCode; }));
    if (s_traps.empty()) {
        XSetErrorHandler(s_previousHandler);
        s_previousHandler = nullptr;
    }
    s_trapMutex.unlock();
}

bool XlibErrorTrap::syncAndCheck()
{
    XSync(m_display, False);
    return m_errorCode == 0;
}

int XlibErrorTrap::errorCode() const
{
    return m_errorCode;
}

} // namespace Platform
