// The exported socket interface: C functions over the bridge sockets.
#include "keloSocket.h"

#include "ApiRegistry.h"
#include "Bridge.h"
#include "Core.h"
#include "CoreOsif.h"
#include "Dtree.h"
#include "DtreeKeys.h"
#include "FlowTable.h"
#include "Log.h"
#include "StatsProvider.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cstring>
#include <ctime>

namespace {

// Each thread has its own value, set by failing connect, send and receive calls. A success does
// not clear it, so it means something only right after a call has failed.
thread_local int t_lastError = 0;
// Set by the first keloInitialize and not reset, even by keloShutdown, so a process gets one
// attempt. g_running is the flag that follows the library's actual state.
std::atomic<bool> g_initialized{false};
std::atomic<bool> g_running{false};

keloBridgeSocket_t* bridgeOf(KeloSocket socket)
{
    return static_cast<keloBridgeSocket_t*>(socket);
}

// The address family is not looked at, so every address handed to this interface has to be a
// sockaddr_in. Null stays null.
const sockaddr_in* inetOf(const sockaddr* address)
{
    return reinterpret_cast<const sockaddr_in*>(address);
}

// Holds a valid socket for the length of a call.
class SocketCall
{
public:
    explicit SocketCall(KeloSocket socket) : socket_(bridgeOf(socket)), valid_(kelo_bridgeAcquire(socket_)) {}
    ~SocketCall()
    {
        // A failed acquire holds nothing, so only a valid call may release.
        if (valid_) {
            kelo_bridgeRelease(socket_);
        }
    }
    // A copy would release the same hold a second time.
    SocketCall(const SocketCall&) = delete;
    SocketCall& operator=(const SocketCall&) = delete;
    bool valid() const { return valid_; }
    keloBridgeSocket_t* socket() const { return socket_; }

private:
    // Must stay declared before valid_: members are set in declaration order, and valid_ is
    // computed from socket_.
    keloBridgeSocket_t* socket_;
    bool valid_;
};

void putU16(uint8_t* out, uint32_t value)
{
    out[0] = static_cast<uint8_t>(value);
    out[1] = static_cast<uint8_t>(value >> 8);
}

// Writes the lowest byte first whatever the machine's byte order: 0x01020304 becomes 04 03 02 01.
// Going byte by byte also allows offsets that are not aligned, such as 34 in the statistics
// record.
void putU32(uint8_t* out, uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

void putU64(uint8_t* out, uint64_t value)
{
    putU32(out, static_cast<uint32_t>(value));
    putU32(out + 4, static_cast<uint32_t>(value >> 32));
}

// The 80-byte record of a statistics block.
void fillRecord(const keloStatsBlock_t& block, uint8_t out[80])
{
    // The fields are packed without padding, so each offset is the previous one plus that field's
    // width. A changed width moves everything after it, including the split at 38 that
    // kelosockstats relies on.
    putU16(out + 0, block.networkLoss);
    putU16(out + 2, block.correctedLoss);
    putU32(out + 4, block.roundTripTime);
    putU32(out + 8, block.egressTxPackets);
    putU64(out + 12, block.egressTxBytes);
    putU32(out + 20, block.ingressRxPackets);
    putU64(out + 24, block.ingressRxBytes);
    putU16(out + 32, block.egressTxPacketRate);
    putU32(out + 34, block.egressTxByteRate);
    // The second part of the record starts here, at byte 38; levels 1 and 2 of kelosockstats
    // deliver it.
    putU32(out + 38, block.egressRxPackets);
    putU64(out + 42, block.egressRxBytes);
    putU32(out + 50, block.ingressTxPackets);
    putU64(out + 54, block.ingressTxBytes);
    putU32(out + 62, block.jitter);
    putU16(out + 66, block.burstLoss);
    putU32(out + 68, block.retransmittedPackets);
    putU32(out + 72, block.redundantPackets);
    putU32(out + 76, block.recoveredPackets);
}

// Gives null for an option without a global key. Options 100 and 101 exist only here; flowKeyOf
// has no counterpart for them.
keloTkey_t* globalKeyOf(int option)
{
    switch (option) {
    case 0:
        return &gcfg_keloep_CcTuneMode;
    case 1:
        return &gcfg_blockfec_operating_mode;
    case 2:
        return &gcfg_blockfec_tlr;
    case 100:
        return &gcfg_netmon_periodic;
    case 101:
        return &gcfg_netmonlogstatsperiod;
    default:
        return nullptr;
    }
}

keloTkey_t* flowKeyOf(int option)
{
    switch (option) {
    case 0:
        return &fcfg_keloep_CcTuneMode;
    case 1:
        return &fcfg_blockfec_operating_mode;
    case 2:
        return &fcfg_blockfec_tlr;
    default:
        return nullptr;
    }
}

// Callback of kelosetsockopt for one flow. The argument must point to the option and value pair
// built there. Each call makes and clears a handle of its own.
int setFlowOption(int32_t flowId, void* argument)
{
    const auto* request = static_cast<const std::pair<int, uint32_t>*>(argument);
    keloDtreeHandle_t handle;
    dtreeHandleInit(&handle, KELO_DTREE_FCFG, KELO_DTREE_MODE_SET);
    keloTkey_t* key = flowKeyOf(request->first);
    // Without a flow key the handle stays empty, so the flow is handed no value for options 100
    // and 101.
    if (key != nullptr) {
        keloDtreeValue_t value{request->second, nullptr, 0};
        tkeyAddSetValue(&handle.root, key, KELO_DTREE_UINT32, &value);
    }
    // A negative id means there is no flow to configure, which counts as success.
    const int rc = flowId >= 0 ? coreSetFlowConfiguration(flowId, &handle) : KELO_OK;
    dtreeHandleClear(&handle);
    if (rc != KELO_OK) {
        kelo_log(KELO_LOGCAT_GLOBAL, KELO_LOG_ERROR, "%s: CORESETFLOWCONFIGURATION fail %d", "bridgeSet", rc);
        return -1;
    }
    return 0;
}

} // namespace

extern "C" {

int keloGetLastError(void)
{
    return t_lastError;
}

int keloInitialize(void)
{
    // The exchange lets one caller through even when several threads arrive together; the others
    // get -1.
    if (g_initialized.exchange(true)) {
        return -1;
    }
    if (coreInitialize(kelo_coreOsif()) != KELO_OK) {
        kelo_log(KELO_LOGCAT_GLOBAL, KELO_LOG_FATAL, "%s: Initialization failed", "keloInitialize");
        return -1;
    }
    if (kelo_bridgeInitialize() != 0) {
        kelo_log(KELO_LOGCAT_GLOBAL, KELO_LOG_FATAL, "%s: Bridge init failed", "keloInitialize");
        return -1;
    }
    // Set only after both the core and the bridge are up, because keloSocket creates nothing until
    // it is true.
    g_running = true;
    kelo_log(KELO_LOGCAT_GLOBAL, KELO_LOG_DEBUG, "%s: OK", "keloInitialize");
    return 0;
}

int keloShutdown(void)
{
    // Only the call that turns the flag off does the work. A repeated call, or one without a
    // successful start, returns 0 at once.
    if (!g_running.exchange(false)) {
        return 0;
    }
    kelo_log(KELO_LOGCAT_GLOBAL, KELO_LOG_DEBUG, "%s beginning", "keloShutdown");
    kelo_bridgeShutdownSockets(); // closes every socket; the cleaner frees them and ends
    kelo_bridgeStopIo();          // the traffic-light and ingress threads end
    coreShutdown();               // the timer source ends with its provider
    return 0;
}

KeloSocket keloSocket(const sockaddr* local, const KeloSocketConfiguration* configuration)
{
    if (!g_running || configuration == nullptr) {
        return nullptr;
    }
    const uint32_t words[4] = {configuration->kind, configuration->reserved[0], configuration->reserved[1],
                               configuration->mediaType};
    // Accepted sockets come out of keloAccept and cannot be asked for here. Kinds beyond the last
    // known one are refused as well.
    if (words[0] == KELO_SOCKET_ACCEPTED || words[0] > KELO_SOCKET_CONNECTIONLESS) {
        return nullptr;
    }
    return kelo_bridgeCreateSocket(inetOf(local), words);
}

int keloConnect(KeloSocket socket, const sockaddr* peer)
{
    SocketCall call(socket);
    if (!call.valid() || peer == nullptr) {
        return -1;
    }
    int error = 0;
    const int rc = kelo_bridgeConnect(call.socket(), inetOf(peer), &error);
    // The code is stored on failure only, so a successful connect leaves an earlier error
    // readable.
    if (rc != 0) {
        t_lastError = error;
    }
    return rc;
}

KeloSocket keloAccept(KeloSocket listener, sockaddr* peer)
{
    // The hold covers the listener for the length of the call, not the socket that is returned.
    SocketCall call(listener);
    if (!call.valid()) {
        return nullptr;
    }
    return kelo_bridgeAccept(call.socket(), reinterpret_cast<sockaddr_in*>(peer));
}

int keloClose(KeloSocket socket)
{
    return kelo_bridgeClose(bridgeOf(socket));
}

int keloSend(KeloSocket socket, const void* bytes, int length, int flags, const sockaddr* to)
{
    SocketCall call(socket);
    if (!call.valid()) {
        return -1;
    }
    int error = 0;
    // Flag bits outside KELO_MSG_KEPT_FLAGS are dropped silently and do not make the call fail.
    const int rc = bridgeEgressRx(call.socket(), static_cast<const uint8_t*>(bytes), length, flags & KELO_MSG_KEPT_FLAGS,
                                  inetOf(to), &error);
    // A failure that brings no error code leaves the thread's previous one in place. keloRecv
    // follows the same rule.
    if (rc < 0 && error != 0) {
        t_lastError = error;
    }
    return rc;
}

int keloRecv(KeloSocket socket, void* buffer, int capacity, int flags, sockaddr* from)
{
    SocketCall call(socket);
    if (!call.valid()) {
        return -1;
    }
    int error = 0;
    const int rc = bridgeIngressTx(call.socket(), static_cast<uint8_t*>(buffer), capacity, flags & KELO_MSG_KEPT_FLAGS,
                                   reinterpret_cast<sockaddr_in*>(from), &error);
    if (rc < 0 && error != 0) {
        t_lastError = error;
    }
    return rc;
}

int keloPeerName(KeloSocket socket, sockaddr* out)
{
    SocketCall call(socket);
    return call.valid() ? kelo_bridgePeerName(call.socket(), reinterpret_cast<sockaddr_in*>(out)) : -1;
}

int keloSockName(KeloSocket socket, sockaddr* out)
{
    SocketCall call(socket);
    return call.valid() ? kelo_bridgeSockName(call.socket(), reinterpret_cast<sockaddr_in*>(out)) : -1;
}

// Takes no socket: the value comes from the global configuration, not from a single flow.
int kelogetsockopt(int option, uint32_t* value, uint32_t* length)
{
    if (value == nullptr || length == nullptr) {
        return -1;
    }
    // Other options return 0 with value and length untouched. Options 100 to 102 can therefore be
    // set but not read back here.
    if (option < 0 || option > 2) {
        return 0;
    }
    keloDtreeHandle_t handle;
    dtreeHandleInit(&handle, KELO_DTREE_GCFG, KELO_DTREE_MODE_GET);
    keloTkey_t* key = globalKeyOf(option);
    // The node has to be in the tree before the core is asked, since it names the value wanted;
    // tkeyFindValue then looks up the same key.
    tkeyAddGetNode(&handle.root, key, KELO_DTREE_UINT32);
    int rc = coreGetGlobalConfiguration(&handle);
    keloDtreeValue_t read{};
    if (rc != KELO_OK) {
        kelo_log(KELO_LOGCAT_GLOBAL, KELO_LOG_ERROR, "%s: coreGetGlobalConfiguration fail %u", "bridgegetsockopt",
                 static_cast<unsigned>(rc));
    } else if ((rc = tkeyFindValue(&handle.root, key, KELO_DTREE_UINT32, &read)) != KELO_OK) {
        kelo_log(KELO_LOGCAT_GLOBAL, KELO_LOG_ERROR, "%s: dtreeFindU32Value fail %u", "bridgegetsockopt",
                 static_cast<unsigned>(rc));
    }
    // Cleared before rc is tested, so success and failure both give the handle back. The number is
    // already in read by then.
    dtreeHandleClear(&handle);
    if (rc != KELO_OK) {
        return -1;
    }
    *value = static_cast<uint32_t>(read.value);
    *length = 4;
    return 0;
}

int keloGetConfig(int option, uint32_t* value, uint32_t* length)
{
    return kelogetsockopt(option, value, length);
}

int kelosetsockopt(int option, const uint32_t* value, uint32_t length)
{
    if (value == nullptr || length != 4) {
        return -1;
    }
    kelo_log(KELO_LOGCAT_GLOBAL, KELO_LOG_VERBOSE, "bridgeSet &value=%p value=%d optlen=%d.",
             static_cast<const void*>(value), static_cast<int>(*value), static_cast<int>(length));
    // The log level has no configuration key, so it is applied directly and never reaches the core
    // or the flows.
    if (option == 102) {
        if (kelo_logApi == nullptr) {
            kelo_log(KELO_LOGCAT_GLOBAL, KELO_LOG_ERROR, "set FAILED KELOSOCKET_LOGLEVEL %d.", static_cast<int>(*value));
            return -1;
        }
        // Only these categories follow the option; any other keeps its level.
        for (uint32_t category : {0u, 6u, 7u, 9u, 16u, 17u, 19u}) {
            kelo_logApi->setLevel(category, static_cast<int32_t>(*value));
        }
        kelo_log(KELO_LOGCAT_GLOBAL, KELO_LOG_INFO, "set global kelo socket logging level to %d.",
                 static_cast<int>(*value));
        return 0;
    }
    keloTkey_t* key = globalKeyOf(option);
    // An unknown option is ignored and reported as success.
    if (key == nullptr) {
        return 0;
    }
    keloDtreeHandle_t handle;
    dtreeHandleInit(&handle, KELO_DTREE_GCFG, KELO_DTREE_MODE_SET);
    keloDtreeValue_t set{*value, nullptr, 0};
    tkeyAddSetValue(&handle.root, key, KELO_DTREE_UINT32, &set);
    const int rc = coreSetGlobalConfiguration(&handle);
    dtreeHandleClear(&handle);
    if (rc != KELO_OK) {
        kelo_log(KELO_LOGCAT_GLOBAL, KELO_LOG_ERROR, "%s: coreSetGlobalConfiguration fail with %d", "bridgeSet", rc);
        return -1;
    }
    // Flows are updated only after the global value has been accepted. If a flow then fails, the
    // result is -1 but the global value stays set.
    std::pair<int, uint32_t> request(option, *value);
    return kelo_bridgeForEachFirstFlow(setFlowOption, &request) == 0 ? 0 : -1;
}

int keloSetConfig(int option, const uint32_t* value, uint32_t length)
{
    return kelosetsockopt(option, value, length);
}

int kelosockstats(KeloSocket socket, KeloSocketStats* stats, int level)
{
    if (stats == nullptr || level < 0 || level > 2) {
        return -1;
    }
    keloStatsBlock_t block{};
    // A null socket asks for the global record, which is how keloGetStats uses this function.
    if (socket == nullptr) {
        keloStats_t* global = nullptr;
        statsGetGlobalInstance(&global);
        if (global == nullptr) {
            return -1;
        }
        block = global->current;
    } else {
        SocketCall call(socket);
        if (!call.valid()) {
            kelo_log(KELO_LOGCAT_GLOBAL, KELO_LOG_ERROR, "invalid kelo_socket!");
            return -1;
        }
        const int32_t flowId = kelo_bridgeFirstFlowId(call.socket());
        // A negative flow id or an absent flow table gives null, which ends the call with -1 like
        // a failed lock.
        keloFlowContext_t* flow = flowId >= 0 && kelo_flowApi != nullptr ? kelo_flowApi->lockFlow(flowId) : nullptr;
        if (flow == nullptr) {
            return -1;
        }
        // The block is copied under the flow's lock and formatted after it is released. The result
        // is kept in a flag so that the unlock happens whether or not the flow has statistics.
        const bool have = flow->statsInstance != nullptr;
        if (have) {
            block = static_cast<keloStats_t*>(flow->statsInstance)->current;
        }
        kelo_flowApi->unlockFlow(flow);
        if (!have) {
            return -1;
        }
    }
    uint8_t record[80];
    fillRecord(block, record);
    auto* out = reinterpret_cast<uint8_t*>(stats);
    // Level 0 writes bytes 0 to 37, level 1 bytes 38 to 79, and level 2 both, 38 + 42 = 80. Bytes
    // not asked for keep what the caller had there.
    if (level == 0 || level == 2) {
        std::memcpy(out, record, 38);
    }
    if (level == 1 || level == 2) {
        std::memcpy(out + 38, record + 38, 42);
    }
    return 0;
}

int keloGetStats(KeloSocketStats* stats, int level)
{
    return kelosockstats(nullptr, stats, level);
}

// Goes through the configuration instead of touching the records: setting this key is the request.
int kelosockstatsclear(void)
{
    keloDtreeHandle_t handle;
    dtreeHandleInit(&handle, KELO_DTREE_GCFG, KELO_DTREE_MODE_SET);
    keloDtreeValue_t zero{0, nullptr, 0};
    tkeyAddSetValue(&handle.root, &gcfg_netmon_clearstats, KELO_DTREE_UINT32, &zero);
    const int rc = coreSetGlobalConfiguration(&handle);
    dtreeHandleClear(&handle);
    return rc == KELO_OK ? 0 : -1;
}

int keloClearStats(void)
{
    return kelosockstatsclear();
}

// Does nothing; the level is changed through option 102 of kelosetsockopt.
void keloLogLevel(int) {}

// Both outputs are pairs of 32-bit words, not the system's timeval and timezone, and either may be
// null.
int kelo_gettimeofday(uint32_t* time, uint32_t* zone)
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    if (time != nullptr) {
        time[0] = static_cast<uint32_t>(now.tv_sec);
        time[1] = static_cast<uint32_t>(now.tv_nsec / 1000);
    }
    if (zone != nullptr) {
        const time_t seconds = now.tv_sec;
        tm local{};
        localtime_r(&seconds, &local);
        // tm_gmtoff counts seconds east of UTC, while the result is minutes west. Two hours east
        // is 7200, which gives -120, stored as 4294967176.
        zone[0] = static_cast<uint32_t>(static_cast<int32_t>(-local.tm_gmtoff / 60));
        // A negative tm_isdst means unknown and counts as no daylight saving time.
        zone[1] = local.tm_isdst > 0 ? 1u : 0u;
    }
    return 0;
}

// Stricter than the system's inet_aton: exactly four decimal parts are needed, so "10.1" is
// refused. Leading zeros do not mean octal; "010" is 10. Returns 1 on success and 0 otherwise.
int kelo_inet_aton(const char* text, uint8_t* out)
{
    if (text == nullptr || out == nullptr) {
        return 0;
    }
    uint8_t parts[4];
    int part = 0;
    const char* at = text;
    for (;;) {
        // Each part must start with a digit, which rejects empty text, "1..2.3" and signs.
        if (*at < '0' || *at > '9') {
            return 0;
        }
        uint32_t value = 0;
        int digits = 0;
        while (*at >= '0' && *at <= '9') {
            value = value * 10 + static_cast<uint32_t>(*at - '0');
            // Tested at every digit, so value cannot overflow on long input: "256" stops at its
            // third digit, "0001" at its fourth.
            if (++digits > 3 || value > 255) {
                return 0;
            }
            ++at;
        }
        parts[part++] = static_cast<uint8_t>(value);
        if (part == 4) {
            // Nothing may follow the fourth part, not even a space.
            if (*at != '\0') {
                return 0;
            }
            break;
        }
        if (*at != '.') {
            return 0;
        }
        ++at;
    }
    // Written only once the whole text has passed, so a refused address leaves out unchanged. The
    // first part goes to the first byte, which is network order.
    std::memcpy(out, parts, 4);
    return 1;
}

int getBridgeSocketType(KeloSocket socket)
{
    SocketCall call(socket);
    return call.valid() ? static_cast<int>(call.socket()->configuration[0]) : -1;
}

int getBridgeSocketReadHandleFD(KeloSocket socket)
{
    SocketCall call(socket);
    return call.valid() ? kelo_handlerPollFd(call.socket()->ingress->handler) : -1;
}

int getBridgeSocketWriteHandleFD(KeloSocket socket)
{
    SocketCall call(socket);
    if (!call.valid()) {
        return -1;
    }
    return kelo_bridgeWriteHandle(call.socket());
}

int getBridgeSocketAcceptorHandleFD(KeloSocket socket)
{
    SocketCall call(socket);
    // A socket without an accept handler gives -1, the same as an invalid one.
    return call.valid() && call.socket()->acceptHandler != nullptr ? kelo_handlerPollFd(call.socket()->acceptHandler)
                                                                    : -1;
}

} // extern "C"
