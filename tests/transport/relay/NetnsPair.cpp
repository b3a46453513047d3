/*
 * Manages two named network namespaces by running the ip and tc programs as child processes, with
 * success judged by exit status alone. make() marks each namespace in made_ as soon as it exists,
 * and remove() deletes just the marked ones, which lets a half-finished make() undo itself.
 * enter() starts no program: it moves the calling thread.
 */
#include "NetnsPair.h"

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

extern char** environ;

namespace KeloTest {

namespace {

bool run(const std::vector<std::string>& command)
{
    // The argument array needs writable strings, and its pointers must stay valid until the spawn,
    // so copies is not resized once argv points into it.
    std::vector<std::string> copies(command);
    std::vector<char*> argv;
    for (std::string& a : copies) {
        argv.push_back(&a[0]);
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        return false;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A program ended by a signal counts as failed, as does a nonzero exit status.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

NetnsPair::NetnsPair()
{
    // The process id separates concurrent processes and the serial separates pairs within one. The
    // first pair of process 1234 is named qxk1234n0a and qxk1234n0b.
    static std::atomic<unsigned> serial{0};
    const std::string stem = "qxk" + std::to_string(getpid()) + "n" + std::to_string(serial++);
    names_[0] = stem + "a";
    names_[1] = stem + "b";
}

NetnsPair::~NetnsPair()
{
    remove();
}

bool NetnsPair::ip(const std::vector<std::string>& arguments)
{
    std::vector<std::string> command = {"ip"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return run(command);
}

bool NetnsPair::tc(const std::string& ns, const std::vector<std::string>& arguments)
{
    std::vector<std::string> command = {"ip", "netns", "exec", ns, "tc"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return run(command);
}

bool NetnsPair::available(std::string* why)
{
    if (geteuid() != 0) {
        *why = "needs root to make network namespaces";
        return false;
    }
    NetnsPair probe;
    // The namespace is added without setting made_, so the probe's destructor will not delete it
    // and the explicit delete below is needed.
    if (!ip({"netns", "add", probe.names_[0]})) {
        *why = "`ip netns add` fails here (no iproute2 or no namespace rights)";
        return false;
    }
    ip({"netns", "del", probe.names_[0]});
    return true;
}

bool NetnsPair::make(std::string* why)
{
    for (int side = 0; side < 2; ++side) {
        if (!ip({"netns", "add", names_[side]})) {
            *why = "ip netns add " + names_[side] + " failed";
            remove();
            return false;
        }
        // Marked before the loopback step, so that a failure there removes this namespace as well.
        made_[side] = true;
        if (!ip({"-n", names_[side], "link", "set", "lo", "up"})) {
            *why = "no loopback in " + names_[side];
            remove();
            return false;
        }
    }
    return true;
}

void NetnsPair::remove()
{
    for (int side = 0; side < 2; ++side) {
        // Clearing the mark makes a second remove() do nothing, as when the destructor follows an
        // explicit call.
        if (made_[side]) {
            ip({"netns", "del", names_[side]});
            made_[side] = false;
        }
    }
}

bool NetnsPair::enter(int side) const
{
    const int nsFd = open(("/run/netns/" + names_[side & 1]).c_str(), O_RDONLY | O_CLOEXEC);
    if (nsFd < 0) {
        return false;
    }
    // setns() changes the calling thread only, and sockets it opened earlier stay in their old
    // namespace. The previous namespace is not saved, so a thread that enters has no way back
    // through this class.
    const bool entered = setns(nsFd, CLONE_NEWNET) == 0;
    close(nsFd);
    return entered;
}

} // namespace KeloTest
