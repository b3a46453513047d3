// Keeps the OpenGL driver modules loaded until the process ends, so that the
// leak check at exit can name the module behind the driver's own allocations
// (tests/support/lsan.supp) instead of an unloaded one.
#include <dlfcn.h>

#include <initializer_list>

namespace {

struct GlDriverResidency
{
    GlDriverResidency()
    {
        for (const char* module : {"libGLX_mesa.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"})
            dlopen(module, RTLD_LAZY | RTLD_NODELETE);
    }
};

const GlDriverResidency residency;

} // namespace
