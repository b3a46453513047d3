/*
 * Keeps sorted lists of screen edge coordinates and moves a window's span onto an edge that lies
 * near. The constructor fills both lists through rebuild, which runs again when the first screen's
 * geometry changes. Snapping only reads them, one axis at a time.
 */
#include "display/SnapHelper.h"

#include "display/IScreenGeometry.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cstdlib>

namespace Receiver {

namespace {

void sortUnique(QList<int>& edges)
{
    // std::unique drops only adjacent duplicates, so the sort must come first.
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
}

} // namespace

SnapHelper::SnapHelper(std::shared_ptr<IScreenGeometry> geometry, int snapDistance)
    : m_snapDistance(snapDistance)
    , m_screenGeometry(std::move(geometry))
{
    rebuild();
    // Only the first screen's changes rebuild the edges.
    if (qGuiApp && !QGuiApplication::screens().isEmpty())
        connect(QGuiApplication::screens().first(), &QScreen::geometryChanged, this,
                [this] { slotScreenResized(0); });
}

void SnapHelper::rebuild()
{
    m_xEdges.clear();
    m_yEdges.clear();
    // Without a geometry both lists stay empty, and snap returns low unchanged.
    if (!m_screenGeometry)
        return;
    const int count = m_screenGeometry->numScreens();
    for (int i = 0; i < count; ++i) {
        m_xEdges.append(m_screenGeometry->screenX(i));
        m_yEdges.append(m_screenGeometry->screenY(i));
    }
    // Sorting precedes the far boundary because last() must be the largest origin.
    sortUnique(m_xEdges);
    sortUnique(m_yEdges);
    // The far boundary takes the size of the first screen.
    if (!m_xEdges.isEmpty())
        m_xEdges.append(m_xEdges.last() + m_screenGeometry->screenWidth(0));
    if (!m_yEdges.isEmpty())
        m_yEdges.append(m_yEdges.last() + m_screenGeometry->screenHeight(0));
}

int SnapHelper::snap(const QList<int>& edges, int low, int high) const
{
    for (int edge : edges) {
        if (std::abs(edge - low) < m_snapDistance)
            return edge;
    }
    // Reached only when no edge is near low. With edges 0 and 1920 and distance 10, span 1115 to
    // 1915 gives 1920 - 800 = 1120, keeping its length.
    for (int i = 1; i < edges.size(); ++i) {
        if (std::abs(edges.at(i) - high) < m_snapDistance)
            return edges.at(i) - (high - low);
    }
    return low;
}

int SnapHelper::snapX(int left, int right) const
{
    return snap(m_xEdges, left, right);
}

int SnapHelper::snapY(int top, int bottom) const
{
    return snap(m_yEdges, top, bottom);
}

void SnapHelper::slotScreenResized(int screen)
{
    if (screen == 0)
        rebuild();
}

} // namespace Receiver

#include "moc_SnapHelper.cpp"
