/*
 * Keeps the part of the remote frame that the viewport shows, and converts coordinates between the
 * two. Frame and viewport setters recompute the smallest allowed scale but leave the current scale
 * and origin alone; the zoom and scroll calls then apply the limits and confine the visible
 * rectangle to the frame. A new scale replaces the shared ZoomScale object instead of altering it,
 * so holders of the old one keep a consistent table. The bool results of the setters and of the
 * zoom and scroll calls tell whether something changed.
 */
#include "display/ZoomCalculator.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace Receiver {

using Utilities::Pixel::Point;
using Utilities::Pixel::Rectangle;

namespace {

// The smallest scale there is: scales are kept to whole hundredths.
constexpr double kSmallestScale = 0.01;
// Bound of a remote distance computed from a local one.
constexpr double kFarthest = 1e9;

// Truncated toward zero to whole hundredths (1.15 becomes 1.14); the value
// is finite and at most a few hundred.
double twoDecimals(double value)
{
    return static_cast<double>(static_cast<long long>(value * 100.0)) / 100.0;
}

} // namespace

ZoomCalculator::ZoomCalculator()
    : m_scale(std::make_shared<ZoomScale>(1.0)), m_gestureBase(std::make_shared<ZoomScale>(1.0))
{
    m_frame.clear();
    m_viewport.clear();
}

ZoomCalculator::~ZoomCalculator() = default;

void ZoomCalculator::updateMinimumScale()
{
    // An empty frame has nothing to fit: 1.0. A viewport below a hundredth
    // of the frame (or empty) still gets the smallest scale kept, so that
    // every scale divides.
    double fit = 1.0;
    if (m_frame.width() > 0 && m_frame.height() > 0) {
        const double byWidth = static_cast<double>(m_viewport.width()) / m_frame.width();
        const double byHeight = static_cast<double>(m_viewport.height()) / m_frame.height();
        // The tighter axis decides, and 1.0 is the cap, so fitting never enlarges. A 1280x800
        // viewport on a 1920x1080 frame has ratios 0.667 and 0.741 and gets 0.66.
        fit = std::min(1.0, std::max(kSmallestScale, twoDecimals(std::min(byWidth, byHeight))));
    }
    m_minimumScale = fit;
}

bool ZoomCalculator::setViewportWidth(int width)
{
    const Rectangle before = m_viewport;
    // The request is stored uncut so that a later, larger frame can honour it: 1600 asked for on a
    // 1280 frame shows 1280, and 1600 once the frame grows to 1920.
    m_requestedViewportWidth = width;
    m_viewport.setWidth(std::min(width, m_frame.width()));
    updateMinimumScale();
    return before != m_viewport;
}

bool ZoomCalculator::setViewportHeight(int height)
{
    const Rectangle before = m_viewport;
    m_requestedViewportHeight = height;
    m_viewport.setHeight(std::min(height, m_frame.height()));
    updateMinimumScale();
    return before != m_viewport;
}

bool ZoomCalculator::setViewportSize(int width, int height)
{
    // Both setters run before the results are combined; joining the calls directly with || would
    // skip the height whenever the width changed.
    const bool w = setViewportWidth(width);
    const bool h = setViewportHeight(height);
    return w || h;
}

bool ZoomCalculator::setFrameWidth(int width)
{
    const int before = m_frame.width();
    m_frame.setWidth(width);
    // A negative request means that no viewport width was set yet, and the viewport then takes the
    // full frame width.
    const int requested = m_requestedViewportWidth < 0 ? width : m_requestedViewportWidth;
    m_viewport.setWidth(std::min(requested, width));
    updateMinimumScale();
    return before != width;
}

bool ZoomCalculator::setFrameHeight(int height)
{
    const int before = m_frame.height();
    m_frame.setHeight(height);
    const int requested = m_requestedViewportHeight < 0 ? height : m_requestedViewportHeight;
    m_viewport.setHeight(std::min(requested, height));
    updateMinimumScale();
    return before != height;
}

bool ZoomCalculator::setFrameSize(int width, int height)
{
    const bool w = setFrameWidth(width);
    const bool h = setFrameHeight(height);
    updateMinimumScale();
    m_maximumScale = m_zoomLimit;
    return w || h;
}

bool ZoomCalculator::moveFrame(int x, int y)
{
    if (m_frame.left == x && m_frame.top == y)
        return false;
    m_frame.moveTo(x, y);
    return true;
}

// Compares the whole rectangle, so a pure move is reported as well as a resize.
bool ZoomCalculator::setFrameGeometry(int x, int y, int width, int height)
{
    const Rectangle before = m_frame;
    moveFrame(x, y);
    setFrameWidth(width);
    setFrameHeight(height);
    return before != m_frame;
}

