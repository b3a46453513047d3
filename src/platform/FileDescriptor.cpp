/*
 * Passes a descriptor from owner to owner and moves whole buffers through it. Moves empty the
 * source with release(), and reset() closes what was held before, so the destructor and move
 * assignment both rely on it. The I/O loops hide short transfers and interrupted calls, and leave
 * errno to explain a failure.
 */
#include "platform/FileDescriptor.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/random.h>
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
        // close() may change errno, which a caller may still need after an earlier call failed.
        const int error = errno;
        ::close(m_fd);
        errno = error;
    }
    m_fd = fd;
}

bool FileDescriptor::writeAll(const void* data, size_t size) const
{
    const char* bytes = static_cast<const char*>(data);
    size_t done = 0;
    while (done < size) {
        // A write may be short: if 4 of 10 bytes go out, the next turn offers 6 from offset 4.
        const ssize_t n = ::write(m_fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        // No progress without an error would repeat forever, so it counts as a failure.
        if (n == 0) {
            errno = EIO;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool FileDescriptor::readAll(std::string& text) const
{
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        // Bytes appended before the error stay in text.
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        text.append(buffer, static_cast<size_t>(n));
    }
}

FileDescriptor FileDescriptor::createTemporary(int folder, const std::string& prefix, std::string& name)
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[6];
        if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
            return FileDescriptor();
        name = prefix + ".";
        for (const unsigned char r : random)
            name.push_back(letters[r % (sizeof letters - 1)]);
        FileDescriptor fd(
            openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        // Only a taken name earns another try; other errors return at once with their errno.
        if (fd || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return FileDescriptor();
}

} // namespace Platform
