#include "automation/ComServerRegistration.h"

#include "automation/ClassesRootKeys.h"
#include "automation/ComAutomationControls.h"
#include "automation/CoQxreceiverTypeInfo.h"
#include "core/Log.h"
#include "platform/ComTypeLib.h"
#include "platform/SystemFacts.h"

#include <QString>

namespace Receiver {

namespace {

const std::string kClassKey = "CLSID\\" + Platform::formatGuid(CLSID_CoQxreceiverApp);
const std::string kLocalServerKey = kClassKey + "\\LocalServer32";
const std::string kAppIdKey = std::string("AppID\\") + kCoQxreceiverAppIdText;
const std::string kProgramAppIdKey = "AppID\\Qxreceiver.exe";
const std::string kTypeLibraryKey = "TypeLib\\" + Platform::formatGuid(LIBID_CoQxreceiverTypeInfo);

// The library loaded (and registered with REGKIND_REGISTER) from a file.
bool loadTypeLibrary(const std::string& file, REGKIND kind)
{
    if (file.empty())
        return false;
    const std::u16string path = QString::fromStdString(file).toStdU16String();
    ITypeLib* library = nullptr;
    if (FAILED(LoadTypeLibEx(path.c_str(), kind, &library)) || !library)
        return false;
    library->Release();
    return true;
}

} // namespace

std::string ComServerRegistration::programPath()
{
    return Platform::modulePath();
}

std::string ComServerRegistration::typeLibraryBesideProgram()
{
    const std::string program = programPath();
    const size_t slash = program.rfind('/');
    if (slash == std::string::npos)
        return std::string();
    return program.substr(0, slash + 1) + ComAutomationControls::kTypeLibraryFile;
}

bool ComServerRegistration::registerServer(const std::string& programPath, const std::string& typeLibraryFile)
{
    bool succeeded = true;
    const auto step = [&succeeded](int32_t result, const std::string& what) {
        if (result == 0)
            return;
        QX_LOG_ERROR("ComAutomationControls::registerServer: unable to write " << what << " (" << result << ")");
        succeeded = false;
    };
    step(ClassesRootKeys::setText(kClassKey, "", "Qxreceiver"), kClassKey);
    step(ClassesRootKeys::setText(kClassKey, "AppID", kCoQxreceiverAppIdText), kClassKey);
    if (programPath.empty()) {
        QX_LOG_ERROR("ComAutomationControls::registerServer: the program's path is unknown");
        succeeded = false;
    } else {
        step(ClassesRootKeys::setText(kLocalServerKey, "", programPath), kLocalServerKey);
    }
    step(ClassesRootKeys::setText(kAppIdKey, "", "Qxreceiver"), kAppIdKey);
    step(ClassesRootKeys::setText(kProgramAppIdKey, "AppID", kCoQxreceiverAppIdText), kProgramAppIdKey);
    if (!loadTypeLibrary(typeLibraryFile, REGKIND_REGISTER)) {
        QX_LOG_ERROR("ComAutomationControls::registerServer: unable to register the type library "
                     << typeLibraryFile);
        succeeded = false;
    }
    return succeeded;
}

bool ComServerRegistration::unregisterServer(const std::string& typeLibraryFile)
{
    bool succeeded = true;
    for (const std::string& key : {kLocalServerKey, kClassKey, kAppIdKey, kProgramAppIdKey}) {
        const int32_t result = ClassesRootKeys::removeTree(key);
        if (result != 0) {
            QX_LOG_ERROR("ComAutomationControls::unregisterServer: unable to remove " << key << " (" << result
                                                                                     << ")");
            succeeded = false;
        }
    }
    if (!ClassesRootKeys::userKeyExists(kTypeLibraryKey))
        return succeeded;
    // The library's description names the interfaces whose entries go.
    std::string registeredFile;
    ClassesRootKeys::readText(kTypeLibraryKey + "\\1.0\\0\\win32", "", registeredFile);
    if (!loadTypeLibrary(registeredFile, REGKIND_NONE) && !loadTypeLibrary(typeLibraryFile, REGKIND_NONE)) {
        QX_LOG_ERROR("ComAutomationControls::unregisterServer: unable to read the type library "
                     << typeLibraryFile);
        return false;
    }
    if (FAILED(UnRegisterTypeLib(LIBID_CoQxreceiverTypeInfo, 1, 0, 0, SYS_WIN32))) {
        QX_LOG_ERROR("ComAutomationControls::unregisterServer: unable to unregister the type library");
        succeeded = false;
    }
    return succeeded;
}

} // namespace Receiver
