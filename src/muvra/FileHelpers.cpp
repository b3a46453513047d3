/*
 * Wraps POSIX file calls behind std::string paths and adds a wildcard listing. The yes-or-no
 * helpers fold every error into false, while the others throw a message. createDirectory and
 * splitPath cut a path at its last slash of either kind, found by lastSeparator, and both
 * directory creation and listing rely on isDirectory. No state is kept between calls.
 */
#include "muvra/FileHelpers.h"

#include "muvra/StringFormat.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace Tolm {

namespace {

size_t lastSeparator(const std::string& path)
{
    return path.find_last_of("/\\");
}

std::string cut(const std::string& text)
{
    return text.size() > 1023 ? text.substr(0, 1023) : text;
}

std::string errorText(int error)
{
    char buffer[256];
    // The GNU strerror_r returns the text, which need not be in the buffer.
    return strerror_r(error, buffer, sizeof buffer);
}

} // namespace

// Recurses on the parent until it meets a directory that exists. For "a/b/c" with only "a"
// present, the inner call makes "a/b" before "a/b/c" is made.
void createDirectory(const std::string& pathIn, const char* messagePrefix)
{
    std::string path = pathIn;
    // With a trailing separator left on, the parent computed below would name the same directory
    // as the path. The size check keeps "/" whole.
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\'))
        path.pop_back();

    struct stat info;
    if (::stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode))
            return;
        throw stringf("%sTried to make the directory %s, but there is a file of the same name.",
                      messagePrefix, path.c_str());
    }

    size_t separator = lastSeparator(path);
    std::string parent;
    if (separator == std::string::npos)
        parent = ".";
    else if (separator == 0)
        parent = "/";
    else
        parent = path.substr(0, separator);
    if (!isDirectory(parent))
        createDirectory(parent, messagePrefix);

    // Another process may create the directory after the stat above, so EEXIST counts as success
    // if a directory is there now.
    if (::mkdir(path.c_str(), 0777) != 0 && !(errno == EEXIST && isDirectory(path)))
        throw stringf("%sCould not make the directory \"%s\". Parent is \"%s\".", messagePrefix, path.c_str(),
                      parent.c_str());
}

// True for a directory too. A dangling symbolic link gives false, because stat follows links.
bool fileExists(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

bool isDirectory(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool deleteFile(const std::string& path)
{
    return ::unlink(path.c_str()) == 0;
}

std::string getCurrentDirectory()
{
    char buffer[1024];
    if (!::getcwd(buffer, sizeof buffer))
        throw std::string("Failed to get name of current directory - maybe exceeds 1024 chars?");
    return buffer;
}

uint64_t getModificationTime(const std::string& path)
{
    int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        throw stringf("Tolm::getModificationTime(%s): Error finding the file.", path.c_str());
    struct stat info;
    int result = ::fstat(descriptor, &info);
    ::close(descriptor);
    if (result != 0)
        throw stringf("Tolm::getModificationTime(%s): Error getting the modification time.", path.c_str());
    // 100-nanosecond intervals between 1 January 1601 and 1 January 1970.
    const uint64_t kEpochOffset = 116444736000000000ULL;
    // One second and 500 nanoseconds after the start of 1970 gives 116444736000000000 + 10000000 +
    // 5. Earlier times have negative seconds, and unsigned wraparound still yields the right sum.
    return kEpochOffset + static_cast<uint64_t>(info.st_mtim.tv_sec) * 10000000ULL +
           static_cast<uint64_t>(info.st_mtim.tv_nsec) / 100;
}

// Splits at the last separator, then at the last dot after it. "/a/b.tar.gz" gives "/a/", "b.tar"
// and ".gz"; ".profile" gives an empty name and the extension ".profile". The path must not be the
// same string as drive or directory, which are written before it is last read.
void splitPath(const std::string& path, std::string& drive, std::string& directory, std::string& name,
               std::string& extension)
{
    drive.clear();
    size_t separator = lastSeparator(path);
    size_t nameStart = separator == std::string::npos ? 0 : separator + 1;
    directory = cut(path.substr(0, nameStart));
    std::string fileName = path.substr(nameStart);
    size_t dot = fileName.rfind('.');
    if (dot == std::string::npos) {
        name = cut(fileName);
        extension.clear();
    } else {
        name = cut(fileName.substr(0, dot));
        extension = cut(fileName.substr(dot));
    }
}

} // namespace Tolm

void sortFiles(std::vector<std::string>& list, const std::string& pattern, int mode)
{
    list.clear();
    if (pattern.empty())
        return;

    size_t separator = pattern.find_last_of("/\\");
    std::string prefix;
    std::string folder = ".";
    std::string namePattern = pattern;
    if (separator != std::string::npos) {
        prefix = pattern.substr(0, separator) + "/";
        folder = separator == 0 ? "/" : pattern.substr(0, separator);
        namePattern = pattern.substr(separator + 1);
    }

    DIR* directory = ::opendir(folder.c_str());
    if (!directory) {
        // Saved at once, because building the message may change errno.
        int error = errno;
        throw stringf("sortFiles: \"%s\": ", pattern.c_str()) + Tolm::errorText(error);
    }
    errno = 0;
    while (dirent* entry = ::readdir(directory)) {
        // With no flags set, "*" also matches a leading dot, so "." and ".." get this far.
        if (::fnmatch(namePattern.c_str(), entry->d_name, 0) != 0)
            continue;
        std::string path = prefix + entry->d_name;
        if (mode == 0 || mode == 1) {
            bool isFolder = Tolm::isDirectory(folder + "/" + entry->d_name);
            if (isFolder != (mode == 1))
                continue;
        }
        list.push_back(path);
    }
    ::closedir(directory);
    std::sort(list.begin(), list.end());
}
