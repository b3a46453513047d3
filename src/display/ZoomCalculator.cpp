#include "display/ZoomCalculator.h"

#include <algorithm>
#include <cstdlib>

namespace Receiver {

using Utilities::Pixel::Point;
using Utilities::Pixel::Rectangle;

namespace {

// Truncated toward zero to whole hundredths (1.15 becomes 1.14).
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
    const double byWidth = static_cast<double>(m_viewport.width()) / m_frame.width();
    const double byHeight = static_cast<double>(m_viewport.height()) / m_frame.height();
    double fit = twoDecimals(std::min(byWidth, byHeight));
    if (fit > 1.0 || !(fit == fit))
        fit = 1.0;
    m_minimumScale = fit;
}

bool ZoomCalculator::setViewportWidth(int width)
{
    const Rectangle before = m_viewport;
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
    const bool w = setViewportWidth(width);
    const bool h = setViewportHeight(height);
    return w || h;
}

bool ZoomCalculator::setFrameWidth(int width)
{
    const int before = m_frame.width();
    m_frame.setWidth(width);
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

bool ZoomCalculator::setFrameGeometry(int x, int y, int width, int height)
{
    const Rectangle before = m_frame;
    moveFrame(x, y);
    setFrameWidth(width);
    setFrameHeight(height);
    return before != m_frame;
}

double ZoomCalculator::clampScale(double scale) const
{
    if (scale < m_minimumScale)
        scale = m_minimumScale;
    if (scale > m_maximumScale)
        scale = m_maximumScale;
    return twoDecimals(scale);
}

Rectangle ZoomCalculator::confine(Rectangle r) const
{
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
    const Rectangle before = visibleRect();
    const double clamped = clampScale(scale);
    bool replaced = false;
    if (clamped != m_scale->factor()) {
        m_scale = std::make_shared<ZoomScale>(clamped);
        replaced = true;
    }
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

bool ZoomCalculator::setScaleFactor(double factor)
{
    if (factor == m_scale->factor())
        return false;
    m_scale = std::make_shared<ZoomScale>(factor);
    return true;
}

double ZoomCalculator::baseScale() const
{
    return m_gestureActive ? m_gestureBase->factor() : m_scale->factor();
}

bool ZoomCalculator::zoomBy(double factor)
{
    return setScale(baseScale() * factor, m_origin);
}

bool ZoomCalculator::zoomAt(double factor, int x, int y)
{
    const double before = scale();
    const int rx = static_cast<int>(x / before) + m_origin.x;
    const int ry = static_cast<int>(y / before) + m_origin.y;
    const bool inFrame = m_frame.contains(Point(rx, ry));
    bool changed = setScale(baseScale() * factor, m_origin);
    if (inFrame) {
        const double s = scale();
        Rectangle visible = visibleRect();
        visible.moveTo(rx - static_cast<int>(x / s), ry - static_cast<int>(y / s));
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
    visible.moveTo(before.left + static_cast<int>(dx / scale()),
                   before.top + static_cast<int>(dy / scale()));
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
    if (m_minimumScale >= m_lowerSnap) {
        lower = twoDecimals((1.0 + m_minimumScale) / 2.0);
        upper = m_upperSnap - m_lowerSnap + lower;
    }
    const double current = scale();
    return current >= lower && current <= upper && current != m_unitScale;
}

int ZoomCalculator::visibleWidth() const
{
    return static_cast<int>(m_viewport.width() / scale());
}

int ZoomCalculator::visibleHeight() const
{
    return static_cast<int>(m_viewport.height() / scale());
}

Rectangle ZoomCalculator::visibleRect() const
{
    return Rectangle(m_origin.x, m_origin.y, visibleWidth(), visibleHeight());
}

bool ZoomCalculator::clipToVisible(Rectangle& r) const
{
    const Rectangle visible = visibleRect();
    r.setCoords(std::max(r.left, visible.left), std::max(r.top, visible.top), std::min(r.right, visible.right),
                std::min(r.bottom, visible.bottom));
    return r.left <= r.right && r.top <= r.bottom;
}

bool ZoomCalculator::extendsOutsideFrame(int left, int top, int right, int bottom) const
{
    return left < m_frame.left || right > m_frame.right || top < m_frame.top || bottom > m_frame.bottom;
}

bool ZoomCalculator::mapToRemote(Point& p) const
{
    p.x = static_cast<int>(p.x / scale()) + m_origin.x;
    p.y = static_cast<int>(p.y / scale()) + m_origin.y;
    return m_frame.contains(p);
}

bool ZoomCalculator::mapToLocal(Point& p) const
{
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
            a = m_scale->toLocalStart(a);
            b = m_scale->toLocalEnd(b);
        } else {
            b = m_scale->toLocalStart(b);
            a = m_scale->toLocalEnd(a);
        }
    };
    mapPair(r.left, r.right);
    mapPair(r.top, r.bottom);
}

} // namespace Receiver
