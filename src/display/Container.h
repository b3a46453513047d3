#pragma once
// The frameless top-level window every remote display window is built on: its
// own header with minimise, maximise and close buttons above a scroll area,
// header dragging, border resizing and the state for maximising and restoring.
#include <QMutex>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <memory>

class CustomWindow;
class QScrollArea;

namespace Receiver {
class IScreenGeometry;
}

class Container : public QWidget
{
    Q_OBJECT
public:
    explicit Container(QWidget* parent = nullptr);
    ~Container() override;

    // The style sheet the first window gives the application: the windows'
    // border image and border.
    static QString applicationStyleSheet();
    // Gives the application that style sheet, the first time only (the first
    // window calls it too). A program calls it before it makes its first
    // widget: a sheet the application gets later makes Qt restyle every
    // widget there is.
    static void setApplicationStyleSheetOnce();

    QScrollArea* scrollArea() const;
    bool maximized() const { return m_maximized; }
    int headerButtonsWidth() const;
    void updateMaximizeButton();

    // Border region of a point in window coordinates: 0 inside, 1 top-left,
    // 2 top, 3 top-right, 4 right, 5 bottom-right, 6 bottom, 7 bottom-left,
    // 8 left.
    static int borderRegion(const QPoint& point, int width, int height);
    static Qt::CursorShape regionCursor(int region);

    // Where the restore-anchor edge is looked up (the Qt screens by default).
    void setScreenGeometry(std::shared_ptr<Receiver::IScreenGeometry> screens);

    virtual bool isSizeAcceptable(int width, int height) = 0;
    virtual void resetMinimumSize() = 0;
    virtual void setMoveResizeActive(bool active) = 0;
    virtual QSize decorationExtent() = 0;

public slots:
    virtual void onCloseButton();
    void onMinimizeButton();
    virtual void onMaximizeButton();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

    bool m_resizing = false;
    QRect m_resizeStartGeometry;
    bool m_moving = false;
    QPoint m_lastCursorPosition{-1, -1};
    bool m_resizeDisabled = false;
    bool m_restoreDragPending = false;
    int m_pressRegion = 0;
    bool m_showing = false;
    QMutex m_cursorMutex;
    int m_restoreAnchor = 2;
    QPoint m_dragPosition;
    bool m_maximized = false;
    int m_maximizedWidth = 0;
    int m_maximizedHeight = 0;
    QSize m_normalSize;
    QPoint m_normalPosition{0, 0};
    CustomWindow* ui;
    QSize m_preferredSize;

private:
    void resizeFromBorder(const QPoint& globalCursor);
    void setCursorShape(Qt::CursorShape shape);

    std::shared_ptr<Receiver::IScreenGeometry> m_screens;
};
