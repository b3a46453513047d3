#pragma once
// Pushes one record to the Sender (setClipboardData), in pieces of at most
// pieceSize bytes, each with the number of bytes that follow it. The record
// is stored under the terminator rule (ClipboardTerminator).
#include "clipboard/ClipboardDeviceSessionIntf.h"
#include "clipboard/IAsyncOperation.h"

namespace KvrClipboard {

class RemoteSetData : public IAsyncOperation
{
public:
    static constexpr std::size_t pieceSize = 262144;

    explicit RemoteSetData(const ClipboardDeviceSessionIntfPtr& session);

    // continuesTransfer: pieces with bytes to follow came before this record.
    void setData(ClipboardData record, bool continuesTransfer);
    void execute() override;

private:
    ClipboardDeviceSessionIntfPtr m_session;
    const bool m_omitsTerminator;
    ClipboardData m_data;
};

} // namespace KvrClipboard
