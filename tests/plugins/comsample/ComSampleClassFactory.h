#pragma once
// The class factory the sample component library hands out: each object it
// makes is a plug-in started from the library's folder.
#include "platform/ComClassFactory.h"

#include "plugins/IUnknownImpl.h"

#include <string>

namespace ComSamplePlugin {

class ComSampleClassFactory : public KvrPlugin::IUnknownImpl<IClassFactory>
{
public:
    explicit ComSampleClassFactory(const std::string& folder);

    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override;
    HRESULT LockServer(BOOL lock) override;

private:
    const std::string m_folder;
};

} // namespace ComSamplePlugin
