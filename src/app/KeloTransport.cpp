#include "app/KeloTransport.h"

#include "core/Log.h"

#include <dlfcn.h>

namespace Receiver {

const char* const KeloTransport::kPluginLibrary = "libIceKelo.so.37";

std::string KeloTransport::getTransportWord()
{
    return "ssl";
}

bool KeloTransport::preloadPlugin(const std::string& folder)
{
    if (folder.empty())
        return false;
    const std::string path = folder + "/" + kPluginLibrary;
    // Kept loaded for the life of the process; Ice's own load of the library
    // by name then finds this one.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = ::dlerror();
        QX_LOG_DEBUG("KeloTransport::preloadPlugin: " << path << ": " << (reason ? reason : "not loaded"));
        return false;
    }
    return true;
}

} // namespace Receiver
