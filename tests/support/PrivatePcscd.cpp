/*
 * Runs a pcscd for this test process alone, with a virtual reader and, on request, a virtual card.
 * start() must come first: it makes the folder, port and configuration, hands pcscd a listening
 * socket and stores the first reader's name, which insertCard() and transmitDirectly() then use.
 * The service and the card are child processes; the destructor ends the card, then the service,
 * and removes the folder last.
 */
#include "support/PrivatePcscd.h"

#include <winscard.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const char* const kPcscd = "/usr/sbin/pcscd";
const char* const kVpcd = "/usr/lib/pcsc/drivers/serial/libifdvpcd.so";
const char* const kVicc = "/usr/bin/vicc";
const char* const kViccModules = "/usr/lib/python3/site-packages/virtualsmartcard";
const char* const kCryptodome = "/usr/lib/python3/dist-packages/Cryptodome";

// The process id keeps test programs running at the same time apart. Within one process the path
// stays the same, so the static socketPath() can name the socket without an object.
std::string processFolder()
{
    return (std::filesystem::temp_directory_path() / ("qxpcscd-" + std::to_string(getpid()))).string();
}

// A TCP port on 127.0.0.1 that is free, with the next one free too (vpcd
// listens on one port per slot).
int freePortPair()
{
    // The kernel picks the first port, and the one above it is then tried: given 40000, 40001 must
    // bind as well. Both sockets are closed before returning so that vpcd can bind the ports. Port
    // 65535 has no successor and counts as a miss; after 20 misses the answer is 0.
    for (int attempt = 0; attempt < 20; ++attempt) {
        int first = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (bind(first, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            getsockname(first, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            close(first);
            continue;
        }
        const int port = ntohs(address.sin_port);
        int second = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in next = address;
        next.sin_port = htons(uint16_t(port + 1));
        const bool pair = port < 65535 && bind(second, reinterpret_cast<sockaddr*>(&next), sizeof(next)) == 0;
        close(second);
        close(first);
        if (pair)
            return port;
    }
    return 0;
}

// Waits for a reader's state to have one of the bits, in rounds of at most
// the limit given (a hang guard: each change ends a round at once).
bool waitReaderState(const std::string& reader, DWORD bits, DWORD limitMs)
{
    SCARDCONTEXT context = 0;
    if (SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context) != SCARD_S_SUCCESS)
        return false;
    SCARD_READERSTATE state{};
    state.szReader = reader.c_str();
    // UNAWARE makes the first call return the current state at once, so a state already reached is
    // seen without waiting for a change.
    state.dwCurrentState = SCARD_STATE_UNAWARE;
    bool reached = false;
    for (int round = 0; round < 50 && !reached; ++round) {
        const LONG result = SCardGetStatusChange(context, limitMs, &state, 1);
        if (result == SCARD_E_TIMEOUT)
            continue;
        if (result != SCARD_S_SUCCESS)
            break;
        reached = (state.dwEventState & bits) != 0;
        // The state just seen becomes the baseline, so the next call blocks until something
        // differs from it.
        state.dwCurrentState = state.dwEventState & ~SCARD_STATE_CHANGED;
    }
    SCardReleaseContext(context);
    return reached;
}

// Starts a program with the environment given and its standard streams on
// /dev/null; it is ended when the starting thread ends (a test process that
// dies leaves no daemon behind). With a listener, the socket becomes
// descriptor 3 and pidVariable (ending at pidAt) gets the child's own pid.
pid_t startChild(const char* path, char* const argv[], char* const envp[], int listener = -1,
                 char* pidVariable = nullptr, size_t pidAt = 0)
{
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child != 0)
        return child;
    // Only async-signal-safe calls from here on.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // Had the parent died before prctl took effect, no signal would come; a changed parent id
    // shows that case.
    if (getppid() != parent)
        _exit(127);
    if (listener >= 0) {
        char digits[24];
        int count = 0;
        // The digits are made by hand because std::to_string may allocate, which is not
        // async-signal-safe. They come lowest first and are then reversed: pid 4127 is collected
        // as 7, 2, 1, 4 and stored as "4127".
        for (pid_t pid = getpid(); pid > 0 && count < 23; pid /= 10)
            digits[count++] = char('0' + pid % 10);
        for (int i = 0; i < count; ++i)
            pidVariable[pidAt + i] = digits[count - 1 - i];
        pidVariable[pidAt + count] = '\0';
        if (listener != 3) {
            dup2(listener, 3); // dup2 clears close-on-exec on the copy
        } else {
            // dup2 onto the same number changes nothing, so a listener already at 3 needs its
            // close-on-exec flag cleared here.
            int flags = fcntl(3, F_GETFD);
            fcntl(3, F_SETFD, flags & ~FD_CLOEXEC);
        }
    }
    int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    dup2(devnull, 1);
    dup2(devnull, 2);
    execve(path, argv, envp);
    // Reached only when execve fails; _exit skips the exit handlers and stream buffers copied from
    // the parent.
    _exit(127);
}

} // namespace

