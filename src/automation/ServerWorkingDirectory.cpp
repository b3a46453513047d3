/*
 * Moves the process into the folder that holds the registered server program. The path comes from
 * the class's LocalServer32 entry, is cut at its last slash and goes to chdir, with a
 * folder-by-folder walk when the system finds it too long. False means that the registration gave
 * no folder; a folder that cannot be entered is logged and still returns true.
 */
#include "automation/ServerWorkingDirectory.h"

#include "automation/CoQxreceiverTypeInfo.h"
#include "core/Log.h"
#include "platform/ComClassesRoot.h"

#include <QString>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace Receiver {

namespace {

// chdir one folder at a time, for a path longer than the system takes whole.
bool enterStepwise(const std::string& folder)
{
    // The caller never passes an empty folder, so folder[0] exists. An O_PATH descriptor needs no
    // read permission on the folder and is enough for openat and fchdir.
    int current = open(folder[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    size_t at = 0;
    while (current >= 0 && at < folder.size()) {
        // /a//b yields an empty part, a, another empty part and b; empty parts are skipped.
        const size_t end = std::min(folder.find('/', at), folder.size());
        const std::string part = folder.substr(at, end - at);
        at = end + 1;
        if (part.empty())
            continue;
        const int next = openat(current, part.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        // The parent is closed only after the child was opened from it; a failed open leaves -1,
        // which ends the loop with nothing left open.
        close(current);
        current = next;
    }
    if (current < 0)
        return false;
    const bool entered = fchdir(current) == 0;
    close(current);
    return entered;
}

} // namespace

bool setServerWorkingDirectory()
{
    const std::string key = "CLSID\\" + Platform::formatGuid(CLSID_CoQxreceiverApp) + "\\LocalServer32";
    std::u16string registered;
    if (!Platform::ComClassesRoot::readText(QString::fromStdString(key).toStdU16String(), u"", registered)) {
        QX_LOG_ERROR("setServerWorkingDirectory: the automation server is not registered");
        return false;
    }
    const std::string program = QString::fromStdU16String(registered).toStdString();
    const size_t slash = program.rfind('/');
    if (slash == std::string::npos) {
        QX_LOG_ERROR("setServerWorkingDirectory: the registered server path names no folder");
        return false;
    }
    // /server gives the root, since cutting at position 0 would leave an empty name; /opt/x/server
    // gives /opt/x.
    const std::string folder = slash == 0 ? std::string("/") : program.substr(0, slash);
    if (chdir(folder.c_str()) != 0 && !(errno == ENAMETOOLONG && enterStepwise(folder)))
        QX_LOG_ERROR("setServerWorkingDirectory: unable to enter the server's folder: " << std::strerror(errno));
    return true;
}

} // namespace Receiver
