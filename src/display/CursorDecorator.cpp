/*
 * Draws the cursor images into a target bitmap, passing the position through the session's
 * ZoomCalculator first. The calculator is looked up by session id at each draw, so setSessionId
 * takes effect from the next one. decorate gets its placement from a virtual method, which lets
 * ManualCursorDecorator replace the position and share the drawing.
 */
#include "display/CursorDecorator.h"

#include "core/ZindraRegistry.h"
#include "display/Bitmap.h"
#include "display/DisplayModel.h"
#include "display/ZoomCalculator.h"

namespace Receiver {

Utilities::Pixel::Placement CursorDecorator::cursorPlacement() const
{
    return m_model->cursorPlacement();
}

Utilities::Pixel::Placement ManualCursorDecorator::cursorPlacement() const
{
    Utilities::Pixel::Placement placement = m_model->cursorPlacement();
    placement.position = m_position;
    return placement;
}

void CursorDecorator::decorate(Utilities::Bitmap& target, int, int, int, int)
{
    Utilities::Bitmap* mask = m_model->cursorMaskBitmap();
    Utilities::Bitmap* colour = m_model->cursorColourBitmap();
    // Both images are required, even though an alpha cursor then uses the colour image alone.
    if (!mask || !colour)
        return;
    Utilities::Pixel::Placement placement = cursorPlacement();
    std::shared_ptr<ZoomCalculator> zoom;
    try {
        zoom = Zindra::ZindraRegistry::instance()->getById<ZoomCalculator>(m_sessionId);
    } catch (const Zindra::RegistryNotFoundException&) {
        // A session without a registered calculator goes without a cursor instead of failing the
        // whole picture.
        return;
    }
    if (!zoom || !zoom->mapToLocal(placement.position))
        return;
    const Utilities::Pixel::Rectangle r = placement.rectangle();
    if (m_model->cursorHasAlpha()) {
        colour->paintToBitmap(target, 0, 0, r.left, r.top, r.width(), r.height(), Utilities::BlitAlpha);
    } else {
        // The AND must come first: mask 0 clears the pixel and the XOR then puts the colour there.
        // Where the mask is all ones, colour 0 keeps the picture and all ones invert it.
        mask->paintToBitmap(target, 0, 0, r.left, r.top, r.width(), r.height(), Utilities::BlitAnd);
        colour->paintToBitmap(target, 0, 0, r.left, r.top, r.width(), r.height(), Utilities::BlitXor);
    }
}

} // namespace Receiver
