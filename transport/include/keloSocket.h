/* The socket-like C interface of libkeloSocket. */
#ifndef KELO_SOCKET_H
#define KELO_SOCKET_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Keeps a function in the shared library's dynamic symbol table even when the library is built
   with hidden visibility as the default. */
#define KELO_EXPORT __attribute__((visibility("default")))

#pragma pack(push, 1)
/* Statistics record: 80 bytes, little-endian, no padding. */
typedef struct KeloSocketStats
{
    /* Two decimal places are held in an integer: 250 reads as 2.50 percent, and 10000 is a full
       100 percent, which still fits 16 bits. */
    uint16_t networkLoss;   /* hundredths of a percent, smoothed */
    uint16_t correctedLoss; /* hundredths of a percent, smoothed */
    uint32_t roundTripTime; /* microseconds, smoothed */
    uint32_t txPackets;
    /* Join the halves in 64 bits, widening the high word before shifting it: high 1 and low 5 give
       4294967301. */
    uint32_t txBytesLow, txBytesHigh;
    uint32_t rxPackets;
    uint32_t rxBytesLow, rxBytesHigh;
    uint16_t packetThroughput; /* packets per second */
    /* Packing puts this at offset 34, which is not a multiple of four, so read it through the
       struct and not through a plain uint32_t pointer. */
    uint32_t byteThroughput;   /* bytes per second */
    /* advanced part, from offset 38 */
    uint32_t appTxPackets;
    uint32_t appTxBytesLow, appTxBytesHigh;
    uint32_t appRxPackets;
    uint32_t appRxBytesLow, appRxBytesHigh;
    uint32_t jitter;
    uint16_t burstLoss;
    uint32_t retransmittedPackets;
    uint32_t redundantPackets;
    uint32_t recoveredPackets;
} KeloSocketStats;
#pragma pack(pop)

/* Socket configuration: kind (0 listener, 2 connecting client,
 * 3 connectionless), two words kept, media type (0 data, 1 audio, 2 video). */
typedef struct KeloSocketConfiguration
{
    /* Declared after the packing is popped, but four 32-bit words leave no gaps, so the record is
       16 bytes either way. */
    uint32_t kind;
    uint32_t reserved[2];
    uint32_t mediaType;
} KeloSocketConfiguration;

/* Socket errors (thread-local, read with keloGetLastError). */
#define KELO_WSAEWOULDBLOCK 10035
#define KELO_WSAECONNREFUSED 10061
#define KELO_WSAEHOSTUNREACH 10065

/* Only pointers to it appear here, so the declaration suffices; callers that build an address
   include the system's socket header themselves. */
struct sockaddr;
/* As a void pointer, the handle gets no type checking: the compiler accepts another object's
   pointer in its place. */
typedef void* KeloSocket;

KELO_EXPORT int keloInitialize(void);
KELO_EXPORT int keloShutdown(void);
KELO_EXPORT KeloSocket keloSocket(const struct sockaddr* local, const KeloSocketConfiguration* configuration);
KELO_EXPORT int keloConnect(KeloSocket socket, const struct sockaddr* peer);
KELO_EXPORT KeloSocket keloAccept(KeloSocket listener, struct sockaddr* peer);
KELO_EXPORT int keloClose(KeloSocket socket);
KELO_EXPORT int keloSend(KeloSocket socket, const void* bytes, int length, int flags, const struct sockaddr* to);
/* Unlike recvfrom, no address length is passed, so the call cannot tell the callee how much room
   from has. */
KELO_EXPORT int keloRecv(KeloSocket socket, void* buffer, int capacity, int flags, struct sockaddr* from);
KELO_EXPORT int keloPeerName(KeloSocket socket, struct sockaddr* out);
KELO_EXPORT int keloSockName(KeloSocket socket, struct sockaddr* out);
/* The option calls take no socket, so a caller cannot direct a setting at a single one. */
KELO_EXPORT int kelogetsockopt(int option, uint32_t* value, uint32_t* length);
KELO_EXPORT int keloGetConfig(int option, uint32_t* value, uint32_t* length);
KELO_EXPORT int kelosetsockopt(int option, const uint32_t* value, uint32_t length);
KELO_EXPORT int keloSetConfig(int option, const uint32_t* value, uint32_t length);
KELO_EXPORT int kelosockstats(KeloSocket socket, KeloSocketStats* stats, int level);
KELO_EXPORT int keloGetStats(KeloSocketStats* stats, int level);
KELO_EXPORT int kelosockstatsclear(void);
KELO_EXPORT int keloClearStats(void);
KELO_EXPORT void keloLogLevel(int level);
/* Both arguments point to 32-bit words, so a struct timeval with 64-bit fields cannot stand in for
   them. */
KELO_EXPORT int kelo_gettimeofday(uint32_t* time, uint32_t* zone);
KELO_EXPORT int kelo_inet_aton(const char* text, uint8_t* out);
KELO_EXPORT int getBridgeSocketType(KeloSocket socket);
KELO_EXPORT int getBridgeSocketReadHandleFD(KeloSocket socket);
KELO_EXPORT int getBridgeSocketWriteHandleFD(KeloSocket socket);
KELO_EXPORT int getBridgeSocketAcceptorHandleFD(KeloSocket socket);
/* Call it on the thread whose call failed; another thread sees its own value. */
KELO_EXPORT int keloGetLastError(void);

#ifdef __cplusplus
}
#endif

#endif
