/*
 * Encrypts and decrypts buffers in place with a key that processes share through a file. Both
 * directions go through crypt, which checks the size, gets the key from loadKey and runs the
 * cipher. loadKey checks the folder before it opens the key file, and only when encrypting may it
 * have createKey make a missing one. Once loaded, the key stays in the object, so later calls
 * touch no files.
 */
#include "platform/MemoryProtection.h"

#include "platform/FileDescriptor.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {
namespace {

const char kKeyName[] = "memory.key";

bool failWith(int error)
{
    errno = error;
    return false;
}

// A folder that is really a folder (not a link), the user's, and closed to
// group and others.
bool isPrivateFolder(const struct stat& info)
{
    return S_ISDIR(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & 077) == 0;
}

} // namespace

const size_t MemoryProtection::kBlockSize;
const size_t MemoryProtection::kKeySize;

std::string MemoryProtection::defaultKeyFolder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // A relative or empty value is passed over, so the folder does not depend on the working
    // directory.
    if (runtime && runtime[0] == '/')
        return std::string(runtime) + "/qxreceiver";
    return "/tmp/qxreceiver-" + std::to_string(geteuid());
}

MemoryProtection::MemoryProtection(const std::string& keyFolder) : m_keyFolder(keyFolder) {}

MemoryProtection::~MemoryProtection()
{
    // A plain memset on a dying object could be optimised away; this wipe is not.
    OPENSSL_cleanse(m_key, sizeof m_key);
}

std::string MemoryProtection::keyFile() const
{
    return m_keyFolder + "/" + kKeyName;
}

bool MemoryProtection::protect(uint8_t* data, size_t size)
{
    return crypt(data, size, true);
}

bool MemoryProtection::unprotect(uint8_t* data, size_t size)
{
    return crypt(data, size, false);
}

bool MemoryProtection::checkFolder(bool create)
{
    struct stat info
    {
    };
    // lstat does not follow a link, so a link in the folder's place fails the S_ISDIR test in
    // isPrivateFolder.
    if (lstat(m_keyFolder.c_str(), &info) != 0) {
        if (errno != ENOENT || !create)
            return false;
        // EEXIST means the folder appeared since the first lstat; the second one then judges it
        // like any other.
        if (mkdir(m_keyFolder.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (lstat(m_keyFolder.c_str(), &info) != 0)
            return false;
    }
    return isPrivateFolder(info) || failWith(EACCES);
}

bool MemoryProtection::loadKey(bool create)
{
    if (m_haveKey)
        return true;
    if (!checkFolder(create))
        return false;
    const std::string file = keyFile();
    FileDescriptor fd(open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd && errno == ENOENT && create) {
        const int error = createKey();
        if (error == 0)
            return m_haveKey = true;
        if (error != EEXIST)
            return failWith(error);
        fd.reset(open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)); // made by another process meanwhile
    }
    // O_NOFOLLOW turns a link into ELOOP, reported as EACCES like the other ownership failures.
    if (!fd)
        return failWith(errno == ELOOP ? EACCES : errno);
    struct stat info
    {
    };
    if (fstat(fd.get(), &info) != 0)
        return false;
    // Checked on the open descriptor, so the answer holds for the very file that is read next.
    if (!S_ISREG(info.st_mode) || info.st_uid != geteuid() || (info.st_mode & 077) != 0)
        return failWith(EACCES);
    std::string bytes;
    if (info.st_size != static_cast<off_t>(kKeySize) || !fd.readAll(bytes) || bytes.size() != kKeySize) {
        OPENSSL_cleanse(&bytes[0], bytes.size());
        return failWith(EIO);
    }
    std::copy(bytes.begin(), bytes.end(), m_key);
    OPENSSL_cleanse(&bytes[0], bytes.size());
    return m_haveKey = true;
}

// The key is written whole to a temporary file and then renamed to the key
// file's name without replacing one that exists, so the name never stands for
// a partial key and the first process's key wins. 0 or an errno value
// (EEXIST: another process made the key meanwhile).
int MemoryProtection::createKey()
{
    const FileDescriptor folder(open(m_keyFolder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder)
        return errno;
    std::string temporary;
    FileDescriptor file = FileDescriptor::createTemporary(folder.get(), kKeyName, temporary);
    if (!file)
        return errno;
    int error = 0;
    // The key is made directly in m_key, so the process that creates it need not read the file
    // back.
    if (RAND_bytes(m_key, static_cast<int>(kKeySize)) != 1)
        error = EIO;
    else if (!file.writeAll(m_key, kKeySize) || fsync(file.get()) != 0)
        error = errno ? errno : EIO;
    file.reset();
    // When the name is already taken this gives EEXIST, and loadKey then reads the other process's
    // key.
    if (!error && renameat2(folder.get(), temporary.c_str(), folder.get(), kKeyName, RENAME_NOREPLACE) != 0)
        error = errno;
    if (error) {
        unlinkat(folder.get(), temporary.c_str(), 0);
        // A key that did not become the file's must not stay in m_key.
        OPENSSL_cleanse(m_key, sizeof m_key);
    }
    return error;
}

bool MemoryProtection::crypt(uint8_t* data, size_t size, bool encrypt)
{
    // EVP lengths are int; 0x7FFFFFF0 is the largest multiple of 16 that fits one.
    if (size % kBlockSize != 0 || size > 0x7FFFFFF0u || (size && !data))
        return failWith(EINVAL);
    if (!loadKey(encrypt))
        return false;
    // Comes after loadKey, so protecting zero bytes still makes the key, and unprotecting zero
    // bytes fails when there is none.
    if (size == 0)
        return true;
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    if (!context)
        return failWith(ENOMEM);
    const unsigned char iv[16] = {};
    int length = 0;
    int finalLength = 0;
    const int inputSize = static_cast<int>(size);
    // Without padding the output is as long as the input, which lets one buffer serve as both; the
    // last test confirms it.
    const bool ok = EVP_CipherInit_ex(context, EVP_aes_256_cbc(), nullptr, m_key, iv, encrypt ? 1 : 0) == 1 &&
                    EVP_CIPHER_CTX_set_padding(context, 0) == 1 &&
                    EVP_CipherUpdate(context, data, &length, data, inputSize) == 1 &&
                    EVP_CipherFinal_ex(context, data + length, &finalLength) == 1 &&
                    length + finalLength == inputSize;
    EVP_CIPHER_CTX_free(context);
    return ok || failWith(EIO);
}

} // namespace Platform
