/*
 * Lets a session thread ask the user for credentials and block until there is an answer. Each
 * method creates a prompt object, posts an event to it, waits, copies the answer out if it was
 * accepted, and hands the object back. The outputs are reset first, so an early return or a
 * cancelled wait reads as a refusal.
 */
#include "director/PromptObjectCredentialPrompts.h"

#include "core/Log.h"
#include "prompts/ChangePasswordObject.h"
#include "ui/KvMainWindow.h"
#include "prompts/NewPasswordEvent.h"
#include "prompts/UserDomainPasswordEvent.h"
#include "prompts/UserDomainPasswordObject.h"

#include <QCoreApplication>
#include <QThread>

namespace Receiver {

namespace {

// The prompt is answered on the GUI thread: waiting there would never end.
bool mayWaitHere()
{
    QCoreApplication* application = QCoreApplication::instance();
    // Without an application there is no GUI thread to answer, so the wait is refused.
    if (!application)
        return false;
    if (QThread::currentThread() == application->thread()) {
        QX_LOG_ERROR("PromptObjectCredentialPrompts: a prompt cannot wait on the GUI thread");
        return false;
    }
    return true;
}

} // namespace

void PromptObjectCredentialPrompts::promptUserDomainPassword(const QString& host, bool& result,
                                                             std::string& username, std::string& password,
                                                             const std::function<bool()>& cancelled)
{
    result = false;
    username.clear();
    password.clear();
    if (!mayWaitHere())
        return;
    auto* prompt = new UserDomainPasswordObject(host);
    prompt->post(new UserDomainPasswordEvent);
    prompt->waitForClose(cancelled);
    // The wait can also end by cancellation, so isClosed is tested before the answer is read.
    if (prompt->isClosed() && prompt->isAccepted()) {
        result = true;
        username = prompt->getUsername().toStdString();
        password = prompt->getPassword().toStdString();
    }
    // Reached whether or not the prompt was accepted; the strings are copied before it, and the
    // prompt must not be used after it.
    prompt->handBack();
}

void PromptObjectCredentialPrompts::promptNewPassword(const QString& text, const std::string& username, bool& result,
                                                      std::string& oldPassword, std::string& newPassword,
                                                      QWidget* parent, const std::function<bool()>& cancelled)
{
    // Only result is reset: oldPassword is also an input that goes into the prompt, and both
    // passwords keep their values on a refusal.
    result = false;
    if (!mayWaitHere())
        return;
    auto* prompt = new ChangePasswordObject(text, QString::fromStdString(username),
                                            QString::fromStdString(oldPassword), parent);
    prompt->post(new NewPasswordEvent);
    prompt->waitForClose(cancelled);
    if (prompt->isClosed() && prompt->isAccepted()) {
        result = true;
        newPassword = prompt->getNewPassword().toStdString();
        oldPassword = prompt->getOldPassword().toStdString();
    }
    prompt->handBack();
}

} // namespace Receiver
