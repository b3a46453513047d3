#pragma once
// Reads a settings-like file whole, without blocking and within a size:
//
//   std::string bytes, reason;
//   switch (Utilities::BoundedFileReader::read(path, 1024 * 1024, bytes, reason)) { ... }
//
// Only a regular file is read: a FIFO, device or folder is refused at once
// (the file is opened non-blocking, so a FIFO without a writer cannot hold
// the caller, and checked on the opened descriptor). A file larger than the
// given size is refused, also when it grows while it is read; nothing of a
// refused file is handed back.
#include <cstddef>
#include <string>

namespace Utilities {

class BoundedFileReader
{
public:
    enum Result {
        Read,       // content holds the whole file
        Missing,    // no file of that name (ENOENT)
        NotRegular, // a FIFO, device, folder or socket
        TooLarge,   // more than maxSize bytes
        Failed      // reason holds the system's message
    };

    static Result read(const std::string& fileName, std::size_t maxSize, std::string& content,
                       std::string& reason);

    // "1 MiB", "64 KiB" or "1000 bytes", for messages.
    static std::string sizeText(std::size_t size);
    // "not a regular file", "larger than <maxSize>" or the reason, for
    // messages about a file that was not read.
    static std::string describe(Result result, std::size_t maxSize, const std::string& reason);
};

} // namespace Utilities
