/*
 * Keeps one atomic flag that each record swaps for its own.
 */
#include "clipboard/ClipboardTransferState.h"

namespace KvrClipboard {

bool ClipboardTransferState::continuesTransfer(const ClipboardData& record)
{
    // Records with remaining 5, 0, 0 return false, true, false.
    return m_continuing.exchange(record.remaining > 0);
}

void ClipboardTransferState::reset()
{
    m_continuing.store(false);
}

} // namespace KvrClipboard
