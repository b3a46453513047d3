/*
 * Passes cursor positions and shapes from the stream on to the session's display model while the
 * session is connected; whatever arrives at another time is dropped, not kept for a later
 * connection.
 */
#include "video/CursorStreamAdapter.h"

#include "core/Log.h"

namespace Receiver {

CursorStreamAdapter::CursorStreamAdapter(IStreamAdapterSession* session) : session(session)
{
    QX_LOG_DEBUG("CursorStreamAdapter::ctor");
}

CursorStreamAdapter::~CursorStreamAdapter()
{
    QX_LOG_DEBUG("CursorStreamAdapter::dtor");
}

void CursorStreamAdapter::onCursorPosition(int16_t x, int16_t y)
{
    if (session->isConnected())
        session->getDisplayModel()->setCursorPosition(x, y);
}

void CursorStreamAdapter::onCursorShape(const Cursors::ICursorShapeData& shape)
{
    if (session->isConnected())
        session->getDisplayModel()->postCursorShape(shape);
}

} // namespace Receiver
