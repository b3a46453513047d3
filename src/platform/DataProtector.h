#pragma once
// Protects small secrets for the current user, standing in for the Windows
// data-protection API: AES-256-GCM with a per-user 32-byte key kept in a file
// that only the user may read (mode 0600, in a 0700 folder of the user's
// configuration folder). A protected blob is the magic "QXDP", the 12-byte IV,
// the cipher text and the 16-byte tag; the text "psw" is bound to it as
// additional data. Blobs of another user's key, damaged blobs and blobs of
// other systems do not open.
#include <cstdint>
#include <string>
#include <vector>

namespace Platform {

class DataProtector
{
public:
    // <configuration folder>/Vexholm/dataprotection.key
    static std::string defaultKeyFile();

    explicit DataProtector(const std::string& keyFile = defaultKeyFile());

    // Makes the key file on first use. False, with the thread's last error
    // set, on failure.
    bool protect(const std::vector<uint8_t>& data, std::vector<uint8_t>& blob);
    // False (last error 13 for a blob that does not open, 2 without a key,
    // 5 for a key file that others could read or that is not the user's).
    bool unprotect(const std::vector<uint8_t>& blob, std::vector<uint8_t>& data);

private:
    bool loadKey(uint8_t key[32], bool create);
    int createKey(uint8_t key[32]);

    std::string m_keyFile;
};

} // namespace Platform
