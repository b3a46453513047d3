#include "TunBridge.h"

#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <vector>

extern char** environ;

namespace KeloTest {

namespace {

constexpr const char* kDevice = "qxtun";

std::string netnsPath(const std::string& name)
{
    return "/run/netns/" + name;
}

// Opens a TUN device in the namespace: TUNSETIFF makes it in the namespace of
// the calling thread, so a short-lived thread enters the namespace first.
int openTunIn(const std::string& name, std::string* why)
{
    int fd = -1;
    std::thread maker([&] {
        const int nsFd = open(netnsPath(name).c_str(), O_RDONLY | O_CLOEXEC);
        if (nsFd < 0 || setns(nsFd, CLONE_NEWNET) != 0) {
            *why = "cannot enter namespace " + name + ": " + std::strerror(errno);
            if (nsFd >= 0) {
                close(nsFd);
            }
            return;
        }
        close(nsFd);
        const int tun = open("/dev/net/tun", O_RDWR | O_CLOEXEC | O_NONBLOCK);
        if (tun < 0) {
            *why = std::string("cannot open /dev/net/tun: ") + std::strerror(errno);
            return;
        }
        ifreq request{};
        request.ifr_flags = IFF_TUN | IFF_NO_PI;
        std::strncpy(request.ifr_name, kDevice, IFNAMSIZ - 1);
        if (ioctl(tun, TUNSETIFF, &request) != 0) {
            *why = std::string("TUNSETIFF: ") + std::strerror(errno);
            close(tun);
            return;
        }
        fd = tun;
    });
    maker.join();
    return fd;
}

} // namespace

TunBridge::TunBridge(const ImpairmentConfig& aToB, const ImpairmentConfig& bToA) : config_{aToB, bToA}
{
    static std::atomic<unsigned> serial{0};
    const std::string stem = "qxk" + std::to_string(getpid()) + "n" + std::to_string(serial++);
    names_[0] = stem + "a";
    names_[1] = stem + "b";
}

TunBridge::~TunBridge()
{
    stop();
}

bool TunBridge::ip(const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    std::string program = "ip";
    argv.push_back(&program[0]);
    std::vector<std::string> copies(arguments);
    for (std::string& a : copies) {
        argv.push_back(&a[0]);
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, "ip", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        return false;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool TunBridge::available(std::string* why)
{
    if (geteuid() != 0) {
        *why = "needs root to make network namespaces";
        return false;
    }
    if (access("/dev/net/tun", R_OK | W_OK) != 0) {
        *why = "no /dev/net/tun";
        return false;
    }
    TunBridge probe(ImpairmentConfig{}, ImpairmentConfig{});
    if (!ip({"netns", "add", probe.names_[0]})) {
        *why = "`ip netns add` fails here (no iproute2 or no namespace rights)";
        return false;
    }
    ip({"netns", "del", probe.names_[0]});
    return true;
}

bool TunBridge::start(std::string* why)
{
    static const char* const addresses[2] = {addressA, addressB};
    for (int side = 0; side < 2; ++side) {
        if (!ip({"netns", "add", names_[side]})) {
            *why = "ip netns add " + names_[side] + " failed";
            stop();
            return false;
        }
        made_[side] = true;
        tun_[side] = openTunIn(names_[side], why);
        if (tun_[side] < 0) {
            stop();
            return false;
        }
        const std::string& n = names_[side];
        if (!ip({"-n", n, "addr", "add", addresses[side], "peer", addresses[1 - side], "dev", kDevice}) ||
            !ip({"-n", n, "link", "set", kDevice, "up"}) || !ip({"-n", n, "link", "set", "lo", "up"})) {
            *why = "cannot configure " + std::string(kDevice) + " in " + n;
            stop();
            return false;
        }
    }
    if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
        *why = "pipe failed";
        stop();
        return false;
    }
    queue_.reset(new ImpairmentQueue(config_[0], config_[1]));
    running_ = true;
    thread_ = std::thread([this] { run(); });
    return true;
}

void TunBridge::stop()
{
    if (running_.exchange(false) && wake_[1] >= 0) {
        const char byte = 0;
        (void)!write(wake_[1], &byte, 1);
    }
    if (thread_.joinable()) {
        thread_.join();
    }
    for (int* fd : {&tun_[0], &tun_[1], &wake_[0], &wake_[1]}) {
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
    }
    for (int side = 0; side < 2; ++side) {
        if (made_[side]) {
            ip({"netns", "del", names_[side]});
            made_[side] = false;
        }
    }
}

bool TunBridge::enter(int side) const
{
    const int nsFd = open(netnsPath(names_[side & 1]).c_str(), O_RDONLY | O_CLOEXEC);
    if (nsFd < 0) {
        return false;
    }
    const bool entered = setns(nsFd, CLONE_NEWNET) == 0;
    close(nsFd);
    return entered;
}

TunBridge::Counters TunBridge::counters(int direction) const
{
    return queue_ ? queue_->counters(direction) : Counters{};
}

void TunBridge::run()
{
    ImpairmentQueue& queue = *queue_;
    std::vector<uint8_t> buffer(65536);
    // Direction 0 reads A's device and writes B's.
    const auto send = [this](int direction, const uint8_t* bytes, size_t size) {
        return write(tun_[1 - direction], bytes, size) == static_cast<ssize_t>(size);
    };
    while (running_) {
        pollfd fds[3] = {{tun_[0], POLLIN, 0}, {tun_[1], POLLIN, 0}, {wake_[0], POLLIN, 0}};
        ImpairmentQueue::poll(fds, 3, queue.waitUs(ImpairmentQueue::clockUs()));
        for (int direction = 0; direction < 2; ++direction) {
            if ((fds[direction].revents & POLLIN) == 0) {
                continue;
            }
            // A bounded batch per side, so one busy side cannot starve the other.
            for (int i = 0; i < 64; ++i) {
                const ssize_t n = read(tun_[direction], buffer.data(), buffer.size());
                if (n <= 0) {
                    break;
                }
                queue.admit(direction, buffer.data(), static_cast<size_t>(n), ImpairmentQueue::clockUs());
            }
        }
        queue.release(ImpairmentQueue::clockUs(), send);
    }
}

} // namespace KeloTest
