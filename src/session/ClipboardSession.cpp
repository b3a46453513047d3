/*
 * Creates the clipboard device of a session and registers it with the shared IDeviceRedirection
 * object, through which filters are also sent. The static part is independent of any session: it
 * works out the path of the clipboard library and tests whether that library can be loaded.
 */
#include "session/ClipboardSession.h"

#include "app/IceExceptionText.h"
#include "app/ProgramPaths.h"
#include "core/Log.h"
#include "session/IDeviceRedirection.h"
#include "session/ReceiverSessionIce.h"

#include <dlfcn.h>

#include <mutex>

namespace Receiver {

namespace {

std::mutex s_folderMutex;
std::string s_folder;
// Tells whether setLibraryFolder has been called; until then libraryPath uses the program's
// folder.
bool s_folderSet = false;

} // namespace

ClipboardSession::ClipboardSession(IReceiverSession* session)
try : DeviceSubSession(session, "ClipboardSession",
                       [](KvrCore::ReceiverSessionIce& servant) { return servant.createClipboardDevice(); })
{
    if (!device())
        return; // not available: the session keeps no holder
    std::shared_ptr<IDeviceRedirection> redirection = IDeviceRedirection::instance();
    redirection->addRemoteClipboard(device(), 1);
    redirection->enableClipboardEvents(true);
} catch (const IceUtil::Exception& e) {
    // Raised again when the handler ends.
    QX_LOG_ERROR("ClipboardSession::ClipboardSession() Exception creating clipboard session. "
                 << Utilities::iceExceptionText(e));
}

ClipboardSession::~ClipboardSession()
{
    // Removal starts while this class is still whole, so its removalFailureText can still be
    // reached by a virtual call.
    removeDevice();
}

std::string ClipboardSession::removalFailureText() const
{
    return "ClipboardSession::~ClipboardSession() Exception removing clipboard session. ";
}

void ClipboardSession::enable(bool on)
{
    // An exception from enableDevice goes on to the caller, unlike in AudioSession::setEnabled.
    enableDevice(on);
}

void ClipboardSession::setFilter(std::string filter)
{
    // Goes out as a broadcast, so it does not depend on this session having a device.
    IDeviceRedirection::instance()->broadcastClipboardFilter(filter, "none");
}

void ClipboardSession::setLibraryFolder(const std::string& folder)
{
    std::lock_guard<std::mutex> lock(s_folderMutex);
    s_folder = folder;
    s_folderSet = true;
}

std::string ClipboardSession::libraryPath()
{
    std::string folder;
    {
        // The folder is copied under the lock, so a setLibraryFolder on another thread cannot
        // change it halfway. A folder "/opt/a" gives "/opt/a/libkvrclipboard.so".
        std::lock_guard<std::mutex> lock(s_folderMutex);
        folder = s_folderSet ? s_folder : ProgramPaths::getProgramFolder();
    }
    return folder + "/libkvrclipboard.so";
}

bool ClipboardSession::isSupported()
{
    // By full path only: a library of that name elsewhere is never loaded.
    void* library = dlopen(libraryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
    // RTLD_NOW resolves the symbols at load time, so a library that is present but has unresolved
    // symbols also counts as not supported.
    if (!library)
        return false;
    // The load was only a test, so the handle is given back at once.
    dlclose(library);
    return true;
}

} // namespace Receiver
