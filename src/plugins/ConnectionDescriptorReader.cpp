/*
 * Maps the shared descriptor once in the constructor and serves each request from a fresh private
 * copy. The getters go through textAt(), which has decryptedBytes() copy the mapping and decrypt
 * both fields, then cuts one text out. Nothing decrypted is kept between calls, so a later call
 * sees what the object holds by then.
 */
#include "plugins/ConnectionDescriptorReader.h"

#include "plugins/ConnectionDescriptor.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KvrPlugin {
namespace {

std::runtime_error failure(const std::string& what, int error)
{
    // The GNU strerror_r returns the text's address, which need not be the buffer, so the returned
    // pointer is used.
    char buffer[256] = {};
    const char* text = strerror_r(error, buffer, sizeof buffer);
    return std::runtime_error("ConnectionDescriptorReader: " + what + ": " + text);
}

} // namespace

ConnectionDescriptorReader::ConnectionDescriptorReader(const std::string& objectName,
                                                       const std::string& keyFolder)
    : m_protection(keyFolder)
{
    const int fd = shm_open(objectName.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0)
        throw failure("unable to open " + objectName, errno);
    struct stat info
    {
    };
    // The reason is kept here because close() below may overwrite errno.
    int error = 0;
    // The object must belong to the effective user, give no rights to group or others, and be
    // exactly 112 bytes. Mode 0600 passes; 0640 fails, since 0640 & 077 is 040. The size is
    // checked before mapping because reading pages beyond an object's end raises SIGBUS.
    if (fstat(fd, &info) != 0)
        error = errno;
    else if (info.st_uid != geteuid() || (info.st_mode & 077) != 0 ||
             info.st_size != static_cast<off_t>(ConnectionDescriptor::kSize))
        error = EACCES;
    void* view = MAP_FAILED;
    if (!error) {
        view = mmap(nullptr, ConnectionDescriptor::kSize, PROT_READ, MAP_SHARED, fd, 0);
        if (view == MAP_FAILED)
            error = errno;
    }
    // A mapping outlives its descriptor, so the file can be closed on success as well as on
    // failure.
    close(fd);
    if (error)
        throw failure("unable to map " + objectName, error);
    m_view = static_cast<const uint8_t*>(view);
}

ConnectionDescriptorReader::~ConnectionDescriptorReader()
{
    munmap(const_cast<uint8_t*>(m_view), ConnectionDescriptor::kSize);
}

std::vector<uint8_t> ConnectionDescriptorReader::rawBytes() const
{
    return std::vector<uint8_t>(m_view, m_view + ConnectionDescriptor::kSize);
}

std::vector<uint8_t> ConnectionDescriptorReader::decryptedBytes()
{
    std::vector<uint8_t> bytes = rawBytes();
    // Each field was protected on its own, so each is undone by its own call over its full size:
    // 80 bytes from 0, then 32 bytes from 80. If either fails, neither text can be had.
    if (!m_protection.unprotect(bytes.data() + ConnectionDescriptor::kEndpointOffset,
                                ConnectionDescriptor::kEndpointSize) ||
        !m_protection.unprotect(bytes.data() + ConnectionDescriptor::kPasswordOffset,
                                ConnectionDescriptor::kPasswordSize))
        throw failure("unable to decrypt the descriptor", errno);
    return bytes;
}

std::string ConnectionDescriptorReader::textAt(size_t offset, size_t size)
{
    std::vector<uint8_t> bytes = decryptedBytes();
    const char* begin = reinterpret_cast<const char*>(bytes.data()) + offset;
    // The search for the zero byte stops at the field's size, so an endpoint filling all 80 bytes
    // does not run on into the password.
    std::string text(begin, strnlen(begin, size));
    std::fill(bytes.begin(), bytes.end(), 0);
    return text;
}

std::string ConnectionDescriptorReader::getEndpoint()
{
    return textAt(ConnectionDescriptor::kEndpointOffset, ConnectionDescriptor::kEndpointSize);
}

std::string ConnectionDescriptorReader::getPassword()
{
    return textAt(ConnectionDescriptor::kPasswordOffset, ConnectionDescriptor::kPasswordSize);
}

} // namespace KvrPlugin