PrivatePcscd::~PrivatePcscd()
{
    removeCard();
    stopService();
    if (!m_dir.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
}

// Returns the first path that does not exist, or an empty string when all are there.
std::string PrivatePcscd::missing()
{
    for (const char* path : {kPcscd, kVpcd, kVicc, kViccModules, kCryptodome}) {
        if (!std::filesystem::exists(path))
            return std::string(path) + " is not installed";
    }
    return std::string();
}

std::string PrivatePcscd::socketPath()
{
    return processFolder() + "/pcscd.comm";
}

// Returns an empty string on success, otherwise the reason for the failure.
std::string PrivatePcscd::start()
{
    // A service started again lists its readers anew.
    m_firstReader.clear();
    m_dir = processFolder();
    std::error_code ignored;
    // Leftovers of an earlier start must go, since create_symlink and bind both fail on a name
    // that exists.
    std::filesystem::remove_all(m_dir, ignored);
    std::filesystem::create_directories(m_dir + "/conf");
    std::filesystem::create_directories(m_dir + "/python");
    // Offers the Cryptodome package under the name Crypto; insertCard() puts this folder on vicc's
    // Python path.
    std::filesystem::create_symlink(kCryptodome, m_dir + "/python/Crypto");
    m_port = freePortPair();
    if (m_port == 0)
        return "no free port pair on 127.0.0.1";
    {
        // The inner block closes the file, and so flushes it, before pcscd starts and reads it.
        std::ofstream conf(m_dir + "/conf/vpcd");
        conf << "FRIENDLYNAME \"Virtual PCD\"\nDEVICENAME /dev/null:" << m_port << "\nLIBPATH " << kVpcd
             << "\nCHANNELID " << m_port << "\n";
    }
    const std::string socketPath = PrivatePcscd::socketPath();
    // The client library in this process finds the service by this variable, so it is set before
    // the first PC/SC call below.
    setenv("PCSCLITE_CSOCK_NAME", socketPath.c_str(), 1);

    // Clients can connect from listen() on and wait in the backlog until pcscd serves.
    // Close-on-exec leaves pcscd only the copy at descriptor 3.
    int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof(address.sun_path) - 1);
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(listener, 16) != 0) {
        close(listener);
        return "cannot listen on " + socketPath;
    }
    // Everything the child needs is made before the fork.
    const std::string confDir = m_dir + "/conf";
    // LISTEN_FDS and LISTEN_PID follow systemd's socket activation: one socket is passed, at
    // descriptor 3, for the process with that pid. The pid is known only after the fork, so the
    // child writes it behind "LISTEN_PID=", from index 11 on.
    std::vector<std::string> env = {"LISTEN_FDS=1", "PATH=/usr/sbin:/usr/bin:/bin"};
    char pidVariable[64] = "LISTEN_PID=";
    const size_t pidAt = std::strlen(pidVariable);
    std::vector<char*> envp;
    for (std::string& entry : env)
        envp.push_back(entry.data());
    envp.push_back(pidVariable);
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(kPcscd), const_cast<char*>("-f"), const_cast<char*>("-c"),
                    const_cast<char*>(confDir.c_str()), nullptr};
    const pid_t child = startChild(kPcscd, argv, envp.data(), listener, pidVariable, pidAt);
    close(listener);
    if (child < 0)
        return "cannot start pcscd";
    // Stored before the checks below, so that the destructor still ends pcscd when one of them
    // fails.
    m_pcscd = child;

    // pcscd takes connections on the socket as soon as it serves; readers
    // appear once it has read its configuration.
    SCARDCONTEXT context = 0;
    if (SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context) != SCARD_S_SUCCESS)
        return "pcscd does not answer";
    SCARD_READERSTATE pnp{};
    // This special name makes SCardGetStatusChange wake when readers come or go.
    pnp.szReader = "\\\\?PnP?\\Notification";
    for (int round = 0; round < 20 && m_firstReader.empty(); ++round) {
        DWORD length = 0;
        // The first call only asks for the size. Each name ends with a null and the list with one
        // more, so a length of 1 means no readers, and reading the buffer as a C string gives the
        // first name.
        if (SCardListReaders(context, nullptr, nullptr, &length) == SCARD_S_SUCCESS && length > 1) {
            std::vector<char> names(length);
            if (SCardListReaders(context, nullptr, names.data(), &length) == SCARD_S_SUCCESS)
                m_firstReader = names.data();
            break;
        }
        SCardGetStatusChange(context, 2000, &pnp, 1);
        pnp.dwCurrentState = pnp.dwEventState;
    }
    SCardReleaseContext(context);
    return m_firstReader.empty() ? "pcscd lists no reader" : std::string();
}

