#pragma once
// The strip that hosts the menubar at the top of the display while the window
// has no borders; only its top 51 pixels are visible and take input.
#include <QWidget>

class QHBoxLayout;
class QPushButton;
class QVBoxLayout;

namespace Receiver {

class DisplayViewMenubar;

class DisplayViewMenubarBorderless : public QWidget
{
    Q_OBJECT
public:
    DisplayViewMenubarBorderless(QWidget* window, DisplayViewMenubar* menubar);

    QWidget* verticalLayoutWidget = nullptr;
    QVBoxLayout* verticalLayout = nullptr;
    QWidget* centralWidget = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    QPushButton* showMenuButton = nullptr;

signals:
    void showButton();
    void hideButton();
    void tryToHiddenButton();

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private slots:
    void slotTryToHiddenButton();

private:
    bool lastMouseOnButton() const;

    DisplayViewMenubar* m_menubar;
    int m_lastMouseX = 0;
    int m_lastMouseY = 0;
};

} // namespace Receiver
