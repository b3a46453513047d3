#pragma once
// The credential form: user name (optionally domain\user), password (hidden),
// Cancel and OK, set up on a widget given by its user, 360 by 160, in the
// program's look. Return in the user name moves on to the password; Return in
// the password clicks OK. The buttons are left for the user to connect.
#include <QObject>

class QGridLayout;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QSpacerItem;
class QVBoxLayout;
class QWidget;
class CustomLineEdit;

class UserDomainPasswordDialog : public QObject
{
    Q_OBJECT

public:
    void setupUi(QWidget* form);
    void retranslateUi(QWidget* form);

    QWidget* verticalLayoutWidget = nullptr;
    QVBoxLayout* verticalLayout = nullptr;
    QGridLayout* gridLayout = nullptr;
    CustomLineEdit* editUserName = nullptr;
    QSpacerItem* verticalSpacer = nullptr;
    QLabel* passwordLabel = nullptr;
    QLabel* userNameLabel = nullptr;
    CustomLineEdit* editPassword = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    QSpacerItem* horizontalSpacer = nullptr;
    QPushButton* buttonCancel = nullptr;
    QSpacerItem* horizontalSpacer2 = nullptr;
    QPushButton* buttonOk = nullptr;
};
