/*
 * Each call drops and restores the oldest rectangle, queues the new one at the front and tints
 * whatever is queued.
 */
#include "display/UpdateDecorator.h"

#include "display/AlphaDecorator.h"
#include "display/Bitmap.h"
#include "display/DisplayModel.h"

namespace Receiver {

UpdateDecorator::UpdateDecorator(DisplayModel* model)
    : m_recent(std::make_shared<std::deque<Utilities::Pixel::Rectangle>>()),
      m_tint(std::make_shared<AlphaDecorator>(0.9f, 0, 150, 214)), m_model(model)
{
}

void UpdateDecorator::decorate(Utilities::Bitmap& target, int left, int top, int right, int bottom)
{
    // The queue never holds more than two entries. With A and B queued, painting C restores A
    // before tinting, so the copy cannot wipe the tint where A overlaps B or C.
    if (m_recent->size() >= 2) {
        const Utilities::Pixel::Rectangle old = m_recent->back();
        m_recent->pop_back();
        m_model->frameBuffer().paintToBitmap(target, old.left, old.top, 0, 0, old.width(), old.height(),
                                             Utilities::BlitCopy);
    }
    Utilities::Pixel::Rectangle current;
    current.setCoords(left, top, right, bottom);
    m_recent->push_front(current);
    for (const Utilities::Pixel::Rectangle& r : *m_recent)
        m_tint->decorate(target, r.left, r.top, r.right, r.bottom);
}

} // namespace Receiver
