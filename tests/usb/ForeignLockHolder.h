#pragma once
// Another process holding an exclusive flock on a file, as a second receiver
// holds the USB driver: a child process takes the lock and keeps it until
// release() or the holder's end.
//
//   QxTest::ForeignLockHolder other(lockPath);
//   ASSERT_TRUE(other.holds());
//   ... ACQUIRE fails ...
//   other.release();
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace QxTest {

class ForeignLockHolder
{
public:
    explicit ForeignLockHolder(const std::string& path) { m_holds = start(path); }
    ~ForeignLockHolder() { release(); }
    ForeignLockHolder(const ForeignLockHolder&) = delete;
    ForeignLockHolder& operator=(const ForeignLockHolder&) = delete;

    // Whether the child process took the lock.
    bool holds() const { return m_holds; }
    // The child lets go of the lock and ends; true once it has.
    bool release()
    {
        if (m_release >= 0) {
            ::close(m_release);
            m_release = -1;
        }
        if (m_child <= 0)
            return false;
        int status = 0;
        const bool ended = ::waitpid(m_child, &status, 0) == m_child;
        m_child = -1;
        m_holds = false;
        return ended;
    }

private:
    // Starts the child that takes the lock; true once it holds it.
    bool start(const std::string& path)
    {
        int ready[2];
        int release[2];
        if (::pipe(ready) != 0)
            return false;
        if (::pipe(release) != 0) {
            ::close(ready[0]);
            ::close(ready[1]);
            return false;
        }
        m_child = ::fork();
        if (m_child == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            const int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0600);
            const char state = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
            (void)!::write(ready[1], &state, 1);
            char ignored;
            (void)!::read(release[0], &ignored, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        m_release = release[1];
        char state = 0;
        const bool holds = m_child > 0 && ::read(ready[0], &state, 1) == 1 && state == 'y';
        ::close(ready[0]);
        return holds;
    }

    pid_t m_child = -1;
    int m_release = -1;
    bool m_holds = false;
};

} // namespace QxTest
