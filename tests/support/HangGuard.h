#pragma once
// Ends the test program with a message when a step does not end within its
// bound. For a step that, when the code under test is wrong, deadlocks the
// test's own threads (the GUI thread joining a thread that waits for work
// only the GUI thread could do), so that nothing inside the test could end
// it: the program fails at the bound with the step's name, well before the
// test runner's own time-out, in place of a silent hang.
//
//   {
//       QxTest::HangGuard guard("ending the session", std::chrono::seconds(60));
//       ... the step ...
//   }   // disarmed here
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace QxTest {

class HangGuard
{
public:
    HangGuard(std::string step, std::chrono::milliseconds bound)
        : m_thread([this, step = std::move(step), bound] {
              std::unique_lock<std::mutex> lock(m_mutex);
              if (m_changed.wait_for(lock, bound, [this] { return m_disarmed; }))
                  return;
              std::fprintf(stderr, "HangGuard: %s did not end within %lld ms; the test program ends here\n",
                           step.c_str(), static_cast<long long>(bound.count()));
              std::fflush(stderr);
              std::_Exit(1);
          })
    {
    }
    ~HangGuard()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_disarmed = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    HangGuard(const HangGuard&) = delete;
    HangGuard& operator=(const HangGuard&) = delete;

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_disarmed = false;
    std::thread m_thread; // last: it starts once the members above exist
};

} // namespace QxTest
