/*
 * Draws and runs a frameless window with its own header, buttons and dragging. The constructor
 * lets buildForm() make the widgets, then puts the header form and the content widget into them. A
 * mouse press is sorted by edgeAt() and isInTitleBar() and in most cases offered to the window
 * system first; failing that, mouseMoveEvent() moves or resizes the window from the state the
 * press stored. resizeEvent() places the child widgets by hand, with contentHeightFor() deciding
 * what is left for the content.
 */
#include "ui/KvMainWindow.h"

#include "ui/KvMainHeader.h"
#include "ui/KvWindowStyle.h"

#include <QCloseEvent>
#include <QCursor>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWindow>

namespace {

// Width in pixels of the strip along each side that edgeAt() counts as an edge.
constexpr int kBand = 7;
// Presses above this y count as title bar, which reaches below the 45 pixel header.
constexpr int kTitleZoneHeight = 82;
// Height taken off the content while maximized or modal, and off the window in collapseHeader().
constexpr int kMaximizedReserve = 74;

KvMainWindow::SystemDrag g_systemDrag = &KvMainWindow::askWindowSystem;

QString mainStyleSheet()
{
    const QString family = QString::fromLatin1(KvWindowStyle::EmbeddedFontFamily);
    // The css attribute in the selectors is a dynamic property that the style methods set on the
    // widgets. arg() fills both %1 places with the font family.
    return QStringLiteral(
               "QWidget{font-family:\"%1\"; color:#3F3F3F; font-size:14px; background:transparent;}\n"
               "QWidget#bodyBackground{border-image:url(:backgrounds/body-bg) 20; border-width:20px;}\n"
               "QMenu{background:#FFF;}\nQTextEdit{background:transparent; border:none;}\n"
               "QPushButton{border-image:url(:buttons/button) 8; border-width:8px; color:#FFF;}\n"
               "QPushButton:hover{border-image:url(:buttons/button-hover) 8;}\n"
               "QPushButton:pressed, QPushButton:checked{border-image:url(:buttons/button-pressed) 8;}\n"
               "QPushButton:disabled{border-image:url(:buttons/primary-button-disabled) 8;}\n"
               "QPushButton[css=\"primary\"]{border-image:url(:buttons/primary-button) 8; border-width:8px; "
               "padding:0 15px; color:#FFF;}\n"
               "QPushButton[css=\"primary\"]:disabled{border-image:url(:buttons/primary-button-disabled) "
               "8;}\n"
               "QPushButton[css=\"primary\"]:hover, QPushButton[css=\"primary\"]:focus"
               "{border-image:url(:buttons/primary-button-hover) 8;}\n"
               "QPushButton[css=\"primary\"]:pressed{border-image:url(:buttons/primary-button-pressed) 8;}\n"
               "QPushButton[css=\"rounded-close\"]{border-image:url(:buttons/rounded-close) 10; "
               "border-width:10px;}\n"
               "QPushButton[css=\"rounded-close\"]:hover{border-image:url(:buttons/rounded-close-hover) "
               "10;}\n"
               "QPushButton[css=\"rounded-close\"]:pressed{border-image:url(:buttons/rounded-close-pressed) "
               "10;}\n"
               "QPushButton[css=\"side-menu\"]{border-image:url(:buttons/side-navigation); "
               "background:#F5F7F9; "
               "color:#3F3F3F; width:150px; padding:15px; text-align:left;}\n"
               "QPushButton[css=\"side-menu\"]:checked{border-image:url(:buttons/side-navigation-checked); "
               "background:#495D71; color:#FFF;}\n"
               "QPushButton[css=\"side-menu\"]:hover:!checked{border-image:url(:buttons/"
               "side-navigation-hover);}\n"
               "QPushButton[css=\"info-icon\"]{image:url(:icons/about); "
               "border-image:url(:buttons/transparent-button);}\n"
               "QPushButton[css=\"info-icon\"]:pressed, QPushButton[css=\"info-icon\"]:checked, "
               "QPushButton[css=\"info-icon\"]:hover{image:url(:icons/about-active);}\n"
               "QCheckBox{spacing:5px; margin:3px; font-family:\"%1\"; font-size:15px;}\n"
               "QCheckBox:checked{color:#000;}\n"
               "QCheckBox::indicator{image:none; background-image:url(:buttons/checkbox); min-width:18px; "
               "min-height:18px; background-position:top left;}\n"
               "QCheckBox::indicator:checked{background-position:top right;}\n"
               "QCheckBox::indicator:checked:disabled{background-position:bottom left;}\n"
               "QCheckBox::indicator:unchecked:disabled{background-position:bottom right;}\n"
               "QLabel[css=\"modal-title\"]{color:#404040; font-size:14px; padding-left:20px;}\n"
               "QWidget#header[css=\"modal-header\"]{background:transparent; border-image:none;}\n"
               "QPushButton#closePB[css=\"modal-close\"]{background-image:url(:/buttons/close-modal);}\n"
               "QPushButton#closePB[css=\"collapse-modal\"]{background-image:url(:/buttons/"
               "collapse-modal);}\n"
               "QPushButton#closePB[css=\"collapse-modal\"]:hover"
               "{background-image:url(:/buttons/collapse-modal-hover);}\n"
               "QPushButton#closePB[css=\"collapse-modal\"]:pressed"
               "{background-image:url(:/buttons/collapse-modal-pressed);}\n"
               "QLabel[css=\"H1\"]{color:#3A83E6; font-size:14px; font-weight:bold;}\n"
               "QLabel[css=\"H2\"]{color:#3A83E6; font-size:12px;}\n"
               "QLabel[css=\"description\"]{font-size:14px;}\n"
               "QScrollBar:vertical{width:17px; margin:22px 0 22px 0; "
               "border-image:url(:/backgrounds/scrollbar);}\n"
               "QScrollBar::handle:vertical{border-image:url(:/buttons/v-handler); min-height:40px;}\n"
               "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical{width:17px; height:16px;}\n"
               "QScrollBar::add-line:vertical:hover, QScrollBar::sub-line:vertical:hover"
               "{background-image:url(:/buttons/scroll-button);}\n"
               "QScrollBar::up-arrow:vertical{background-image:url(:/icons/up-arrow); "
               "background-position:top left;}\n"
               "QScrollBar::up-arrow:vertical:hover{background-position:bottom left;}\n"
               "QScrollBar::down-arrow:vertical{background-image:url(:/icons/down-arrow); "
               "background-position:top left;}\n"
               "QScrollBar::down-arrow:vertical:hover{background-position:bottom left;}\n"
               "QScrollBar::add-page, QScrollBar::sub-page{background:none;}\n"
               "QScrollBar:horizontal{height:17px; margin:0 22px 0 22px; "
               "border-image:url(:/backgrounds/h-scrollbar);}\n"
               "QScrollBar::handle:horizontal{border-image:url(:/buttons/h-handler); min-width:40px;}\n"
               "QScrollBar::left-arrow:horizontal{background-image:url(:/icons/left-arrow); "
               "background-position:top left;}\n"
               "QScrollBar::left-arrow:horizontal:hover{background-position:top right;}\n"
               "QScrollBar::right-arrow:horizontal{background-image:url(:/icons/right-arrow); "
               "background-position:top left;}\n"
               "QScrollBar::right-arrow:horizontal:hover{background-position:top right;}\n"
               "#header{border-image:url(:backgrounds/header-bg) 5 5 0 5; border-width:5px 5px 0 5px;}\n"
               // The buttons' pictures are sheets of four 24 x 20 states
               // (normal, hover; pressed, disabled): the content box of a
               // 45 x 45 button is one state, centred, and the position
               // picks the state's quarter.
               "#header QPushButton{background-color:transparent; border:none; border-image:none; "
               "padding:12px 11px 13px 10px; background-origin:content; background-clip:content; "
               "background-position:top left;}\n"
               "#header QPushButton:disabled{background-position:bottom right;}\n"
               "#header QPushButton:checked, #header QPushButton:pressed{background-position:bottom left;}\n"
               "#header QPushButton:hover{background-position:top right;}\n"
               "QPushButton#minimizePB{background-image:url(:/buttons/header-minimize);}\n"
               "QPushButton#closePB{background-image:url(:/buttons/header-close);}\n"
               "QPushButton#maximizePB{background-image:url(:/buttons/header-maximize);}\n"
               "QScrollArea#scrollArea{border:none; background:transparent;}\n")
        .arg(family);
}

// The object name picks the button's picture in the style sheet. The size must suit the header
// padding there: 45 - 10 - 11 leaves 24 across and 45 - 12 - 13 leaves 20 down, one picture state.
QPushButton* headerButton(QWidget* parent, const char* name, const char* toolTip)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setFixedSize(45, 45);
    button->setToolTip(QString::fromLatin1(toolTip));
    return button;
}

} // namespace

