#pragma once
// Sends the events of one automation session object to its client, in the
// order they were raised, on a thread of its own:
//
//   SessionEventSender sender("IceQxreceiverSession");
//   sender.post([handler] { handler->OnConnected(); }, "OnConnected");  // returns at once
//
// The queue holds at most `capacity` events; an event that finds it full is
// dropped and counted, with one WARN line per burst of drops. post() never
// waits for the client, so any thread may raise events, the GUI thread
// included.
//
// close() (also run by the destructor) drops what is queued, refuses later
// events and cancels the prompts still open. The thread is never joined: it
// ends by itself once the event it is sending (if any) has returned, so an
// object destroyed on the GUI thread never waits for a slow client. Events
// therefore must not refer to the owner itself, only to state they share.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace Receiver {

class PromptRecord;

class SessionEventSender
{
public:
    using Event = std::function<void()>;

    static constexpr std::size_t kDefaultCapacity = 256;

    // `owner` names the object in log lines.
    explicit SessionEventSender(std::string owner, std::size_t capacity = kDefaultCapacity);
    ~SessionEventSender();

    SessionEventSender(const SessionEventSender&) = delete;
    SessionEventSender& operator=(const SessionEventSender&) = delete;

    // Queues one event; false when it was dropped (queue full, or closed).
    // An exception leaving the event is logged and swallowed.
    bool post(Event event, const char* name);

    // Queues a prompt's event and keeps the record so that cancelPrompts()
    // and close() can release its raising thread. When the event cannot be
    // queued, the record is cancelled at once and the answer is false.
    bool postPrompt(const std::shared_ptr<PromptRecord>& prompt, Event event, const char* name);

    // Cancels every prompt still open (its raising thread returns with
    // nothing), giving the reason for the WARN line.
    void cancelPrompts(const char* reason);

    // Drops the queued events, releases the open prompts as cancelled with
    // the reason, and refuses everything later. The thread ends by itself.
    void close(const char* reason = "the session object was destroyed");

    // Waits until the event being sent when the call began has returned, or
    // the bound has passed (false). True at once when none was being sent.
    bool waitForCurrent(std::chrono::milliseconds bound);

    // Events dropped because the queue was full, since construction.
    std::size_t dropped() const;

    // Sender threads still running in this process (they end by themselves).
    static int liveThreads();

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace Receiver
