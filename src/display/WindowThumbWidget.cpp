/*
 * Shows one display's picture, number and label, and reports clicks on it. Construction builds the
 * child widgets and starts a thread that renders the image; the result comes back through
 * customEvent, which stores it and signals that the thumbnail can be shown. Until then paintEvent
 * draws nothing. The availability flag decides both what is painted and whether presses are taken,
 * while selection is displayed through the enabled state of the inner widget.
 */
#include "display/WindowThumbWidget.h"

#include "display/ThumbBuilderDone.h"
#include "display/ThumbBuilderThread.h"

#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace Receiver {

WindowThumbWidget::WindowThumbWidget(int index, DisplayModel* model, const QString& label, QSize imageSize,
                                     QWidget* parent)
    : QWidget(parent)
    , m_index(index)
    , m_imageSize(imageSize)
{
    // Creates the labels used just below, so it has to come first.
    setupUi();
    title->setText(label);
    id->setText(QString::number(index + 1));
    auto* shadow = new QGraphicsDropShadowEffect(id);
    shadow->setBlurRadius(10);
    shadow->setOffset(1, 1);
    id->setGraphicsEffect(shadow);
    resize(verticalLayoutWidget->size());
    setFocusPolicy(Qt::NoFocus);
    m_builder = std::make_unique<ThumbBuilderThread>(model, this, imageSize);
    m_builder->start(QThread::InheritPriority);
}

WindowThumbWidget::~WindowThumbWidget()
{
    // Destroying a running QThread is fatal, and run() posts to this widget, which must still
    // exist then. The wait can last as long as the render, including its wait for the model's
    // mutex.
    m_builder->wait();
}

void WindowThumbWidget::setupUi()
{
    setObjectName(QStringLiteral("WindowThumb"));
    setWindowTitle(QStringLiteral("Form"));
    resize(190, 180);
    setEnabled(true);
    setStyleSheet(QStringLiteral(
        "QWidget{font-family:Arial;}\nQWidget#WindowThumb{background:transparent;}\n"
        "QWidget#thumb:!enabled{border-image: url(:buttons/window-thumb-disabled);border-width:8px;}\n"
        "QWidget#thumb:enabled{; border-image: url(:buttons/window-thumb); background-color:rgba(0,0,0,0); "
        "border-width:8px; margin:0px;}\nQWidget QLabel {color:#404040; font-size:14px; }\n"
        "QWidget#id{font-size:80px; color:#FFF;font-weight:bold;}"));
    verticalLayoutWidget = new QWidget(this);
    verticalLayoutWidget->setObjectName(QStringLiteral("verticalLayoutWidget"));
    verticalLayoutWidget->setGeometry(0, 0, 190, 180);
    verticalLayout = new QVBoxLayout(verticalLayoutWidget);
    verticalLayout->setSpacing(0);
    verticalLayout->setContentsMargins(0, 0, 0, 0);
    thumb = new QWidget(verticalLayoutWidget);
    thumb->setObjectName(QStringLiteral("thumb"));
    // The enabled state serves as the selection mark: the style sheet gives the two states
    // different border images, and setSelected switches between them.
    thumb->setEnabled(false);
    thumb->setMinimumHeight(70);
    id = new QLabel(thumb);
    id->setObjectName(QStringLiteral("id"));
    id->setGeometry(0, 20, 191, 101);
    id->setAlignment(Qt::AlignCenter);
    verticalLayout->addWidget(thumb);
    verticalLayout->addItem(new QSpacerItem(20, 10, QSizePolicy::Minimum, QSizePolicy::Maximum));
    title = new QLabel(verticalLayoutWidget);
    title->setObjectName(QStringLiteral("title"));
    title->setFixedHeight(20);
    title->setAlignment(Qt::AlignCenter);
    title->setText(QStringLiteral("QXSWIN7"));
    verticalLayout->addWidget(title);
}

void WindowThumbWidget::setSelected(bool selected)
{
    m_selected = selected;
    thumb->setEnabled(selected);
    update();
}

void WindowThumbWidget::customEvent(QEvent* event)
{
    if (!ThumbBuilderDone::isA(event))
        return;
    // The conversion happens here because pixmaps belong to the GUI thread. A null image, as from
    // a missing model, still counts as ready, so the thumbnail appears with its number and label.
    m_image = QPixmap::fromImage(static_cast<ThumbBuilderDone*>(event)->image);
    m_imageReady = true;
    update();
    Q_EMIT signalThumbReady(this);
}

void WindowThumbWidget::paintEvent(QPaintEvent*)
{
    if (!m_imageReady)
        return;
    const int tw = m_imageSize.width();
    const int th = m_imageSize.height();
    QPainter painter(this);
    if (!m_available) {
        // This label is never shown; it only lays out the text, and grab() turns it into a picture
        // to paint.
        QLabel label(tr("Disconnected"));
        label.setAlignment(Qt::AlignCenter);
        label.setAutoFillBackground(true);
        QPalette palette = label.palette();
        palette.setColor(QPalette::Window, Qt::black);
        palette.setColor(QPalette::WindowText, Qt::red);
        label.setPalette(palette);
        label.setFont(QFont(QStringLiteral("Helvetica"), 16, QFont::Bold));
        label.resize(tw + 4, th + 4);
        painter.drawPixmap(2, 2, label.grab());
    } else {
        // The image covers all but a rim of this rectangle, 3 pixels at the left and top and 1 at
        // the right and bottom. A selected thumbnail goes without it.
        if (!m_selected)
            painter.fillRect(QRect(2, 2, tw + 4, th + 4), Qt::black);
        painter.drawPixmap(5, 5, m_image);
    }
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 150));
    // The pale disc is centred at 95, 70, behind the number, which is painted later because
    // children are drawn after their parent.
    painter.drawEllipse(QRect(45, 20, 100, 100));
}

void WindowThumbWidget::mousePressEvent(QMouseEvent* event)
{
    // An ignored press passes on to the parent, and m_pressed stays false, so the release is
    // ignored too.
    if (!m_available) {
        event->ignore();
        return;
    }
    m_pressed = true;
}

void WindowThumbWidget::mouseReleaseEvent(QMouseEvent* event)
{
    // Only a release that follows a press accepted here selects the thumbnail.
    if (!m_pressed) {
        event->ignore();
        return;
    }
    m_pressed = false;
    Q_EMIT signalSelectThumb(this);
}

} // namespace Receiver

#include "moc_WindowThumbWidget.cpp"
