/*
 * Interface of a small fixed-size widget that borrows a window pointer and positions itself
 * against it. Placement, visibility and activity checks are virtual, so a subclass can replace
 * single steps while the mouse handling calls them unchanged. Position reports leave through
 * displayViewHandleGeometryInfo, whether requested by the slot or caused by a move.
 */
#pragma once
// The tab at the top edge of a display window that shows or hides its menubar;
// a click toggles the menubar, a drag moves it along the window's top edge.
#include <QWidget>

#include <utility>

class QLabel;

namespace Receiver {

class DisplayViewHandle : public QWidget
{
    Q_OBJECT
public:
    explicit DisplayViewHandle(QWidget* window);
    ~DisplayViewHandle() override;

    static const QString& borderedImageStyle();
    static const QString& borderlessImageStyle();

    virtual void clampToParent();
    virtual void moveToWindowCenter();
    // Distance below the top that clampY allows; it takes effect at the next clamp and does not
    // move the handle.
    virtual void setMenuOffset(int offset) { m_menuOffset = offset; }
    virtual void resetPosition();
    virtual void handleWindowEvent(QEvent* e);
    // Stores the flag without showing or hiding anything; showIfEnabled reads it on the next show.
    virtual void setMenuEnabled(bool enabled) { m_menuEnabled = enabled; }
    virtual void setMenuShown(bool shown) { m_menuShown = shown; }
    virtual bool isMenuShown() const { return m_menuShown; }
    virtual void setBordered(bool bordered) { m_bordered = bordered; }
    virtual void updatePosition() { followWindow(); }
    virtual void hideHandle();
    virtual void showHandle();
    virtual void showIfEnabled();
    virtual void followWindow();
    virtual void setWindowPosition(int x, int y);
    virtual bool fades() const { return true; }
    virtual void setHandleImage(bool bordered);
    // Does nothing in this class; it exists for overriding, as does mapY, which returns y
    // unchanged.
    virtual void setMoveResizeActive(bool) {}
    virtual int mapY(int y) const { return y; }
    // (x held within [min, min + window width - handle width], that upper bound)
    virtual std::pair<int, int> clampX(int x, int min) const;
    virtual int clampDragX(int x) const;
    virtual int clampY(int y, int top) const;
    virtual void updateForWindowState();
    virtual bool isWindowActive() const;
    virtual bool wasClick() const;
    virtual void postGeometryUpdate();

    QLabel* bg = nullptr;
    QWidget* handlerArrowUp = nullptr;
    QWidget* handlerArrowDown = nullptr;

signals:
    void clicked();
    void handlePressed();
    void displayViewHandleGeometryInfo(int width, int height, int x, int y);

public slots:
    void slotMenuHidden();
    void slotMenuShown();
    void slotDisplayViewHandleInfoRequested();

protected:
    bool event(QEvent* e) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

    int m_pressX = 0;
    int m_menuOffset = 0;
    bool m_menuEnabled = true;
    bool m_menuShown = true;
    bool m_bordered = true;
    bool m_dragging = false;
    int m_lastCursorX = 0;
    int m_lastCursorY = 0;
    // Dereferenced without a null check throughout, so it must point to a live window as long as
    // the handle is used.
    QWidget* m_window;
    // Cached window position that clampDragX uses as the left limit; it goes stale when the window
    // moves until followWindow or setWindowPosition runs.
    int m_windowX = 0;
    int m_windowY = 0;
};

} // namespace Receiver
