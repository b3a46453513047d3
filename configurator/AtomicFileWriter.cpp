#include "configurator/AtomicFileWriter.h"

#include "configurator/FailedToWriteException.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ConfigApp {
namespace {

// Links followed before giving up, as the system does.
const int kMaxLinks = 40;

std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string baseNameOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

[[noreturn]] void failWrite(const std::string& fileName, int error)
{
    throw FailedToWriteException("Could not write the config file '" + fileName + "': " + std::strerror(error));
}

// Whether the link at path, with the given status, lies in a sticky folder
// that anyone may write to (such as /tmp) and belongs neither to us nor to the
// folder's owner. The system follows no such link for another user (its
// protected links rule); following it by hand would let the link's owner
// choose which file we make or replace.
bool isOthersLinkInSharedFolder(const std::string& path, const struct stat& link)
{
    struct stat folder;
    if (::stat(folderOf(path).c_str(), &folder) != 0)
        return true; // a folder we cannot even look at is not one to trust
    const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
    return shared && link.st_uid != ::geteuid() && link.st_uid != folder.st_uid;
}

mode_t currentUmask()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

} // namespace

AtomicFileWriter::AtomicFileWriter() = default;

AtomicFileWriter::~AtomicFileWriter() = default;

std::string AtomicFileWriter::resolveLinks(const std::string& fileName)
{
    std::string path = fileName;
    for (int hop = 0; hop < kMaxLinks; ++hop) {
        struct stat status;
        if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
            return path;
        if (isOthersLinkInSharedFolder(path, status))
            throw FailedToWriteException("Could not write the config file '" + fileName + "': the link '" + path +
                                         "' belongs to another user (uid " + std::to_string(status.st_uid) +
                                         ") and lies in a sticky folder that anyone may write to; it is not "
                                         "followed");
        std::vector<char> target(PATH_MAX + 1);
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size() - 1);
        if (length < 0)
            return path;
        std::string next(target.data(), static_cast<std::size_t>(length));
        if (next.empty() || next.front() != '/')
            next = folderOf(path) + "/" + next;
        path = next;
    }
    return path;
}

bool AtomicFileWriter::canWrite(const std::string& fileName) const
{
    std::string target;
    try {
        target = resolveLinks(fileName);
    } catch (const FailedToWriteException&) {
        return false;
    }
    if (::access(folderOf(target).c_str(), W_OK | X_OK) != 0)
        return false;
    struct stat status;
    if (::stat(target.c_str(), &status) == 0)
        return S_ISREG(status.st_mode) && ::access(target.c_str(), W_OK) == 0;
    return errno == ENOENT;
}

void AtomicFileWriter::write(const std::string& fileName, const std::string& bytes)
{
    const std::string target = resolveLinks(fileName);
    const std::string folder = folderOf(target);

    struct stat old;
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (!exists && errno != ENOENT)
        failWrite(target, errno);

    std::string temporary = folder + "/." + baseNameOf(target) + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        failWrite(target, errno);

    int error = 0;
    const mode_t mode = exists ? (old.st_mode & 07777) : (0666 & ~currentUmask());
    if (::fchmod(fd, mode) != 0)
        error = errno;
    // Keeping the owner needs the rights to give the file away; without them
    // the file belongs to the one who saves it.
    if (error == 0 && exists)
        (void)::fchown(fd, old.st_uid, old.st_gid);
    std::size_t done = 0;
    while (error == 0 && done < bytes.size()) {
        const ssize_t written = writeSome(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0) {
            if (errno != EINTR)
                error = errno;
        } else {
            done += static_cast<std::size_t>(written);
        }
    }
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && renameFile(temporary.c_str(), target.c_str()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        failWrite(target, error);
    }

    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        const bool synced = ::fsync(folderFd) == 0;
        const int syncError = errno;
        ::close(folderFd);
        if (!synced)
            failWrite(target, syncError);
    }
}

ssize_t AtomicFileWriter::writeSome(int fd, const char* data, std::size_t size)
{
    return ::write(fd, data, size);
}

int AtomicFileWriter::renameFile(const char* from, const char* to)
{
    return ::rename(from, to);
}

} // namespace ConfigApp
