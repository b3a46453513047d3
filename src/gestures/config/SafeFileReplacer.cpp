/*
 * Runs open, write, flush, close and rename in turn, each checked before the next starts. The
 * first that fails puts its name and the system's error text in failedStep, removes the temporary
 * file if it was opened, and ends the call with false. The flush comes before the rename so that
 * the path never names content still waiting to reach the disk. The temporary name depends on the
 * path alone, so calls for the same path must not overlap.
 */
#include "gestures/config/SafeFileReplacer.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace Receiver {

namespace {

std::string stepFailed(const std::string& step, int error)
{
    return step + " failed: " + std::strerror(error);
}

// The folder of a path, for flushing the rename to the disk.
std::string folderOf(const std::string& path)
{
    // "/a/b.xml" gives "/a", "/b.xml" gives "/" and a bare "b.xml" gives ".", the current folder.
    const std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

} // namespace

bool SafeFileReplacer::replace(const std::string& path, const std::string& bytes, std::string& failedStep)
{
    const std::string temporary = temporaryPath(path);
    // O_TRUNC drops whatever an interrupted earlier run left under the temporary name.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        failedStep = stepFailed("opening " + temporary, errno);
        return false;
    }
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    // write may take fewer bytes than offered: of 10 bytes with 4 taken, the next round offers the
    // other 6. Empty input skips the loop and gives an empty file.
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            // A return of 0 sets no errno, so EIO is reported in its place.
            failedStep = stepFailed("writing " + temporary, written < 0 ? errno : EIO);
            ::close(fd);
            ::unlink(temporary.c_str());
            return false;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    if (::fsync(fd) != 0) {
        failedStep = stepFailed("flushing " + temporary, errno);
        ::close(fd);
        ::unlink(temporary.c_str());
        return false;
    }
    // A delayed write error can surface here, so the rename waits for this result.
    if (::close(fd) != 0) {
        failedStep = stepFailed("closing " + temporary, errno);
        ::unlink(temporary.c_str());
        return false;
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        failedStep = stepFailed("rename of " + temporary + " to " + path, errno);
        ::unlink(temporary.c_str());
        return false;
    }
    // The rename itself reaches the disk with the folder's entry; a folder
    // that cannot be flushed leaves the file replaced all the same.
    const int folder = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

} // namespace Receiver
