#pragma once
// Snaps a dragged window's edges onto the edges of the local screens.
#include <QList>
#include <QObject>

#include <memory>

namespace Receiver {

class IScreenGeometry;

class SnapHelper : public QObject
{
    Q_OBJECT
public:
    SnapHelper(std::shared_ptr<IScreenGeometry> geometry, int snapDistance);

    // New left (top) coordinate of a window spanning [left, right)
    // ([top, bottom)).
    int snapX(int left, int right) const;
    int snapY(int top, int bottom) const;

    const QList<int>& xEdges() const { return m_xEdges; }
    const QList<int>& yEdges() const { return m_yEdges; }

public slots:
    void slotScreenResized(int screen);

private:
    void rebuild();
    int snap(const QList<int>& edges, int low, int high) const;

    QList<int> m_xEdges;
    QList<int> m_yEdges;
    int m_snapDistance;
    std::shared_ptr<IScreenGeometry> m_screenGeometry;
};

} // namespace Receiver
