#include "automation/AutomationSettingsFile.h"

#include "app/UserProperties.h"
#include "core/Exception.h"

#include <QString>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Receiver {

namespace {

std::string systemError(const char* what, int error)
{
    return std::string(what) + ": " + std::strerror(error);
}

// Closes the descriptor when it goes out of scope.
class FileDescriptor
{
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return m_fd; }
    // Closes now; false when the close reported an error (a write lost).
    bool close()
    {
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0;
    }

private:
    int m_fd;
};

void requireRegularFile(const struct stat& status)
{
    if (!S_ISREG(status.st_mode))
        throw Utilities::Exception("not a regular file");
}

} // namespace

void AutomationSettingsFile::load(UserProperties& store, const std::string& fileName)
{
    if (fileName.empty())
        throw Utilities::Exception("no file name");
    // A look before opening, so no device or FIFO is opened at all; the
    // descriptor is looked at again, since the name may change meanwhile.
    struct stat status;
    if (::stat(fileName.c_str(), &status) != 0)
        throw Utilities::Exception(systemError("cannot read the file", errno));
    requireRegularFile(status);
    FileDescriptor file(::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0)
        throw Utilities::Exception(systemError("cannot open the file", errno));
    if (::fstat(file.get(), &status) != 0)
        throw Utilities::Exception(systemError("cannot read the file", errno));
    requireRegularFile(status);
    if (status.st_size < 0 || static_cast<unsigned long long>(status.st_size) > kMaxLoadBytes)
        throw Utilities::Exception("the file is larger than 16 MiB");

    // One byte more than allowed tells a file that grew meanwhile.
    std::string content(static_cast<std::size_t>(status.st_size) + 1, '\0');
    std::size_t length = 0;
    while (length < content.size()) {
        const ssize_t got = ::read(file.get(), &content[length], content.size() - length);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw Utilities::Exception(systemError("cannot read the file", errno));
        }
        if (got == 0)
            break;
        length += static_cast<std::size_t>(got);
        if (length > kMaxLoadBytes)
            throw Utilities::Exception("the file is larger than 16 MiB");
        if (length == content.size())
            content.resize(std::min(content.size() * 2, kMaxLoadBytes + 1));
    }
    content.resize(length);

    // Line by line as the store reads its own file: a "\r" before the "\n"
    // belongs to the line end.
    std::size_t start = 0;
    while (start < content.size()) {
        std::size_t end = content.find('\n', start);
        if (end == std::string::npos)
            end = content.size();
        std::size_t lineEnd = end;
        if (lineEnd > start && content[lineEnd - 1] == '\r')
            --lineEnd;
        store.parseProperty(QString::fromUtf8(content.data() + start, static_cast<qsizetype>(lineEnd - start)));
        start = end + 1;
    }
}

void AutomationSettingsFile::save(UserProperties& store, const std::string& fileName)
{
    if (fileName.empty())
        throw Utilities::Exception("no file name");
    struct stat status;
    if (::stat(fileName.c_str(), &status) == 0)
        requireRegularFile(status);
    else if (errno != ENOENT)
        throw Utilities::Exception(systemError("cannot write the file", errno));
    FileDescriptor file(
        ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, S_IRUSR | S_IWUSR));
    if (file.get() < 0)
        throw Utilities::Exception(systemError("cannot open the file", errno));
    if (::fstat(file.get(), &status) != 0)
        throw Utilities::Exception(systemError("cannot write the file", errno));
    requireRegularFile(status);
    if (::ftruncate(file.get(), 0) != 0)
        throw Utilities::Exception(systemError("cannot write the file", errno));

    std::string content;
    for (const auto& entry : store.getProperties())
        content += entry.first + '=' + entry.second->getValue() + '\n';
    std::size_t written = 0;
    while (written < content.size()) {
        const ssize_t put = ::write(file.get(), content.data() + written, content.size() - written);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            throw Utilities::Exception(systemError("cannot write the file", errno));
        }
        written += static_cast<std::size_t>(put);
    }
    if (!file.close())
        throw Utilities::Exception(systemError("cannot write the file", errno));
}

} // namespace Receiver
