/*
 * Moves settings between a UserProperties store and a text file. Loading takes the whole content
 * into memory before the first line reaches the store, so a failed read leaves the settings as
 * they were. Saving opens and checks the file, collects the complete text, and only then empties
 * and rewrites it. File errors leave through fail() as exceptions naming the operation, the file
 * and the reason.
 */
#include "automation/AutomationSettingsFile.h"

#include "app/UserProperties.h"
#include "core/BoundedFileReader.h"
#include "core/Exception.h"
#include "core/Log.h"
#include "core/LogRepeatLimit.h"

#include <QString>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Receiver {

namespace {

// Closes the descriptor when it goes.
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
    // Closes now; false when closing reported an error.
    bool close()
    {
        // The member is cleared before closing, so the destructor cannot close the same number
        // again, even after an error; another thread may have been given that number by then.
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0;
    }

private:
    int m_fd;
};

[[noreturn]] void fail(const std::string& operation, const std::string& fileName, const std::string& reason)
{
    throw Utilities::Exception("AutomationSettingsFile::" + operation + ": " + fileName + ": " + reason);
}

// Examines the open descriptor rather than the path, so the file checked is the file used even if
// the name is replaced in between.
void requireRegularFile(int fd, const std::string& operation, const std::string& fileName, struct stat& info)
{
    if (::fstat(fd, &info) != 0)
        fail(operation, fileName, std::strerror(errno));
    if (!S_ISREG(info.st_mode))
        fail(operation, fileName, "not a regular file");
}

} // namespace

void AutomationSettingsFile::load(UserProperties& store, const std::string& fileName)
{
    // Read non-blocking, so that a FIFO without a writer cannot hold the GUI
    // thread, and only a regular file within the size.
    std::string content, reason;
    const auto result = Utilities::BoundedFileReader::read(fileName, kMaxFileSize, content, reason);
    if (result == Utilities::BoundedFileReader::Missing) {
        // An automation client can ask again at will (LoadProperties).
        QX_LOG_REPEATED(TRACE_ERROR, "Properties::load: files that do not exist",
                        "Properties::load - config file " << fileName << " doesn't exist");
        return;
    }
    if (result != Utilities::BoundedFileReader::Read)
        fail("load", fileName, Utilities::BoundedFileReader::describe(result, kMaxFileSize, reason));

    std::size_t start = 0;
    while (start < content.size()) {
        // The last line may lack its newline: end becomes the size, start then passes it and the
        // loop stops.
        std::size_t end = content.find('\n', start);
        if (end == std::string::npos)
            end = content.size();
        std::size_t length = end - start;
        // Accepts Windows line ends: "a=1\r\n" gives length 4, cut to 3.
        if (length > 0 && content[start + length - 1] == '\r')
            --length;
        store.parseProperty(QString::fromUtf8(content.data() + start, static_cast<qsizetype>(length)));
        start = end + 1;
    }
}

void AutomationSettingsFile::save(UserProperties& store, const std::string& fileName)
{
    // Opened without O_TRUNC, so the old content survives until the type check has passed and the
    // new text is complete. O_NONBLOCK makes opening a FIFO without a reader fail instead of wait.
    FileDescriptor file(::open(fileName.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600));
    if (file.get() < 0)
        fail("save", fileName, std::strerror(errno));
    struct stat info;
    requireRegularFile(file.get(), "save", fileName, info);

    std::string text;
    for (const auto& entry : store.getProperties())
        text += entry.first + '=' + entry.second->getValue() + '\n';

    if (::ftruncate(file.get(), 0) != 0)
        fail("save", fileName, std::strerror(errno));
    std::size_t written = 0;
    // A write may take fewer bytes than offered or be interrupted by a signal; the loop goes on
    // from the first unwritten byte.
    while (written < text.size()) {
        const ssize_t count = ::write(file.get(), text.data() + written, text.size() - written);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            fail("save", fileName, std::strerror(errno));
        }
        written += static_cast<std::size_t>(count);
    }
    // Closed by hand because a file system may report a delayed write error only here, and the
    // destructor would drop it.
    if (!file.close())
        fail("save", fileName, std::strerror(errno));
}

} // namespace Receiver
