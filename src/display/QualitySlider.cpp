/*
 * Builds a small frameless pop-up with a label and a slider from 0 to 100, and hides it when the
 * focus goes elsewhere. The constructor creates the child widgets and gives them the object names
 * that the style sheet selects by. Nothing here reacts to the slider's value; the slider is a
 * public member through which other code can read it or connect to it. The two focus handlers keep
 * the focus on the pop-up itself rather than on its slider.
 */
#include "display/QualitySlider.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>

namespace Receiver {

QualitySlider::QualitySlider(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    // Opacity starts at 0, so as a window it stays invisible after show() until something raises
    // the opacity.
    setWindowOpacity(0);

    if (objectName().isEmpty())
        setObjectName(QStringLiteral("Slider"));
    resize(260, 40);
    // Reports mouse moves without a pressed button. Children do not inherit the setting, so it is
    // repeated for them below.
    setMouseTracking(true);
    // The names after # must match the object names set below, or the rules silently stop
    // applying. The font family is quoted because it may contain spaces.
    setStyleSheet(QStringLiteral(
                      "QWidget { background: transparent; }\n"
                      "QWidget#mainContainer { border: none; border-image: url(:/background/quality-slider) 7 7 7 7;"
                      " border-width: 7px; }\n"
                      "QWidget#mainContainer QLabel { font-family: \"%1\"; font-size: 14px; padding-right: 10px;"
                      " color: #767676; }\n"
                      "QWidget#mainContainer QPushButton { background-image: url(:/buttons/slider-border); border: none;"
                      " background-position: top left; }\n"
                      "QWidget#mainContainer QPushButton:hover, QWidget#mainContainer QPushButton:focus"
                      " { background-position: top right; }\n"
                      "QWidget#mainContainer QPushButton:pressed { background-position: bottom left; }\n"
                      "QPushButton#raisePB { background-image: url(:/buttons/slider-border-left); }\n"
                      "QWidget#mainContainer QSlider::handle:horizontal { border: 11px solid #D9D9D9;"
                      " border-image: url(:/buttons/slider-groove-dark); }\n"
                      "QSlider::groove:horizontal { border: none; height: 22px; background: transparent; }\n"
                      "QSlider:horizontal { border: none; border-image: url(:/background/h-scrollbar); }\n")
                      .arg(QApplication::font().family()));

    mainContainer = new QWidget(this);
    mainContainer->setObjectName(QStringLiteral("mainContainer"));
    // The container is placed by hand to fill the 260 by 40 widget, so it does not follow a later
    // resize.
    mainContainer->setGeometry(0, 0, 260, 40);
    mainContainer->setMouseTracking(true);
    horizontalLayoutWidget = new QWidget(mainContainer);
    horizontalLayoutWidget->setObjectName(QStringLiteral("horizontalLayoutWidget"));
    horizontalLayoutWidget->setGeometry(0, 0, 261, 41);
    horizontalLayout = new QHBoxLayout(horizontalLayoutWidget);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setSpacing(5);
    horizontalLayout->setContentsMargins(5, 0, 5, 0);
    label = new QLabel(horizontalLayoutWidget);
    label->setObjectName(QStringLiteral("label"));
    label->setMouseTracking(true);
    horizontalLayout->addWidget(label);
    horizontalSlider = new QSlider(Qt::Horizontal, horizontalLayoutWidget);
    horizontalSlider->setObjectName(QStringLiteral("horizontalSlider"));
    horizontalSlider->setRange(0, 100);
    horizontalSlider->setValue(100);
    // The same 22 pixels as the groove height in the style sheet.
    horizontalSlider->setMinimumHeight(22);
    horizontalSlider->setMouseTracking(true);
    horizontalLayout->addWidget(horizontalSlider);

    // The context "Slider" is part of the key for looking up translations; changing it to the
    // class name would lose existing ones.
    setWindowTitle(QApplication::translate("Slider", "Form"));
    label->setText(QApplication::translate("Slider", "Image Quality"));
    label->setToolTip(QApplication::translate("Slider", "Adjust image quality"));
    horizontalSlider->setToolTip(QApplication::translate("Slider", "Adjust image quality"));
}

void QualitySlider::focusInEvent(QFocusEvent* event)
{
    // Without a cursor of its own a child widget shows the one set on its parent.
    setCursor(Qt::ArrowCursor);
    QWidget::focusInEvent(event);
}

void QualitySlider::focusOutEvent(QFocusEvent* event)
{
    // Qt has already recorded the new focus holder at this point. Using the slider would otherwise
    // count as leaving and close the pop-up, so the focus is taken back.
    if (QApplication::focusWidget() == horizontalSlider) {
        setFocus(Qt::OtherFocusReason);
        return;
    }
    hide();
    QWidget::focusOutEvent(event);
}

} // namespace Receiver

#include "moc_QualitySlider.cpp"
