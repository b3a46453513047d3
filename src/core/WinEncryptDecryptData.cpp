/*
 * Encrypts and decrypts byte blocks through one DataProtector and turns each refusal into a
 * WinException.
 */
#include "core/WinEncryptDecryptData.h"

#include "core/WinException.h"
#include "platform/WinError.h"

namespace Utilities {

WinEncryptDecryptData::WinEncryptDecryptData() = default;

WinEncryptDecryptData::WinEncryptDecryptData(const std::string& keyFile) : m_protector(keyFile) {}

WinEncryptDecryptData::~WinEncryptDecryptData() = default;

// The exception reads the thread's last error while it is being built, so nothing may overwrite
// that code between the failing step and this call.
void WinEncryptDecryptData::throwIfTrue(bool condition, const std::string& message)
{
    if (condition)
        throw WinException(message);
}

IEncryptDecryptData::Bytes WinEncryptDecryptData::encrypt(const Bytes& bytes)
{
    // No system call has failed at this point, so the code is set by hand; otherwise the exception
    // would report whatever an earlier call left behind.
    if (bytes.empty())
        Platform::setLastError(Platform::kErrorInvalidParameter);
    throwIfTrue(bytes.empty(), "WinEncryptDecryptData::encrypt: Invalid parameter.");
    Bytes blob;
    throwIfTrue(!m_protector.protect(bytes, blob),
                "WinEncryptDecryptData::encrypt: ::CryptProtectData failed.");
    return blob;
}

IEncryptDecryptData::Bytes WinEncryptDecryptData::decrypt(const Bytes& bytes)
{
    if (bytes.empty())
        Platform::setLastError(Platform::kErrorInvalidParameter);
    throwIfTrue(bytes.empty(), "WinEncryptDecryptData::decrypt: Invalid parameter.");
    Bytes plain;
    throwIfTrue(!m_protector.unprotect(bytes, plain),
                "WinEncryptDecryptData::decrypt: ::CryptUnprotectData failed.");
    return plain;
}

} // namespace Utilities
