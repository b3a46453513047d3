#pragma once
// The component server's registration for the current user: the entries of
// the server class and its application id under the user's Software\Classes
// (the user's part of HKEY_CLASSES_ROOT), and those of its type library.
namespace Receiver {

class ComServerRegistration
{
public:
    // Writes the five entries (LocalServer32 = this program's full path) and
    // registers the type library file beside the program; false when a step
    // failed (the others are still done).
    static bool registerServer();
    // Removes the entries and the type library's registration; entries that
    // are not there are no failure. False when a step failed.
    static bool unregisterServer();
};

} // namespace Receiver
