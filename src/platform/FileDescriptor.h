#pragma once
// Owns one open file descriptor and closes it when it goes; -1 holds none.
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

private:
    int m_fd;
};

} // namespace Platform
