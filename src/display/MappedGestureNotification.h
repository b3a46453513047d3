#pragma once
// The notice a display window shows for a recognised touch gesture. Until the
// gesture windows exist it keeps what it was asked to show and shows nothing.
#include <QList>
#include <QWidget>

class QEvent;

namespace Receiver {

class MappedGestureNotification : public QWidget
{
    Q_OBJECT
public:
    explicit MappedGestureNotification(QWidget* window);

    void hideNotification();
    // Places the notice below the window's handle.
    void reposition();
    void refresh();
    // Hides both notices and forgets the sticky ones.
    void reset();
    void showGestureNotification(int id);
    void addStickyNotification(int id);
    void removeStickyNotification(int id);
    void handleWindowEvent(QEvent* event);

    int lastGesture() const { return m_lastGesture; }
    const QList<int>& stickyGestures() const { return m_sticky; }

private:
    int m_lastGesture = -1;
    QList<int> m_sticky;
};

} // namespace Receiver
