#pragma once
// Emits the clipboard end's signalSetData with a record from its remote
// party, stored under the terminator rule (ClipboardTerminator).
#include "clipboard/IAsyncOperation.h"
#include "clipboard/IClipboard.h"

namespace KvrClipboard {

class MgrSetData : public IAsyncOperation
{
public:
    // A null clipboard raises IceUtil::NullHandleException when executed.
    explicit MgrSetData(const IClipboardPtr& clipboard);

    // continuesTransfer: pieces with bytes to follow came before this record.
    void setData(ClipboardData record, bool continuesTransfer);
    const ClipboardData& data() const { return m_data; }
    void execute() override;

private:
    IClipboardPtr m_clipboard;
    const bool m_omitsTerminator;
    ClipboardData m_data;
};

} // namespace KvrClipboard
