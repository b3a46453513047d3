#pragma once
// Owns one open file descriptor and closes it when it goes; -1 holds none.
#include <cstddef>
#include <string>

namespace Platform {

class FileDescriptor
{
public:
    explicit FileDescriptor(int fd = -1) noexcept : m_fd(fd) {}
    ~FileDescriptor();
    FileDescriptor(FileDescriptor&& other) noexcept : m_fd(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    // Gives the descriptor up without closing it.
    int release() noexcept;
    // Closes the held descriptor (keeping errno) and holds fd instead.
    void reset(int fd = -1) noexcept;

    // Writes all the bytes (false, errno set, when that fails).
    bool writeAll(const void* data, size_t size) const;
    // Appends everything up to the end of the file.
    bool readAll(std::string& text) const;

    // A new file "<prefix>.XXXXXX" (six random letters) in an open folder, for
    // writing, mode 0600: made here, never a link or a file that was there
    // before. Invalid, with errno set, on failure.
    static FileDescriptor createTemporary(int folder, const std::string& prefix, std::string& name);

private:
    int m_fd;
};

} // namespace Platform
