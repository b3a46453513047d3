/*
 * Launches an X server as a child process, learns its display number through a pipe and steers the
 * child with signals. The constructor blocks until the number arrives or the launch fails, leaving
 * either a name or a failure text. The pid serves kill() and freeze() until kill() has reaped the
 * child; after that both do nothing.
 */
#include "PrivateXServer.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace QxTest {

PrivateXServer::PrivateXServer()
    : PrivateXServer({"-nolisten", "tcp", "-screen", "0", "640x480x24"})
{
}

PrivateXServer::PrivateXServer(const std::vector<std::string>& arguments)
{
    // The argument vector is made before the fork: the child only execs.
    std::vector<std::string> words = {"Xvfb", "-displayfd", ""};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        m_failure = std::string("pipe: ") + std::strerror(errno);
        return;
    }
    // With the write end at descriptor 7 this makes "-displayfd 7". It comes before argv is
    // filled, because argv points into these strings.
    words[2] = std::to_string(report[1]);
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    m_pid = fork();
    if (m_pid == 0) {
        // Xvfb picks a free display and writes its number to the descriptor
        // once it accepts clients.
        fcntl(report[1], F_SETFD, 0);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execvp("Xvfb", argv.data());
        _exit(127);
    }
    // While the parent held this end, a child that dies early would give no end of file, and the
    // loop below would wait its full 60 s.
    close(report[1]);
    if (m_pid < 0) {
        m_failure = std::string("fork: ") + std::strerror(errno);
        close(report[0]);
        return;
    }
    std::string number;
    // The bytes "99" and a newline give the name ":99".
    for (;;) {
        pollfd wait{report[0], POLLIN, 0};
        const int ready = poll(&wait, 1, 60000);
        if (ready < 0 && errno == EINTR)
            continue;
        char c = 0;
        if (ready <= 0 || read(report[0], &c, 1) != 1 || c == '\n')
            break;
        number.push_back(c);
    }
    close(report[0]);
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
        m_failure = "Xvfb did not start (is it installed?)";
        return;
    }
    m_name = ":" + number;
}

PrivateXServer::~PrivateXServer()
{
    kill();
}

void PrivateXServer::kill()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        ::kill(m_pid, SIGCONT); // a frozen server ends too
        int status = 0;
        // Reaping the child leaves no zombie; a signal only restarts the wait.
        while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_pid = -1;
    }
}

void PrivateXServer::freeze(bool frozen)
{
    if (m_pid > 0)
        ::kill(m_pid, frozen ? SIGSTOP : SIGCONT);
}

} // namespace QxTest