// Stands outside the unnamed namespace because Q_INIT_RESOURCE can't be used inside one.
static void ensureResources()
{
    Q_INIT_RESOURCE(window_kit);
}

void loadEmbeddedFont()
{
    ensureResources();
    // A function-local static registers the font on the first call; later calls skip it.
    static const int id =
        QFontDatabase::addApplicationFont(QString::fromLatin1(KvWindowStyle::EmbeddedFontPath));
    (void)id;
}

KvMainWindow::KvMainWindow(QWidget* parent) : QWidget(parent)
{
    m_contentWidget = new QWidget(this);
    // Has no parent yet, since headerWidget is made later by buildForm(); until then
    // m_currentHeader is a hidden placeholder.
    m_headerForm = new KvMainHeader();
    m_styleHolder = new QWidget(this);
    m_styleHolder->hide();
    m_currentHeader = new QWidget(this);
    m_currentHeader->hide();

    ensureResources();
    // Must come before the connections, the scroll area and setWindowFlags(), which use the
    // widgets made here.
    buildForm();

    connect(closePB, &QPushButton::released, this, &KvMainWindow::onCloseButton);
    connect(minimizePB, &QPushButton::clicked, this, &KvMainWindow::onMinimizeButton);
    connect(maximizePB, &QPushButton::released, this, &KvMainWindow::onMaximizeButton);

    scrollArea->setWidget(m_contentWidget);
    scrollArea->setAttribute(Qt::WA_AcceptTouchEvents);

    // Goes through this class's setWindowFlags(): the frameless hint reaches QWidget and turns
    // resizing on. The system menu hint further down turns it off again and hides two buttons, so
    // a new window starts with just the close button.
    setWindowFlags(Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_AcceptTouchEvents);
    setWindowIcon(QIcon(QString::fromLatin1(WindowIconPath)));

    delete m_currentHeader;
    m_headerForm->setParent(headerWidget);
    m_currentHeader = m_headerForm;

    loadEmbeddedFont();
    setTitle(QString::fromLatin1(ApplicationTitle));
    setWindowFlags(Qt::WindowSystemMenuHint);

    setStyleSheet(styleSheet());
    // An accepted close deletes the window, so it must be made with new, and pointers to it end
    // there.
    setAttribute(Qt::WA_DeleteOnClose);
    raise();
}

