#pragma once
// One start run's plug-in programs and the connection descriptor they read.
// Failures raise KvrPlugin::PluginException.
#include <memory>
#include <string>
#include <vector>

namespace Utilities {
class IProcess;
}

namespace KvrPlugin {

class IPluginProcessManager
{
public:
    virtual ~IPluginProcessManager() = default;

    // Creates the descriptor, all zero.
    virtual void initPluginSecurityResources() = 0;
    // Writes the endpoint field; 80 bytes or more are refused.
    virtual void updateConnectionInfo(const std::string& endpoint) = 0;
    // The plug-in programs, relative to the folder ("sub/program"), in start order.
    virtual std::vector<std::string> getFilesInDirectory() = 0;
    // A fresh password, written into the descriptor and returned in password.
    virtual void updatePassword(std::string& password) = 0;
    // Zeroes the descriptor's password field.
    virtual void clearPassword() = 0;
    // The started process, or empty when it could not be started (logged).
    virtual std::shared_ptr<Utilities::IProcess> startPlugin(const std::string& relativePath) = 0;
};

} // namespace KvrPlugin
