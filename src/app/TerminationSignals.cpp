#include "app/TerminationSignals.h"

#include <csignal>
#include <cstdlib>

#include <pthread.h>
#include <unistd.h>

namespace Receiver {

namespace {

void unblock(const sigset_t& mask)
{
    ::pthread_sigmask(SIG_UNBLOCK, &mask, nullptr);
}

} // namespace

void TerminationSignals::endProcess(int signal)
{
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, signal);
    // Raised on this thread, the only one that no longer blocks it.
    unblock(mask);
    ::raise(signal);
    // A signal whose default action does not end the process: the shell's
    // status for it.
    ::_exit(128 + signal);
}

void TerminationSignals::restoreDefaultAction()
{
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGHUP);
    sigaddset(&mask, SIGINT);
    sigaddset(&mask, SIGTERM);
    unblock(mask);
}

} // namespace Receiver
