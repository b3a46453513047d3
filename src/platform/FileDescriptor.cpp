#include "platform/FileDescriptor.h"

#include <cerrno>
#include <unistd.h>

namespace Platform {

FileDescriptor::~FileDescriptor()
{
    reset();
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept
{
    if (this != &other)
        reset(other.release());
    return *this;
}

int FileDescriptor::release() noexcept
{
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

void FileDescriptor::reset(int fd) noexcept
{
    if (m_fd >= 0) {
        const int error = errno;
        ::close(m_fd);
        errno = error;
    }
    m_fd = fd;
}

} // namespace Platform
