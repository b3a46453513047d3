/*
 * Shows the credential form in a modal frame when its event arrives on the GUI thread, and keeps
 * the typed values for the waiting worker. OK stores the fields, marks the prompt accepted and
 * closes the window; Cancel only closes it. Both then reach slotAuthenticationClose, which
 * releases the worker.
 */
#include "prompts/UserDomainPasswordObject.h"

#include "ui/CustomLineEdit.h"
#include "prompts/UserDomainPasswordDialog.h"
#include "prompts/UserDomainPasswordEvent.h"
#include "ui/KvMainWindow.h"

#include <QCloseEvent>
#include <QPushButton>
#include <QScrollArea>

namespace Receiver {

UserDomainPasswordObject::UserDomainPasswordObject(const QString& hostname) : PromptObject(hostname) {}

// Defined here because destroying m_form needs the complete dialog type, which the header only
// declares.
UserDomainPasswordObject::~UserDomainPasswordObject() = default;

QString UserDomainPasswordObject::getUsername() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_username;
}

// Returns a copy made under the lock, as the GUI thread writes the field and the worker reads it.
QString UserDomainPasswordObject::getPassword() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_password;
}

void UserDomainPasswordObject::customEvent(QEvent* event)
{
    if (!UserDomainPasswordEvent::isA(event))
        return;
    KvMainWindow* frame = createWindow();
    m_form.reset(new UserDomainPasswordDialog);
    auto* formWidget = new QWidget(frame);
    m_form->setupUi(formWidget);
    // Queued, so the button's click handling is over before the slot closes the window that
    // contains it.
    connect(m_form->buttonOk, &QPushButton::clicked, this, &UserDomainPasswordObject::slotAuthenticationOk,
            Qt::QueuedConnection);
    connect(m_form->buttonCancel, &QPushButton::clicked, frame, &KvMainWindow::onCloseButton,
            Qt::QueuedConnection);
    // Every way of closing the window (Cancel, the title bar, the window
    // system) ends the prompt, after the close has been handled.
    connect(frame, qOverload<QCloseEvent*>(&KvMainWindow::closed), this, [this](QCloseEvent*) {
        QMetaObject::invokeMethod(this, &UserDomainPasswordObject::slotAuthenticationClose,
                                  Qt::QueuedConnection);
    });
    frame->setTitle(QStringLiteral("Authenticate to ") + m_hostname);
    frame->setMaximumContentSize(formWidget->maximumSize());
    frame->scrollArea->setWidget(formWidget);
    frame->setWindowFlags(Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowStaysOnTopHint);
    frame->setModality(true);
    // Must follow setWidget and setModality, since the height kept in reserve depends on the frame
    // being modal.
    fitFrameToForm(frame, formWidget);
    frame->showWindow();
    m_form->editUserName->setFocus();
}

void UserDomainPasswordObject::slotAuthenticationOk()
{
    // The window deletes itself once closed, and its form with it.
    if (!window())
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_username = m_form->editUserName->text();
        m_password = m_form->editPassword->text();
    }
    // Called after the block because setAccepted locks the same non-recursive mutex. It also comes
    // after the fields are stored and before the close, so a worker woken by the close finds a
    // complete answer.
    setAccepted();
    window()->onCloseButton();
}

void UserDomainPasswordObject::slotAuthenticationClose()
{
    // False adds no acceptance but keeps the one OK has set, so this slot serves both outcomes.
    setClosed(false);
}

} // namespace Receiver

#include "moc_UserDomainPasswordObject.cpp"
