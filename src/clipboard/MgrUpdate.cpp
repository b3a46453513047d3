/*
 * Takes over a format list by move and emits it from execute() with a raw pointer to the end,
 * which m_clipboard keeps alive.
 */
#include "clipboard/MgrUpdate.h"

#include <utility>

namespace KvrClipboard {

MgrUpdate::MgrUpdate(const IClipboardPtr& clipboard) : m_clipboard(clipboard) {}

void MgrUpdate::setFormats(std::vector<std::string> formats)
{
    m_formats = std::move(formats);
}

void MgrUpdate::execute()
{
    if (!m_clipboard)
        throw IceUtil::NullHandleException(__FILE__, __LINE__);
    m_clipboard->signalUpdate.emit(m_formats, m_clipboard.get());
}

} // namespace KvrClipboard
