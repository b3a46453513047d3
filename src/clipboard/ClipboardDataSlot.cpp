#include "clipboard/ClipboardDataSlot.h"

#include "clipboard/ClipboardManager.h"

namespace KvrClipboard {

ClipboardDataSlot::ClipboardDataSlot(ClipboardManager* manager, IClipboard* source)
    : m_manager(manager), m_source(source)
{
}

ClipboardDataSlot::~ClipboardDataSlot()
{
    // Disconnects while invoke still reaches the manager.
    disconnectAll();
}

void ClipboardDataSlot::invoke(const ClipboardData& data)
{
    m_manager->slotSetData(data, m_source);
}

} // namespace KvrClipboard
