#pragma once
// Loads and saves the receiver's settings for an automation client, on the
// GUI thread:
//
//   Receiver::AutomationSettingsFile::load(*store, "/home/me/receiver.cfg");
//
// Only regular files are used: a FIFO, device or folder fails at once,
// without blocking. A file is read whole, at most kMaxFileSize bytes; a
// larger one fails and nothing of it is applied. A missing file is logged
// ("Properties::load - config file <name> doesn't exist") and changes
// nothing. Lines are those of the configuration file ("key=value", "#"
// comments). Saving writes "key=value" for every setting in key order,
// replacing the file's content; a new file gets mode 0600. Failures throw
// Utilities::Exception.
#include <cstddef>
#include <string>

namespace Receiver {

class UserProperties;

class AutomationSettingsFile
{
public:
    static constexpr std::size_t kMaxFileSize = 16u * 1024u * 1024u;

    static void load(UserProperties& store, const std::string& fileName);
    static void save(UserProperties& store, const std::string& fileName);
};

} // namespace Receiver
