/*
 * Forwards the stream adapters' calls to the display model. Only writePixels adds logic: it takes
 * the same mutex that lock and unlock expose, so its bounds check and copy see one state of the
 * frame buffer.
 */
#include "video/DisplayModelAdapter.h"

#include "display/Bitmap.h"
#include "display/DisplayModel.h"

#include <QMutexLocker>

#include <cstring>

namespace Receiver {

int DisplayModelAdapter::width()
{
    return m_model.width();
}

int DisplayModelAdapter::height()
{
    return m_model.height();
}

int DisplayModelAdapter::bufferSize()
{
    return m_model.bufferSize();
}

void DisplayModelAdapter::lock()
{
    m_model.mutex().lock();
}

void DisplayModelAdapter::unlock()
{
    m_model.mutex().unlock();
}

void DisplayModelAdapter::setResolution(int width, int height)
{
    m_model.setResolution(width, height);
}

void DisplayModelAdapter::writePixels(const uint8_t* source, int length, int offset)
{
    QMutexLocker lock(&m_model.mutex());
    if (!source || length <= 0 || offset < 0)
        return;
    // The sum is made in size_t, where two non-negative ints cannot overflow. With a buffer of
    // 1000 bytes, offset 996 and length 4 fit exactly, while length 5 drops the whole write.
    if (static_cast<size_t>(offset) + static_cast<size_t>(length) > static_cast<size_t>(m_model.bufferSize()))
        return;
    uint8_t* pixels = m_model.frameBuffer().data();
    if (!pixels)
        return;
    std::memcpy(pixels + offset, source, static_cast<size_t>(length));
}

void DisplayModelAdapter::modify(int x, int y, int width, int height)
{
    m_model.modify(x, y, width, height);
}

void DisplayModelAdapter::addDirtyRect(int x, int y, int width, int height)
{
    m_model.addDirtyRect(x, y, width, height);
}

void DisplayModelAdapter::endUpdate()
{
    m_model.endUpdate();
}

void DisplayModelAdapter::setCursorPosition(int x, int y)
{
    // The casts narrow to 16 bits, so coordinates must lie within -32768 to 32767 to arrive
    // unchanged.
    m_model.setCursorPosition(static_cast<int16_t>(x), static_cast<int16_t>(y));
}

void DisplayModelAdapter::postCursorShape(const Cursors::ICursorShapeData& shape)
{
    m_model.postCursorShape(shape);
}

} // namespace Receiver
