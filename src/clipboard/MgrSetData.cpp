/*
 * Applies the terminator rule when the record is stored, not when it is emitted, so execute()
 * sends m_data as it stands; until setData() runs, that is the empty record the constructor puts
 * there.
 */
#include "clipboard/MgrSetData.h"

#include "clipboard/ClipboardRecords.h"
#include "clipboard/ClipboardTerminator.h"

#include <utility>

namespace KvrClipboard {

MgrSetData::MgrSetData(const IClipboardPtr& clipboard)
    : m_clipboard(clipboard), m_omitsTerminator(ClipboardTerminator::platformOmitsTerminator()),
      m_data(emptyClipboardRecord())
{
}

void MgrSetData::setData(ClipboardData record, bool continuesTransfer)
{
    m_data = ClipboardTerminator::apply(std::move(record), continuesTransfer, m_omitsTerminator);
}

void MgrSetData::execute()
{
    if (!m_clipboard)
        throw IceUtil::NullHandleException(__FILE__, __LINE__);
    m_clipboard->signalSetData.emit(m_data);
}

} // namespace KvrClipboard
