#pragma once
// Learns the Sender's clipboard interface version (getInterfaceVersion) and
// stores it into its target: 0 when the call fails.
#include "clipboard/ClipboardDeviceSessionIntf.h"
#include "clipboard/IAsyncOperation.h"

#include <atomic>
#include <memory>

namespace KvrClipboard {

class RemoteGetInterface : public IAsyncOperation
{
public:
    explicit RemoteGetInterface(const ClipboardDeviceSessionIntfPtr& session);

    void setTarget(std::shared_ptr<std::atomic<int>> target);
    void execute() override;

private:
    ClipboardDeviceSessionIntfPtr m_session;
    std::shared_ptr<std::atomic<int>> m_target;
};

} // namespace KvrClipboard
