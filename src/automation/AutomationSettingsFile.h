#pragma once
// Settings files named by automation clients: loaded into and saved from the
// receiver's settings store on the GUI thread. Only regular files are read or
// written: a FIFO, device or folder is refused at once, without waiting for a
// peer, so the GUI thread never blocks on a client's choice of file. At most
// kMaxLoadBytes are read.
//
//   Receiver::AutomationSettingsFile::load(*store, "/home/me/settings.cfg"); // throws on failure
#include <cstddef>
#include <string>

namespace Receiver {

class UserProperties;

class AutomationSettingsFile
{
public:
    static constexpr std::size_t kMaxLoadBytes = 16u * 1024u * 1024u;

    // Applies every line of the file (UTF-8 "key=value" lines, "#" comments)
    // through the store's line parser. Throws Utilities::Exception with the
    // reason when the file is missing, not a regular file, larger than
    // kMaxLoadBytes or unreadable; nothing is applied then.
    static void load(UserProperties& store, const std::string& fileName);
    // Writes "full key=value" for every setting in key order, replacing the
    // file (a new file gets mode 0600: settings may hold credentials).
    // Throws Utilities::Exception with the reason when the name is taken by
    // something other than a regular file or the file cannot be written.
    static void save(UserProperties& store, const std::string& fileName);
};

} // namespace Receiver
