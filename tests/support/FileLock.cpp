/*
 * Takes a flock on a file by its path and holds it through an open descriptor, whose closing lets
 * the lock go.
 */
#include "support/FileLock.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace QxTest {

FileLock::~FileLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool FileLock::take(const std::string& path)
{
    if (m_fd >= 0)
        return true;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    int result;
    // A signal can interrupt the blocking wait with EINTR, which is no failure, so the call is
    // repeated.
    do {
        result = ::flock(fd, LOCK_EX);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

} // namespace QxTest
