#pragma once
// One credential prompt on its way to an automation client: a heap record
// shared by the thread that raised the prompt and the thread that asks the
// client.
//
//   auto prompt = PromptRecord::raise("OnPromptUsernamePassword", timeout);
//   sender.postPrompt(prompt, [prompt, handler] {
//       PromptAnswer answer;
//       ... ask the client, fill answer ...
//       prompt->answer(answer);        // or prompt->cancel("the call failed")
//   }, "OnPromptUsernamePassword");
//   PromptAnswer answer;
//   if (prompt->wait(answer)) { ... copy answer into the session's variables ... }
//
// The raising thread waits at most the time-out, counted from raise(). It
// copies the answer only after a wait that succeeded, so an answer that comes
// later never writes into a frame that has returned. A prompt is cancelled by
// a time-out, a failed call, a removed handler, a destroyed object or the
// receiver's shutdown; the first cancel writes one WARN line naming the
// event. A prompt raised on the GUI thread is cancelled at once with an ERROR
// line: the GUI thread never waits for a client. Answers never reach the log.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

namespace Receiver {

// What a client answered: ok flag, user name and password for the credential
// prompt; response (with ok set) for the PAM prompt.
struct PromptAnswer
{
    bool ok = false;
    std::string userName;
    std::string password;
    std::string response;
};

class PromptRecord
{
public:
    enum class State { Open, Answered, Cancelled };

    // A new open prompt whose wait ends `timeout` from now; cancelled at once
    // (ERROR line) when raised on the GUI thread.
    static std::shared_ptr<PromptRecord> raise(std::string eventName, std::chrono::milliseconds timeout);

    PromptRecord(std::string eventName, std::chrono::milliseconds timeout);

    const std::string& eventName() const { return m_eventName; }

    // Sender side: stores the answer and releases the raising thread; false
    // (nothing stored) when the prompt is no longer open.
    bool answer(const PromptAnswer& answer);

    // Any side: ends an open prompt as cancelled; one WARN line with the
    // reason. Later calls do nothing.
    void cancel(const char* reason);

    State state() const;
    bool isOpen() const { return state() == State::Open; }

    // Raising side: waits until answered (true, `out` receives the answer),
    // cancelled, timed out or shutdown has begun (false, `out` untouched).
    bool wait(PromptAnswer& out);

private:
    const std::string m_eventName;
    const std::chrono::steady_clock::time_point m_deadline;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    State m_state = State::Open;
    PromptAnswer m_answer;
};

} // namespace Receiver
