#pragma once
// Applies the Sender's resolution changes on a thread of its own, so that the
// Ice thread that dispatched the call goes on at once while a new frame
// buffer is allocated and cleared. Changes are applied one at a time, in
// order; a change that arrives while another still waits replaces it, and
// the replaced call is answered without being applied. Each call is answered
// after its change was applied, so the Sender's next call finds the new size.
//
// The answer of a call may hold the last reference to the owner of this
// object, so the destructor may run on the changer's own thread: it then
// lets the thread end by itself instead of joining it.
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace Receiver {

class ResolutionChanger
{
public:
    using Apply = std::function<void(int width, int height)>;
    using Answer = std::function<void()>;

    explicit ResolutionChanger(Apply apply);
    // Answers a waiting change without applying it and ends the thread.
    ~ResolutionChanger();

    ResolutionChanger(const ResolutionChanger&) = delete;
    ResolutionChanger& operator=(const ResolutionChanger&) = delete;

    // Any thread: apply width x height on the changer's thread, then answer.
    void post(int width, int height, Answer answer);

private:
    struct Request
    {
        int width = 0;
        int height = 0;
        Answer answer;
    };
    struct State
    {
        std::mutex mutex;
        std::condition_variable changed;
        bool stopping = false;
        bool waiting = false;
        Request request; // valid while waiting
        Apply apply;
    };

    static void run(const std::shared_ptr<State>& state);

    std::shared_ptr<State> m_state;
    std::mutex m_threadMutex;
    std::thread m_thread;
};

} // namespace Receiver
