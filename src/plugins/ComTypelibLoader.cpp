/*
 * Keeps a type library registered for as long as the loader object lives. Both constructors end in
 * load(), which makes the program's own library known to the registry and then loads and registers
 * the path. The library pointer obtained there is what the destructor later uses to find out which
 * registration to take back.
 */
#include "plugins/ComTypelibLoader.h"

#include "core/PluginException.h"
#include "platform/ComTypeLib.h"
#include "platform/ComTypeLibRegistry.h"
#include "platform/SystemFacts.h"
#include "plugins/CoQxreceiverPluginsTypeLibrary.h"

#include <QString>

#include <string>

ComTypelibLoader::ComTypelibLoader(int32_t resourceIndex)
{
    load(programFile() + u"/" + QString::number(resourceIndex).toStdU16String());
}

ComTypelibLoader::ComTypelibLoader(const std::u16string& path)
{
    load(path);
}

ComTypelibLoader::~ComTypelibLoader()
{
    if (m_library == nullptr)
        return;
    TLIBATTR* attributes = nullptr;
    if (SUCCEEDED(m_library->GetLibAttr(&attributes))) {
        // The registration is identified by the library's own attributes, so they are read, used
        // and given back before the library is released.
        UnRegisterTypeLib(attributes->guid, attributes->wMajorVerNum, attributes->wMinorVerNum, attributes->lcid,
                          attributes->syskind);
        m_library->ReleaseTLibAttr(attributes);
    }
    m_library->Release();
}

std::u16string ComTypelibLoader::programFile()
{
    return QString::fromStdString(Platform::modulePath()).toStdU16String();
}

void ComTypelibLoader::load(const std::u16string& path)
{
    // The libraries the program carries: resource 1 is the plug-in library.
    const std::u16string program = programFile();
    // Done before the load below, so that a path such as "<program file>/1" has a library to
    // resolve to.
    if (!program.empty())
        Platform::ComTypeLibRegistry::instance().addResource(
            program, 1, KvrPlugin::CoQxreceiverPluginsTypeLibrary::description());
    if (FAILED(LoadTypeLibEx(path.c_str(), REGKIND_REGISTER, &m_library)))
        throw KvrPlugin::PluginException("ComTypeLibLoader: unable to load type library");
}
