#include "platform/DataProtector.h"

#include "platform/RegistryModel.h"
#include "platform/WinError.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {
namespace {

const uint8_t kMagic[4] = {'Q', 'X', 'D', 'P'};
const size_t kIvSize = 12;
const size_t kTagSize = 16;
const size_t kKeySize = 32;
const unsigned char kAdditionalData[] = {'p', 's', 'w'};

bool failWith(uint32_t code)
{
    setLastError(code);
    return false;
}

bool failWithErrno(int error)
{
    setLastErrorFromErrno(error);
    return false;
}

// Creates the folder (and its parents) with mode 0700 when it is missing.
bool makePrivateFolder(const std::string& folder)
{
    struct stat info
    {
    };
    if (stat(folder.c_str(), &info) == 0)
        return S_ISDIR(info.st_mode);
    const auto slash = folder.rfind('/');
    if (slash != std::string::npos && slash > 0 && !makePrivateFolder(folder.substr(0, slash)))
        return false;
    return mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

bool readAll(int fd, uint8_t* data, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = read(fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool writeAll(int fd, const uint8_t* data, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

class CipherContext
{
public:
    CipherContext() : m_context(EVP_CIPHER_CTX_new()) {}
    ~CipherContext() { EVP_CIPHER_CTX_free(m_context); }
    EVP_CIPHER_CTX* get() const { return m_context; }

private:
    EVP_CIPHER_CTX* m_context;
};

} // namespace

std::string DataProtector::defaultKeyFile()
{
    return RegistryModel::currentUserConfigFolder() + "/Vexholm/dataprotection.key";
}

DataProtector::DataProtector(const std::string& keyFile) : m_keyFile(keyFile) {}

bool DataProtector::loadKey(uint8_t key[32], bool create)
{
    int fd = open(m_keyFile.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && create) {
        const auto slash = m_keyFile.rfind('/');
        if (slash != std::string::npos && slash > 0 && !makePrivateFolder(m_keyFile.substr(0, slash)))
            return failWithErrno(errno ? errno : ENOTDIR);
        const int created =
            open(m_keyFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (created >= 0) {
            bool written = RAND_bytes(key, static_cast<int>(kKeySize)) == 1 && fchmod(created, 0600) == 0 &&
                           writeAll(created, key, kKeySize) && fsync(created) == 0;
            const int error = errno;
            close(created);
            if (!written) {
                OPENSSL_cleanse(key, kKeySize);
                unlink(m_keyFile.c_str());
                return failWithErrno(error ? error : EIO);
            }
            return true;
        }
        if (errno != EEXIST)
            return failWithErrno(errno);
        fd = open(m_keyFile.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC); // made by someone else meanwhile
    }
    if (fd < 0)
        return failWithErrno(errno == ELOOP ? EACCES : errno);
    struct stat info
    {
    };
    const bool usable = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid() &&
                        (info.st_mode & 077) == 0;
    if (!usable) {
        close(fd);
        return failWith(kErrorAccessDenied);
    }
    const bool read = info.st_size == static_cast<off_t>(kKeySize) && readAll(fd, key, kKeySize);
    close(fd);
    if (!read) {
        OPENSSL_cleanse(key, kKeySize);
        return failWith(kErrorInvalidData);
    }
    return true;
}

bool DataProtector::protect(const std::vector<uint8_t>& data, std::vector<uint8_t>& blob)
{
    uint8_t key[kKeySize];
    if (!loadKey(key, true))
        return false;
    std::vector<uint8_t> out(sizeof kMagic + kIvSize + data.size() + kTagSize);
    std::memcpy(out.data(), kMagic, sizeof kMagic);
    uint8_t* iv = out.data() + sizeof kMagic;
    uint8_t* cipher = iv + kIvSize;
    uint8_t* tag = cipher + data.size();
    CipherContext context;
    int length = 0;
    bool ok =
        context.get() && RAND_bytes(iv, static_cast<int>(kIvSize)) == 1 &&
        EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key, iv) == 1 &&
        EVP_EncryptUpdate(context.get(), nullptr, &length, kAdditionalData, sizeof kAdditionalData) == 1 &&
        (data.empty() || EVP_EncryptUpdate(context.get(), cipher, &length, data.data(),
                                           static_cast<int>(data.size())) == 1) &&
        EVP_EncryptFinal_ex(context.get(), cipher + data.size(), &length) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize), tag) == 1;
    OPENSSL_cleanse(key, kKeySize);
    if (!ok)
        return failWith(kErrorNotEnoughMemory);
    blob.swap(out);
    setLastError(kErrorSuccess);
    return true;
}

bool DataProtector::unprotect(const std::vector<uint8_t>& blob, std::vector<uint8_t>& data)
{
    if (blob.size() < sizeof kMagic + kIvSize + kTagSize ||
        std::memcmp(blob.data(), kMagic, sizeof kMagic) != 0)
        return failWith(kErrorInvalidData);
    uint8_t key[kKeySize];
    if (!loadKey(key, false))
        return false;
    const uint8_t* iv = blob.data() + sizeof kMagic;
    const uint8_t* cipher = iv + kIvSize;
    const size_t cipherSize = blob.size() - sizeof kMagic - kIvSize - kTagSize;
    std::vector<uint8_t> tag(cipher + cipherSize, cipher + cipherSize + kTagSize);
    std::vector<uint8_t> out(cipherSize + 16);
    CipherContext context;
    int length = 0;
    int finalLength = 0;
    bool ok =
        context.get() && EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key, iv) == 1 &&
        EVP_DecryptUpdate(context.get(), nullptr, &length, kAdditionalData, sizeof kAdditionalData) == 1;
    length = 0;
    if (ok && cipherSize > 0)
        ok = EVP_DecryptUpdate(context.get(), out.data(), &length, cipher, static_cast<int>(cipherSize)) == 1;
    ok = ok &&
         EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), tag.data()) ==
             1 &&
         EVP_DecryptFinal_ex(context.get(), out.data() + length, &finalLength) == 1;
    OPENSSL_cleanse(key, kKeySize);
    if (!ok) {
        OPENSSL_cleanse(out.data(), out.size());
        return failWith(kErrorInvalidData);
    }
    out.resize(static_cast<size_t>(length + finalLength));
    data.swap(out);
    setLastError(kErrorSuccess);
    return true;
}

} // namespace Platform
