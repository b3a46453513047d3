#include "ui/mainwindow/ControlForm.h"

#include <QCoreApplication>
#include <QGraphicsOpacityEffect>
#include <QMovie>

ControlForm::ControlForm(QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags), m_hostWindow(parent)
{
    setupUi(this);
    initPreloader();
    // The breadcrumb shows only while a secondary window is open; none is
    // open at first.
    auto* breadcrumbEffect = new QGraphicsOpacityEffect;
    breadcrumbEffect->setOpacity(0.0);
    breadcrumbLabel->setGraphicsEffect(breadcrumbEffect);
}

ControlForm::~ControlForm() = default;

void ControlForm::setFooterMessage(const QString& text)
{
    footerMessage->setText(text);
}

void ControlForm::initPreloader()
{
    m_preloaderMovie =
        new QMovie(QCoreApplication::translate("ControlForm", ":/icons/preloader"), QByteArray(), this);
    preloader->setMovie(m_preloaderMovie);
}

void ControlForm::hideTutorialBar()
{
    tutorialContainer->hide();
}
