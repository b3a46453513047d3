/*
 * Builds a strip for the top of the display window: a column with a 51-pixel central area, into
 * which DisplayViewWindow puts the menubar, above a row with one small centred button. Mouse moves
 * record the last pointer position, and a move or a delayed leave tests the recorded position
 * against the button and emits showButton or hideButton. Painting clips the strip to the height of
 * the central area, and resizing stretches the outer container by hand because no layout on the
 * strip does it.
 */
#include "display/DisplayViewMenubarBorderless.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegion>
#include <QTimer>
#include <QVBoxLayout>

namespace Receiver {

namespace {
constexpr int kCentralHeight = 51;
}

DisplayViewMenubarBorderless::DisplayViewMenubarBorderless(QWidget* window, DisplayViewMenubar* menubar)
    : QWidget(window)
    , m_menubar(menubar)
{
    setObjectName(QStringLiteral("BorderlessMenu"));
    setMinimumSize(700, 62);
    setMaximumSize(16777215, 16777215);
    setStyleSheet(QStringLiteral(
        "QPushButton#showMenuButton{background-image:url(); border-width:0px; border-radius:0px;}\n"
        "QWidget#arrowBorder { border-image: url(:/background/tab-open-bg); }\n"
        "QWidget#centralWidget { background: #e5e8e8; border-bottom: 2px solid #C6CCCC; }\n"));

    verticalLayoutWidget = new QWidget(this);
    verticalLayoutWidget->setObjectName(QStringLiteral("verticalLayoutWidget"));
    verticalLayoutWidget->setGeometry(0, 0, 700, 66);
    verticalLayout = new QVBoxLayout(verticalLayoutWidget);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(0);
    verticalLayout->setContentsMargins(0, 0, 0, 0);
    centralWidget = new QWidget(verticalLayoutWidget);
    centralWidget->setObjectName(QStringLiteral("centralWidget"));
    centralWidget->setFixedHeight(kCentralHeight);
    verticalLayout->addWidget(centralWidget);
    horizontalLayout = new QHBoxLayout();
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setSpacing(0);
    // The expanding spacers on both sides share the width the fixed 125-pixel button leaves, about
    // 287 pixels each at a strip width of 700, so the button stays centred.
    horizontalLayout->addItem(new QSpacerItem(40, 7, QSizePolicy::Expanding, QSizePolicy::Minimum));
    showMenuButton = new QPushButton(verticalLayoutWidget);
    showMenuButton->setObjectName(QStringLiteral("showMenuButton"));
    showMenuButton->setFixedSize(125, 7);
    showMenuButton->setMouseTracking(true);
    horizontalLayout->addWidget(showMenuButton);
    horizontalLayout->addItem(new QSpacerItem(40, 7, QSizePolicy::Expanding, QSizePolicy::Minimum));
    verticalLayout->addLayout(horizontalLayout);
    setWindowTitle(QApplication::translate("BorderlessMenu", "Form"));

    // Qt delivers moves without a pressed button only to widgets that track the mouse, and the
    // setting isn't inherited, so each nested widget needs it too.
    setMouseTracking(true);
    centralWidget->setMouseTracking(true);
    verticalLayoutWidget->setMouseTracking(true);
    connect(this, &DisplayViewMenubarBorderless::tryToHiddenButton, this,
            &DisplayViewMenubarBorderless::slotTryToHiddenButton);
}

bool DisplayViewMenubarBorderless::lastMouseOnButton() const
{
    // The button's position is mapped into this widget's coordinates, the ones the stored mouse
    // position uses.
    const QRect button(showMenuButton->mapTo(this, QPoint(0, 0)), showMenuButton->size());
    return m_lastMouseX >= button.left() && m_lastMouseX <= button.right() + 1 && m_lastMouseY >= button.top()
           && m_lastMouseY <= button.bottom() + 1;
}

void DisplayViewMenubarBorderless::mouseMoveEvent(QMouseEvent* event)
{
    setCursor(Qt::ArrowCursor);
    QWidget::mouseMoveEvent(event);
    if (lastMouseOnButton())
        Q_EMIT showButton();
    const QPoint pos = event->position().toPoint();
    m_lastMouseX = pos.x();
    m_lastMouseY = pos.y();
}

void DisplayViewMenubarBorderless::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    // The strip is the timer's context object, so the call is dropped if the strip is destroyed
    // within the half second.
    QTimer::singleShot(500, this, [this] { Q_EMIT tryToHiddenButton(); });
}

void DisplayViewMenubarBorderless::slotTryToHiddenButton()
{
    if (!lastMouseOnButton())
        Q_EMIT hideButton();
}

void DisplayViewMenubarBorderless::paintEvent(QPaintEvent* event)
{
    // With a central area of 51 pixels, rows 0 to 50 stay visible and take the mouse.
    setMask(QRegion(0, 0, width(), centralWidget->height()));
    QWidget::paintEvent(event);
}

void DisplayViewMenubarBorderless::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    verticalLayoutWidget->setGeometry(0, 0, width(), height());
}

} // namespace Receiver

#include "moc_DisplayViewMenubarBorderless.cpp"
