/*
 * Builds a link between two network namespaces from one TUN device in each and a relay thread that
 * carries IP packets from one to the other. start makes the namespaces, opens and configures both
 * devices, and only then starts the thread; a failure after the namespaces exist goes through
 * stop, which also takes down a half-built link. The thread's callbacks use tun_, so the
 * descriptors must stay open while it runs.
 */
#include "TunBridge.h"

#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace KeloTest {

namespace {

// Both sides can use one name, as device names are separate in each namespace.
constexpr const char* kTunDevice = "qxtun";

// Opens a TUN device in a side's namespace: TUNSETIFF makes it in the
// namespace of the calling thread, so a short-lived thread enters it first.
int openTunIn(const NetnsPair& namespaces, int side, std::string* why)
{
    int fd = -1;
    // Only this thread changes namespace, so the caller stays in its own; the join makes the
    // captured references safe to use.
    std::thread maker([&] {
        if (!namespaces.enter(side)) {
            *why = "cannot enter namespace " + namespaces.name(side) + ": " + std::strerror(errno);
            return;
        }
        const int tun = open("/dev/net/tun", O_RDWR | O_CLOEXEC | O_NONBLOCK);
        if (tun < 0) {
            *why = std::string("cannot open /dev/net/tun: ") + std::strerror(errno);
            return;
        }
        ifreq request{};
        // Without the packet information header, each read or write is a bare IP packet.
        request.ifr_flags = IFF_TUN | IFF_NO_PI;
        std::strncpy(request.ifr_name, kTunDevice, IFNAMSIZ - 1);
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

TunBridge::TunBridge(const ImpairmentConfig& aToB, const ImpairmentConfig& bToA) : thread_(aToB, bToA) {}

TunBridge::~TunBridge()
{
    stop();
}

bool TunBridge::available(std::string* why)
{
    if (!NetnsPair::available(why)) {
        return false;
    }
    if (access("/dev/net/tun", R_OK | W_OK) != 0) {
        *why = "no /dev/net/tun";
        return false;
    }
    return true;
}

bool TunBridge::start(std::string* why)
{
    static const char* const addresses[2] = {addressA, addressB};
    if (!namespaces_.make(why)) {
        return false;
    }
    for (int side = 0; side < 2; ++side) {
        tun_[side] = openTunIn(namespaces_, side, why);
        if (tun_[side] < 0) {
            stop();
            return false;
        }
        const std::string& n = namespaces_.name(side);
        // Point-to-point addresses: side 0 gets addressA with peer addressB, side 1 the reverse,
        // so each reaches the other through its device.
        if (!NetnsPair::ip(
                {"-n", n, "addr", "add", addresses[side], "peer", addresses[1 - side], "dev", kTunDevice}) ||
            !NetnsPair::ip({"-n", n, "link", "set", kTunDevice, "up"})) {
            *why = "cannot configure " + std::string(kTunDevice) + " in " + n;
            stop();
            return false;
        }
    }
    // Packets read from A's device go to B's and the other way round.
    if (!thread_.start(
            tun_[0], tun_[1],
            [this](int side, uint8_t* buffer, size_t capacity) {
                // An empty non-blocking device gives -1, which ends the relay's batch for this
                // side.
                const ssize_t n = read(tun_[side], buffer, capacity);
                return n > 0 ? static_cast<long>(n) : -1L;
            },
            [this](int direction, const uint8_t* bytes, size_t size) {
                // Direction 0 (A to B) writes to tun_[1], direction 1 to tun_[0].
                return write(tun_[1 - direction], bytes, size) == static_cast<ssize_t>(size);
            })) {
        *why = "pipe failed";
        stop();
        return false;
    }
    return true;
}

void TunBridge::stop()
{
    // The thread is joined first, so no callback touches a descriptor that is closed or reused.
    thread_.stop();
    for (int& fd : tun_) {
        if (fd >= 0) {
            close(fd);
            fd = -1;
        }
    }
    namespaces_.remove();
}

TunBridge::Counters TunBridge::counters(int direction) const
{
    return thread_.counters(direction);
}

} // namespace KeloTest
