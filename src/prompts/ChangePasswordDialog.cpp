/*
 * Builds the change-password form inside a widget supplied by the caller and keeps pointers to its
 * parts in public members. The widgets belong to that form through Qt's parent chain, so the
 * pointers are valid only while the form lives. setupUi creates the widgets, lays them out, sets
 * the texts through retranslateUi and connects Return to OK; reading the fields and acting on the
 * buttons is left to the caller.
 */
#include "prompts/ChangePasswordDialog.h"

#include "ui/CustomLineEdit.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace {

// Set on the form, so it reaches the line edits and buttons below it. The 10 pixel border width
// matches the 10 pixel slices of the border images, which keeps the corners unscaled.
const char* const kFormStyle =
    "QLineEdit { padding: 4px; border: 1px solid #CACACA; border-radius: 0px; font-size: 14px; color: #007DBA; }\n"
    "QPushButton { border-width: 10px; padding-left: 15px; padding-right: 15px; color: #FFF; "
    "background: transparent; border-image: url(:buttons/button) 10 10 10 10; }\n"
    "QPushButton:hover, QPushButton:focus { border-image: url(:buttons/button-hover) 10 10 10 10; }\n"
    "QPushButton:pressed { border-image: url(:buttons/button-pressed) 10 10 10 10; }";
// Set on the OK button itself, where it takes precedence over the form's style; it replaces only
// the images, so padding and text colour still come from kFormStyle.
const char* const kOkStyle =
    "QPushButton { border-image: url(:buttons/primary-button) 10 10 10 10; }\n"
    "QPushButton:hover, QPushButton:focus { border-image: url(:buttons/primary-button-hover) 10 10 10 10; }\n"
    "QPushButton:pressed { border-image: url(:buttons/primary-button-pressed) 10 10 10 10; }";

CustomLineEdit* lineEdit(QWidget* parent, const char* name, bool password)
{
    auto* edit = new CustomLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setMinimumHeight(30);
    if (password)
        edit->setEchoMode(QLineEdit::Password);
    return edit;
}

QLabel* label(QWidget* parent, const char* name)
{
    auto* text = new QLabel(parent);
    text->setObjectName(QString::fromLatin1(name));
    text->setWordWrap(false);
    return text;
}

QPushButton* button(QWidget* parent, const char* name)
{
    auto* push = new QPushButton(parent);
    push->setObjectName(QString::fromLatin1(name));
    push->setMinimumSize(100, 40);
    push->setMaximumWidth(150);
    // With auto-default on, a button that has the focus also reacts to Return, not just to Space.
    push->setAutoDefault(true);
    push->setShortcut(QKeySequence());
    return push;
}

} // namespace

// Call it once per form, before any separate call of retranslateUi. The Return connections read
// this object's buttonOk, so the object must live as long as the fields can still signal.
void ChangePasswordDialog::setupUi(QWidget* form)
{
    form->setObjectName(QStringLiteral("ChangePasswordDialog"));
    // 400 wide; as high as its rows need at the font in use.
    form->resize(400, 265);
    form->setFixedWidth(400);
    form->setStyleSheet(QString::fromLatin1(kFormStyle));

    verticalLayoutWidget = new QWidget(form);
    verticalLayoutWidget->setObjectName(QStringLiteral("verticalLayoutWidget"));
    // This margin-free outer layout makes the inner widget fill the form, so the form's height can
    // follow its rows.
    auto* formLayout = new QVBoxLayout(form);
    formLayout->setContentsMargins(0, 0, 0, 0);
    formLayout->addWidget(verticalLayoutWidget);
    verticalLayout = new QVBoxLayout(verticalLayoutWidget);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(0);
    verticalLayout->setContentsMargins(10, 10, 10, 2);

    gridLayout = new QGridLayout();
    gridLayout->setObjectName(QStringLiteral("_3"));
    gridLayout->setHorizontalSpacing(10);
    gridLayout->setVerticalSpacing(12);
    QWidget* parent = verticalLayoutWidget;
    userNameLabel_2 = label(parent, "userNameLabel_2");
    editUserName = lineEdit(parent, "editUserName", false);
    // A disabled field takes no focus, so Tab starts at the old password.
    editUserName->setEnabled(false);
    passwordLabel_2 = label(parent, "passwordLabel_2");
    editOldPassword = lineEdit(parent, "editOldPassword", true);
    newPasswordLabel = label(parent, "newPasswordLabel");
    editNewPassword = lineEdit(parent, "editNewPassword", true);
    confirmNewPasswordLabel = label(parent, "confirmNewPasswordLabel");
    editConfirmNewPassword = lineEdit(parent, "editConfirmNewPassword", true);
    gridLayout->addWidget(userNameLabel_2, 0, 0);
    gridLayout->addWidget(editUserName, 0, 1);
    gridLayout->addWidget(passwordLabel_2, 1, 0);
    gridLayout->addWidget(editOldPassword, 1, 1);
    gridLayout->addWidget(newPasswordLabel, 2, 0);
    gridLayout->addWidget(editNewPassword, 2, 1);
    gridLayout->addWidget(confirmNewPasswordLabel, 3, 0);
    gridLayout->addWidget(editConfirmNewPassword, 3, 1);
    // Row 4 takes up spare height, so the four rows above stay together at the top.
    gridLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 4, 1);
    verticalLayout->addLayout(gridLayout);

    hboxLayout = new QHBoxLayout();
    hboxLayout->setObjectName(QStringLiteral("hboxLayout"));
    // The stretching space pushes both buttons to the right edge; the later fixed one keeps them
    // 10 pixels apart.
    hboxLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    buttonCancel = button(parent, "buttonCancel");
    hboxLayout->addWidget(buttonCancel);
    hboxLayout->addItem(new QSpacerItem(10, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
    buttonOk = button(parent, "buttonOk");
    buttonOk->setDefault(true);
    buttonOk->setStyleSheet(QString::fromLatin1(kOkStyle));
    hboxLayout->addWidget(buttonOk);
    verticalLayout->addLayout(hboxLayout);

    // Needs the labels and buttons to exist already, since retranslateUi uses their pointers
    // unchecked.
    retranslateUi(form);
    // The form is no dialog, so the default button takes no Return by
    // itself: Return in a password field clicks OK.
    for (CustomLineEdit* edit : {editOldPassword, editNewPassword, editConfirmNewPassword})
        QObject::connect(edit, &QLineEdit::returnPressed, buttonOk, [this] { buttonOk->animateClick(); });
}

// Can be called again after a language change: it replaces the texts and leaves the field contents
// alone.
void ChangePasswordDialog::retranslateUi(QWidget* form)
{
    const char* context = "ChangePasswordDialog";
    form->setWindowTitle(QCoreApplication::translate(context, "Form"));
    userNameLabel_2->setText(QCoreApplication::translate(context, "User name:"));
    passwordLabel_2->setText(QCoreApplication::translate(context, "Old Password:"));
    newPasswordLabel->setText(QCoreApplication::translate(context, "New Password:"));
    confirmNewPasswordLabel->setText(QCoreApplication::translate(context, "Confirm New Password:"));
    buttonCancel->setText(QCoreApplication::translate(context, "Cancel"));
    buttonOk->setText(QCoreApplication::translate(context, "OK"));
}

#include "moc_ChangePasswordDialog.cpp"
