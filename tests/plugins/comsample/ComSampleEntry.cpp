// The sample component library's one entry: the receiver loads the library and
// asks it for its class factory, whose objects are plug-ins started from the
// folder the library lies in.
#include "ComSampleClassFactory.h"
#include "platform/ComPtr.h"

#include <dlfcn.h>

#include <string>

extern "C" __attribute__((visibility("default"))) HRESULT QxGetPluginClassObject(const IID& riid,
                                                                                 void** classObject)
{
    if (!classObject)
        return E_INVALIDARG;
    *classObject = nullptr;
    Dl_info self{};
    if (!dladdr(reinterpret_cast<void*>(&QxGetPluginClassObject), &self) || !self.dli_fname)
        return E_FAIL;
    std::string folder(self.dli_fname);
    const auto slash = folder.rfind('/');
    folder = slash == std::string::npos ? std::string(".") : folder.substr(0, slash);
    Platform::ComPtr<ComSamplePlugin::ComSampleClassFactory> factory(
        new ComSamplePlugin::ComSampleClassFactory(folder));
    return factory->QueryInterface(riid, classObject);
}
