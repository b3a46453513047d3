#pragma once
// The work of one start run of a controller core: the core's plug-in programs,
// the connection descriptor they read, and their start. The descriptor is the
// user's shared-memory object ConnectionDescriptor::objectName(), mode 0600,
// made by initPluginSecurityResources and zeroed, unmapped and unlinked when
// the manager goes; both of its fields are protected in place
// (Platform::MemoryProtection). Used from one thread.
#include "platform/MemoryProtection.h"
#include "plugins/IPluginProcessManager.h"

#include <cerrno>
#include <cstdint>
#include <string>

namespace KvrPlugin {

class Win32PluginProcessManager : public IPluginProcessManager
{
public:
    explicit Win32PluginProcessManager(const std::string& pluginDirectory);
    ~Win32PluginProcessManager() override;

    Win32PluginProcessManager(const Win32PluginProcessManager&) = delete;
    Win32PluginProcessManager& operator=(const Win32PluginProcessManager&) = delete;

    void initPluginSecurityResources() override;
    void updateConnectionInfo(const std::string& endpoint) override;
    std::vector<std::string> getFilesInDirectory() override;
    void updatePassword(std::string& password) override;
    void clearPassword() override;
    std::shared_ptr<Utilities::IProcess> startPlugin(const std::string& relativePath) override;

    // Logs an ERROR line: the message, then "\n Error: " and the text of the
    // system error (errno of the failing call unless given). Never throws.
    static void logLastError(const std::string& message, int error = errno);

private:
    void cryptSetup();
    void releaseDescriptor();
    bool encrypt(uint8_t* data, size_t size);

    const std::string m_pluginDirectory;
    Platform::MemoryProtection m_protection;
    std::string m_objectName;
    uint8_t* m_view = nullptr;
};

} // namespace KvrPlugin
