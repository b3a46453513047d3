#pragma once
// Sends the format filter to the Sender (setClipboardFormatFilterString).
#include "clipboard/ClipboardDeviceSessionIntf.h"
#include "clipboard/IAsyncOperation.h"

#include <string>

namespace KvrClipboard {

class RemoteSetFilter : public IAsyncOperation
{
public:
    explicit RemoteSetFilter(const ClipboardDeviceSessionIntfPtr& session);

    void setFilter(std::string filter);
    void execute() override;

private:
    ClipboardDeviceSessionIntfPtr m_session;
    std::string m_filter;
};

} // namespace KvrClipboard
