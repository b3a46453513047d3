/*
 * Gives callers of IDeviceRedirection::instance() an object they can call without checking for
 * null. Requests to it are dropped without an error or a log line, so a caller cannot tell from
 * the void methods that nothing happened.
 */
#pragma once
// Stands in for the device subsystems: does nothing; smart cards are not
// supported.
#include "session/IDeviceRedirection.h"

namespace Receiver {

class NullDeviceRedirection : public IDeviceRedirection
{
public:
    void addRemoteClipboard(const KvrCore::SessionIntfPtr& device, int localType) override;
    void enableClipboardEvents(bool on) override;
    void broadcastClipboardFilter(const std::string& filter, const std::string& source) override;
    void enableUsbSession(bool on, const std::string& sessionId) override;
    void setCtrlAltDeletePassThrough(const KvrCore::SessionIntfPtr& device, bool on) override;
    void startSmartcard(const KvrCore::SessionIntfPtr& device) override;
    void stopSmartcard(const KvrCore::SessionIntfPtr& device) override;
    bool isSmartcardSupported() override;
};

} // namespace Receiver
