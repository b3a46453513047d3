#pragma once
// Paints a part of the frame buffer into the view at the zoom calculator's
// scale and origin. With decorators it copies the zoomed part into a back
// buffer, lets each decorator draw over it in insertion order and draws the
// result; with none it draws the frame buffer directly. Painting happens in
// the view's paintEvent, with the display model's mutex held by the caller.
#include "gestures/Rectangle.h"

#include <memory>
#include <vector>

class QPainter;
class QWidget;

namespace Utilities {
class Bitmap;
}

namespace Receiver {

class BitmapDecorator;
class ZoomCalculator;

class DecorationManager
{
public:
    // openGlBitmaps: the "Renderer.OpenGL.IsEnabled" value given to the
    // bitmap factory that makes the back buffer.
    DecorationManager(QWidget* view, int sessionId, bool openGlBitmaps = false);
    virtual ~DecorationManager();

    DecorationManager(const DecorationManager&) = delete;
    DecorationManager& operator=(const DecorationManager&) = delete;

    void addDecorator(std::shared_ptr<BitmapDecorator> decorator);
    bool contains(const BitmapDecorator* decorator) const;
    // Removes the first entry holding the decorator; nothing when absent.
    void removeDecorator(const std::shared_ptr<BitmapDecorator>& decorator);
    void removeAll();
    int decoratorCount() const { return static_cast<int>(m_decorators.size()); }
    void setSessionId(int sessionId);
    int sessionId() const { return m_sessionId; }

    // The whole visible part of the remote desktop.
    virtual void paintAll(Utilities::Bitmap& frameBuffer, QPainter& window);
    // A remote rectangle, grown by 4 pixels and cut to the visible part.
    virtual void paintRect(Utilities::Bitmap& frameBuffer, Utilities::Pixel::Rectangle rect, QPainter& window);

    // The back buffer (null until the first decorated paint).
    Utilities::Bitmap* backBuffer() const { return m_backBuffer.get(); }

protected:
    virtual void paint(Utilities::Bitmap& frameBuffer, Utilities::Pixel::Rectangle rect, bool wholeView,
                       QPainter& window);

private:
    // The session's zoom calculator, fetched from the registry on first use;
    // null (and logged) when the registry has none.
    std::shared_ptr<ZoomCalculator> zoomCalculator();
    bool applyZoom(Utilities::Bitmap& frameBuffer);

    QWidget* m_view;
    std::unique_ptr<Utilities::Bitmap> m_backBuffer;
    std::vector<std::shared_ptr<BitmapDecorator>> m_decorators;
    int m_sessionId;
    bool m_openGlBitmaps;
    std::shared_ptr<ZoomCalculator> m_zoomCalculator;
};

// The view's way to make its manager.
std::unique_ptr<DecorationManager> createDecorationManager(QWidget* view, int sessionId, bool openGlBitmaps = false);

} // namespace Receiver
