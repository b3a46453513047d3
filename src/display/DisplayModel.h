#pragma once
// One session's copy of the remote desktop: a 32-bit frame buffer, the area
// changed since the last paint (one bounding rectangle, inclusive edges), the
// remote cursor and the floor-owner flag. One recursive mutex guards it all.
// Writers (decoder and media-graph threads) write pixels, Ice threads report
// cursor and floor changes, the GUI thread paints. Cursor shapes and floor
// changes reach the GUI thread as posted events; of the cursor shapes only
// the newest not yet applied is kept (one pending slot, one posted event).
//
// The frame buffer is shared: a writer that decodes without the mutex holds
// frameBufferShared(), so a buffer replaced by setResolution stays alive
// until that writer lets go of it.
#include "core/FrameLimits.h"
#include "core/GuiMailbox.h"
#include "gestures/Placement.h"
#include "gestures/Point.h"
#include "gestures/Rectangle.h"

#include <Cursors/ICursorShapeData.h>

#include <QCursor>
#include <QObject>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace Cursors {
class ReceiverCursorFactoryMethod;
}
namespace Utilities {
class Bitmap;
}

namespace Receiver {

class DisplayModel : public QObject
{
    Q_OBJECT
public:
    // Largest frame side accepted by setResolution.
    static constexpr int kMaximumSide = Utilities::FrameLimits::kMaximumSide;
    // Largest frame accepted by setResolution, in pixels: what one 8K screen
    // shows (7680x4320, 33.2 M pixels, 127 MiB at 32 bits a pixel). Four 4K
    // screens in a square fit; 8192x8192 does not.
    static constexpr int64_t kMaximumPixels = Utilities::FrameLimits::kMaximumPixels;

    // Whether setResolution takes the size: 1..kMaximumSide a side and at
    // most kMaximumPixels in all.
    static bool isAcceptedSize(int64_t width, int64_t height)
    {
        return Utilities::FrameLimits::accepts(width, height);
    }

    // openGlBitmaps: the "Renderer.OpenGL.IsEnabled" value.
    explicit DisplayModel(bool openGlBitmaps = false);
    ~DisplayModel() override;

    // Black frame, all changed, floor released, default cursor.
    void reset();
    // Black frame, all changed; emits bufferChanged() unless display updates
    // are suspended.
    void clearFrame();

    // A new, black buffer when the size differs; sizes that isAcceptedSize
    // refuses are refused and logged. Always emits signalResolutionModified
    // with the model's size.
    void setResolution(int width, int height);
    int width() const { return m_width; }
    int height() const { return m_height; }
    int bufferSize() const { return m_bufferSize; }

    // Copies length bytes (at most bufferSize) to the start of the pixels.
    void writePixels(const uint8_t* source, int length);
    void modify(int x, int y, int width, int height);
    void copyRect(int x, int y, int width, int height, int sourceX, int sourceY);
    void blankRect(int x, int y, int width, int height);
    void addDirtyRect(int x, int y, int width, int height);
    // Marks the rectangle as changed (bufferModify), grows the dirty
    // rectangle and emits bufferChanged().
    void invalidateRect(int x, int y, int width, int height);
    Utilities::Pixel::Rectangle dirtyRect() const;
    void clearDirtyRect();
    // Emits bufferChanged() unless display updates are suspended.
    void emitBufferChanged();
    // Emits bufferChanged() and bufferEnd().
    void endUpdate();
    std::recursive_mutex& mutex() const { return m_mutex; }
    // Valid while the mutex is held.
    Utilities::Bitmap& frameBuffer() const { return *m_frameBuffer; }
    std::shared_ptr<Utilities::Bitmap> frameBufferShared() const;

    // Holds the per-write notifications: emitBufferChanged emits nothing
    // while set; bufferChanged then comes from endUpdate only.
    void suspendDisplayUpdates() { m_updatesSuspended = true; }
    void resumeDisplayUpdates() { m_updatesSuspended = false; }
    bool displayUpdatesSuspended() const { return m_updatesSuspended; }

