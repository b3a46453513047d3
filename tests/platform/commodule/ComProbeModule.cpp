// A library loaded at run time, as component plug-ins are: it links the
// component layer and reports what it sees of the loading process's tables
// and of the calling thread's initialisation.
#include "platform/ComRunningObjectTable.h"
#include "platform/ComRuntime.h"

extern "C" __attribute__((visibility("default"))) HRESULT qxProbeActiveObject(const CLSID* clsid,
                                                                              IUnknown** object)
{
    return GetActiveObject(*clsid, nullptr, object);
}

extern "C" __attribute__((visibility("default"))) int qxProbeThreadInitializeCount()
{
    return Platform::ComRuntime::threadInitializeCount();
}
