/*
 * Converts bytes and text to and from hexadecimal digits, and reduces the text forms of encrypting
 * and decrypting to the byte forms. Wide text is first turned into UTF-16 units and then written
 * low byte first, whatever the width of wchar_t. The byte forms of encrypt and decrypt throw here;
 * the text forms call them virtually, so a subclass that overrides the byte forms gets the text
 * forms to work with them.
 */
#include "core/EncryptDecryptData.h"

#include "core/Exception.h"
#include "core/Utf8.h"
#include "platform/WinError.h"

namespace Utilities {
namespace {

const char kDigits[] = "0123456789ABCDEF";

// Returns 0 to 15, or -1 for anything else, which the caller must test before it combines digits:
// 'b' gives 11.
int digitValue(uint32_t c)
{
    if (c >= '0' && c <= '9')
        return static_cast<int>(c - '0');
    if (c >= 'A' && c <= 'F')
        return static_cast<int>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f')
        return static_cast<int>(c - 'a' + 10);
    return -1;
}

std::u16string utf16Units(const std::wstring& text)
{
    return utf8ToUtf16(wideToUtf8(text));
}

} // namespace

EncryptDecryptData::EncryptDecryptData() = default;
EncryptDecryptData::~EncryptDecryptData() = default;

void EncryptDecryptData::throwIfTrue(bool condition, const std::string& message)
{
    if (condition)
        throw Exception(message);
}

std::string EncryptDecryptData::hexByte(uint8_t byte)
{
    return std::string{kDigits[byte >> 4], kDigits[byte & 0xF]};
}

std::wstring EncryptDecryptData::hexByteW(uint8_t byte)
{
    return std::wstring{static_cast<wchar_t>(kDigits[byte >> 4]), static_cast<wchar_t>(kDigits[byte & 0xF])};
}

std::wstring EncryptDecryptData::hexWchar(char16_t unit)
{
    // The low byte comes first, so U+0041 becomes "4100" and not "0041".
    return hexByteW(static_cast<uint8_t>(unit & 0xFF)) + hexByteW(static_cast<uint8_t>(unit >> 8));
}

std::string EncryptDecryptData::hexString(const Bytes& bytes)
{
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const uint8_t b : bytes)
        text += hexByte(b);
    return text;
}

std::string EncryptDecryptData::hexString(const std::string& bytes)
{
    // Copying into Bytes turns a negative char into 0x80 to 0xFF, which keeps both indexes into
    // kDigits within 0 to 15.
    return hexString(Bytes(bytes.begin(), bytes.end()));
}

std::wstring EncryptDecryptData::hexWstring(const Bytes& bytes)
{
    std::wstring text;
    text.reserve(bytes.size() * 2);
    for (const uint8_t b : bytes)
        text += hexByteW(b);
    return text;
}

std::wstring EncryptDecryptData::hexWstring(const std::wstring& text)
{
    std::wstring hex;
    for (const char16_t unit : utf16Units(text))
        hex += hexWchar(unit);
    return hex;
}

uint8_t EncryptDecryptData::unhexByte(char high, char low)
{
    const int h = digitValue(static_cast<unsigned char>(high));
    const int l = digitValue(static_cast<unsigned char>(low));
    // The error code is set before the throw, because nothing after the throw would run.
    if (h < 0 || l < 0)
        Platform::setLastError(Platform::kErrorInvalidData);
    throwIfTrue(h < 0 || l < 0, "EncryptDecryptData::unhexByte: not a hexadecimal digit.");
    // Both digits are 0 to 15 here, so the result fits a byte: '3' and 'f' give 3 * 16 + 15 = 63.
    return static_cast<uint8_t>(h * 16 + l);
}

IEncryptDecryptData::Bytes EncryptDecryptData::unhexString(const std::string& text)
{
    if (text.size() % 2 != 0)
        Platform::setLastError(Platform::kErrorInvalidData);
    // Refusing an odd length first guarantees that text[i + 1] exists in the loop below.
    throwIfTrue(text.size() % 2 != 0, "EncryptDecryptData::unhexString: s is not a multiple of 2.");
    Bytes bytes;
    bytes.reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2)
        bytes.push_back(unhexByte(text[i], text[i + 1]));
    return bytes;
}

IEncryptDecryptData::Bytes EncryptDecryptData::unhexWstring(const std::wstring& text)
{
    if (text.size() % 2 != 0)
        Platform::setLastError(Platform::kErrorInvalidData);
    throwIfTrue(text.size() % 2 != 0, "EncryptDecryptData::unhexWstring: s is not a multiple of 2.");
    Bytes bytes;
    bytes.reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2) {
        // Only ASCII characters can be digits.
        const auto narrowDigit = [](wchar_t c) {
            // 'g' is not a digit, so unhexByte refuses it; a plain cast could cut U+0141 down to
            // 0x41 and accept it as 'A'.
            return static_cast<uint32_t>(c) < 0x80 ? static_cast<char>(c) : 'g';
        };
        bytes.push_back(unhexByte(narrowDigit(text[i]), narrowDigit(text[i + 1])));
    }
    return bytes;
}

IEncryptDecryptData::Bytes EncryptDecryptData::encrypt(const std::wstring& text)
{
    Bytes bytes;
    for (const char16_t unit : utf16Units(text)) {
        // U+20AC is stored as 0xAC, 0x20. decryptToWstring joins the pairs in the same order, so
        // the two must change together.
        bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<uint8_t>(unit >> 8));
    }
    return encrypt(bytes);
}

IEncryptDecryptData::Bytes EncryptDecryptData::encrypt(const std::string& text)
{
    return encrypt(Bytes(text.begin(), text.end()));
}

IEncryptDecryptData::Bytes EncryptDecryptData::encrypt(const Bytes&)
{
    throw Exception("EncryptDecryptData::encrypt: Not implemented.");
}

IEncryptDecryptData::Bytes EncryptDecryptData::decrypt(const Bytes&)
{
    throw Exception("EncryptDecryptData::decrypt: Not implemented.");
}

std::string EncryptDecryptData::decryptToString(const Bytes& bytes)
{
    const Bytes plain = decrypt(bytes);
    return std::string(plain.begin(), plain.end());
}

std::wstring EncryptDecryptData::decryptToWstring(const Bytes& bytes)
{
    const Bytes plain = decrypt(bytes);
    std::u16string units;
    units.reserve(plain.size() / 2);
    // Comparing i + 1 avoids size() - 1, which would wrap round for an empty result. Of 5 bytes,
    // the pairs at 0 and 2 are read.
    for (size_t i = 0; i + 1 < plain.size(); i += 2)
        units.push_back(static_cast<char16_t>(plain[i] | (plain[i + 1] << 8)));
    return utf8ToWide(utf16ToUtf8(units));
}

} // namespace Utilities