KvMainWindow::~KvMainWindow()
{
    // Subclass parts are already destroyed when this is emitted, so receivers may not rely on
    // them.
    Q_EMIT windowDestroyed();
}

// Object names matter here, as the style sheet selects by them. The window itself has no layout:
// the geometries below are starting values that resizeEvent() updates.
void KvMainWindow::buildForm()
{
    setObjectName(QStringLiteral("KvMainWindow"));
    resize(800, 590);
    setMinimumSize(220, 230);
    setMouseTracking(true);
    setStyleSheet(mainStyleSheet());

    // Made before verticalLayoutWidget so that it lies beneath it: later siblings stack on top.
    bodyBackground = new QWidget(this);
    bodyBackground->setObjectName(QStringLiteral("bodyBackground"));
    bodyBackground->setGeometry(0, 0, 800, 590);

    verticalLayoutWidget = new QWidget(this);
    verticalLayoutWidget->setObjectName(QStringLiteral("verticalLayoutWidget"));
    verticalLayoutWidget->setGeometry(0, 0, 800, 590);
    verticalLayoutWidget->setMouseTracking(true);
    auto* mainVLayout = new QVBoxLayout(verticalLayoutWidget);
    mainVLayout->setObjectName(QStringLiteral("mainVLayout"));
    mainVLayout->setSpacing(0);
    mainVLayout->setContentsMargins(0, 0, 0, 0);

    header = new QWidget(verticalLayoutWidget);
    header->setObjectName(QStringLiteral("header"));
    header->setMinimumHeight(45);
    header->setMaximumHeight(45);
    header->setMouseTracking(true);
    header->setAttribute(Qt::WA_StyledBackground);
    headerLayoutWidget = new QWidget(header);
    headerLayoutWidget->setObjectName(QStringLiteral("headerLayoutWidget"));
    headerLayoutWidget->setGeometry(0, 0, 780, 47);
    headerLayoutWidget->setMouseTracking(true);
    auto* headerLayout = new QHBoxLayout(headerLayoutWidget);
    headerLayout->setObjectName(QStringLiteral("headerLayout"));
    headerLayout->setSpacing(0);
    headerLayout->setContentsMargins(5, 0, 1, 0);
    headerWidget = new QWidget(headerLayoutWidget);
    headerWidget->setObjectName(QStringLiteral("headerWidget"));
    headerWidget->setMinimumSize(300, 45);
    headerWidget->setMaximumHeight(45);
    headerWidget->setMouseTracking(true);
    headerLayout->addWidget(headerWidget);
    minimizePB = headerButton(headerLayoutWidget, "minimizePB", "Minimize");
    minimizePB->setAutoRepeat(true);
    maximizePB = headerButton(headerLayoutWidget, "maximizePB", "Maximize");
    maximizePB->setEnabled(false);
    closePB = headerButton(headerLayoutWidget, "closePB", "Close");
    headerLayout->addWidget(minimizePB);
    headerLayout->addWidget(maximizePB);
    headerLayout->addWidget(closePB);
    mainVLayout->addWidget(header);

    scrollAreaContainer = new QWidget(verticalLayoutWidget);
    scrollAreaContainer->setObjectName(QStringLiteral("scrollAreaContainer"));
    scrollAreaContainer->setMouseTracking(true);
    // Its container has no layout, so resizeEvent() sets the scroll area's size.
    scrollArea = new QScrollArea(scrollAreaContainer);
    scrollArea->setObjectName(QStringLiteral("scrollArea"));
    scrollArea->setGeometry(0, 0, 780, 521);
    scrollArea->setMouseTracking(true);
    scrollArea->setFocusPolicy(Qt::StrongFocus);
    scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea->setWidgetResizable(true);
    mainVLayout->addWidget(scrollAreaContainer);

    setWindowTitle(QStringLiteral("Widget"));
}

