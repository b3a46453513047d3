#pragma once
// Replaces a file's content without a moment in which the file is partly
// written: the bytes go to "<path>.tmp" in the same folder, are flushed to
// the disk, and that file is then renamed over the path. On any failure the
// file at the path is as before and the temporary file is removed.
#include <string>

namespace Receiver {

class SafeFileReplacer
{
public:
    // True when the path holds the bytes. Otherwise false, and failedStep
    // names the step and the system's reason ("rename of <tmp> to <path>
    // failed: Is a directory").
    static bool replace(const std::string& path, const std::string& bytes, std::string& failedStep);

    // The temporary file's name for a path.
    static std::string temporaryPath(const std::string& path) { return path + ".tmp"; }
};

} // namespace Receiver
