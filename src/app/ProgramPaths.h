#pragma once
// Folders the receiver reads its own files from. Both work before the Qt
// application object exists.
#include <string>

namespace Receiver {

class ProgramPaths
{
public:
    // The folder of the running program's file; empty when it cannot be found.
    static std::string getProgramFolder();
    // The user's configuration folder of the receiver: "Vexholm" inside
    // XDG_CONFIG_HOME, or inside "~/.config" when that is not set.
    static std::string getUserConfigFolder();

    ProgramPaths() = delete;
};

} // namespace Receiver
