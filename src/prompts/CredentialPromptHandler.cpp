/*
 * Turns the credential questions a session signals into prompt windows and writes the answers back
 * through the signals' reference arguments. A question builds its prompt on the asking thread, has
 * the GUI thread show it, waits for it to close or for authentication to be cancelled, copies the
 * answer out and gives the prompt up for deletion. Credentials typed for a connection are also
 * kept under a mutex, and PAM messages are answered from there without another window. The signals
 * that end the conversation, and the destructor, empty that store.
 */
#include "prompts/CredentialPromptHandler.h"

#include "prompts/ChangePasswordObject.h"
#include "ui/KvMainWindow.h"
#include "prompts/NewPasswordEvent.h"
#include "prompts/UserDomainPasswordEvent.h"
#include "prompts/UserDomainPasswordObject.h"
#include "session/IReceiverSession.h"

namespace Receiver {

namespace {

// Shows the prompt on the GUI thread and waits until it has been closed or
// the session's authentication is cancelled; read runs before the prompt is
// handed back to the GUI thread.
template <class Event, class Prompt, class Read> void ask(IReceiverSession& session, Prompt* prompt, Read read)
{
    prompt->post(new Event);
    prompt->waitForClose([&session] { return session.isAuthenticationCancelled(); });
    read(*prompt);
    // The GUI thread may delete the prompt at any moment after this call, so read has to copy out
    // everything that is needed beforehand.
    prompt->handBack();
}

} // namespace

CredentialPromptHandler::CredentialPromptHandler(IReceiverSession& session, QWidget* errorParent)
    : m_session(session), m_errorParent(errorParent)
{
    // The handlers write into references held by the emitter, so they must finish before the emit
    // returns. An automatic connection would queue them whenever the asking thread is not this
    // object's own.
    const Qt::ConnectionType direct = Qt::DirectConnection;
    using S = IReceiverSession;
    connect(&session, qOverload<S&, bool&, std::string&, std::string&>(&S::signalGetUsernamePassword), this,
            [this](S&, bool& result, std::string& username, std::string& password) {
                askUsernamePassword(result, username, password);
            },
            direct);
    connect(&session, qOverload<S&, bool&>(&S::signalGetUsernamePassword), this,
            [this](S&, bool& result) { askConnectionCredentials(result); }, direct);
    connect(&session, &S::signalGetPamResponse, this,
            [this](S&, const PamMessage& message, std::string& response) { answerPam(message, response); }, direct);
    connect(&session, &S::signalGetNewPassword, this,
            [this](S&, std::string text, bool& result, std::string& username, std::string& oldPassword,
                   std::string& newPassword) { askNewPassword(text, result, username, oldPassword, newPassword); },
            direct);
    // The conversation is over once the session authorises or has failed.
    for (auto end : {&S::signalAuthorizing, &S::signalNotAuthenticatedException, &S::signalAuthenticationCancelled,
                     &S::signalNotAuthorizedException, &S::signalUnableToConnect, &S::signalDisconnected})
        connect(&session, end, this, [this](S&) { forgetConnectionCredentials(); }, direct);
}

CredentialPromptHandler::~CredentialPromptHandler()
{
    forgetConnectionCredentials();
}

// After a refusal the strings still receive whatever the prompt stored, which is empty if OK was
// never pressed. Only result tells whether they count.
void CredentialPromptHandler::askUsernamePassword(bool& result, std::string& username, std::string& password)
{
    password.clear();
    ask<UserDomainPasswordEvent>(m_session, new UserDomainPasswordObject(m_session.getSenderName()),
                                 [&](UserDomainPasswordObject& prompt) {
                                     result = prompt.isAccepted();
                                     username = prompt.getUsername().toStdString();
                                     password = prompt.getPassword().toStdString();
                                 });
}

void CredentialPromptHandler::askConnectionCredentials(bool& result)
{
    std::string username;
    std::string password;
    askUsernamePassword(result, username, password);
    // Locked only once the window has closed. Holding the mutex while the user types would block
    // forgetConnectionCredentials, and with it the thread that emits the cancel.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_username = std::move(username);
    m_password = std::move(password);
}

// With "user1" and a password kept, an echoing message is answered "user1" and an echo-off one
// gets the password. After a forget, the first gets an empty name and the second keeps the
// response it came with.
void CredentialPromptHandler::answerPam(const PamMessage& message, std::string& response)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (message.style != PromptEchoOff)
        response = m_username;
    else if (!m_password.empty())
        response = m_password;
}

void CredentialPromptHandler::askNewPassword(const std::string& text, bool& result, const std::string& username,
                                             std::string& oldPassword, std::string& newPassword)
{
    ask<NewPasswordEvent>(m_session, new ChangePasswordObject(QString::fromStdString(text), QString::fromStdString(username),
                                                   QString::fromStdString(oldPassword), m_errorParent.data()),
                          [&](ChangePasswordObject& prompt) {
                              result = prompt.isAccepted();
                              if (!result)
                                  return;
                              // Reached only after OK, so a refusal leaves both of the caller's
                              // passwords as they came.
                              newPassword = prompt.getNewPassword().toStdString();
                              oldPassword = prompt.getOldPassword().toStdString();
                          });
}

// Runs on whichever thread emitted the ending signal, hence the lock. Several ending signals in a
// row do no harm.
void CredentialPromptHandler::forgetConnectionCredentials()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_username.clear();
    m_password.clear();
}

} // namespace Receiver

#include "moc_CredentialPromptHandler.cpp"
