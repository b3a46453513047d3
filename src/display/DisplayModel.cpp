/*
 * Keeps the frame buffer, its dirty rectangle and the cursor state in step under one recursive
 * mutex, and tells listeners of changes by signals. Writers draw first, then grow the dirty
 * rectangle and emit bufferChanged; a reader takes the rectangle with dirtyRect and empties it
 * with clearDirtyRect, holding the mutex across both so that no change falls between them. Cursor
 * shapes pass through a slot with a lock of its own and a posted event, floor changes through the
 * mailbox. Some signals go out with the mutex held, which a listener on the same thread can take
 * again.
 */
#include "display/DisplayModel.h"

#include "core/Log.h"
#include "display/Bitmap.h"
#include "display/BitmapOperations.h"
#include "display/ReceiverBitmapFactory.h"
#include "display/UpdateCursorShapeEvent.h"
#include "display/WindowsReceiverCursorFactoryMethod.h"

#include <QCoreApplication>
#include <QMutexLocker>

#include <algorithm>
#include <cstring>

namespace Receiver {

DisplayModel::DisplayModel(bool openGlBitmaps)
    : m_cursorFactory(Cursors::createCursorFactory(openGlBitmaps)), m_defaultCursor(Qt::ArrowCursor),
      m_openGlBitmaps(openGlBitmaps)
{
    m_currentCursor = &m_defaultCursor;
    // A fresh frame buffer is black already (zero pages, resident only once
    // drawn into), and nothing listens yet: no clearing, so that a session
    // made and never connected holds no frame's worth of memory.
    setResolution(1024, 768);
}

DisplayModel::~DisplayModel() = default;

// Takes no lock itself: clearFrame calls it with the mutex held. It works as a union, so the
// emptied rectangle (1024, 768, 0, 0) of a 1024x768 frame becomes (0, 0, 1023, 767).
void DisplayModel::markWholeFrame()
{
    m_dirtyLeft = std::min(m_dirtyLeft, 0);
    m_dirtyTop = std::min(m_dirtyTop, 0);
    m_dirtyRight = std::max(m_dirtyRight, m_width - 1);
    m_dirtyBottom = std::max(m_dirtyBottom, m_height - 1);
}

void DisplayModel::reset()
{
    clearFrame();
    {
        QMutexLocker lock(&m_mutex);
        m_floorOwner = false;
    }
    Q_EMIT signalFloorOwnerChanged();
    QMutexLocker lock(&m_mutex);
    // Factory and pointer change under one lock, so no setCursorShape can run between the two.
    m_cursorFactory->releasePrevious();
    m_currentCursor = &m_defaultCursor;
}

void DisplayModel::clearFrame()
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_frameBuffer && m_frameBuffer->data())
            std::memset(m_frameBuffer->data(), 0,
                        static_cast<size_t>(m_frameBuffer->rowBytes()) * static_cast<size_t>(m_frameBuffer->height()));
        markWholeFrame();
    }
    emitBufferChanged();
}

void DisplayModel::setResolution(int width, int height)
{
    if (!isAcceptedSize(width, height)) {
        QX_LOG_ERROR("DisplayModel::setResolution: refused size " << width << "x" << height);
    } else {
        QMutexLocker lock(&m_mutex);
        // The same size with a buffer in place keeps the buffer and its pixels; only the signal at
        // the end goes out.
        if (width != m_width || height != m_height || !m_frameBuffer) {
            const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
            // Built before any member changes, so a failed allocation leaves the old size, buffer
            // and dirty rectangle in force together.
            std::shared_ptr<Utilities::Bitmap> buffer(
                Utilities::ReceiverBitmapFactory(m_openGlBitmaps).createBitmap(width, height, 32));
            if (!buffer->data()) {
                QX_LOG_ERROR("DisplayModel::setResolution: cannot allocate " << width << "x" << height);
            } else {
                m_width = width;
                m_height = height;
                m_bitsPerPixel = 32;
                m_bytesPerPixel = 4;
                m_bufferSize = static_cast<int>(bytes);
                m_dirtyLeft = 0;
                m_dirtyTop = 0;
                m_dirtyRight = width - 1;
                m_dirtyBottom = height - 1;
                // A writer still holding the old buffer keeps it alive.
                m_frameBuffer = std::move(buffer);
            }
        }
    }
    // Emitted after the mutex is released, and also after a refusal, then with the size that
    // stayed.
    Q_EMIT signalResolutionModified(m_width, m_height);
}

