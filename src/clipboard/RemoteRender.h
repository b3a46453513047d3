#pragma once
// Asks the Sender for the data of one format (selectClipboardType, id 0).
#include "clipboard/ClipboardDeviceSessionIntf.h"
#include "clipboard/IAsyncOperation.h"

#include <string>

namespace KvrClipboard {

class RemoteRender : public IAsyncOperation
{
public:
    explicit RemoteRender(const ClipboardDeviceSessionIntfPtr& session);

    void setFormat(std::string format);
    void execute() override;

private:
    ClipboardDeviceSessionIntfPtr m_session;
    std::string m_format;
};

} // namespace KvrClipboard
