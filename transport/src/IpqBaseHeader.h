// The 24-byte IPQ base header at the front of the handshake messages (HELLO,
// REPLY, REPLY_ACK):
//   0-2 0xCD 0x52 0xD7 | 3 0x12 + 32 x kind | 4-5 0xA7 0x43 | 6 header length
//   in 32-bit words (6) | 7 0 | 8-9 0 | 10 flags | 11 0 | 12-15 0 |
//   16-19 the sender's channel secret | 20-23 validation word over bytes 0-19
// The sender keys the validation word with the peer's channel secret (0 for a
// HELLO), the receiver checks it with its local secret (0 for a HELLO).
#pragma once

#include <cstddef>
#include <cstdint>

enum {
    KELO_IPQ_BASE_HEADER_SIZE = 24,
    KELO_IPQ_BASE_HEADER_WORDS = 6,
};

enum {
    KELO_HANDSHAKE_HELLO = 0,
    KELO_HANDSHAKE_REPLY = 1,
    KELO_HANDSHAKE_REPLY_ACK = 2,
};

// Flag bits of byte 10.
enum {
    KELO_IPQ_FLAG_TLV = 0x01,
    KELO_IPQ_FLAG_PARTITIONS = 0x02,
    KELO_IPQ_FLAG_INCOMPATIBLE = 0x04,
    KELO_IPQ_FLAG_ALWAYS = 0x20,
};

struct keloIpqBaseHeaderWire_t
{
    uint8_t magic[3];
    uint8_t kind;
    uint8_t magic2[2];
    uint8_t headerWords;
    uint8_t reserved7;
    uint8_t reserved8[2];
    uint8_t flags;
    uint8_t reserved11;
    uint8_t reserved12[4];
    uint8_t secret[4];
    uint8_t validation[4];
};
static_assert(sizeof(keloIpqBaseHeaderWire_t) == KELO_IPQ_BASE_HEADER_SIZE, "IPQ base header");

// What a received base header says.
struct keloIpqBaseHeaderFields_t
{
    uint32_t kind;
    uint8_t headerWords;
    uint8_t reserved7;
    uint8_t flags;
    uint32_t secret;
    uint8_t secretMismatch; // only the keyed part of the validation word differs
};

// Writes a base header of the given kind (bit 5 of the flags is always set).
void kelo_ipqBaseHeaderWrite(uint8_t* out, uint32_t kind, uint8_t flags, uint32_t senderSecret, uint32_t key);
// Checks that bytes start with a handshake base header: at least 24 bytes,
// the fixed bytes, a kind of 0 to 2, a header length of 6 words and a
// validation word whose unkeyed part matches (key: 0 for a HELLO, else the
// local channel secret). False when it is not a handshake.
bool kelo_ipqBaseHeaderParse(const uint8_t* bytes, size_t length, uint32_t localSecret,
                             keloIpqBaseHeaderFields_t* out);
