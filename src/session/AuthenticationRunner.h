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
//   std::optional<AuthenticationResult> r = runner->joinUnlessCancelled();   // the connect thread
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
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

    // Starts an authentication; one still running, whose connect has given
    // up on it, is cancelled and waited for first.
    void start(const std::string& host, int port);
    // Waits for the authentication and returns its result. Later calls
    // return the same result until the next start; without any start the
    // result is code 1.
    AuthenticationResult join();
    // The same, but gives up at the cancel (none when it came first): the
    // authentication's thread is left to end, which join, the next start and
    // the destructor wait for.
    std::optional<AuthenticationResult> joinUnlessCancelled();
    // Authenticates again with the Sender's reconnect cookie, on the calling
    // (reconnect) thread; the same hand-off as authenticate on success.
    virtual AuthenticationResult reauthenticate(const std::string& host, int port, const std::string& cookie);
    // From any thread: a call to the Sender that the authentication waits on
    // fails at once, and so does any later one until the next start (or
    // rearm); so does a credential prompt it waits on (isCancelled), and a
    // wait for its result (joinUnlessCancelled). Without a pending
    // authentication it only marks that.
    void cancel();
    // Whether the cancel came since the last start (or rearm); a wait of the
    // authentication that nothing else cuts, a credential prompt's, gives up
    // once it answers true.
    bool isCancelled() const { return m_cancelled; }
    // Takes calls again after a cancel, for the reauthenticate of a
    // reconnect thread about to start: a cancel from here on holds for it.
    void rearm() { m_cancelled = false; }

protected:
    // The authentication, on the runner's thread. Exceptions give code 1.
    virtual AuthenticationResult authenticate(const std::string& host, int port) = 0;
    // Cuts what a pending authentication waits on; called by cancel.
    virtual void cancelPending() {}
    void clearCancelled() { m_cancelled = false; }

private:
    void run(const std::string& host, int port);
    // Waits for the thread, if any, without holding a lock.
    void joinThread();

    // Guards m_thread and m_joining; never held across a join.
    std::mutex m_mutex;
    std::condition_variable m_threadChanged;
    bool m_joining = false;
    std::atomic<bool> m_cancelled{false};
    std::thread m_thread;
    // The outcome, which the cancel's wake-up also takes (never across a wait).
    std::mutex m_resultMutex;
    std::condition_variable m_resultChanged;
    bool m_started = false;
    bool m_ended = false;
    AuthenticationResult m_result;
};

} // namespace Receiver
