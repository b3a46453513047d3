/*
 * Encrypts and decrypts small byte strings with AES-256-GCM under a key that is read from the key
 * file on each call. protect and unprotect both get the key through loadKey, but only protect lets
 * it go on to createKey when the file is missing. The key sits in a stack buffer that is wiped as
 * soon as the cipher calls are over, whatever their result. The caller's output vector is swapped
 * in only after every step has succeeded.
 */
#include "platform/DataProtector.h"

#include "platform/FileDescriptor.h"
#include "platform/RegistryModel.h"
#include "platform/WinError.h"

#include <cerrno>
#include <cstdio>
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
    // For "/a/b/c" the recursion tries "/a/b", then "/a", and ends there because that slash is at
    // index 0.
    const auto slash = folder.rfind('/');
    if (slash != std::string::npos && slash > 0 && !makePrivateFolder(folder.substr(0, slash)))
        return false;
    // EEXIST counts as success because another process may make the folder between stat and mkdir.
    return mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

// Loops because read may return fewer bytes than asked; a signal is retried, while end of file
// before size bytes is a failure.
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
    // O_NOFOLLOW makes open fail with ELOOP when the last path component is a symbolic link, which
    // is reported below as EACCES.
    int fd = open(m_keyFile.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && create) {
        const int error = createKey(key);
        if (error == 0)
            return true;
        if (error != EEXIST)
            return failWithErrno(error);
        fd = open(m_keyFile.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC); // made by someone else meanwhile
    }
    if (fd < 0)
        return failWithErrno(errno == ELOOP ? EACCES : errno);
    struct stat info
    {
    };
    // Asked of the open descriptor, so the answer concerns the very file that is read next. Mode
    // 0600 & 077 is 0 and passes; 0640 & 077 is 040 and is refused.
    const bool usable = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid() &&
                        (info.st_mode & 077) == 0;
    if (!usable) {
        close(fd);
        return failWith(kErrorAccessDenied);
    }
    // The size must be exactly 32 bytes. A read that fails midway may have left part of a key in
    // the buffer, so it is wiped.
    const bool read = info.st_size == static_cast<off_t>(kKeySize) && readAll(fd, key, kKeySize);
    close(fd);
    if (!read) {
        OPENSSL_cleanse(key, kKeySize);
        return failWith(kErrorInvalidData);
    }
    return true;
}

// The key is written whole to a new file and only then given the key file's
// name, so the name never stands for an empty or partial key (a crash leaves
// at most an unused temporary file). The name is given with link, which fails
// when the key file exists: the first creator's key wins and every other
// creator reads that one. 0 or the errno value of the failure (EEXIST: the
// key file exists).
int DataProtector::createKey(uint8_t key[32])
{
    // "key" gives the folder ".", "/key" gives "/", and "/a/key" gives "/a".
    const auto slash = m_keyFile.rfind('/');
    const std::string folderName = slash == std::string::npos ? "."
                                   : slash == 0               ? "/"
                                                              : m_keyFile.substr(0, slash);
    const std::string name = slash == std::string::npos ? m_keyFile : m_keyFile.substr(slash + 1);
    if (!makePrivateFolder(folderName))
        return errno ? errno : ENOTDIR;
    const FileDescriptor folder(open(folderName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder)
        return errno;
    std::string temporary;
    FileDescriptor file = FileDescriptor::createTemporary(folder.get(), name, temporary);
    if (!file)
        return errno;
    int error = 0;
    // The mode is set before the key bytes are written, and fsync runs before the link, so the
    // final name is given only to contents already flushed.
    if (RAND_bytes(key, static_cast<int>(kKeySize)) != 1)
        error = EIO;
    else if (fchmod(file.get(), 0600) != 0 || !file.writeAll(key, kKeySize) || fsync(file.get()) != 0)
        error = errno ? errno : EIO;
    file.reset();
    if (!error && linkat(folder.get(), temporary.c_str(), folder.get(), name.c_str(), 0) != 0) {
        error = errno;
        // A file system without hard links: a rename that never replaces.
        if ((error == EPERM || error == ENOTSUP || error == EOPNOTSUPP) &&
            renameat2(folder.get(), temporary.c_str(), folder.get(), name.c_str(), RENAME_NOREPLACE) == 0)
            error = 0;
    }
    // After a link the file has two names and the temporary one goes. After a rename there is
    // nothing left to remove, and the result is ignored.
    unlinkat(folder.get(), temporary.c_str(), 0);
    // On EEXIST the key generated here is dropped too; loadKey then fills the buffer from the
    // existing file.
    if (error) {
        OPENSSL_cleanse(key, kKeySize);
        return error;
    }
    fsync(folder.get()); // the new name lasts too
    return 0;
}

bool DataProtector::protect(const std::vector<uint8_t>& data, std::vector<uint8_t>& blob)
{
    uint8_t key[kKeySize];
    if (!loadKey(key, true))
        return false;
    // The parts lie back to back, 32 bytes more than the data: a 10-byte secret gives 4 + 12 + 10
    // + 16 = 42 bytes.
    std::vector<uint8_t> out(sizeof kMagic + kIvSize + data.size() + kTagSize);
    std::memcpy(out.data(), kMagic, sizeof kMagic);
    uint8_t* iv = out.data() + sizeof kMagic;
    uint8_t* cipher = iv + kIvSize;
    uint8_t* tag = cipher + data.size();
    CipherContext context;
    int length = 0;
    // The order matters: GCM needs a fresh IV for each message under one key, the additional data
    // goes in before the text (null output), and the tag exists only after the final call.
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
    // Also keeps the unsigned subtraction for cipherSize from wrapping; a blob of exactly 32 bytes
    // holds an empty secret.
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
    // The additional-data call set length to 3; without this reset an empty secret would come out
    // as 3 bytes.
    length = 0;
    if (ok && cipherSize > 0)
        ok = EVP_DecryptUpdate(context.get(), out.data(), &length, cipher, static_cast<int>(cipherSize)) == 1;
    // The tag is compared in EVP_DecryptFinal_ex, so the bytes in out are unverified until it
    // returns 1, and a failure wipes them.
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
