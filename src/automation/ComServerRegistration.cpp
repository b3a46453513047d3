/*
 * Writes and removes the registry entries through which COM finds the receiver, and registers its
 * type library with them. The keys are built once as constants, so that registering and
 * unregistering address the same places. Both operations log a failed step and remember it in one
 * flag; registering then goes on with the remaining steps, while unregistering gives up early only
 * when no type library can be read. Text is UTF-8 in the program and UTF-16 towards the registry
 * and COM, converted by wide and narrow.
 */
#include "automation/ComServerRegistration.h"

#include "automation/ComAutomationControls.h"
#include "automation/CoQxreceiverTypeInfo.h"
#include "core/Log.h"
#include "platform/ComClassesRoot.h"
#include "platform/ComTypeLib.h"

#include <QString>

#include <filesystem>

namespace Receiver {

namespace {

using Platform::ComClassesRoot;

std::u16string wide(const std::string& text)
{
    return QString::fromStdString(text).toStdU16String();
}

std::string narrow(const std::u16string& text)
{
    return QString::fromStdU16String(text).toStdString();
}

// The keys below are built from this one, so it has to stay defined before them: constants of one
// file are initialized in the order they are written.
const std::u16string kClassKey = u"CLSID\\" + wide(Platform::formatGuid(CLSID_CoQxreceiverApp));
const std::u16string kLocalServerKey = kClassKey + u"\\LocalServer32";
const std::u16string kAppIdKey = u"AppID\\" + wide(kCoQxreceiverAppIdText);
const std::u16string kProgramAppIdKey = u"AppID\\Qxreceiver.exe";
const std::u16string kTypeLibraryKey = u"TypeLib\\" + wide(Platform::formatGuid(LIBID_CoQxreceiverTypeInfo));
const std::u16string kName = u"Qxreceiver";

// The library loaded (and registered with REGKIND_REGISTER) from a file.
bool loadTypeLibrary(const std::string& file, REGKIND kind)
{
    // Callers may pass on a path they could not determine; an empty one counts as a failed load.
    if (file.empty())
        return false;
    const std::u16string path = wide(file);
    ITypeLib* library = nullptr;
    if (FAILED(LoadTypeLibEx(path.c_str(), kind, &library)) || !library)
        return false;
    // Only the success of the load matters here, so the reference is given back at once; a
    // registration made by the load stays.
    library->Release();
    return true;
}

} // namespace

std::string ComServerRegistration::programPath()
{
    // Read whole, however long: a cut path would register another program.
    std::error_code failed;
    // The error code overload reports a failure as an empty path instead of throwing.
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", failed);
    return failed ? std::string() : program.string();
}

std::string ComServerRegistration::typeLibraryBesideProgram()
{
    const std::string program = programPath();
    // For /opt/qx/receiver the last slash is at index 7, so the first 8 characters, /opt/qx/, are
    // kept and the file name is appended. An unknown program path has no slash and gives an empty
    // result.
    const size_t slash = program.rfind('/');
    if (slash == std::string::npos)
        return std::string();
    return program.substr(0, slash + 1) + ComAutomationControls::kTypeLibraryFile;
}

bool ComServerRegistration::registerServer(const std::string& programPath, const std::string& typeLibraryFile)
{
    bool succeeded = true;
    // Returns nothing, so that a failed write cannot cut the sequence short; it only clears the
    // flag that becomes the function's result.
    const auto step = [&succeeded](const std::u16string& key, const std::u16string& name, const std::u16string& text) {
        const int32_t result = ComClassesRoot::setText(key, name, text);
        if (result == 0)
            return;
        QX_LOG_ERROR("ComAutomationControls::registerServer: unable to write " << narrow(key) << " (" << result
                                                                                 << ")");
        succeeded = false;
    };
    const std::u16string appId = wide(kCoQxreceiverAppIdText);
    step(kClassKey, u"", kName);
    step(kClassKey, u"AppID", appId);
    // Without a path no LocalServer32 entry is written, as an empty one would name no program to
    // start.
    if (programPath.empty()) {
        QX_LOG_ERROR("ComAutomationControls::registerServer: the program's path is unknown");
        succeeded = false;
    } else {
        step(kLocalServerKey, u"", wide(programPath));
    }
    step(kAppIdKey, u"", kName);
    step(kProgramAppIdKey, u"AppID", appId);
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
    // The LocalServer32 key lies below the class key and goes first, so a failure to remove it is
    // logged under its own name.
    for (const std::u16string& key : {kLocalServerKey, kClassKey, kAppIdKey, kProgramAppIdKey}) {
        const int32_t result = ComClassesRoot::removeUserTree(key);
        if (result != 0) {
            QX_LOG_ERROR("ComAutomationControls::unregisterServer: unable to remove " << narrow(key) << " ("
                                                                                     << result << ")");
            succeeded = false;
        }
    }
    if (!ComClassesRoot::userKeyExists(kTypeLibraryKey))
        return succeeded;
    // The library's description names the interfaces whose entries go.
    std::u16string registeredFile;
    // The result is not checked: if the path stays empty, loadTypeLibrary refuses it and the
    // caller's file is tried instead. REGKIND_NONE keeps both attempts from registering anything.
    ComClassesRoot::readUserText(kTypeLibraryKey + u"\\1.0\\0\\win32", u"", registeredFile);
    if (!loadTypeLibrary(narrow(registeredFile), REGKIND_NONE) && !loadTypeLibrary(typeLibraryFile, REGKIND_NONE)) {
        QX_LOG_ERROR("ComAutomationControls::unregisterServer: unable to read the type library "
                     << typeLibraryFile);
        return false;
    }
    // Version 1.0, language 0 and SYS_WIN32 select the same registration as the \1.0\0\win32 key
    // read above.
    if (FAILED(UnRegisterTypeLib(LIBID_CoQxreceiverTypeInfo, 1, 0, 0, SYS_WIN32))) {
        QX_LOG_ERROR("ComAutomationControls::unregisterServer: unable to unregister the type library");
        succeeded = false;
    }
    return succeeded;
}

} // namespace Receiver
