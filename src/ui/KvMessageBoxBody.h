#pragma once
// The content of a message box: the kind's icon beside its caption, the
// message, an optional check box, a separator and the OK and Cancel buttons.
#include <QWidget>

class KvMessageBrowser;
class QCheckBox;
class QLabel;
class QPushButton;

class KvMessageBoxBody : public QWidget
{
    Q_OBJECT

public:
    explicit KvMessageBoxBody(QWidget* parent = nullptr);

    QWidget* verticalLayoutWidget = nullptr;
    QLabel* modalIcon = nullptr;
    QLabel* modalTitle = nullptr;
    KvMessageBrowser* message = nullptr;
    QCheckBox* ipCB = nullptr;
    QLabel* line = nullptr;
    QPushButton* cancelPB = nullptr;
    QPushButton* okPB = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;
};
