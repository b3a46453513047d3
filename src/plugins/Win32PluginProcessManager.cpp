/*
 * Prepares the shared-memory descriptor through which plug-in programs learn the endpoint and
 * password, and starts those programs. initPluginSecurityResources has to come first, since
 * updateConnectionInfo and updatePassword throw without a mapped view. Both write plain text into
 * their field and then encrypt the whole field in place, zeroing it if that fails. m_view and
 * m_objectName record what releaseDescriptor must undo, which makes it usable after a partial
 * setup, before a new one and at destruction.
 */
#include "plugins/Win32PluginProcessManager.h"

#include "core/Log.h"
#include "core/PluginException.h"
#include "core/Utf8.h"
#include "core/Win32Process.h"
#include "core/Win32ProcessException.h"
#include "platform/ProcessSpawner.h"
#include "platform/WinError.h"
#include "plugins/ConnectionDescriptor.h"
#include "plugins/PluginFolder.h"

#include <cstring>
#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KvrPlugin {
namespace {

const size_t kRandomBytes = 8;

// An existing descriptor object is used only when it is ours alone and of the
// descriptor's size.
bool isOwnDescriptor(int fd)
{
    struct stat info
    {
    };
    if (fstat(fd, &info) != 0)
        return false;
    // The mode must match exactly: 0600 passes, while 0640 is refused although the owner could
    // still open the object.
    if (info.st_uid != geteuid() || (info.st_mode & 0777) != 0600 ||
        info.st_size != static_cast<off_t>(ConnectionDescriptor::kSize)) {
        errno = EACCES;
        return false;
    }
    return true;
}

} // namespace

Win32PluginProcessManager::Win32PluginProcessManager(const std::string& pluginDirectory)
    : m_pluginDirectory(pluginDirectory)
{
}

Win32PluginProcessManager::~Win32PluginProcessManager()
{
    releaseDescriptor();
}

// The default error is read from errno at the call, so a caller that cleans up first must save
// errno and pass it in.
void Win32PluginProcessManager::logLastError(const std::string& message, int error)
{
    try {
        char buffer[256] = {};
        // This form of strerror_r returns the text, which need not be in buffer, so the returned
        // pointer is the one to use.
        const char* text = strerror_r(error, buffer, sizeof buffer);
        QX_LOG_ERROR(message << "\n Error: " << (text ? text : ""));
    } catch (...) {
    }
}

// The mapping and the name are released separately because setup can fail with a name but no view.
// Each is reset once released, so a second call does nothing.
void Win32PluginProcessManager::releaseDescriptor()
{
    if (m_view) {
        // Cleansing must come before munmap, after which the memory can't be reached.
        // OPENSSL_cleanse is used because a plain memset just before unmapping could be optimised
        // away.
        OPENSSL_cleanse(m_view, ConnectionDescriptor::kSize);
        munmap(m_view, ConnectionDescriptor::kSize);
        m_view = nullptr;
    }
    if (!m_objectName.empty()) {
        shm_unlink(m_objectName.c_str());
        m_objectName.clear();
    }
}

void Win32PluginProcessManager::cryptSetup()
{
    // Makes or reads the key: protecting one block proves the facility works.
    uint8_t probe[Platform::MemoryProtection::kBlockSize] = {};
    if (!m_protection.protect(probe, sizeof probe)) {
        logLastError("Win32PluginProcessManager::cryptSetup(): unable to load cryptographic libraries or the "
                     "required functionality is not supported on the current version of Windows");
        throw PluginException();
    }
}

bool Win32PluginProcessManager::encrypt(uint8_t* data, size_t size)
{
    return m_protection.protect(data, size);
}

