#pragma once
// The overlay with which the user picks one of several display windows: one
// live thumbnail per display, Tab or a digit or a click to move the
// selection, any other key release or a double click to confirm it.
#include <QFrame>
#include <QList>
#include <QMap>
#include <QPoint>
#include <QSize>

#include <functional>
#include <memory>
#include <vector>

namespace Receiver {

class DisplayView;
class IDisplayWindowDirector;
class IScreenGeometry;
class WindowThumbWidget;

class WindowSelectWidget : public QFrame
{
    Q_OBJECT
public:
    // Screens default to Qt's, the cursor to QCursor::pos().
    WindowSelectWidget(IDisplayWindowDirector* director, std::vector<DisplayView*> windows, QWidget* parent,
                       std::shared_ptr<IScreenGeometry> screens = nullptr,
                       std::function<QPoint()> cursor = nullptr);
    ~WindowSelectWidget() override;

    // Rows and columns for a number of windows; -1, -1 for ten or more.
    static void selectThumbLayout(int count, int& rows, int& columns);
    // a / b, divided by 2, 3, ... until at most 1.8.
    static float reducedAspect(float a, float b);
    // The thumbnail image size for a first view of width x height, from the
    // current size; a view without area keeps the current size.
    static QSize thumbnailSizeFor(int width, int height, QSize current);
    // The process-wide thumbnail image size (180 x 180 at start).
    static QSize thumbnailSize();
    static void setThumbnailSize(QSize size);
    // Top-left of an overlay of the size on a desktop of the size, with the
    // cursor in desktop coordinates.
    static QPoint placement(QSize desktop, QSize overlay, QPoint cursor);

    int rows() const { return m_rows; }
    int columns() const { return m_columns; }
    QSize cellSize() const { return QSize(m_cellWidth, m_cellHeight); }
    const std::vector<WindowThumbWidget*>& thumbnails() const { return m_thumbs; }
    WindowThumbWidget* current() const { return m_current; }
    QList<WindowThumbWidget*> cycle() const { return m_cycle; }
    DisplayView* viewOf(WindowThumbWidget* thumb) const { return m_windowOfThumb.value(thumb, nullptr); }

    void selectNext();
    void selectIndex(int index);

    QWidget* main = nullptr;

signals:
    void signalWindowSelected(Receiver::DisplayView* view);

public slots:
    void slotSelectThumb(Receiver::WindowThumbWidget* thumb);
    void slotSelectThumb(int index);
    void slotThumbReady(Receiver::WindowThumbWidget* thumb);

protected:
    void keyReleaseEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void confirmCurrent();

private:
    void makeCurrent(WindowThumbWidget* thumb);
    void layoutThumbnails();

    IDisplayWindowDirector* m_director;
    int m_windowCount;
    std::vector<DisplayView*> m_windows;
    std::vector<WindowThumbWidget*> m_thumbs;
    QList<WindowThumbWidget*> m_cycle;
    QMap<DisplayView*, WindowThumbWidget*> m_thumbOfWindow;
    QMap<WindowThumbWidget*, DisplayView*> m_windowOfThumb;
    WindowThumbWidget* m_current = nullptr;
    int m_thumbWidth = 0;
    int m_thumbHeight = 0;
    int m_cellWidth = 0;
    int m_cellHeight = 0;
    float m_thumbAspect = 1.0f;
    int m_rows = 0;
    int m_columns = 0;
};

} // namespace Receiver
