#pragma once
// The panel that explains the virtual mouse before it is used, shown by its
// display window over itself while "Gestures.VirtualMouse.IsTutorialEnabled"
// holds. "Don't show this again" clears that setting; OK continues into the
// virtual mouse with the setting as the box left it; the close button abandons
// the request and sets the setting again. Built hidden; hidden after OK and
// close.
#include <QWidget>

class QCheckBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace Receiver {

class VirtualMouseTutorial : public QWidget
{
    Q_OBJECT

public:
    explicit VirtualMouseTutorial(QWidget* parent);
    ~VirtualMouseTutorial() override;

    // The form.
    QWidget* centralWidget = nullptr;
    QWidget* verticalLayoutWidget = nullptr;
    QVBoxLayout* verticalLayout = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    QLabel* title = nullptr;
    QPushButton* closePB = nullptr;
    QLabel* spc02 = nullptr;
    QLabel* virtualMouseTutorial = nullptr;
    QLabel* spc01 = nullptr;
    QHBoxLayout* horizontalLayout2 = nullptr;
    QCheckBox* enabledCheckBox = nullptr;
    QPushButton* okPB = nullptr;

Q_SIGNALS:
    void signalOkClicked();
    void signalCloseClicked();

public Q_SLOTS:
    void slotCloseClicked();
    void slotOkClicked();
    void slotEnableTutorialToggled(bool state);

private:
    void setupUi();
    void retranslateUi();
};

} // namespace Receiver
