/*
 * Makes and starts a plug-in in one step, so the caller gets a started object or a failure code.
 * The output is set to null first, and the local ComPtr drops the new object if its start fails.
 */
#include "ComSampleClassFactory.h"

#include "ComSamplePlugin.h"
#include "platform/ComPtr.h"

#include <new>

namespace ComSamplePlugin {

ComSampleClassFactory::ComSampleClassFactory(const std::string& folder) : m_folder(folder) {}

HRESULT ComSampleClassFactory::CreateInstance(IUnknown* outer, REFIID riid, void** object)
{
    if (!object)
        return E_INVALIDARG;
    *object = nullptr;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    auto* made = new (std::nothrow) ComSamplePlugin(m_folder);
    if (!made)
        return E_OUTOFMEMORY;
    Platform::ComPtr<ComSamplePlugin> plugin(made);
    const HRESULT hr = plugin->start();
    if (FAILED(hr))
        return hr;
    return plugin->QueryInterface(riid, object);
}

HRESULT ComSampleClassFactory::LockServer(BOOL)
{
    return S_OK;
}

} // namespace ComSamplePlugin
