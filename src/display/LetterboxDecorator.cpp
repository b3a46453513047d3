/*
 * Paints black over the parts of the viewport that the frame image leaves uncovered. The session
 * id selects a ZoomCalculator, which is looked up on the first draw and kept until the id changes.
 * Each draw maps the frame rectangle to local coordinates, and the band methods cut the uncovered
 * area into plain rectangles for one fill routine.
 */
#include "display/LetterboxDecorator.h"

#include "core/Log.h"
#include "core/ZindraRegistry.h"
#include "display/Bitmap.h"
#include "display/DecoratorClip.h"
#include "display/ZoomCalculator.h"

#include <cstring>

namespace Receiver {

using Utilities::Pixel::Rectangle;

void LetterboxDecorator::setSessionId(int sessionId)
{
    // The cached calculator belongs to the old id; dropping it makes the next decorate look up the
    // new one.
    if (sessionId != m_sessionId)
        m_zoomCalculator.reset();
    m_sessionId = sessionId;
}

void LetterboxDecorator::decorate(Utilities::Bitmap& target, int, int, int, int)
{
    // A failed lookup leaves the pointer empty, so this call draws nothing and the next one tries
    // again.
    if (!m_zoomCalculator) {
        try {
            m_zoomCalculator = Zindra::ZindraRegistry::instance()->getById<ZoomCalculator>(m_sessionId);
        } catch (const Zindra::RegistryNotFoundException&) {
            return;
        }
        if (!m_zoomCalculator)
            return;
    }
    const Rectangle viewport = m_zoomCalculator->viewportRect();
    Rectangle image = m_zoomCalculator->frameRect();
    m_zoomCalculator->mapRectToLocal(image);
    fillTopBottomBands(target, viewport, image);
    fillSideBands(target, viewport, image);
}

void LetterboxDecorator::fillSideBands(Utilities::Bitmap& target, Rectangle viewport, Rectangle image)
{
    Rectangle band;
    // Edges are inclusive: a viewport of 0 to 99 with an image of 10 to 89 gives bands of 0 to 9
    // and 90 to 99.
    band.setCoords(viewport.left, viewport.top, image.left - 1, viewport.bottom);
    fillBlack(target, band);
    band.setCoords(image.right + 1, viewport.top, viewport.right, viewport.bottom);
    fillBlack(target, band);
}

void LetterboxDecorator::fillTopBottomBands(Utilities::Bitmap& target, Rectangle viewport, Rectangle image)
{
    Rectangle band;
    band.setCoords(viewport.left, viewport.top, viewport.right, image.top - 1);
    fillBlack(target, band);
    band.setCoords(viewport.left, image.bottom + 1, viewport.right, viewport.bottom);
    fillBlack(target, band);
}

void LetterboxDecorator::fillBlack(Utilities::Bitmap& target, Rectangle rect)
{
    if (rect.width() <= 0 || rect.height() <= 0)
        return;
    int left = rect.left, top = rect.top, right = rect.right, bottom = rect.bottom;
    if (!clipToBitmap(target, left, top, right, bottom))
        return;
    // The fill assumes four bytes a pixel, and the casts come before the multiplication so that
    // large offsets do not overflow int.
    for (int y = top; y <= bottom; ++y)
        std::memset(target.data() + static_cast<size_t>(y) * static_cast<size_t>(target.rowBytes()) +
                        static_cast<size_t>(left) * 4,
                    0, static_cast<size_t>(right - left + 1) * 4);
}

} // namespace Receiver
