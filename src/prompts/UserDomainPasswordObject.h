#pragma once
// Asks for a user name (a domain may precede it, separated by "\") and a
// password for a Sender. Used as PromptObject describes, with a
// UserDomainPasswordEvent. OK with empty fields is accepted.
#include "prompts/PromptObject.h"

#include <memory>

class QWidget;
class UserDomainPasswordDialog;

namespace Receiver {

class UserDomainPasswordObject : public PromptObject
{
    Q_OBJECT

public:
    explicit UserDomainPasswordObject(const QString& hostname);
    ~UserDomainPasswordObject() override;

    QString getUsername() const;
    QString getPassword() const;
    // The form once shown (GUI thread).
    UserDomainPasswordDialog* form() const { return m_form.get(); }

public Q_SLOTS:
    void slotAuthenticationOk();
    void slotAuthenticationClose();

protected:
    void customEvent(QEvent* event) override;

private:
    std::unique_ptr<UserDomainPasswordDialog> m_form;
    QString m_username;
    QString m_password;
};

} // namespace Receiver
