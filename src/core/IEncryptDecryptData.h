#pragma once
// Protection of stored secrets, and the hexadecimal text in which protected
// bytes are kept in the settings.
#include <cstdint>
#include <string>
#include <vector>

namespace Utilities {

class IEncryptDecryptData
{
public:
    typedef std::vector<uint8_t> Bytes;

    virtual ~IEncryptDecryptData() = default;
    virtual std::string hexString(const Bytes& bytes) = 0;
    virtual std::string hexString(const std::string& bytes) = 0;
    virtual std::string hexByte(uint8_t byte) = 0;
    virtual std::wstring hexWstring(const Bytes& bytes) = 0;
    // Four digits per UTF-16 unit: its low byte's, then its high byte's.
    virtual std::wstring hexWstring(const std::wstring& text) = 0;
    virtual std::wstring hexWchar(char16_t unit) = 0;
    virtual std::wstring hexByteW(uint8_t byte) = 0;
    virtual uint8_t unhexByte(char high, char low) = 0;
    virtual Bytes unhexString(const std::string& text) = 0;
    virtual Bytes unhexWstring(const std::wstring& text) = 0;
    // The text's UTF-16 units, two bytes each, low byte first.
    virtual Bytes encrypt(const std::wstring& text) = 0;
    virtual Bytes encrypt(const std::string& text) = 0;
    virtual Bytes encrypt(const Bytes& bytes) = 0;
    virtual Bytes decrypt(const Bytes& bytes) = 0;
    virtual std::string decryptToString(const Bytes& bytes) = 0;
    // The result read as UTF-16 units, low byte first; an odd last byte is dropped.
    virtual std::wstring decryptToWstring(const Bytes& bytes) = 0;
};

} // namespace Utilities
