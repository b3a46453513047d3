/*
 * Keeps a filter until execute(), which reads the end's name only then and emits both, so
 * listeners learn which end it concerns.
 */
#include "clipboard/MgrSetFilter.h"

#include <utility>

namespace KvrClipboard {

MgrSetFilter::MgrSetFilter(const IClipboardPtr& clipboard) : m_clipboard(clipboard) {}

void MgrSetFilter::setFilter(std::string filter)
{
    m_filter = std::move(filter);
}

void MgrSetFilter::execute()
{
    if (!m_clipboard)
        throw IceUtil::NullHandleException(__FILE__, __LINE__);
    const std::string name = m_clipboard->getName();
    m_clipboard->signalSetFilter.emit(m_filter, name);
}

} // namespace KvrClipboard
