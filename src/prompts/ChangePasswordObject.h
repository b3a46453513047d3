#pragma once
// Asks for a new password when the Sender requires a change. Used as
// PromptObject describes, with a NewPasswordEvent. The user name is shown,
// not editable; the old password is pre-filled and has the keyboard focus when
// the window shows. A new password that differs from its confirmation reports
// error 36 and keeps the window open.
#include "prompts/PromptObject.h"

#include <memory>

class QWidget;
class ChangePasswordDialog;

namespace Receiver {

class ChangePasswordObject : public PromptObject
{
    Q_OBJECT

public:
    ChangePasswordObject(const QString& hostname, const QString& username, const QString& oldPassword,
                         QWidget* errorParent);
    ~ChangePasswordObject() override;

    QString getNewPassword() const;
    QString getOldPassword() const;
    // The form once shown (GUI thread).
    ChangePasswordDialog* form() const { return m_form.get(); }

public Q_SLOTS:
    void slotPasswordOk();
    void slotPasswordClose();

protected:
    void customEvent(QEvent* event) override;

private:
    const QString m_username;
    QString m_oldPassword;
    QString m_newPassword;
    QWidget* const m_errorParent;
    std::unique_ptr<ChangePasswordDialog> m_form;
};

} // namespace Receiver
