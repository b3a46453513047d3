/*
 * Blocks in poll on two descriptors, one for the watched process and one for waking the thread.
 * The process ending runs the callback once and finishes the thread; a write from the destructor
 * finishes it without the callback. The process id is read once, when run begins, so it has to be
 * set before the thread starts.
 */
#include "director/ParentProcessMonitorThread.h"

#include "core/Log.h"

#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Receiver {

namespace {

int openProcess(int pid)
{
#ifdef SYS_pidfd_open
    if (pid <= 0)
        return -1;
    return static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

} // namespace

ParentProcessMonitorThread::ParentProcessMonitorThread(std::function<void()> onParentEnded)
    : m_onParentEnded(std::move(onParentEnded)), m_wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

ParentProcessMonitorThread::~ParentProcessMonitorThread()
{
    if (m_wakeFd >= 0) {
        const uint64_t one = 1;
        ssize_t written = ::write(m_wakeFd, &one, sizeof one);
        (void)written;
    }
    // Joined before the close, because run may still be polling the descriptor.
    join();
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

void ParentProcessMonitorThread::run()
{
    const int processFd = openProcess(m_parentProcessId.load());
    if (processFd < 0) {
        QX_LOG_ERROR("UIDirector::ParentProcessMonitorThread::run - OpenProcess failed.");
        return;
    }
    pollfd fds[2] = {{processFd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
    for (;;) {
        const int ready = ::poll(fds, m_wakeFd >= 0 ? 2 : 1, -1);
        // A signal interrupted the wait; nothing has ended, so poll again.
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0) {
            QX_LOG_ERROR("UIDirector::ParentProcessMonitorThread::run - WaitForSingleObject failed.");
            break;
        }
        // Checked before the wake-up descriptor: if both are ready, the callback still runs.
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            try {
                if (m_onParentEnded)
                    m_onParentEnded();
            } catch (...) {
                QX_LOG_ERROR("UIDirector::ParentProcessMonitorThread::run - stop failed.");
            }
            break;
        }
        if (fds[1].revents)
            break; // the owner is going away
    }
    ::close(processFd);
}

} // namespace Receiver