// Limits first and truncates afterwards: 5.0 becomes 4.0, and 1.999 becomes 1.99.
double ZoomCalculator::clampScale(double scale) const
{
    if (!(scale >= m_minimumScale)) // NaN included
        scale = m_minimumScale;
    if (scale > m_maximumScale)
        scale = m_maximumScale;
    return twoDecimals(scale);
}

int ZoomCalculator::toRemote(int local) const
{
    // The scale is at least the smallest one; the bound keeps the quotient
    // an int also for far-away points.
    const double factor = std::max(kSmallestScale, scale());
    // The cast below truncates toward zero in both directions: at scale 1.5, 100 gives 66 and -100
    // gives -66.
    const double remote = local / factor;
    return static_cast<int>(std::max(-kFarthest, std::min(kFarthest, remote)));
}

Rectangle ZoomCalculator::confine(Rectangle r) const
{
    // Handles one axis, moving the span without resizing it. The too-long case comes first because
    // such a span cannot satisfy either edge test: 1939 pixels on a frame of 1920 starting at 0
    // start at -9. A span of 1280 asked to start at 900 is pulled back to 640.
    auto confineSpan = [](int frameStart, int frameLength, int& start, int length) {
        if (length > frameLength)
            start = frameStart + (frameLength - length) / 2;
        else if (start < frameStart)
            start = frameStart;
        else if (start + length > frameStart + frameLength)
            start = frameStart + frameLength - length;
    };
    int left = r.left;
    int top = r.top;
    confineSpan(m_frame.left, m_frame.width(), left, r.width());
    confineSpan(m_frame.top, m_frame.height(), top, r.height());
    r.moveTo(left, top);
    return r;
}

bool ZoomCalculator::setScale(double scale, Point origin)
{
    // Taken before the scale is replaced, as the visible size depends on the scale.
    const Rectangle before = visibleRect();
    const double clamped = clampScale(scale);
    bool replaced = false;
    if (clamped != m_scale->factor()) {
        m_scale = std::make_shared<ZoomScale>(clamped);
        replaced = true;
    }
    // Read again so that the origin is confined with the size that belongs to the new scale.
    Rectangle visible = visibleRect();
    visible.moveTo(origin.x, origin.y);
    visible = confine(visible);
    m_origin = visible.topLeft();
    return replaced || visible != before;
}

bool ZoomCalculator::setScale(double scale)
{
    return setScale(scale, m_origin);
}

// Takes the factor as given, without the minimum and maximum limits or the truncation of setScale,
// and leaves the origin untouched. Values below 0.01, infinity and NaN are refused.
bool ZoomCalculator::setScaleFactor(double factor)
{
    if (!(factor >= kSmallestScale) || !std::isfinite(factor)) // NaN included
        return false;
    if (factor == m_scale->factor())
        return false;
    m_scale = std::make_shared<ZoomScale>(factor);
    return true;
}

// During a gesture, factors count from the scale at its start and do not compound: 1.2 followed by
// 1.5 ends at 1.5 times the start, not 1.8.
double ZoomCalculator::baseScale() const
{
    return m_gestureActive ? m_gestureBase->factor() : m_scale->factor();
}

bool ZoomCalculator::zoomBy(double factor)
{
    return setScale(baseScale() * factor, m_origin);
}

// Zooms while holding the remote pixel under the local point (x, y) in place, as far as the frame
// edges permit. A point outside the frame zooms about the current origin instead.
bool ZoomCalculator::zoomAt(double factor, int x, int y)
{
    // Must be computed at the old scale. From origin 0 and scale 1.0, x = 400 is remote 400; after
    // doubling, 400 local pixels span 200 remote ones, so the origin moves to 200.
    const int rx = toRemote(x) + m_origin.x;
    const int ry = toRemote(y) + m_origin.y;
    const bool inFrame = m_frame.contains(Point(rx, ry));
    bool changed = setScale(baseScale() * factor, m_origin);
    if (inFrame) {
        Rectangle visible = visibleRect();
        visible.moveTo(rx - toRemote(x), ry - toRemote(y));
        visible = confine(visible);
        if (visible.topLeft() != m_origin)
            changed = true;
        m_origin = visible.topLeft();
    }
    return changed;
}

bool ZoomCalculator::pan(int dx, int dy)
{
    const Rectangle before = visibleRect();
    Rectangle visible = before;
    // The distances are local pixels: at scale 2.0 a dx of 10 moves 5 remote pixels. Less than one
    // remote pixel truncates to no movement.
    visible.moveTo(before.left + toRemote(dx), before.top + toRemote(dy));
    visible = confine(visible);
    scrollTo(visible.left, visible.top);
    return visibleRect() != before;
}