    // The two resolution-change flags of the session: "done" (the view waits
    // on it after asking for a resolution) and "changed by the Sender".
    void setResolutionChangeDone(bool done) { m_resolutionChangeDone = done; }
    bool resolutionChangeDone() const { return m_resolutionChangeDone; }
    void setResolutionChangedBySender(bool changed) { m_resolutionChangedBySender = changed; }
    bool resolutionChangedBySender() const { return m_resolutionChangedBySender; }

    // Any thread; applied on the GUI thread. A shape posted while another
    // still waits replaces it, so at most one shape is ever pending.
    void postCursorShape(const Cursors::ICursorShapeData& shape);
    void setCursorShape(const Cursors::ICursorShapeData& shape);
    void setCursorPosition(int16_t x, int16_t y);
    Utilities::Pixel::Point cursorPosition() const;
    Utilities::Pixel::Placement cursorPlacement() const;
    QCursor* currentCursor() const { return m_currentCursor; }
    bool cursorHasAlpha() const { return m_cursorHasAlpha; }
    Utilities::Bitmap* cursorMaskBitmap() const;
    Utilities::Bitmap* cursorColourBitmap() const;

    // Any thread: the GUI thread sets the floor owner; one post waits at
    // most, the latest state winning.
    void postFloorOwner(bool owner);
    void setFloorOwner(bool owner);
    bool floorOwner() const { return m_floorOwner; }

Q_SIGNALS:
    void bufferChanged();
    void bufferEnd();
    void bufferCopy(int x, int y, int width, int height);
    void bufferModify(int x, int y, int width, int height);
    void signalResolutionModified(int width, int height);
    void signalCursorShapeChanged();
    void signalCursorPositionChanged();
    void signalFloorOwnerChanged();

protected:
    void customEvent(QEvent* event) override;

private:
    void markWholeFrame();
    void applyPendingCursorShape();

    std::atomic<int> m_width{0};
    std::atomic<int> m_height{0};
    int m_bitsPerPixel = 32;
    int m_bytesPerPixel = 4;
    int m_dirtyLeft = 0;
    int m_dirtyRight = 0;
    int m_dirtyTop = 0;
    int m_dirtyBottom = 0;
    std::atomic<int> m_bufferSize{0};
    std::shared_ptr<Utilities::Bitmap> m_frameBuffer;
    int16_t m_cursorX = 0;
    int16_t m_cursorY = 0;
    int16_t m_cursorWidth = 0;
    int16_t m_cursorHeight = 0;
    int16_t m_hotSpotX = 0;
    int16_t m_hotSpotY = 0;
    bool m_cursorHasAlpha = false;
    QCursor* m_currentCursor = nullptr;
    std::atomic<bool> m_floorOwner{false};
    // A standard mutex, whose locking the thread sanitizer sees (Qt's locks
    // are out of its sight), so that what it guards is checked.
    mutable std::recursive_mutex m_mutex;
    std::unique_ptr<Cursors::ReceiverCursorFactoryMethod> m_cursorFactory;
    QCursor m_defaultCursor;
    bool m_openGlBitmaps;
    std::atomic<bool> m_updatesSuspended{false};
    std::atomic<bool> m_resolutionChangeDone{false};
    std::atomic<bool> m_resolutionChangedBySender{false};
    // The newest shape posted and not yet applied; an event is posted only
    // while the slot is empty. Guarded by m_pendingCursorLock.
    std::mutex m_pendingCursorLock;
    std::unique_ptr<Cursors::ICursorShapeData> m_pendingCursorShape;
    enum class GuiPost
    {
        FloorOwner,
        Count
    };
    Utilities::GuiMailbox m_mailbox{static_cast<int>(GuiPost::Count)};
};

} // namespace Receiver
