#pragma once
// Sends a format list to the Sender (setClipboardTypes).
#include "clipboard/ClipboardDeviceSessionIntf.h"
#include "clipboard/IAsyncOperation.h"

#include <string>
#include <vector>

namespace KvrClipboard {

class RemoteUpdate : public IAsyncOperation
{
public:
    explicit RemoteUpdate(const ClipboardDeviceSessionIntfPtr& session);

    void setFormats(std::vector<std::string> formats);
    void execute() override;

private:
    ClipboardDeviceSessionIntfPtr m_session;
    std::vector<std::string> m_formats;
};

} // namespace KvrClipboard
