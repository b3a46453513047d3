#pragma once
// The zoom state of a session's display: the remote desktop (frame), the local
// area that shows it (viewport), the scale between a fit-to-viewport minimum
// and 4.0, and the remote pixel shown at the viewport's top-left (origin).
// Scales are kept to whole hundredths, truncated, and are never below 0.01,
// also for an empty viewport. Used on the GUI thread only;
// it has no lock. Kept in the object registry under "<id>:ZoomCalculator".
#include "core/ZindraObjectT.h"
#include "display/ZoomScale.h"
#include "gestures/Point.h"
#include "gestures/Rectangle.h"

#include <memory>

namespace Receiver {

class ZoomCalculator : public Zindra::ZindraObjectT<ZoomCalculator>
{
public:
    ZINDRA_NAME("ZoomCalculator")

    ZoomCalculator();
    ~ZoomCalculator() override;

    Utilities::Pixel::Rectangle frameRect() const { return m_frame; }
    Utilities::Pixel::Rectangle viewportRect() const { return m_viewport; }
    Utilities::Pixel::Point origin() const { return m_origin; }
    double scale() const { return m_scale->factor(); }
    std::shared_ptr<const ZoomScale> zoomScale() const { return m_scale; }
    bool gestureActive() const { return m_gestureActive; }
    double zoomLimit() const { return m_zoomLimit; }
    double minimumScale() const { return m_minimumScale; }

    bool setViewportWidth(int width);
    bool setViewportHeight(int height);
    bool setViewportSize(int width, int height);
    bool setFrameWidth(int width);
    bool setFrameHeight(int height);
    bool setFrameSize(int width, int height);
    bool moveFrame(int x, int y);
    bool setFrameGeometry(int x, int y, int width, int height);

    bool setScale(double scale, Utilities::Pixel::Point origin);
    bool setScale(double scale);
    bool setScaleFactor(double factor);
    bool zoomBy(double factor);
    bool zoomAt(double factor, int x, int y);
    bool pan(int dx, int dy);
    bool scrollTo(int x, int y);
    void beginGesture();
    bool endGesture();
    bool snapIfNeeded();
    bool needsSnap() const;

    Utilities::Pixel::Rectangle visibleRect() const;
    int visibleWidth() const;
    int visibleHeight() const;
    bool clipToVisible(Utilities::Pixel::Rectangle& r) const;
    bool extendsOutsideFrame(int left, int top, int right, int bottom) const;
    bool mapToRemote(Utilities::Pixel::Point& p) const;
    bool mapToLocal(Utilities::Pixel::Point& p) const;
    void mapRectToLocal(Utilities::Pixel::Rectangle& r) const;

private:
    void updateMinimumScale();
    double clampScale(double scale) const;
    // A local distance in remote pixels at the current scale, truncated.
    int toRemote(int local) const;
    // The rectangle confined to the frame (centred when larger).
    Utilities::Pixel::Rectangle confine(Utilities::Pixel::Rectangle r) const;
    double baseScale() const;

    double m_lowerSnap = 0.8;
    double m_upperSnap = 1.15;
    double m_unitScale = 1.0;
    double m_zoomLimit = 4.0;
    double m_minimumScale = 1.0;
    double m_maximumScale = 4.0;
    // Until the first viewport setter, the request follows the frame.
    int m_requestedViewportWidth = -1;
    int m_requestedViewportHeight = -1;
    Utilities::Pixel::Rectangle m_frame;
    Utilities::Pixel::Point m_origin;
    Utilities::Pixel::Rectangle m_viewport;
    std::shared_ptr<ZoomScale> m_scale;
    std::shared_ptr<ZoomScale> m_gestureBase;
    bool m_gestureActive = false;
};

} // namespace Receiver
