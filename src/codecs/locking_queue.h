#pragma once
// A first-in first-out queue shared by threads. pending counts the elements
// pushed and not yet acknowledged with done(), whether still queued or taken
// and in work; waitUntilIdle waits until it is 0.
//
// interrupt() ends every wait, present and future: a waiting pop throws
// interrupted, so the threads that wait on the queue can be stopped.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <stdexcept>

namespace KvrCodec {

template <typename T> class locking_queue
{
public:
    struct queue_empty : std::runtime_error
    {
        queue_empty() : std::runtime_error("queue empty") {}
    };
    struct interrupted : std::runtime_error
    {
        interrupted() : std::runtime_error("queue interrupted") {}
    };

    void push(T element)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_queue.push_back(std::move(element));
            ++m_pending;
        }
        m_notEmpty.notify_one();
    }

    // The first element. When the queue is empty: without wait throws
    // queue_empty; with wait waits, without limit for timeoutMs < 1, else
    // for timeoutMs milliseconds after which it throws queue_empty. A wait
    // ended by interrupt() throws interrupted.
    T pop(bool wait, int timeoutMs = 0)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_queue.empty()) {
            if (!wait)
                throw queue_empty();
            const auto ready = [this] { return m_interrupted || !m_queue.empty(); };
            if (timeoutMs < 1)
                m_notEmpty.wait(lock, ready);
            else if (!m_notEmpty.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready))
                throw queue_empty();
            if (m_queue.empty())
                throw interrupted();
        }
        T element = std::move(m_queue.front());
        m_queue.pop_front();
        return element;
    }

    void done()
    {
        bool idle = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_pending > 0 && --m_pending == 0)
                idle = true;
        }
        if (idle)
            m_idle.notify_all();
    }

    std::size_t size() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_queue.size();
    }

    int pending() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_pending;
    }

    // Waits until every pushed element has been acknowledged (or the queue
    // was interrupted).
    void waitUntilIdle()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_idle.wait(lock, [this] { return m_pending == 0 || m_interrupted; });
    }

    void interrupt()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_interrupted = true;
        }
        m_notEmpty.notify_all();
        m_idle.notify_all();
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_notEmpty;
    std::condition_variable m_idle;
    std::deque<T> m_queue;
    int m_pending = 0;
    bool m_interrupted = false;
};

} // namespace KvrCodec
