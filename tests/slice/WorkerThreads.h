/*
 * Runs each body given to start on a thread of its own and keeps the thread in a locked list,
 * which joinAll, also called by the destructor, empties and waits for.
 */
#pragma once
// Threads that answer asynchronous calls in test servants; all are joined when
// the owner is destroyed or joinAll is called.
#include <functional>
#include <iostream>
#include <mutex>
#include <thread>
#include <vector>

namespace QxSliceTest {

class WorkerThreads
{
public:
    WorkerThreads() = default;
    WorkerThreads(const WorkerThreads&) = delete;
    WorkerThreads& operator=(const WorkerThreads&) = delete;
    ~WorkerThreads() { joinAll(); }

    void start(std::function<void()> body)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // An exception that leaves a thread function ends the process through std::terminate, so
        // it is printed and dropped here.
        m_threads.emplace_back([body = std::move(body)] {
            try {
                body();
            } catch (const std::exception& e) {
                std::cerr << "WorkerThreads: " << e.what() << std::endl;
            } catch (...) {
                std::cerr << "WorkerThreads: unknown exception" << std::endl;
            }
        });
    }

    void joinAll()
    {
        // Joining happens outside the lock, so a body that calls start meanwhile cannot deadlock
        // with joinAll.
        std::vector<std::thread> threads;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            threads.swap(m_threads);
        }
        for (std::thread& thread : threads) {
            if (thread.joinable()) {
                thread.join();
            }
        }
    }

private:
    std::mutex m_mutex;
    std::vector<std::thread> m_threads;
};

} // namespace QxSliceTest