std::shared_ptr<Utilities::Bitmap> DisplayModel::frameBufferShared() const
{
    QMutexLocker lock(&m_mutex);
    return m_frameBuffer;
}

// A source shorter than the frame leaves the rest of the pixels as they were. Nothing is marked as
// changed here: the caller has to grow the dirty rectangle and emit bufferChanged to get the
// pixels painted.
void DisplayModel::writePixels(const uint8_t* source, int length)
{
    QMutexLocker lock(&m_mutex);
    if (!source || length <= 0 || !m_frameBuffer || !m_frameBuffer->data())
        return;
    std::memcpy(m_frameBuffer->data(), source, static_cast<size_t>(std::min(length, m_bufferSize.load())));
}

void DisplayModel::modify(int x, int y, int width, int height)
{
    QMutexLocker lock(&m_mutex);
    Q_EMIT bufferModify(x, y, width, height);
}

// Moves the pixels and reports the target rectangle, but neither grows the dirty rectangle nor
// emits bufferChanged; that is left to the caller.
void DisplayModel::copyRect(int x, int y, int width, int height, int sourceX, int sourceY)
{
    QMutexLocker lock(&m_mutex);
    if (m_frameBuffer)
        Utilities::bitmapMoveRect(*m_frameBuffer, sourceX, sourceY, x, y, width, height);
    Q_EMIT bufferCopy(x, y, width, height);
}

void DisplayModel::blankRect(int x, int y, int width, int height)
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_frameBuffer)
            Utilities::bitmapFillRect(*m_frameBuffer, x, y, width, height, 0);
    }
    addDirtyRect(x, y, width, height);
    emitBufferChanged();
}

void DisplayModel::addDirtyRect(int x, int y, int width, int height)
{
    QMutexLocker lock(&m_mutex);
    m_dirtyLeft = std::min(m_dirtyLeft, x);
    m_dirtyTop = std::min(m_dirtyTop, y);
    // The right and bottom edges are inclusive, hence the ones: adding (10, 20, 5, 5) to an
    // emptied rectangle gives left 10, top 20, right 14, bottom 24.
    if (x + width > m_dirtyRight + 1)
        m_dirtyRight = x + width - 1;
    if (y + height > m_dirtyBottom + 1)
        m_dirtyBottom = y + height - 1;
}

void DisplayModel::invalidateRect(int x, int y, int width, int height)
{
    modify(x, y, width, height);
    addDirtyRect(x, y, width, height);
    // Emitted directly, so it goes out even while display updates are suspended, unlike the signal
    // of blankRect.
    Q_EMIT bufferChanged();
}

Utilities::Pixel::Rectangle DisplayModel::dirtyRect() const
{
    QMutexLocker lock(&m_mutex);
    Utilities::Pixel::Rectangle r;
    r.setCoords(m_dirtyLeft, m_dirtyTop, m_dirtyRight, m_dirtyBottom);
    return r;
}

void DisplayModel::clearDirtyRect()
{
    QMutexLocker lock(&m_mutex);
    // Left and top beyond right and bottom mean "nothing changed"; readers test for that, and the
    // next addDirtyRect replaces these values through its min and max.
    m_dirtyLeft = m_width;
    m_dirtyTop = m_height;
    m_dirtyRight = 0;
    m_dirtyBottom = 0;
}

void DisplayModel::emitBufferChanged()
{
    if (!m_updatesSuspended)
        Q_EMIT bufferChanged();
}

void DisplayModel::endUpdate()
{
    // This order matters: a view posts its paint on bufferChanged and only then learns from
    // bufferEnd that the frame is complete.
    Q_EMIT bufferChanged();
    Q_EMIT bufferEnd();
}

