/*
 * Reads passwords stored in the XOR format and refuses to produce new ones; both directions reject
 * empty input first.
 */
#include "core/XorEncryptDecryptData.h"

#include "core/Exception.h"
#include "core/Log.h"

namespace Utilities {

XorEncryptDecryptData::XorEncryptDecryptData() = default;
XorEncryptDecryptData::~XorEncryptDecryptData() = default;

IEncryptDecryptData::Bytes XorEncryptDecryptData::encrypt(const Bytes& bytes)
{
    throwIfTrue(bytes.empty(), "XorEncryptDecryptData::encrypt: Invalid parameter.");
    // Reached for any non-empty input, so this method never returns a value.
    throw Exception("XorEncryptDecryptData::encrypt: The XOR format is no longer written.");
}

IEncryptDecryptData::Bytes XorEncryptDecryptData::decrypt(const Bytes& bytes)
{
    throwIfTrue(bytes.empty(), "XorEncryptDecryptData::decrypt: Invalid parameter.");
    QX_LOG_WARN(
        "XorEncryptDecryptData::decrypt: a password is stored in the legacy XOR format, which does not "
        "protect it; store it in the Encrypted format");
    Bytes plain(bytes);
    // XOR with the same byte undoes itself: 0x41 is stored as 0xE4, and 0xE4 ^ 0xA5 gives 0x41
    // again.
    for (uint8_t& b : plain)
        b = static_cast<uint8_t>(b ^ kKeyByte);
    return plain;
}

} // namespace Utilities
