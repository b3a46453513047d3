#pragma once
// The widget that fills the receiver's main window: the connection page of
// the form ControlFormWidget (a header with home, settings, about and help
// buttons; the host field with Connect, Change..., Connect All and
// Disconnect All; the status line with its busy animation; the tutorial
// bar). The main window derives from it and gives the buttons their work.
// GUI thread only.
#include "ui_ControlFormWidget.h"

#include <QWidget>

class QMovie;

class ControlForm : public QWidget, public Ui::ControlFormWidget
{
    Q_OBJECT
public:
    // parent: the host window, which the form fills.
    explicit ControlForm(QWidget* parent, Qt::WindowFlags flags = Qt::WindowFlags());
    ~ControlForm() override;

    // Enables or disables the header buttons homePB, helpPB, aboutPB and
    // optionsPB together.
    virtual void setHeaderButtonsEnabled(bool on) = 0;

    void setFooterMessage(const QString& text);
    // A new busy animation for the preloader label; earlier ones stay
    // children of the form.
    void initPreloader();
    void hideTutorialBar();

    QWidget* hostWindow() const { return m_hostWindow; }
    QMovie* preloaderMovie() const { return m_preloaderMovie; }

private:
    QWidget* m_hostWindow;
    QMovie* m_preloaderMovie = nullptr;
};
