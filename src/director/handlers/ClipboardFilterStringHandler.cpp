/*
 * Hands the filter text to the director's clipboard sub-sessions as UTF-8 bytes. The text is
 * converted once before the loop, and the explicit length keeps embedded null bytes.
 */
#include "director/handlers/ClipboardFilterStringHandler.h"

#include "director/IClipboardSubSession.h"
#include "director/handlers/HandlerTargets.h"

namespace Receiver {

ClipboardFilterStringHandler::ClipboardFilterStringHandler(UIDirector* owner) : UIDirectorHandlerString(owner)
{
}

void ClipboardFilterStringHandler::updateDomain(QString value)
{
    const QByteArray filter = value.toUtf8();
    for (const std::shared_ptr<IClipboardSubSession>& clipboard : HandlerTargets::clipboardSessions(m_owner))
        clipboard->setFilter(std::string(filter.constData(), static_cast<std::size_t>(filter.size())));
}

} // namespace Receiver