// Numbers the edges clockwise from the top left corner: 1 to 3 along the top, 4 right, 5 to 7
// along the bottom from right to left, 8 left, 0 for none. In an 800 x 590 window (795, 585) lies
// past 793 and 583 and gives 5, while (3, 300) gives 8. At that size row and column 0 give 0.
int KvMainWindow::edgeAt(int x, int y, int width, int height)
{
    const bool left = x >= 1 && x <= kBand;
    const bool right = !left && x >= width - kBand && x <= width - 1;
    const bool bottom = y >= height - kBand && y <= height - 1;
    const bool top = !bottom && y >= 1 && y <= kBand;
    const bool columnInside = x >= 1 && x <= width - 1;
    const bool rowInside = y >= 1 && y <= height - 1;
    if (top)
        return left ? 1 : right ? 3 : columnInside ? 2 : 0;
    if (bottom)
        return left ? 7 : right ? 5 : columnInside ? 6 : 0;
    if (!rowInside)
        return 0;
    return left ? 8 : right ? 4 : 0;
}

// The right end is left out for the buttons. With a width of 800 and one 45 pixel button, x from 1
// to 754 and y up to 81 count.
bool KvMainWindow::inTitleZone(int x, int y, int width, int buttonsWidth)
{
    return x > 0 && x < width - buttonsWidth && y < kTitleZoneHeight;
}

bool KvMainWindow::isInTitleBar(int x, int y) const
{
    int buttons = 0;
    for (const QPushButton* button : {closePB, minimizePB, maximizePB}) {
        // A hidden button gives its width back to the title zone.
        if (!button->isHidden())
            buttons += button->width();
    }
    return inTitleZone(x, y, width(), buttons);
}

// Returns the old function so that the caller can put it back. The new one must not be null, as
// mousePressEvent() calls it directly, and it applies to windows already open too.
KvMainWindow::SystemDrag KvMainWindow::setSystemDrag(SystemDrag drag)
{
    SystemDrag previous = g_systemDrag;
    g_systemDrag = drag;
    return previous;
}

// True means the window system has taken over the drag. False, also given without a native window,
// sends mousePressEvent() to its own handling.
bool KvMainWindow::askWindowSystem(QWindow* window, Qt::Edges edges)
{
    if (!window)
        return false;
    return edges ? window->startSystemResize(edges) : window->startSystemMove();
}

