#pragma once
// The base of the receiver's own top-level windows: a frameless, translucent
// window that draws its own title bar (logo, title, minimise, maximise and
// close buttons) above a scroll area holding the content. The title zone
// moves the window; the left, right and bottom edges resize it when edge
// resizing is on. Moves and resizes are first asked of the window system; a
// window system that refuses (none running) gets the window's own per-step
// move and resize. GUI thread only.
#include <QPoint>
#include <QWidget>

class KvMainHeader;
class QCloseEvent;
class QPushButton;
class QScrollArea;
class QWindow;

class KvMainWindow : public QWidget
{
    Q_OBJECT

public:
    // Asks the window system to move (edges empty) or resize the window from
    // the given edges; true when it took the drag over.
    using SystemDrag = bool (*)(QWindow* window, Qt::Edges edges);

    explicit KvMainWindow(QWidget* parent = nullptr);
    ~KvMainWindow() override;

    // Edge code of a press at (x, y) in a window of w x h: 0 none, then
    // clockwise from 1 top-left to 8 left. The 7-pixel bands begin one pixel
    // inside; the left band wins over the right, the bottom over the top.
    static int edgeAt(int x, int y, int width, int height);
    // Whether (x, y) lies in the title zone of a window of the given width
    // whose visible title-bar buttons take buttonsWidth pixels.
    static bool inTitleZone(int x, int y, int width, int buttonsWidth);
    bool isInTitleBar(int x, int y) const;

    // Replaces the window-system drag request; returns the previous one.
    static SystemDrag setSystemDrag(SystemDrag drag);
    static bool askWindowSystem(QWindow* window, Qt::Edges edges);

    void setTitle(const QString& title);
    void setModality(bool modal);
    bool isModalWindow() const { return m_modal; }
    // Exactly Qt::WindowSystemMenuHint hides minimise and maximise and turns
    // edge resizing off; exactly the minimise, maximise or close hint shows
    // that button; any other value turns edge resizing on and becomes the
    // window's flags.
    void setWindowFlags(Qt::WindowFlags flags);
    bool isEdgeResizable() const { return m_resizable; }
    void showWindow();
    void resizeContent(int width, int height);
    void setFixedContentSize(const QSize& size);
    void setMaximumContentSize(const QSize& size);
    void setMaximumContentHeight(int height);
    void setMaximumContentWidth(int width);
    void setMinimumContentSize(int width, int height);
    int windowHeightFor(int contentHeight) const;
    int contentHeightFor(int windowHeight) const;
    void setModalStyle();
    void setCollapsibleModalStyle();
    void hideTitleBarButtons();
    void collapseHeader();
    void replaceHeader(QWidget* header);
    void setHeaderWidget(QWidget* header);
    void setClosable(bool closable) { m_closable = closable; }
    virtual void keepCloseButton(bool keep);
    void setNormalHeaderStyle();
    void setMaximizedHeaderStyle();

    KvMainHeader* headerForm() const { return m_headerForm; }

    // The window's parts, by object name.
    QWidget* verticalLayoutWidget = nullptr;
    QWidget* header = nullptr;
    QWidget* headerLayoutWidget = nullptr;
    QWidget* headerWidget = nullptr;
    QPushButton* minimizePB = nullptr;
    QPushButton* maximizePB = nullptr;
    QPushButton* closePB = nullptr;
    QWidget* scrollAreaContainer = nullptr;
    QScrollArea* scrollArea = nullptr;
    QWidget* bodyBackground = nullptr;

Q_SIGNALS:
    void closed(QCloseEvent* event);
    void closed();
    void onShow();
    void windowDestroyed();

public Q_SLOTS:
    virtual void onMinimizeButton();
    virtual void onMaximizeButton();
    virtual void onCloseButton();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void buildForm();
    void resizeFromEdge(const QPoint& position);

    QWidget* m_contentWidget = nullptr;
    KvMainHeader* m_headerForm = nullptr;
    QWidget* m_styleHolder = nullptr;
    QWidget* m_currentHeader = nullptr;
    bool m_maximized = false;
    bool m_modal = false;
    bool m_resizing = false;
    QPoint m_resizeAnchor{-1, -1};
    bool m_dragging = false;
    QPoint m_dragAnchor{-1, -1};
    bool m_resized = false;
    bool m_resizable = false;
    int m_activeEdge = 0;
    bool m_closable = true;
};

// Registers the kit's embedded font with the application's font database.
void loadEmbeddedFont();
