#pragma once
// The change-password form: the user name (not editable), the old password,
// the new password and its confirmation, Cancel and OK. Return in any of the
// password fields clicks OK. Its texts go through the translation context
// "ChangePasswordDialog".
#include <QObject>

class QGridLayout;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;
class CustomLineEdit;

class ChangePasswordDialog : public QObject
{
    Q_OBJECT

public:
    void setupUi(QWidget* form);
    void retranslateUi(QWidget* form);

    QWidget* verticalLayoutWidget = nullptr;
    QVBoxLayout* verticalLayout = nullptr;
    QGridLayout* gridLayout = nullptr;
    QLabel* userNameLabel_2 = nullptr;
    CustomLineEdit* editUserName = nullptr;
    QLabel* passwordLabel_2 = nullptr;
    CustomLineEdit* editOldPassword = nullptr;
    QLabel* newPasswordLabel = nullptr;
    CustomLineEdit* editNewPassword = nullptr;
    QLabel* confirmNewPasswordLabel = nullptr;
    CustomLineEdit* editConfirmNewPassword = nullptr;
    QHBoxLayout* hboxLayout = nullptr;
    QPushButton* buttonCancel = nullptr;
    QPushButton* buttonOk = nullptr;
};
