#pragma once
// The legacy "XOR" password format: every byte masked with one fixed key byte,
// which protects nothing. Stored passwords of this format are still read (with
// a WARN line); nothing is written in it any more.
#include "core/EncryptDecryptData.h"

namespace Utilities {

class XorEncryptDecryptData : public EncryptDecryptData
{
public:
    static const uint8_t kKeyByte = 0xA5;

    XorEncryptDecryptData();
    ~XorEncryptDecryptData() override;

    using EncryptDecryptData::encrypt;
    // Refused: passwords are written only in the protected form.
    Bytes encrypt(const Bytes& bytes) override;
    Bytes decrypt(const Bytes& bytes) override;
};

} // namespace Utilities
