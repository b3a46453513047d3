#include "prompts/UserDomainPasswordDialog.h"

#include "ui/CustomLineEdit.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

void UserDomainPasswordDialog::setupUi(QWidget* form)
{
    form->setObjectName(QStringLiteral("UserDomainPasswordDialog"));
    form->setMaximumSize(360, 160);
    auto* layout = new QVBoxLayout(form);
    auto* grid = new QGridLayout();
    userNameLabel = new QLabel(QObject::tr("Username:"), form);
    passwordLabel = new QLabel(QObject::tr("Password:"), form);
    editUserName = new CustomLineEdit(form);
    editUserName->setObjectName(QStringLiteral("editUserName"));
    editPassword = new CustomLineEdit(form);
    editPassword->setObjectName(QStringLiteral("editPassword"));
    editPassword->setEchoMode(QLineEdit::Password);
    grid->addWidget(userNameLabel, 0, 0);
    grid->addWidget(editUserName, 0, 1);
    grid->addWidget(passwordLabel, 1, 0);
    grid->addWidget(editPassword, 1, 1);
    layout->addLayout(grid);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    buttonCancel = new QPushButton(QObject::tr("Cancel"), form);
    buttonCancel->setObjectName(QStringLiteral("buttonCancel"));
    buttonOk = new QPushButton(QObject::tr("OK"), form);
    buttonOk->setObjectName(QStringLiteral("buttonOk"));
    buttonOk->setDefault(true);
    buttons->addWidget(buttonCancel);
    buttons->addWidget(buttonOk);
    layout->addLayout(buttons);
    QObject::connect(editUserName, &QLineEdit::returnPressed, editPassword,
                     [this] { editPassword->setFocus(); });
    QObject::connect(editPassword, &QLineEdit::returnPressed, buttonOk, &QPushButton::animateClick);
}
