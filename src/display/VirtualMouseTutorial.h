#pragma once
// The dialog that explains the virtual mouse before it is first used.
#include <QWidget>

class QPushButton;

namespace Receiver {

class VirtualMouseTutorial : public QWidget
{
    Q_OBJECT
public:
    explicit VirtualMouseTutorial(QWidget* parent);

    QPushButton* okButton = nullptr;
    QPushButton* closeButton = nullptr;

signals:
    void signalOkClicked();
    void signalCloseClicked();
};

} // namespace Receiver
