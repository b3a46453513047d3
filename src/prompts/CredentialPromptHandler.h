#pragma once
// Answers one session's credential questions with the prompt windows, as the
// user interface does: the user name and password of a connection, the
// answers of a PAM conversation, and a new password the Sender demands.
// The session's prompt signals reach it directly on the asking thread (the
// authentication thread, or the thread answering a PAM call-back), which
// waits while the prompt is shown on the GUI thread, until the session's
// cancel at the latest (a refused answer).
//
// The user name and password typed for a PAM connection are kept for that
// connection's conversation only: they belong to this session, and are
// forgotten once the session goes on to authorisation or its authentication
// fails.
//
//   Receiver::CredentialPromptHandler prompts(session);   // GUI thread
//   // must outlive every authentication of the session
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <mutex>
#include <string>

namespace Receiver {

class IReceiverSession;
struct PamMessage;

class CredentialPromptHandler : public QObject
{
    Q_OBJECT

public:
    // errorParent: the parent of the change-password prompt's error report.
    explicit CredentialPromptHandler(IReceiverSession& session, QWidget* errorParent = nullptr);
    ~CredentialPromptHandler() override;

    // The questions, on the asking thread; each blocks until answered.
    // User name (a domain may precede it, separated by "\") and password;
    // result false when the prompt was closed without OK.
    void askUsernamePassword(bool& result, std::string& username, std::string& password);
    // The same, kept for the PAM conversation that follows.
    void askConnectionCredentials(bool& result);
    // A hidden-input prompt gets the kept password (none leaves the response
    // as it came), every other style the kept user name.
    void answerPam(const PamMessage& message, std::string& response);
    // text: the Sender's host; username shown, oldPassword pre-filled.
    void askNewPassword(const std::string& text, bool& result, const std::string& username,
                        std::string& oldPassword, std::string& newPassword);

    void forgetConnectionCredentials();

private:
    IReceiverSession& m_session;
    QPointer<QWidget> m_errorParent;
    std::mutex m_mutex;
    std::string m_username;
    std::string m_password;
};

} // namespace Receiver
