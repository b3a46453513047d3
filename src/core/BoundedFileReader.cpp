/*
 * Loads a regular file into memory under a byte limit and words the outcome for messages. read
 * opens the file, checks type and size on the descriptor, then collects the bytes in a local
 * string that reaches the caller only after the end of file.
 */
#include "core/BoundedFileReader.h"

#include "platform/FileDescriptor.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Utilities {

BoundedFileReader::Result BoundedFileReader::read(const std::string& fileName, std::size_t maxSize,
                                                  std::string& content, std::string& reason)
{
    content.clear();
    reason.clear();
    const Platform::FileDescriptor file(::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0) {
        // errno is saved first because later library calls may change it.
        const int error = errno;
        reason = std::strerror(error);
        return error == ENOENT ? Missing : Failed;
    }
    struct stat info;
    if (::fstat(file.get(), &info) != 0) {
        reason = std::strerror(errno);
        return Failed;
    }
    if (!S_ISREG(info.st_mode))
        return NotRegular;
    if (static_cast<unsigned long long>(info.st_size) > maxSize)
        return TooLarge;

    std::string bytes;
    // The reported size is only a hint for the allocation; the loop runs until read returns 0.
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        if (count < 0) {
            // A signal interrupted the call before it delivered data, so it is repeated.
            if (errno == EINTR)
                continue;
            reason = std::strerror(errno);
            return Failed;
        }
        if (count == 0)
            break;
        // The file may grow while it is read: the limit holds for what is read.
        if (static_cast<std::size_t>(count) > maxSize - bytes.size())
            return TooLarge;
        // bytes never grows past maxSize, so the subtraction above cannot wrap. With a limit of
        // 100 and 90 bytes held, 10 more are accepted and 11 refused.
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
    content.swap(bytes);
    return Read;
}

std::string BoundedFileReader::describe(Result result, std::size_t maxSize, const std::string& reason)
{
    switch (result) {
    case NotRegular:
        return "not a regular file";
    case TooLarge:
        return "larger than " + sizeText(maxSize);
    default:
        return reason;
    }
}

std::string BoundedFileReader::sizeText(std::size_t size)
{
    const std::size_t kib = 1024;
    // Zero is divisible by everything and would otherwise read as "0 MiB". Only exact multiples
    // use a larger unit: 1572864 gives "1536 KiB".
    if (size != 0 && size % (kib * kib) == 0)
        return std::to_string(size / (kib * kib)) + " MiB";
    if (size != 0 && size % kib == 0)
        return std::to_string(size / kib) + " KiB";
    return std::to_string(size) + " bytes";
}

} // namespace Utilities
