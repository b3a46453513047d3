/*
 * Opens the listed driver libraries once per process with RTLD_NODELETE, so a later dlclose cannot
 * unmap them.
 */
#include "muvra/monitor/GlDriverRetention.h"

#include <dlfcn.h>

#include <initializer_list>
#include <mutex>

namespace kvGraphics {

void GlDriverRetention::keepLoadedForLeakCheck()
{
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
    static std::once_flag once;
    std::call_once(once, [] {
        // The result is ignored, so a name that cannot be loaded is skipped.
        for (const char* module : {"libGLX_mesa.so.0", "swrast_dri.so", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"})
            dlopen(module, RTLD_LAZY | RTLD_NODELETE);
    });
#endif
#endif
}

} // namespace kvGraphics
