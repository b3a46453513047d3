#pragma once
// What the input system asks of a session's zoom calculator: gesture zoom and
// pan, the reset to scale 1.0, and view-to-remote mapping. Each change
// answers whether the view must be repainted.
namespace Receiver {

class IZoomCalculator
{
public:
    virtual ~IZoomCalculator() = default;
    virtual void beginGesture() = 0;
    virtual bool zoomAt(double factor, int x, int y) = 0;
    // Ends a gesture (snapping the scale where needed).
    virtual bool endGesture() = 0;
    virtual bool setScale(double scale, int originX, int originY) = 0;
    virtual bool pan(int dx, int dy) = 0;
    // Converts a view point to remote-desktop coordinates in place; false
    // when it lies outside the image (the point is converted all the same).
    virtual bool mapToRemote(int& x, int& y) const = 0;
};

} // namespace Receiver