void DisplayModel::postCursorShape(const Cursors::ICursorShapeData& shape)
{
    std::lock_guard<std::mutex> lock(m_pendingCursorLock);
    if (m_pendingCursorShape) {
        // Not yet applied: the newer shape replaces it under the one event.
        *m_pendingCursorShape = shape;
        return;
    }
    m_pendingCursorShape = std::make_unique<Cursors::ICursorShapeData>(shape);
    // Posted while the slot's lock is held, so a filled slot has an event on its way as soon as
    // another thread can see it. Qt owns the event from here on.
    QCoreApplication::postEvent(this, new UpdateCursorShapeEvent);
}

void DisplayModel::applyPendingCursorShape()
{
    // The shape is moved out first and applied after the slot's lock is released, so a posting
    // thread does not wait while the cursor is built, and the two locks are not nested.
    std::unique_ptr<Cursors::ICursorShapeData> shape;
    {
        std::lock_guard<std::mutex> lock(m_pendingCursorLock);
        shape = std::move(m_pendingCursorShape);
    }
    if (shape)
        setCursorShape(*shape);
}

void DisplayModel::setCursorShape(const Cursors::ICursorShapeData& shape)
{
    QMutexLocker lock(&m_mutex);
    m_currentCursor = m_cursorFactory->create(shape);
    m_cursorWidth = static_cast<int16_t>(m_cursorFactory->width);
    m_cursorHeight = static_cast<int16_t>(m_cursorFactory->height);
    m_hotSpotX = static_cast<int16_t>(m_cursorFactory->hotSpotX);
    m_hotSpotY = static_cast<int16_t>(m_cursorFactory->hotSpotY);
    m_cursorHasAlpha = m_cursorFactory->hasAlpha;
    // Listeners switch to the new cursor during this call; only afterwards may the factory release
    // the previous one.
    Q_EMIT signalCursorShapeChanged();
    m_cursorFactory->releasePrevious();
}

void DisplayModel::setCursorPosition(int16_t x, int16_t y)
{
    {
        QMutexLocker lock(&m_mutex);
        m_cursorX = x;
        m_cursorY = y;
    }
    Q_EMIT signalCursorPositionChanged();
}

Utilities::Pixel::Point DisplayModel::cursorPosition() const
{
    QMutexLocker lock(&m_mutex);
    return Utilities::Pixel::Point(m_cursorX, m_cursorY);
}

Utilities::Pixel::Placement DisplayModel::cursorPlacement() const
{
    // Position, size and hot spot are read under one lock, so they belong to the same cursor
    // state.
    QMutexLocker lock(&m_mutex);
    return Utilities::Pixel::Placement(Utilities::Pixel::Point(m_cursorX, m_cursorY), m_cursorWidth, m_cursorHeight,
                                       Utilities::Pixel::Point(m_hotSpotX, m_hotSpotY));
}

Utilities::Bitmap* DisplayModel::cursorMaskBitmap() const
{
    QMutexLocker lock(&m_mutex);
    return m_cursorFactory->maskBitmap();
}

Utilities::Bitmap* DisplayModel::cursorColourBitmap() const
{
    QMutexLocker lock(&m_mutex);
    return m_cursorFactory->colourBitmap();
}

void DisplayModel::postFloorOwner(bool owner)
{
    // The Sender may repeat it as often as it likes: the GUI thread applies
    // the latest state once.
    m_mailbox.post(0, static_cast<int>(GuiPost::FloorOwner), [this, owner] { setFloorOwner(owner); });
}

void DisplayModel::setFloorOwner(bool owner)
{
    QMutexLocker lock(&m_mutex);
    m_floorOwner = owner;
    Q_EMIT signalFloorOwnerChanged();
}

void DisplayModel::customEvent(QEvent* event)
{
    if (UpdateCursorShapeEvent::isA(event))
        applyPendingCursorShape();
}

} // namespace Receiver

#include "moc_DisplayModel.cpp"
