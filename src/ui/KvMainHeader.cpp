/*
 * Builds a header strip by hand: a container widget holds a fixed-size icon and a title side by
 * side. The header itself has no layout, so resizeEvent() passes each new size on to the
 * container.
 */
#include "ui/KvMainHeader.h"

#include "ui/KvWindowStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>

KvMainHeader::KvMainHeader(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("KvMainHeader"));
    resize(430, 40);
    setMinimumSize(430, 40);
    setMouseTracking(true);
    setWindowTitle(QStringLiteral("Form"));
    // The rules find the labels by object name, so the setObjectName calls below must keep
    // matching them.
    setStyleSheet(QStringLiteral("#icon {background-image:url(:/icons/qxs-logo); }\n"
                                 "#title {color:#FFF; font-size:15px; }\n"));
    horizontalLayoutWidget = new QWidget(this);
    horizontalLayoutWidget->setObjectName(QStringLiteral("horizontalLayoutWidget"));
    horizontalLayoutWidget->setGeometry(0, 0, 425, 42);
    auto* layout = new QHBoxLayout(horizontalLayoutWidget);
    layout->setObjectName(QStringLiteral("horizontalLayout"));
    layout->setSpacing(10);
    layout->setContentsMargins(0, 0, 0, 0);
    icon = new QLabel(horizontalLayoutWidget);
    icon->setObjectName(QStringLiteral("icon"));
    icon->setFixedSize(23, 20);
    layout->addWidget(icon);
    title = new QLabel(horizontalLayoutWidget);
    title->setObjectName(QStringLiteral("title"));
    // Icon 23, spacing 10 and title 380 make 413, which fits the container's starting width of
    // 425.
    title->setMinimumSize(380, 40);
    title->setMouseTracking(true);
    title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    title->setText(QString::fromLatin1(ApplicationTitle));
    layout->addWidget(title);
}

void KvMainHeader::resizeEvent(QResizeEvent* event)
{
    horizontalLayoutWidget->resize(event->size());
    QWidget::resizeEvent(event);
}

#include "moc_KvMainHeader.cpp"
