#pragma once
// An X server of the test's own (Xvfb on a free display, no TCP), for tests
// that own selections or kill the server: the shared test display stays
// untouched. Xvfb reports its display number on a pipe once it accepts
// clients, so nothing waits by time.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace QxTest {

class PrivateXServer
{
public:
    PrivateXServer()
    {
        if (::access("/usr/bin/Xvfb", X_OK) != 0)
            return;
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's end of the pipe loses close-on-exec through dup2.
        posix_spawn_file_actions_adddup2(&actions, ready[1], 3);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::vector<std::string> args = {"Xvfb", "-displayfd", "3", "-screen", "0", "640x480x24",
                                         "-nolisten", "tcp"};
        std::vector<char*> argv;
        for (auto& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, "/usr/bin/Xvfb", &actions, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(ready[1]);
        std::string number;
        pollfd readable{ready[0], POLLIN, 0};
        for (int i = 0; m_pid > 0 && i < 16 && ::poll(&readable, 1, 30000) == 1; ++i) {
            char c = 0;
            if (::read(ready[0], &c, 1) != 1 || c == '\n')
                break;
            number += c;
        }
        ::close(ready[0]);
        if (!number.empty())
            m_display = ":" + number;
    }

    ~PrivateXServer() { kill(); }

    // The display name, empty when no server could be started.
    const std::string& display() const { return m_display; }

    void kill()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
            m_pid = -1;
        }
    }

private:
    pid_t m_pid = -1;
    std::string m_display;
};

} // namespace QxTest