bool ZoomCalculator::scrollTo(int x, int y)
{
    const Rectangle before = visibleRect();
    Rectangle visible = before;
    visible.moveTo(x, y);
    visible = confine(visible);
    m_origin = visible.topLeft();
    return visibleRect() != before;
}

void ZoomCalculator::beginGesture()
{
    // Sharing the pointer is enough to freeze the base, because later zooms put a new object in
    // m_scale.
    m_gestureBase = m_scale;
    m_gestureActive = true;
}

bool ZoomCalculator::endGesture()
{
    m_gestureActive = false;
    return snapIfNeeded();
}

bool ZoomCalculator::snapIfNeeded()
{
    if (!needsSnap())
        return false;
    return setScale(m_unitScale, m_origin);
}

bool ZoomCalculator::needsSnap() const
{
    double lower = m_lowerSnap;
    double upper = m_upperSnap;
    // The usual band is 0.8 to 1.15, so 1.1 snaps and 1.2 does not. When the minimum reaches into
    // that band, its lower end moves halfway between the minimum and 1.0 and its width is kept: a
    // minimum of 1.0 gives 1.0 to about 1.35.
    if (m_minimumScale >= m_lowerSnap) {
        lower = twoDecimals((1.0 + m_minimumScale) / 2.0);
        upper = m_upperSnap - m_lowerSnap + lower;
    }
    const double current = scale();
    return current >= lower && current <= upper && current != m_unitScale;
}

int ZoomCalculator::visibleWidth() const
{
    return toRemote(m_viewport.width());
}

int ZoomCalculator::visibleHeight() const
{
    return toRemote(m_viewport.height());
}

Rectangle ZoomCalculator::visibleRect() const
{
    return Rectangle(m_origin.x, m_origin.y, visibleWidth(), visibleHeight());
}

bool ZoomCalculator::clipToVisible(Rectangle& r) const
{
    const Rectangle visible = visibleRect();
    // r is overwritten even when nothing remains; its edges are then inverted and the result is
    // false.
    r.setCoords(std::max(r.left, visible.left), std::max(r.top, visible.top), std::min(r.right, visible.right),
                std::min(r.bottom, visible.bottom));
    return r.left <= r.right && r.top <= r.bottom;
}

bool ZoomCalculator::extendsOutsideFrame(int left, int top, int right, int bottom) const
{
    return left < m_frame.left || right > m_frame.right || top < m_frame.top || bottom > m_frame.bottom;
}

// Rewrites p in every case; the result only tells whether the remote point lies in the frame.
bool ZoomCalculator::mapToRemote(Point& p) const
{
    p.x = toRemote(p.x) + m_origin.x;
    p.y = toRemote(p.y) + m_origin.y;
    return m_frame.contains(p);
}

bool ZoomCalculator::mapToLocal(Point& p) const
{
    // Point and origin each go through the table from remote 0. At scale 1.5 (counts 1, 2), remote
    // 4 starts at 6 and origin 1 at 1, giving local 5.
    p.x = m_scale->toLocalStart(p.x) - m_scale->toLocalStart(m_origin.x);
    p.y = m_scale->toLocalStart(p.y) - m_scale->toLocalStart(m_origin.y);
    return m_frame.contains(p);
}

void ZoomCalculator::mapRectToLocal(Rectangle& r) const
{
    r.setCoords(r.left - m_origin.x, r.top - m_origin.y, r.right - m_origin.x, r.bottom - m_origin.y);
    auto mapPair = [this](int& a, int& b) {
        // Edges on both sides of the origin: each covers its whole span away
        // from it. An edge at 0 starts at local 0.
        if ((a < 0 && b >= 0) || (b < 0 && a >= 0)) {
            a = m_scale->toLocalEnd(a);
            b = m_scale->toLocalEnd(b);
        } else if (std::abs(a) <= std::abs(b)) {
            // The edge nearer the origin takes its pixel's first local coordinate and the farther
            // edge its last, so whole pixels are covered: at scale 2.0, 3 and 5 become 6 and 11.
            a = m_scale->toLocalStart(a);
            b = m_scale->toLocalEnd(b);
        } else {
            // The mirrored case left of the origin: -5 and -3 become -11 and -6.
            b = m_scale->toLocalStart(b);
            a = m_scale->toLocalEnd(a);
        }
    };
    mapPair(r.left, r.right);
    mapPair(r.top, r.bottom);
}

} // namespace Receiver