void KvMainWindow::setTitle(const QString& title)
{
    m_headerForm->title->setText(title);
    setWindowTitle(title);
}

// contentHeightFor() reads the flag, so the content height changes at the next resize event, not
// here. Qt applies a new modality to a visible window after it has been hidden and shown again.
void KvMainWindow::setModality(bool modal)
{
    m_modal = modal;
    setWindowModality(modal ? Qt::ApplicationModal : Qt::NonModal);
}

// A single one of these four hints acts as a command on the buttons and doesn't reach QWidget. Any
// other value, combinations included, replaces the real flags, which hides a visible window, and
// turns edge resizing on.
void KvMainWindow::setWindowFlags(Qt::WindowFlags flags)
{
    if (flags == Qt::WindowFlags(Qt::WindowSystemMenuHint)) {
        maximizePB->hide();
        minimizePB->hide();
        m_resizable = false;
    } else if (flags == Qt::WindowFlags(Qt::WindowMinimizeButtonHint)) {
        minimizePB->show();
    } else if (flags == Qt::WindowFlags(Qt::WindowMaximizeButtonHint)) {
        maximizePB->show();
    } else if (flags == Qt::WindowFlags(Qt::WindowCloseButtonHint)) {
        closePB->show();
    } else {
        m_resizable = true;
        QWidget::setWindowFlags(flags);
    }
}

void KvMainWindow::showWindow()
{
    show();
    activateWindow();
    Q_EMIT onShow();
}

void KvMainWindow::resizeContent(int width, int height)
{
    // With the 45 pixel header, a content of 300 x 200 gives a window of 300 x 245.
    resize(width, height + header->height());
}

void KvMainWindow::setFixedContentSize(const QSize& size)
{
    setMinimumSize(size.width(), windowHeightFor(size.height()));
    setMaximumSize(size.width(), windowHeightFor(size.height()));
}

void KvMainWindow::setMaximumContentSize(const QSize& size)
{
    setMaximumWidth(size.width());
    setMaximumHeight(windowHeightFor(size.height()));
}

void KvMainWindow::setMaximumContentHeight(int height)
{
    setMaximumHeight(windowHeightFor(height));
}

void KvMainWindow::setMaximumContentWidth(int width)
{
    setMaximumWidth(width);
}

void KvMainWindow::setMinimumContentSize(int width, int height)
{
    setMinimumSize(width, windowHeightFor(height));
}

int KvMainWindow::windowHeightFor(int contentHeight) const
{
    // Added as long long so that a huge height can't overflow int, then cut to Qt's limit:
    // 16777215 + 45 becomes 16777215.
    const long long height = static_cast<long long>(contentHeight) + header->height();
    return static_cast<int>(std::min<long long>(height, QWIDGETSIZE_MAX));
}

// For a window height of 590 the content gets 545, or 471 when either maximized or modal, and 397
// when both. The result can be negative for a small window; resizeEvent() cuts it at 0.
int KvMainWindow::contentHeightFor(int windowHeight) const
{
    int height = windowHeight - header->maximumHeight();
    if (m_maximized)
        height -= kMaximizedReserve;
    // After collapseHeader() the header's height is 0, which switches the modal deduction off.
    if (m_modal && header->height() > 0)
        height -= kMaximizedReserve;
    return height;
}

void KvMainWindow::setModalStyle()
{
    // Changed properties show once the style sheet is set again, hence the last line.
    header->setProperty("css", QStringLiteral("modal-header"));
    closePB->setProperty("css", QStringLiteral("modal-close"));
    m_headerForm->title->setProperty("css", QStringLiteral("modal-title"));
    m_styleHolder->setStyleSheet(m_styleHolder->styleSheet());
    m_headerForm->icon->hide();
    // Replaces the header form's own sheet, whose white #title rule would win over the window's
    // modal-title rule.
    m_headerForm->setStyleSheet(m_styleHolder->styleSheet());
    setStyleSheet(styleSheet());
}

void KvMainWindow::setCollapsibleModalStyle()
{
    header->setProperty("css", QStringLiteral("modal-header"));
    closePB->setProperty("css", QStringLiteral("collapse-modal"));
    closePB->setToolTip(QStringLiteral("Hide window"));
    m_headerForm->title->setProperty("css", QStringLiteral("modal-title"));
    minimizePB->hide();
    m_headerForm->resize(299, m_headerForm->height());
    m_styleHolder->setStyleSheet(m_styleHolder->styleSheet());
    // Cuts the sheet from its #title rule on and keeps the #icon rule before it, so that the
    // modal-title colour can take effect. On a second call the rule is gone and the sheet stays.
    const QString sheet = m_headerForm->styleSheet();
    const int title = sheet.indexOf(QStringLiteral("#title"));
    if (title >= 0)
        m_headerForm->setStyleSheet(sheet.left(title));
    setStyleSheet(styleSheet());
}

