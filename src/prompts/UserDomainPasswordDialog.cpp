/*
 * Builds the user name and password form on a widget supplied by the caller and keeps pointers to
 * its parts for the caller to read and connect. setupUi creates the widgets and layouts, fills in
 * the texts through retranslateUi, then wires the Return key. The widgets belong to the supplied
 * form through Qt's parent chain, so the pointers here are valid only as long as that form lives.
 */
#include "prompts/UserDomainPasswordDialog.h"

#include "ui/CustomLineEdit.h"
#include "ui/KvWindowStyle.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>
#include <QWidget>

// Grid rows are 1 for the user name, 2 for the password, 3 for a stretching gap and 4 for the
// buttons; labels sit in column 0, fields and buttons in column 1. Cells are given explicitly, so
// the order in which items are added does not affect their place.
void UserDomainPasswordDialog::setupUi(QWidget* form)
{
    if (form->objectName().isEmpty())
        form->setObjectName(QStringLiteral("UserDomainPasswordDialog"));
    // At most 360 wide; as high as its rows need at the font in use.
    form->resize(360, 160);
    form->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // UserDomainPasswordObject hands this maximum on to its frame, so changing it also changes the
    // limit set for the window.
    form->setMaximumWidth(360);
    form->setFocusPolicy(Qt::StrongFocus);
    // The buttonOk rules match by object name and outrank the general button rules, so renaming
    // that button would lose its primary look. The font family fills the single %1 placeholder.
    form->setStyleSheet(
        QStringLiteral(
            "QLineEdit { padding: 4px; border: 1px solid #CACACA; border-radius: 0px; font-size: 14px;"
            " font-family: \"%1\"; color: #007DBA; }\n"
            "QPushButton { border: 0px solid #FFF; border-width: 10px; padding-left: 15px;"
            " padding-right: 15px; color: #FFF; border-image: url(:buttons/button);"
            " background-color: rgba(0,0,0,0); }\n"
            "QPushButton:hover, QPushButton:focus { border-image: url(:buttons/button-hover); }\n"
            "QPushButton:pressed { border-image: url(:buttons/button-pressed); }\n"
            "QPushButton#buttonOk { border-image: url(:buttons/primary-button); }\n"
            "QPushButton#buttonOk:hover, QPushButton#buttonOk:focus {"
            " border-image: url(:buttons/primary-button-hover); }\n"
            "QPushButton#buttonOk:pressed { border-image: url(:buttons/primary-button-pressed); }")
            .arg(QLatin1String(KvWindowStyle::EmbeddedFontFamily)));

    verticalLayoutWidget = new QWidget(form);
    verticalLayoutWidget->setObjectName(QStringLiteral("verticalLayoutWidget"));
    // A layout on the form itself makes its size hint follow the rows inside; fitFrameToForm
    // relies on that hint to choose the window's height.
    auto* formLayout = new QVBoxLayout(form);
    formLayout->setContentsMargins(0, 0, 0, 10);
    formLayout->addWidget(verticalLayoutWidget);
    verticalLayout = new QVBoxLayout(verticalLayoutWidget);
    verticalLayout->setSpacing(0);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setContentsMargins(15, 14, 15, 0);

    gridLayout = new QGridLayout();
    gridLayout->setSpacing(6);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    gridLayout->setHorizontalSpacing(10);
    gridLayout->setVerticalSpacing(12);
    // The current margins are read first so that only left and top become zero while right and
    // bottom keep their values.
    const QMargins defaults = gridLayout->contentsMargins();
    gridLayout->setContentsMargins(0, 0, defaults.right(), defaults.bottom());

    editUserName = new CustomLineEdit(verticalLayoutWidget);
    editUserName->setObjectName(QStringLiteral("editUserName"));
    gridLayout->addWidget(editUserName, 1, 1, 1, 1);

    // Takes up spare height, so the fields stay together at the top and the buttons at the bottom.
    verticalSpacer = new QSpacerItem(20, 10, QSizePolicy::Minimum, QSizePolicy::Expanding);
    gridLayout->addItem(verticalSpacer, 3, 0, 1, 1);

    passwordLabel = new QLabel(verticalLayoutWidget);
    passwordLabel->setObjectName(QStringLiteral("passwordLabel"));
    passwordLabel->setWordWrap(false);
    gridLayout->addWidget(passwordLabel, 2, 0, 1, 1);

    userNameLabel = new QLabel(verticalLayoutWidget);
    userNameLabel->setObjectName(QStringLiteral("userNameLabel"));
    userNameLabel->setWordWrap(false);
    gridLayout->addWidget(userNameLabel, 1, 0, 1, 1);

    editPassword = new CustomLineEdit(verticalLayoutWidget);
    editPassword->setObjectName(QStringLiteral("editPassword"));
    editPassword->setEchoMode(QLineEdit::Password);
    gridLayout->addWidget(editPassword, 2, 1, 1, 1);

    horizontalLayout = new QHBoxLayout();
    horizontalLayout->setSpacing(6);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    // Expands to push both buttons to the right edge; the later fixed spacer keeps them 5 pixels
    // apart.
    horizontalSpacer = new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
    horizontalLayout->addItem(horizontalSpacer);

    buttonCancel = new QPushButton(verticalLayoutWidget);
    buttonCancel->setObjectName(QStringLiteral("buttonCancel"));
    buttonCancel->setMinimumSize(100, 40);
    buttonCancel->setMaximumWidth(150);
    // Qt turns this on by itself only inside a QDialog. Here it lets Return press the button that
    // has the focus.
    buttonCancel->setAutoDefault(true);
    horizontalLayout->addWidget(buttonCancel);

    horizontalSpacer2 = new QSpacerItem(5, 20, QSizePolicy::Fixed, QSizePolicy::Minimum);
    horizontalLayout->addItem(horizontalSpacer2);

    buttonOk = new QPushButton(verticalLayoutWidget);
    buttonOk->setObjectName(QStringLiteral("buttonOk"));
    buttonOk->setMinimumSize(100, 40);
    buttonOk->setMaximumWidth(150);
    buttonOk->setStyleSheet(QString());
    buttonOk->setAutoDefault(true);
    buttonOk->setDefault(true);
    horizontalLayout->addWidget(buttonOk);

    gridLayout->addLayout(horizontalLayout, 4, 1, 1, 1);
    verticalLayout->addLayout(gridLayout);

    QWidget::setTabOrder(editUserName, editPassword);

    // Needs every label, field and button to exist already, so it comes after they are all
    // created.
    retranslateUi(form);
    QObject::connect(editUserName, &QLineEdit::returnPressed, editPassword,
                     [this] { editPassword->setFocus(); });
    // The form is a plain widget, so a default button does not receive Return from a field as it
    // would in a QDialog. The animated click emits clicked as a mouse press would, so both ways of
    // confirming share one path.
    QObject::connect(editPassword, &QLineEdit::returnPressed, buttonOk, [this] { buttonOk->animateClick(); });
    QMetaObject::connectSlotsByName(form);
}

// Besides setting the texts this empties both fields, so calling it again while the form is in use
// discards what the user has typed.
void UserDomainPasswordDialog::retranslateUi(QWidget* form)
{
    form->setWindowTitle(QCoreApplication::translate("UserDomainPasswordDialog", "UserDomainPasswordDialog"));
    userNameLabel->setText(QCoreApplication::translate("UserDomainPasswordDialog", "Username:"));
    passwordLabel->setText(QCoreApplication::translate("UserDomainPasswordDialog", "Password:"));
    editUserName->setText(QString());
    editPassword->setText(QString());
    buttonCancel->setText(QCoreApplication::translate("UserDomainPasswordDialog", "Cancel"));
    // Setting a button's text also sets its shortcut from any mnemonic, so the shortcut is cleared
    // afterwards. A translation such as "&OK" would otherwise react to Alt+O.
    buttonCancel->setShortcut(QKeySequence());
    buttonOk->setText(QCoreApplication::translate("UserDomainPasswordDialog", "OK"));
    buttonOk->setShortcut(QKeySequence());
}

#include "moc_UserDomainPasswordDialog.cpp"