void Win32PluginProcessManager::initPluginSecurityResources()
{
    // A repeated call starts afresh: the earlier object is wiped and unlinked before another is
    // made.
    releaseDescriptor();
    // Done before the object exists, so a failure here leaves no name behind.
    cryptSetup();
    const std::string name = ConnectionDescriptor::objectName();
    bool created = true;
    // O_EXCL tells a new object from one that was already there. A new one still needs its size,
    // while a found one must first pass isOwnDescriptor.
    int fd = shm_open(name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) {
        created = false;
        fd = shm_open(name.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0);
        if (fd >= 0 && !isOwnDescriptor(fd)) {
            // close may change errno, so the reason is kept across it for the log line below.
            const int error = errno;
            close(fd);
            fd = -1;
            errno = error;
        }
    }
    if (fd < 0) {
        logLastError(
            "Win32PluginProcessManager::initPluginSecurityResources(): unable to allocate shared memory");
        throw PluginException();
    }
    // From here on the name is ours: it goes with the manager.
    m_objectName = name;
    // A new object has size 0 and a mode already narrowed by the umask; fchmod sets exactly 0600,
    // which isOwnDescriptor demands if the object is found again later. A found object skips this
    // since its size and mode have been checked.
    if (created && (fchmod(fd, 0600) != 0 || ftruncate(fd, ConnectionDescriptor::kSize) != 0)) {
        const int error = errno;
        close(fd);
        releaseDescriptor();
        logLastError(
            "Win32PluginProcessManager::initPluginSecurityResources(): unable to allocate shared memory",
            error);
        throw PluginException();
    }
    void* view = mmap(nullptr, ConnectionDescriptor::kSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    const int error = errno;
    // The mapping stays valid without the descriptor, so it is closed on success and failure
    // alike; the mmap error was saved just before.
    close(fd);
    if (view == MAP_FAILED) {
        releaseDescriptor();
        logLastError("Win32PluginProcessManager::initPluginSecurityResources(): unable to map shared memory",
                     error);
        throw PluginException();
    }
    m_view = static_cast<uint8_t*>(view);
    // A found object may still hold the fields of an earlier run.
    std::memset(m_view, 0, ConnectionDescriptor::kSize);
}

// An endpoint of kEndpointSize - 1 bytes is the longest accepted; one of exactly kEndpointSize is
// refused. An empty endpoint passes and leaves a field of encrypted zeros.
void Win32PluginProcessManager::updateConnectionInfo(const std::string& endpoint)
{
    if (!m_view) {
        QX_LOG_ERROR("Win32PluginProcessManager::updateConnectionInfo(): no connection descriptor");
        throw PluginException();
    }
    // The field keeps a terminating zero, and the text must not end early.
    if (endpoint.size() >= ConnectionDescriptor::kEndpointSize || endpoint.find('\0') != std::string::npos) {
        QX_LOG_ERROR("Win32PluginProcessManager::updateConnectionInfo(): the endpoint of "
                     << endpoint.size() << " bytes does not fit the endpoint field");
        throw PluginException();
    }
    uint8_t* field = m_view + ConnectionDescriptor::kEndpointOffset;
    // Clears the rest of a longer earlier endpoint, so that zeros follow the new text when the
    // whole field is encrypted.
    std::memset(field, 0, ConnectionDescriptor::kEndpointSize);
    std::memcpy(field, endpoint.data(), endpoint.size());
    if (!encrypt(field, ConnectionDescriptor::kEndpointSize)) {
        std::memset(field, 0, ConnectionDescriptor::kEndpointSize);
        QX_LOG_ERROR("Win32PluginProcessManager::updateConnectionInfo(): unable to encrypt endpoint");
        throw PluginException();
    }
}

std::vector<std::string> Win32PluginProcessManager::getFilesInDirectory()
{
    return PluginFolder::listPrograms(m_pluginDirectory);
}

// Puts a fresh random password into the descriptor and returns the same text to the caller. If
// making it fails, the field is already zeroed and the caller's string is unchanged; if encryption
// fails, both are emptied.
void Win32PluginProcessManager::updatePassword(std::string& password)
{
    if (!m_view) {
        QX_LOG_ERROR("Win32PluginProcessManager::updatePassword(): no connection descriptor");
        throw PluginException();
    }
    uint8_t* field = m_view + ConnectionDescriptor::kPasswordOffset;
    std::memset(field, 0, ConnectionDescriptor::kPasswordSize);
    unsigned char random[kRandomBytes];
    if (RAND_bytes(random, sizeof random) != 1) {
        logLastError("Win32PluginProcessManager::updatePassword(): unable to generate password", EIO);
        throw PluginException();
    }
    // 8 bytes give 12 Base64 characters, the last one the pad "=".
    unsigned char text[ConnectionDescriptor::kPasswordLength + 1] = {};
    const int length = EVP_EncodeBlock(text, random, sizeof random);
    OPENSSL_cleanse(random, sizeof random);
    // Guards the two fixed-length copies below: 8 bytes make three groups of four characters, so
    // kPasswordLength has to be 12.
    if (length != static_cast<int>(ConnectionDescriptor::kPasswordLength)) {
        OPENSSL_cleanse(text, sizeof text);
        QX_LOG_ERROR("Win32PluginProcessManager::updatePassword(): unable to convert password to Base64");
        throw PluginException();
    }
    std::memcpy(field, text, ConnectionDescriptor::kPasswordLength);
    password.assign(reinterpret_cast<const char*>(text), ConnectionDescriptor::kPasswordLength);
    OPENSSL_cleanse(text, sizeof text);
    if (!encrypt(field, ConnectionDescriptor::kPasswordSize)) {
        std::memset(field, 0, ConnectionDescriptor::kPasswordSize);
        password.clear();
        QX_LOG_ERROR("Win32PluginProcessManager::updatePassword(): unable to encrypt password");
        throw PluginException();
    }
}

// Leaves raw zeros rather than an encrypted empty text, keeps the endpoint, and does nothing
// without a mapped view.
void Win32PluginProcessManager::clearPassword()
{
    if (m_view)
        std::memset(m_view + ConnectionDescriptor::kPasswordOffset, 0, ConnectionDescriptor::kPasswordSize);
}

// Reports failure with a log line and an empty pointer, not with PluginException, so one program
// that won't start need not end the caller's loop.
std::shared_ptr<Utilities::IProcess> Win32PluginProcessManager::startPlugin(const std::string& relativePath)
{
    const std::string message =
        "Win32PluginProcessManager::startPlugin(): unable to start plugin \"" + relativePath + "\"";
    // Splits at the last slash: "a/b/tool" gives sub "a/b" and program "tool", plain "tool" gives
    // an empty sub and runs in the plug-in directory, and "a/" has no program and is refused with
    // ENOENT.
    const auto slash = relativePath.rfind('/');
    const std::string sub = slash == std::string::npos ? std::string() : relativePath.substr(0, slash);
    const std::string program = slash == std::string::npos ? relativePath : relativePath.substr(slash + 1);
    if (program.empty()) {
        logLastError(message, ENOENT);
        return std::shared_ptr<Utilities::IProcess>();
    }
    auto process = std::make_shared<Utilities::Win32Process>();
    process->setDirectory(
        Utilities::utf8ToWide(sub.empty() ? m_pluginDirectory : m_pluginDirectory + "/" + sub));
    process->setProgram(Utilities::utf8ToWide(program));
    try {
        process->start(Platform::currentSessionId(), false);
    } catch (const Utilities::Win32ProcessException& e) {
        std::string text = Platform::winErrorMessage(e.getErrorCode());
        // Trailing newlines would break the log entry; a message left empty is replaced by the
        // exception's own text.
        while (!text.empty() && text.back() == '\n')
            text.pop_back();
        QX_LOG_ERROR(message << "\n Error: " << (text.empty() ? std::string(e.what()) : text));
        return std::shared_ptr<Utilities::IProcess>();
    } catch (const std::exception& e) {
        QX_LOG_ERROR(message << "\n Error: " << e.what());
        return std::shared_ptr<Utilities::IProcess>();
    }
    QX_LOG_DEBUG("Win32PluginProcessManager::startPlugin(): plugin \"" << relativePath << "\" started");
    return process;
}

} // namespace KvrPlugin
