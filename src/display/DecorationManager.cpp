/*
 * Runs each paint in two steps. paintAll and paintRect first call applyZoom, which fetches the
 * zoom calculator and hands its scale and origin to the bitmap; without a calculator nothing is
 * painted. paint then takes a remote rectangle for the source and derives a local one for the
 * decorators and the window. The back buffer and the calculator are kept between paints.
 */
#include "display/DecorationManager.h"

#include "core/Log.h"
#include "core/ZindraRegistry.h"
#include "display/BitmapDecorator.h"
#include "display/DIBBitmap.h"
#include "display/ReceiverBitmapFactory.h"
#include "display/ZoomCalculator.h"

#include <algorithm>

namespace Receiver {

using Utilities::Pixel::Rectangle;

DecorationManager::DecorationManager(QWidget* view, int sessionId, bool openGlBitmaps)
    : m_view(view), m_sessionId(sessionId), m_openGlBitmaps(openGlBitmaps)
{
}

DecorationManager::~DecorationManager() = default;

std::unique_ptr<DecorationManager> createDecorationManager(QWidget* view, int sessionId, bool openGlBitmaps)
{
    return std::make_unique<DecorationManager>(view, sessionId, openGlBitmaps);
}

// Null is ignored but duplicates are not: a decorator added twice draws twice, so callers that may
// repeat themselves ask contains first.
void DecorationManager::addDecorator(std::shared_ptr<BitmapDecorator> decorator)
{
    if (decorator)
        m_decorators.push_back(std::move(decorator));
}

bool DecorationManager::contains(const BitmapDecorator* decorator) const
{
    return std::any_of(m_decorators.begin(), m_decorators.end(),
                       [decorator](const std::shared_ptr<BitmapDecorator>& d) { return d.get() == decorator; });
}

void DecorationManager::removeDecorator(const std::shared_ptr<BitmapDecorator>& decorator)
{
    auto it = std::find_if(m_decorators.begin(), m_decorators.end(),
                           [&decorator](const std::shared_ptr<BitmapDecorator>& d) { return d == decorator; });
    if (it != m_decorators.end())
        m_decorators.erase(it);
}

void DecorationManager::removeAll()
{
    m_decorators.clear();
}

void DecorationManager::setSessionId(int sessionId)
{
    // The cached calculator belongs to the old session; dropping it makes the next paint look up
    // the new one.
    if (sessionId != m_sessionId)
        m_zoomCalculator.reset();
    m_sessionId = sessionId;
}

std::shared_ptr<ZoomCalculator> DecorationManager::zoomCalculator()
{
    if (!m_zoomCalculator) {
        // A failed lookup is not remembered, so the next paint tries again and finds a calculator
        // registered in the meantime.
        try {
            m_zoomCalculator = Zindra::ZindraRegistry::instance()->getById<ZoomCalculator>(m_sessionId);
        } catch (const Zindra::RegistryNotFoundException&) {
            QX_LOG_ERROR("DecorationManager::zoomCalculator: no zoom calculator for session " << m_sessionId);
        }
    }
    return m_zoomCalculator;
}

bool DecorationManager::applyZoom(Utilities::Bitmap& frameBuffer)
{
    const std::shared_ptr<ZoomCalculator> zoom = zoomCalculator();
    if (!zoom)
        return false;
    // Bitmaps of another class keep their own scale and origin. Setting an unchanged scale returns
    // at once, so this can run before each paint.
    if (auto* dib = dynamic_cast<Utilities::DIBBitmap*>(&frameBuffer)) {
        dib->setScale(zoom->scale());
        dib->setOrigin(zoom->origin());
    }
    return true;
}

void DecorationManager::paintAll(Utilities::Bitmap& frameBuffer, QPainter& window)
{
    if (!applyZoom(frameBuffer))
        return;
    // A successful applyZoom has filled m_zoomCalculator, so it is used here without a test.
    paint(frameBuffer, m_zoomCalculator->visibleRect(), true, window);
}

void DecorationManager::paintRect(Utilities::Bitmap& frameBuffer, Rectangle rect, QPainter& window)
{
    if (!applyZoom(frameBuffer))
        return;
    // Grown before clipping, so that the margin is cut as well: a left of 2 becomes -2 before the
    // clip.
    rect.setCoords(rect.left - 4, rect.top - 4, rect.right + 4, rect.bottom + 4);
    if (!m_zoomCalculator->clipToVisible(rect))
        return;
    paint(frameBuffer, rect, false, window);
}

void DecorationManager::paint(Utilities::Bitmap& frameBuffer, Rectangle rect, bool wholeView, QPainter& window)
{
    if (m_decorators.empty()) {
        frameBuffer.paintToWindow(window, rect.left, rect.top, 0, 0, rect.width(), rect.height(),
                                  Utilities::BlitCopy);
        return;
    }
    // The back buffer must match the frame buffer in size and depth; a change in either discards
    // it and a new one is made below.
    if (m_backBuffer && (m_backBuffer->width() != frameBuffer.width() ||
                         m_backBuffer->height() != frameBuffer.height() ||
                         m_backBuffer->bitsPerPixel() != frameBuffer.bitsPerPixel()))
        m_backBuffer.reset();
    if (!m_backBuffer)
        m_backBuffer.reset(Utilities::ReceiverBitmapFactory(m_openGlBitmaps)
                               .createBitmap(frameBuffer.width(), frameBuffer.height(), frameBuffer.bitsPerPixel()));
    if (!m_backBuffer->data())
        return;

    // Only this part of the back buffer is refreshed. The destination is 0, 0 because the frame
    // buffer's blit adds the offset from its origin itself.
    frameBuffer.paintToBitmap(*m_backBuffer, rect.left, rect.top, 0, 0, rect.width(), rect.height(),
                              Utilities::BlitCopy);
    // A full paint takes the whole viewport, while a partial one maps its remote rectangle to view
    // coordinates.
    Rectangle local = rect;
    if (wholeView)
        local = m_zoomCalculator->viewportRect();
    else
        m_zoomCalculator->mapRectToLocal(local);
    // The list may not change while decorating: work on a copy of it.
    const std::vector<std::shared_ptr<BitmapDecorator>> decorators = m_decorators;
    for (const std::shared_ptr<BitmapDecorator>& decorator : decorators)
        decorator->decorate(*m_backBuffer, local.left, local.top, local.right, local.bottom);
    // The back buffer is given no zoom or origin, as its pixels are already scaled and placed by
    // the copy above.
    m_backBuffer->paintToWindow(window, local.left, local.top, 0, 0, local.width(), local.height(),
                                Utilities::BlitCopy);
}

} // namespace Receiver
