#include "ui/mainwindow/ControlForm.h"

#include <QCoreApplication>
#include <QMovie>

ControlForm::ControlForm(QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags), m_hostWindow(parent)
{
    setupUi(this);
    initPreloader();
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
