#pragma once
// The hexadecimal text form of protected data (digits "0123456789ABCDEF"),
// shared by every protection method. Digits are read in either case; anything
// else is refused.
#include "core/IEncryptDecryptData.h"

namespace Utilities {

class EncryptDecryptData : public IEncryptDecryptData
{
public:
    EncryptDecryptData();
    ~EncryptDecryptData() override;

    std::string hexString(const Bytes& bytes) override;
    std::string hexString(const std::string& bytes) override;
    std::string hexByte(uint8_t byte) override;
    std::wstring hexWstring(const Bytes& bytes) override;
    std::wstring hexWstring(const std::wstring& text) override;
    std::wstring hexWchar(char16_t unit) override;
    std::wstring hexByteW(uint8_t byte) override;
    uint8_t unhexByte(char high, char low) override;
    Bytes unhexString(const std::string& text) override;
    Bytes unhexWstring(const std::wstring& text) override;
    Bytes encrypt(const std::wstring& text) override;
    Bytes encrypt(const std::string& text) override;
    // Not implemented here: throws.
    Bytes encrypt(const Bytes& bytes) override;
    Bytes decrypt(const Bytes& bytes) override;
    std::string decryptToString(const Bytes& bytes) override;
    std::wstring decryptToWstring(const Bytes& bytes) override;

    // Throws Utilities::Exception(message) when the condition holds.
    virtual void throwIfTrue(bool condition, const std::string& message);

private:
    Bytes m_data;
};

} // namespace Utilities
