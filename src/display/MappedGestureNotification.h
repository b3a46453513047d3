#pragma once
// The gesture icons of one display window: a passing icon for a gesture
// that ran its mapped key sequence, hidden 1.5 s after the last one, and a
// sticky icon that stays while the keys of a toggleable gesture are latched
// (the last one latched is shown). Both windows sit at the display window's
// upper right, the passing one below the sticky one, and follow the owner:
// they show only while it is the active window.
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QEvent;
class QPoint;
class QTimer;
class QWidget;

namespace Receiver {

class IGestureNotificationWindow;

class MappedGestureNotification : public QObject
{
    Q_OBJECT
public:
    using WindowMaker = std::function<std::unique_ptr<IGestureNotificationWindow>(QWidget* owner)>;

    // The windows come from the maker; without one they are
    // GestureNotificationWindows of the owner.
    explicit MappedGestureNotification(QWidget* owner, const WindowMaker& makeWindow = WindowMaker(),
                                       QObject* parent = nullptr);
    ~MappedGestureNotification() override;

    // Each time the owner is shown: forgets the sticky icons and hides both.
    void initialize();
    // Takes the sticky window's size, hides both windows and places them.
    void reset();
    void reposition();
    // Hides the windows that are meant to be on screen, keeping that intent.
    void hideWindows();
    // Shows them again where the owner is active.
    void showWindows();
    // An event of the owner window; true when a window acted on it.
    bool ownerEvent(QEvent* event);

    void showGestureNotification(int gestureId);
    void showStickyGestureNotification(int gestureId);
    void hideStickyGestureNotification(int gestureId);

    // The icon of a gesture id, empty for ids without one.
    QString iconName(int gestureId) const { return m_iconNames.value(gestureId); }
    const QList<int>& stickyIds() const { return m_stickyIds; }
    bool stickyVisible() const { return m_stickyVisible; }
    bool gestureVisible() const { return m_gestureVisible; }
    const QTimer& hideTimer() const { return *m_hideTimer; }

private slots:
    void showSticky();
    void showGesture();
    void hideSticky();
    void hideGesture();
    void slotHideSticky();
    void slotHideGesture();
    void slotShowSticky();
    void slotShowGesture();

private:
    struct Anchor
    {
        int menubarLeft = 0; // screen x of the borderless menubar's left edge
        int ownerWidth = 0;
        int handleTop = 0; // screen y of the handle's top edge
        int scrollBarWidth = 0; // while the vertical scroll bar is shown
    };
    Anchor anchor() const;

    QWidget* m_owner;
    int m_stickyWidth = -1;
    int m_stickyHeight = -1;
    QTimer* m_hideTimer;
    bool m_stickyVisible = false;
    bool m_gestureVisible = false;
    QList<int> m_stickyIds;
    std::unique_ptr<IGestureNotificationWindow> m_stickyWindow;
    std::unique_ptr<IGestureNotificationWindow> m_gestureWindow;
    QMap<int, QString> m_iconNames;
};

} // namespace Receiver