std::string PrivatePcscd::insertCard()
{
    const std::string pythonPath = std::string("PYTHONPATH=") + kViccModules + ":" + m_dir + "/python";
    // vicc connects to the port that start() wrote into vpcd's configuration.
    const std::string port = std::to_string(m_port);
    std::vector<std::string> env = {pythonPath, "PATH=/usr/bin:/bin"};
    std::vector<char*> envp;
    for (std::string& entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>("/usr/bin/python3"),
                    const_cast<char*>(kVicc),
                    const_cast<char*>("-t"),
                    const_cast<char*>("iso7816"),
                    const_cast<char*>("-H"),
                    const_cast<char*>("127.0.0.1"),
                    const_cast<char*>("-P"),
                    const_cast<char*>(port.c_str()),
                    nullptr};
    const pid_t child = startChild("/usr/bin/python3", argv, envp.data());
    if (child < 0)
        return "cannot start vicc";
    m_vicc = child;
    // A running vicc does not yet mean a card in the reader, so this waits until pcscd reports
    // one.
    return waitReaderState(m_firstReader, SCARD_STATE_PRESENT, 2000) ? std::string()
                                                                     : "the card does not appear";
}

std::vector<uint8_t> PrivatePcscd::transmitDirectly(const std::vector<uint8_t>& apdu, unsigned long* protocol) const
{
    std::vector<uint8_t> response;
    SCARDCONTEXT context = 0;
    if (SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context) != SCARD_S_SUCCESS)
        return response;
    SCARDHANDLE card = 0;
    DWORD active = 0;
    if (SCardConnect(context, m_firstReader.c_str(), SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1,
                     &card, &active) == SCARD_S_SUCCESS) {
        // The request header must name the protocol that SCardConnect settled on, T=0 or T=1.
        SCARD_IO_REQUEST pci{active, sizeof(SCARD_IO_REQUEST)};
        // Room for 256 data bytes and two status bytes, cut to the received length afterwards. A
        // failure leaves the response empty.
        response.resize(258);
        DWORD length = response.size();
        if (SCardTransmit(card, &pci, apdu.data(), apdu.size(), nullptr, response.data(), &length) ==
            SCARD_S_SUCCESS)
            response.resize(length);
        else
            response.clear();
        SCardDisconnect(card, SCARD_LEAVE_CARD);
        if (protocol)
            *protocol = active;
    }
    SCardReleaseContext(context);
    return response;
}

void PrivatePcscd::removeCard()
{
    if (m_vicc <= 0)
        return;
    // waitpid reaps the child so that no zombie stays, and the -1 makes a repeated call return at
    // once.
    kill(m_vicc, SIGKILL);
    waitpid(m_vicc, nullptr, 0);
    m_vicc = -1;
}

void PrivatePcscd::stopService()
{
    if (m_pcscd <= 0)
        return;
    // SIGTERM lets pcscd shut down by itself; waitpid blocks until it has ended, so the folder is
    // removed only after that.
    kill(m_pcscd, SIGTERM);
    waitpid(m_pcscd, nullptr, 0);
    m_pcscd = -1;
}
