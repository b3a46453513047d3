#pragma once
// A one-shot gate between test threads and servants: opens once and stays open;
// any number of threads wait until it opens, or until a generous limit passes
// so that a broken test cannot hang the suite (wait answers whether it opened).
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace QxTest {

class Gate
{
public:
    explicit Gate(bool open = false) : m_open(open) {}

    void open()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }

    bool wait(std::chrono::milliseconds limit = std::chrono::seconds(30))
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, limit, [this] { return m_open; });
    }

    bool isOpen()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_open;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open;
};

} // namespace QxTest