void KvMainWindow::hideTitleBarButtons()
{
    closePB->hide();
    minimizePB->hide();
    maximizePB->hide();
}

void KvMainWindow::collapseHeader()
{
    header->setFixedSize(header->width(), 0);
    // The header's height is already 0 here, so a window 590 high becomes 516, and the equal
    // limits fix it there.
    const QSize size(width(), height() + header->height() - kMaximizedReserve);
    setMinimumSize(size);
    setMaximumSize(size);
}

void KvMainWindow::replaceHeader(QWidget* newHeader)
{
    // Hidden, not deleted: setTitle() and the modal styles still write to it.
    m_headerForm->hide();
    setHeaderWidget(newHeader);
}

void KvMainWindow::setHeaderWidget(QWidget* newHeader)
{
    newHeader->setParent(headerWidget);
    // setParent() hides a widget, so it must be shown again. headerWidget now owns it.
    newHeader->show();
    m_currentHeader = newHeader;
    m_currentHeader->resize(headerWidget->size());
}

void KvMainWindow::keepCloseButton(bool keep)
{
    if (!keep)
        closePB->hide();
}

void KvMainWindow::setNormalHeaderStyle()
{
    header->setStyleSheet(QString::fromLatin1(HeaderStyle));
    maximizePB->setStyleSheet(QString::fromLatin1(MaximizeButtonStyle));
}

void KvMainWindow::setMaximizedHeaderStyle()
{
    header->setStyleSheet(QString::fromLatin1(MaximizedHeaderStyle));
    maximizePB->setStyleSheet(QString::fromLatin1(RestoreButtonStyle));
}

void KvMainWindow::onMinimizeButton()
{
    showMinimized();
}

void KvMainWindow::onMaximizeButton()
{
    // Holds the state being switched to. It is set before the window changes, as the resize event
    // that follows reads it in contentHeightFor().
    m_maximized = !isMaximized();
    if (isMaximized()) {
        setNormalHeaderStyle();
        showNormal();
    } else {
        setMaximizedHeaderStyle();
        showMaximized();
    }
}

void KvMainWindow::onCloseButton()
{
    if (!m_closable)
        return;
    // Receivers are told twice on this path: here without an event, then from closeEvent() with
    // one. They must not delete the window directly, as close() still runs on it.
    Q_EMIT closed();
    close();
}

void KvMainWindow::mousePressEvent(QMouseEvent* event)
{
    if (isMaximized())
        return;
    raise();
    const QPoint point = event->position().toPoint();
    m_activeEdge = edgeAt(point.x(), point.y(), width(), height());
    const bool inTitle = isInTitleBar(point.x(), point.y());
    m_dragging = false;
    m_dragAnchor = QPoint(-1, -1);
    m_resizing = false;
    m_resizeAnchor = QPoint(-1, -1);
    if (inTitle) {
        // A press on the left band keeps to vertical moves, which only the
        // window's own move can do.
        if (m_activeEdge != 8 && g_systemDrag(windowHandle(), Qt::Edges()))
            return;
        m_dragging = true;
        // Global coordinates, because local ones shift as the window moves under the cursor.
        m_dragAnchor = event->globalPosition().toPoint();
    }
    // A title press on an edge of a resizable window goes on and sets m_resizing as well;
    // mouseMoveEvent() tests m_dragging first, so it moves.
    if (m_activeEdge == 0 || !m_resizable)
        return;
    // Indexed by the code from edgeAt(). Entries 0 to 3 are empty and stay unused, as the test
    // below asks for 4 or more; an empty set would start a move.
    static const Qt::Edges kEdges[] = {Qt::Edges(),    Qt::Edges(),
                                       Qt::Edges(),    Qt::Edges(),
                                       Qt::RightEdge,  Qt::RightEdge | Qt::BottomEdge,
                                       Qt::BottomEdge, Qt::LeftEdge | Qt::BottomEdge,
                                       Qt::LeftEdge};
    if (!inTitle && m_activeEdge >= 4 && g_systemDrag(windowHandle(), kEdges[m_activeEdge]))
        return;
    m_resizing = true;
    m_resizeAnchor = point;
}

