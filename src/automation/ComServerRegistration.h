#pragma once
// The component server's registration for the current user: the entries of
// the server class and its application id under the user's Software\Classes
// (the user's part of HKEY_CLASSES_ROOT, Platform::ComClassesRoot), and those of its
// type library:
//
//   CLSID\{BBABA498-...}                 (default) "Qxreceiver", AppID
//   CLSID\{BBABA498-...}\LocalServer32   (default) the program's full path
//   AppID\{4557A5DD-...}                 (default) "Qxreceiver"
//   AppID\Qxreceiver.exe                 AppID
//   TypeLib\{EA68A36C-...}\1.0 and Interface\{...} (ComTypeLib.h)
#include <string>

namespace Receiver {

class ComServerRegistration
{
public:
    // The running program's full path, and the type library file beside it.
    static std::string programPath();
    static std::string typeLibraryBesideProgram();

    // Writes the entries for the program and registers the type library
    // file; false when a step failed (the others are still done).
    static bool registerServer(const std::string& programPath, const std::string& typeLibraryFile);
    // Removes the entries and the type library's registration (its
    // description is read from the registered file, else from
    // typeLibraryFile); entries that are not there are no failure. False when
    // a step failed.
    static bool unregisterServer(const std::string& typeLibraryFile);
};

} // namespace Receiver
