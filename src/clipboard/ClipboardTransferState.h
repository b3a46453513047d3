#pragma once
// Where one direction of a clipboard end stands in a transfer: whether the
// last record seen announced more to follow. Tells a single record from the
// last piece of a longer transfer. Safe to use from several threads.
#include <KvrClipboard/ClipboardDeviceSessionIceIntf.h>

#include <atomic>

namespace KvrClipboard {

class ClipboardTransferState
{
public:
    // Whether pieces with bytes to follow came before this record; the
    // record then becomes the last one seen.
    bool continuesTransfer(const ClipboardData& record);
    // A new transfer starts (a new render or select): nothing continues.
    void reset();

private:
    std::atomic<bool> m_continuing{false};
};

} // namespace KvrClipboard
