/*
 * Works as a mailbox with one slot between the callers of post and a worker thread that the first
 * post starts. The slot, the flags and the apply function sit in a state shared with the worker,
 * which can therefore outlast the object. Answers are called with no lock of this class held, and
 * what they throw ends in the log.
 */
#include "session/ResolutionChanger.h"

#include "core/Log.h"

#include <exception>
#include <utility>

namespace Receiver {

namespace {

// An empty answer is skipped, so callers may pass one when no request was displaced.
void answer(const ResolutionChanger::Answer& answer)
{
    try {
        if (answer)
            answer();
    } catch (const std::exception& e) {
        QX_LOG_DEBUG("ResolutionChanger: the answer could not be sent: " << e.what());
    } catch (...) {
        QX_LOG_DEBUG("ResolutionChanger: the answer could not be sent");
    }
}

} // namespace

ResolutionChanger::ResolutionChanger(Apply apply) : m_state(std::make_shared<State>())
{
    m_state->apply = std::move(apply);
}

ResolutionChanger::~ResolutionChanger()
{
    Answer unapplied;
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->stopping = true;
        if (m_state->waiting) {
            unapplied = std::move(m_state->request.answer);
            // With the slot empty and stopping set, the worker leaves its loop once any change in
            // progress is done.
            m_state->waiting = false;
        }
        m_state->changed.notify_all();
    }
    answer(unapplied);
    std::lock_guard<std::mutex> lock(m_threadMutex);
    if (!m_thread.joinable())
        return;
    if (m_thread.get_id() == std::this_thread::get_id())
        m_thread.detach(); // it holds the state and ends on its own
    else
        m_thread.join();
}

void ResolutionChanger::post(int width, int height, Answer answer)
{
    Answer replaced;
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        // A call that comes after the stop is answered at once through the same path as a replaced
        // one.
        if (m_state->stopping) {
            replaced = std::move(answer);
        } else {
            // If 800x600 is being applied and 1024x768 waits, a post of 1280x720 takes the slot
            // and the answer for 1024x768 goes out below.
            if (m_state->waiting)
                replaced = std::move(m_state->request.answer);
            m_state->request = Request{width, height, std::move(answer)};
            m_state->waiting = true;
            m_state->changed.notify_all();
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_threadMutex);
        if (!m_thread.joinable()) {
            // The thread captures the state and not this object, since it may be detached by the
            // destructor. The request is already stored, so a new thread finds it without needing
            // the notification.
            std::shared_ptr<State> state = m_state;
            m_thread = std::thread([state] { run(state); });
        }
    }
    ::Receiver::answer(replaced);
}

void ResolutionChanger::run(const std::shared_ptr<State>& state)
{
    for (;;) {
        Request request;
        {
            std::unique_lock<std::mutex> lock(state->mutex);
            state->changed.wait(lock, [&] { return state->stopping || state->waiting; });
            // Waking with an empty slot can only mean stopping.
            if (!state->waiting)
                return;
            request = std::move(state->request);
            // The slot is freed before the change is applied, so a post made meanwhile waits its
            // turn and does not touch the running change.
            state->waiting = false;
        }
        try {
            state->apply(request.width, request.height);
        } catch (const std::exception& e) {
            QX_LOG_ERROR("ResolutionChanger: " << request.width << "x" << request.height << ": " << e.what());
        } catch (...) {
            QX_LOG_ERROR("ResolutionChanger: " << request.width << "x" << request.height
                                               << ": unknown exception");
        }
        // Reached after a failed apply too, so the caller still gets its answer.
        answer(request.answer);
        // The answer may have held the owner's last reference: from here on
        // only the state is used.
        request.answer = nullptr;
    }
}

} // namespace Receiver