void KvMainWindow::mouseMoveEvent(QMouseEvent* event)
{
    if (isMaximized())
        return;
    m_resized = false;
    if (m_dragging) {
        const QPoint cursor = event->globalPosition().toPoint();
        // Each event moves by the step since the last one: a window at (100, 100), anchor (500,
        // 120) and cursor (510, 125) give (110, 105).
        QPoint target = pos() + (cursor - m_dragAnchor);
        m_dragAnchor = cursor;
        if (m_activeEdge == 8)
            target.setX(pos().x());
        move(target);
    } else if (m_resizing) {
        resizeFromEdge(event->position().toPoint());
    }
}

// Works out the new geometry from the cursor's step since the anchor. The top edge stays put, and
// codes 1 to 3 change no size.
void KvMainWindow::resizeFromEdge(const QPoint& position)
{
    const int dx = position.x() - m_resizeAnchor.x();
    const int dy = position.y() - m_resizeAnchor.y();
    int left = x();
    const int top = y();
    int newWidth = width();
    int newHeight = height();
    if (m_activeEdge == 7 || m_activeEdge == 8) {
        // The left edge follows the cursor while the right one stays: an anchor at x 3 and a
        // cursor at -7 give dx -10, so 800 becomes 810 and left drops by 10.
        newWidth = width() - dx;
        // Outside the limits the left edge stays, or the window would slide along at its smallest
        // or largest width.
        if (newWidth >= minimumWidth() && newWidth <= maximumWidth())
            left += dx;
    }
    if (m_activeEdge == 4 || m_activeEdge == 5)
        newWidth = width() + dx;
    if (m_activeEdge >= 5 && m_activeEdge <= 7)
        newHeight = height() + dy;
    // Positions are local to the window. Once the left edge has moved, the cursor is back at the
    // old x, so that anchor x is kept; for the other edges the origin stays and the anchor must
    // advance.
    if (m_activeEdge == 7)
        m_resizeAnchor.setY(position.y());
    else if (m_activeEdge != 8)
        m_resizeAnchor = position;
    newWidth = std::max(std::min(newWidth, maximumWidth()), minimumWidth());
    newHeight = std::max(std::min(newHeight, maximumHeight()), minimumHeight());
    setGeometry(left, top, newWidth, newHeight);
    m_resized = true;
}

void KvMainWindow::mouseReleaseEvent(QMouseEvent* event)
{
    if (isMaximized())
        return;
    m_dragging = false;
    m_dragAnchor = QPoint(-1, -1);
    m_resizing = false;
    m_resizeAnchor = QPoint(-1, -1);
    setCursor(Qt::ArrowCursor);
    QWidget::mouseReleaseEvent(event);
}

// The layout widget gets its size first, since the scroll area and the header row take their width
// from it. A plain 800 x 590 window gives the scroll area 800 x 545.
void KvMainWindow::resizeEvent(QResizeEvent* event)
{
    const int w = width();
    const int h = height();
    verticalLayoutWidget->setGeometry(0, 0, w, h);
    bodyBackground->setGeometry(0, 0, w, h);
    const int scrollHeight = std::max(0, contentHeightFor(h));
    scrollArea->resize(verticalLayoutWidget->width(), scrollHeight);
    if (QWidget* content = scrollArea->widget())
        content->resize(scrollArea->size());
    headerLayoutWidget->resize(verticalLayoutWidget->width(), headerLayoutWidget->height());
    if (m_currentHeader)
        m_currentHeader->resize(headerWidget->size());
    QWidget::resizeEvent(event);
}

// The event arrives accepted, so the window closes by default. Receivers need a direct connection,
// as the event is gone once this returns.
void KvMainWindow::closeEvent(QCloseEvent* event)
{
    // Receivers may refuse the close with event->ignore(); that stands.
    Q_EMIT closed(event);
}

void KvMainWindow::changeEvent(QEvent* event)
{
    // A minimized window is left alone, since showNormal() would bring it straight back.
    if (event->type() == QEvent::WindowStateChange && !(windowState() & Qt::WindowMinimized)) {
        showNormal();
        update();
    }
    QWidget::changeEvent(event);
}

#include "moc_KvMainWindow.cpp"
