#pragma once
// The credential form: user name, password (hidden), Cancel and OK, built on
// a given widget of at most 360 by 160. Return in the user name moves on to
// the password; Return in the password clicks OK.
#include <QObject>

class QLabel;
class QPushButton;
class QWidget;
class CustomLineEdit;

class UserDomainPasswordDialog : public QObject
{
    Q_OBJECT

public:
    void setupUi(QWidget* form);

    QLabel* userNameLabel = nullptr;
    QLabel* passwordLabel = nullptr;
    CustomLineEdit* editUserName = nullptr;
    CustomLineEdit* editPassword = nullptr;
    QPushButton* buttonCancel = nullptr;
    QPushButton* buttonOk = nullptr;
};
