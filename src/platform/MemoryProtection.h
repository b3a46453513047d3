#pragma once
// Protects small buffers in place for the processes of the current user, the
// stand-in of same-logon memory protection: AES-256-CBC without padding and
// with a zero IV, so a buffer keeps its size (a multiple of 16 bytes). The
// 32-byte key lives in the file "memory.key" (mode 0600) of a key folder that
// only the user may enter: "qxreceiver" under $XDG_RUNTIME_DIR, else
// "/tmp/qxreceiver-<uid>". Every process of the user that uses the same
// folder reads the same key; the first one to protect something makes it.
#include <cstddef>
#include <cstdint>
#include <string>

namespace Platform {

class MemoryProtection
{
public:
    static const size_t kBlockSize = 16;
    static const size_t kKeySize = 32;

    static std::string defaultKeyFolder();

    explicit MemoryProtection(const std::string& keyFolder = defaultKeyFolder());
    ~MemoryProtection();

    MemoryProtection(const MemoryProtection&) = delete;
    MemoryProtection& operator=(const MemoryProtection&) = delete;

    // Encrypts size bytes in place, making the key folder and key on first
    // use. False, with errno set, when size is not a multiple of 16 (EINVAL),
    // the folder or key file is not the user's alone (EACCES) or the key
    // cannot be made or read.
    bool protect(uint8_t* data, size_t size);
    // Decrypts in place with the existing key (ENOENT when there is none).
    bool unprotect(uint8_t* data, size_t size);

    std::string keyFile() const;

private:
    bool loadKey(bool create);
    bool checkFolder(bool create);
    int createKey();
    bool crypt(uint8_t* data, size_t size, bool encrypt);

    std::string m_keyFolder;
    uint8_t m_key[kKeySize];
    bool m_haveKey = false;
};

} // namespace Platform
