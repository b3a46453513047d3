/*
 * Builds a frame window with its own header buttons above a resizable scroll area, and reports its
 * closing. The header's close button and the window system both end in closeEvent, the one place
 * that emits closed().
 */
#include "prompts/KvMainWindow.h"

#include <QCloseEvent>
#include <algorithm>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

KvMainWindow::KvMainWindow(QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_header = new QWidget(this);
    auto* headerLayout = new QHBoxLayout(m_header);
    m_title = new QLabel(m_header);
    headerLayout->addWidget(m_title, 1);
    auto* minimise = new QPushButton(QStringLiteral("_"), m_header);
    auto* maximise = new QPushButton(QStringLiteral("[]"), m_header);
    auto* close = new QPushButton(QStringLiteral("X"), m_header);
    close->setObjectName(QStringLiteral("headerClose"));
    m_minimise = minimise;
    m_maximise = maximise;
    m_close = close;
    headerLayout->addWidget(minimise);
    headerLayout->addWidget(maximise);
    headerLayout->addWidget(close);
    connect(minimise, &QPushButton::clicked, this, &QWidget::showMinimized);
    connect(maximise, &QPushButton::clicked, this,
            [this] { isMaximized() ? showNormal() : showMaximized(); });
    connect(close, &QPushButton::clicked, this, &KvMainWindow::onCloseButton);
    layout->addWidget(m_header);
    m_scrollArea = new QScrollArea(this);
    m_scrollArea->setWidgetResizable(true);
    layout->addWidget(m_scrollArea, 1);
}

void KvMainWindow::setTitle(const QString& title)
{
    m_title->setText(title);
    setWindowTitle(title);
}

// With a header hint of 40, a content height of 160 allows 201. The sum is made in 64 bits and
// capped, so a content height already at QWIDGETSIZE_MAX stays within Qt's limit.
void KvMainWindow::setMaximumContentSize(const QSize& size)
{
    setMaximumWidth(size.width());
    const long long height = static_cast<long long>(size.height()) + m_header->sizeHint().height() + 1;
    setMaximumHeight(static_cast<int>(std::min<long long>(height, QWIDGETSIZE_MAX)));
}

// The whole value is compared, not single bits: 0x2000 combined with 0x4000 matches no case and
// goes to Qt as window flags. This hides QWidget's non-virtual method, so a call through a QWidget
// pointer skips the cases.
void KvMainWindow::setWindowFlags(int flags)
{
    switch (flags) {
    case hideMinMaxFlag:
        m_minimise->hide();
        m_maximise->hide();
        break;
    case 0x4000:
        m_minimise->show();
        break;
    case 0x8000:
        m_maximise->show();
        break;
    case 0x8000000:
        m_close->show();
        break;
    default:
        // Qt hides a visible window when its flags change, so it must be shown again afterwards.
        QWidget::setWindowFlags(Qt::WindowFlags(flags));
        break;
    }
}

// Qt applies a changed modality only when the window is next shown, so set it before showWindow.
void KvMainWindow::setModality(bool modal)
{
    m_modal = modal;
    setWindowModality(modal ? Qt::ApplicationModal : Qt::NonModal);
}

void KvMainWindow::showWindow()
{
    show();
    raise();
    activateWindow();
}

void KvMainWindow::onCloseButton()
{
    close();
}

// Accepting means a close is never refused here. Directly connected receivers of closed() run
// while the close is still being handled, so they must not delete the window.
void KvMainWindow::closeEvent(QCloseEvent* event)
{
    event->accept();
    Q_EMIT closed();
}
