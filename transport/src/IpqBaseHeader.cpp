/*
 * Writes and checks the fixed 24-byte header of a handshake message; both directions share the
 * constants below and compute the validation word over the same leading bytes.
 */
#include "IpqBaseHeader.h"

#include "BigEndian.h"
#include "IpqValidation.h"

#include <cstring>

namespace {

const uint8_t kMagic[3] = {0xCD, 0x52, 0xD7};
const uint8_t kMagic2[2] = {0xA7, 0x43};
// Bytes in front of the validation word, which cannot cover itself.
const uint32_t kCovered = 20;

} // namespace

void kelo_ipqBaseHeaderWrite(uint8_t* out, uint32_t kind, uint8_t flags, uint32_t senderSecret, uint32_t key)
{
    keloIpqBaseHeaderWire_t header;
    std::memset(&header, 0, sizeof header);
    std::memcpy(header.magic, kMagic, sizeof kMagic);
    // The kind sits in the top three bits: 0, 1 and 2 give 0x12, 0x32 and 0x52.
    header.kind = static_cast<uint8_t>(0x12 + 32 * kind);
    std::memcpy(header.magic2, kMagic2, sizeof kMagic2);
    header.headerWords = KELO_IPQ_BASE_HEADER_WORDS;
    header.flags = static_cast<uint8_t>(flags | KELO_IPQ_FLAG_ALWAYS);
    kelo_writeBe(header.secret, 4, senderSecret);
    std::memcpy(out, &header, sizeof header);
    // Computed over out, so the other fields, the secret included, must be in place first.
    kelo_writeBe(out + kCovered, 4, kelo_ipqValidationCompute(key, out, kCovered));
}

bool kelo_ipqBaseHeaderParse(const uint8_t* bytes, size_t length, uint32_t localSecret,
                             keloIpqBaseHeaderFields_t* out)
{
    if (bytes == nullptr || length < KELO_IPQ_BASE_HEADER_SIZE) {
        return false;
    }
    keloIpqBaseHeaderWire_t header;
    std::memcpy(&header, bytes, sizeof header);
    if (std::memcmp(header.magic, kMagic, sizeof kMagic) != 0 ||
        std::memcmp(header.magic2, kMagic2, sizeof kMagic2) != 0 ||
        header.headerWords != KELO_IPQ_BASE_HEADER_WORDS) {
        return false;
    }
    // A byte of 0x72 passes the low-bits test but holds kind 3, which is refused.
    if ((header.kind & 0x1F) != 0x12 || (header.kind >> 5) > KELO_HANDSHAKE_REPLY_ACK) {
        return false;
    }
    const uint32_t kind = header.kind >> 5;
    const uint32_t key = kind == KELO_HANDSHAKE_HELLO ? 0u : localSecret;
    const int result = kelo_ipqValidationCompare(kelo_readBe(header.validation, 4),
                                                 kelo_ipqValidationCompute(key, bytes, kCovered));
    // A mismatch in only the keyed part still parses; the caller has to look at secretMismatch.
    if (result == KELO_VALIDATION_INVALID) {
        return false;
    }
    if (out != nullptr) {
        out->kind = kind;
        out->headerWords = header.headerWords;
        out->reserved7 = header.reserved7;
        out->flags = header.flags;
        out->secret = kelo_readBe(header.secret, 4);
        out->secretMismatch = result == KELO_VALIDATION_MISMATCH ? 1 : 0;
    }
    return true;
}
