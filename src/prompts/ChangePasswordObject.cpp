/*
 * Runs a password change prompt: a NewPasswordEvent opens the window with the form, OK compares
 * and stores the passwords, and the prompt ends through setClosed, with true after OK and false
 * after a plain close. The mutex covers the stored passwords, which the getters copy under the
 * lock, so they can be read from another thread.
 */
#include "prompts/ChangePasswordObject.h"

#include "app/PropertyAccessors.h"
#include "prompts/ChangePasswordDialog.h"
#include "ui/CustomLineEdit.h"
#include "ui/ErrorHandler.h"
#include "prompts/NewPasswordEvent.h"
#include "ui/KvMainWindow.h"

#include <QCloseEvent>
#include <QPushButton>
#include <QScrollArea>

namespace Receiver {

namespace {

const int kPasswordMismatchError = 36;

} // namespace

ChangePasswordObject::ChangePasswordObject(const QString& hostname, const QString& username,
                                           const QString& oldPassword, QWidget* errorParent)
    : PromptObject(hostname), m_username(username), m_oldPassword(oldPassword), m_errorParent(errorParent)
{
}

ChangePasswordObject::~ChangePasswordObject() = default;

QString ChangePasswordObject::getNewPassword() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_newPassword;
}

QString ChangePasswordObject::getOldPassword() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_oldPassword;
}

void ChangePasswordObject::customEvent(QEvent* event)
{
    if (!NewPasswordEvent::isA(event))
        return;
    KvMainWindow* frame = createWindow();
    m_form.reset(new ChangePasswordDialog);
    auto* formWidget = new QWidget(frame);
    m_form->setupUi(formWidget);

    const bool inputMethods = getBoolProperty("IsInputMethodForPasswordFieldEnabled");
    m_form->editOldPassword->setAttribute(Qt::WA_InputMethodEnabled, inputMethods);
    m_form->editConfirmNewPassword->setAttribute(Qt::WA_InputMethodEnabled, inputMethods);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_form->editUserName->setText(m_username);
        m_form->editOldPassword->setText(m_oldPassword);
    }

    // Queued, so the click is fully handled before the slot closes the window that contains the
    // button.
    connect(m_form->buttonOk, &QPushButton::clicked, this, &ChangePasswordObject::slotPasswordOk,
            Qt::QueuedConnection);
    connect(m_form->buttonCancel, &QPushButton::clicked, frame, &KvMainWindow::onCloseButton,
            Qt::QueuedConnection);
    // Every way of closing the window (Cancel, the title bar, the window
    // system) ends the prompt, after the close has been handled.
    connect(frame, qOverload<QCloseEvent*>(&KvMainWindow::closed), this, [this](QCloseEvent*) {
        QMetaObject::invokeMethod(this, &ChangePasswordObject::slotPasswordClose, Qt::QueuedConnection);
    });
    frame->setTitle(QStringLiteral("Change Password: ") + m_hostname);
    frame->setMaximumContentSize(formWidget->maximumSize());
    // From here the scroll area owns the form widget, and its deletion takes the fields with it.
    frame->scrollArea->setWidget(formWidget);
    frame->setWindowFlags(Qt::WindowSystemMenuHint);
    frame->setModality(true);
    fitFrameToForm(frame, formWidget);
    frame->showWindow();
    // Keys typed once the window is active go to the first field the user
    // can edit, not to the title bar's buttons.
    m_form->editOldPassword->setFocus();
}

// A queued OK click can arrive after the window has gone; the form's pointers would then dangle,
// so the window is checked before any field is read.
void ChangePasswordObject::slotPasswordOk()
{
    // The window deletes itself once closed, and its form with it.
    if (!window())
        return;
    // On a mismatch the window stays open and the stored passwords stay as they were, so the user
    // can try again.
    if (m_form->editNewPassword->text() != m_form->editConfirmNewPassword->text()) {
        ErrorHandler::reportError(kPasswordMismatchError, m_errorParent, false);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_oldPassword = m_form->editOldPassword->text();
        m_newPassword = m_form->editNewPassword->text();
    }
    // A close signal from this call only queues slotPasswordClose, so setClosed(true) comes ahead
    // of the setClosed(false) that the queued slot makes.
    window()->onCloseButton();
    setClosed(true);
}

void ChangePasswordObject::slotPasswordClose()
{
    setClosed(false);
}

} // namespace Receiver

#include "moc_ChangePasswordObject.cpp"
