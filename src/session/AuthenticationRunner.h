#pragma once
// Runs one authentication with a Sender on a thread of its own; the
// session's connect thread waits for its result. A subclass supplies the
// authentication itself: on success it hands the session its security
// context, the Sender's id, the call-back servant and the proxies
// (ReceiverSession::setAuthenticated) and answers code 0.
//
// Result codes: 0 success, 1 other failure, 5 the Sender's management
// console is enabled, 7 cancelled by the user, 8 not authenticated, 9 not
// authorised (with the Sender's reason), 10 host name lookup failed, 11
// connect time-out.
//
//   runner->start(host, port);        // the connect command
//   ...
//   AuthenticationResult r = runner->join();   // the connect thread
#include <atomic>
#include <mutex>
#include <string>
#include <thread>

namespace Receiver {

struct AuthenticationResult
{
    int code = 0;
    int reason = 0;
};

class AuthenticationRunner
{
public:
    AuthenticationRunner();
    // Waits for a running authentication.
    virtual ~AuthenticationRunner();

    AuthenticationRunner(const AuthenticationRunner&) = delete;
    AuthenticationRunner& operator=(const AuthenticationRunner&) = delete;

    // Starts an authentication; one still running is waited for first.
    void start(const std::string& host, int port);
    // Waits for the authentication and returns its result. Later calls
    // return the same result until the next start; without any start the
    // result is code 1.
    AuthenticationResult join();
    // Authenticates again with the Sender's reconnect cookie, on the calling
    // (reconnect) thread; the same hand-off as authenticate on success.
    virtual AuthenticationResult reauthenticate(const std::string& host, int port, const std::string& cookie);
    // From any thread: a call to the Sender that the authentication waits on
    // fails at once, and so does any later one until the next start (or
    // rearm). Without a pending authentication it only marks that.
    void cancel();
    // Takes calls again after a cancel, for the reauthenticate of a
    // reconnect thread about to start: a cancel from here on holds for it.
    void rearm() { m_cancelled = false; }

protected:
    // The authentication, on the runner's thread. Exceptions give code 1.
    virtual AuthenticationResult authenticate(const std::string& host, int port) = 0;
    // Cuts what a pending authentication waits on; called by cancel.
    virtual void cancelPending() {}
    bool isCancelled() const { return m_cancelled; }
    void clearCancelled() { m_cancelled = false; }

private:
    void run(const std::string& host, int port);

    std::mutex m_mutex;
    std::atomic<bool> m_cancelled{false};
    std::thread m_thread;
    bool m_started = false;
    AuthenticationResult m_result;
};

} // namespace Receiver
