/*
 * Keeps a format and a counted handle on the clipboard end, so the end outlives the wait until
 * execute() emits them.
 */
#include "clipboard/MgrRender.h"

#include <utility>

namespace KvrClipboard {

MgrRender::MgrRender(const IClipboardPtr& clipboard) : m_clipboard(clipboard) {}

void MgrRender::setFormat(std::string format)
{
    m_format = std::move(format);
}

void MgrRender::execute()
{
    if (!m_clipboard)
        throw IceUtil::NullHandleException(__FILE__, __LINE__);
    m_clipboard->signalRender.emit(m_format, m_clipboard.get());
}

} // namespace KvrClipboard
