#pragma once
// Protection bound to the current user (the "Encrypted" password format):
// authenticated encryption with the user's own key. Every failure is a
// WinException carrying the thread's last Windows error code.
#include "core/EncryptDecryptData.h"
#include "platform/DataProtector.h"

namespace Utilities {

class WinEncryptDecryptData : public EncryptDecryptData
{
public:
    // The user's key in the user's configuration folder.
    WinEncryptDecryptData();
    // The key in the given file.
    explicit WinEncryptDecryptData(const std::string& keyFile);
    ~WinEncryptDecryptData() override;

    using EncryptDecryptData::encrypt;
    Bytes encrypt(const Bytes& bytes) override;
    Bytes decrypt(const Bytes& bytes) override;
    void throwIfTrue(bool condition, const std::string& message) override;

private:
    Platform::DataProtector m_protector;
};

} // namespace Utilities
