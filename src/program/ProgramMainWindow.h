#pragma once
// The program's main window for the UI director: the window kit's frameless
// window, kept for the whole run (it is not deleted when it closes). A close
// request goes to the director as closed(event); the director accepts or
// ignores it, and the window keeps that decision.
#include "director/IMainWindow.h"
#include "ui/KvMainWindow.h"

#include <QPointer>

namespace Receiver {

class ProgramMainWindow : public IMainWindow
{
    Q_OBJECT
public:
    ProgramMainWindow();
    ~ProgramMainWindow() override;

    KvMainWindow* window() const { return m_window.data(); }

    void setMaximumContentSize(const QSize& size) override;
    void setTitle(const QString& title) override;
    // The content fills the window's scroll area; the window takes the
    // content's size.
    void setContent(QWidget* content) override;
    void setMinimizeButtonShown(bool on) override;
    void showWindow() override;
    void showNormal() override;
    void raise() override;
    void activateWindow() override;
    void lower() override;
    void hide() override;

private:
    QPointer<KvMainWindow> m_window;
};

} // namespace Receiver
