#pragma once
// A plain main window for the UI director until the real one is in place: a
// top-level widget with a scroll area holding the control panel. A close
// request goes to the director, which accepts or ignores it.
#include "director/IMainWindow.h"

#include <QPointer>
#include <QWidget>

class QScrollArea;

namespace Receiver {

class StandInMainWindow : public IMainWindow
{
    Q_OBJECT
public:
    StandInMainWindow();
    ~StandInMainWindow() override;

    QWidget* widget() const { return m_widget.data(); }

    void setMaximumContentSize(const QSize& size) override;
    void setTitle(const QString& title) override;
    void setContent(QWidget* content) override;
    void setMinimizeButtonShown(bool on) override;
    void showWindow() override;
    void showNormal() override;
    void raise() override;
    void activateWindow() override;
    void lower() override;
    void hide() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_widget;
    QScrollArea* m_scrollArea = nullptr;
};

} // namespace Receiver
