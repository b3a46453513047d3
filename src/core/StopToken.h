#pragma once
// A stop asked of long work that runs on one thread. The thread that owns the
// work makes the token current for the work's time; the work, however deep,
// takes current() when it begins and looks at the token, or has itself woken
// by it, where it would wait:
//
//   auto stop = std::make_shared<Utilities::StopToken>();
//   { Utilities::StopToken::Scope scope(stop); runTheWork(); }   // work thread
//   stop->request();                                              // any thread
//
// Without a current token, current() is null and the work is never stopped.
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace Utilities {

class StopToken
{
public:
    StopToken() = default;
    StopToken(const StopToken&) = delete;
    StopToken& operator=(const StopToken&) = delete;

    // Asks for the stop (once is enough; later requests change nothing) and
    // runs the wakes, on this thread.
    void request();
    bool isRequested() const { return m_requested.load(); }

    // A wake runs at each request while it is added; it must not wait for
    // anything but a short lock. Once removeWake has returned it does not run
    // any more, and none runs on another thread.
    int addWake(const std::function<void()>& wake);
    void removeWake(int id);

    // The token made current on this thread, or null.
    static std::shared_ptr<StopToken> current();

    // Makes a token current on this thread while it lives.
    class Scope
    {
    public:
        explicit Scope(const std::shared_ptr<StopToken>& token);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        std::shared_ptr<StopToken> m_previous;
    };

private:
    std::atomic<bool> m_requested{false};
    // Held while the wakes run.
    std::mutex m_mutex;
    std::map<int, std::function<void()>> m_wakes;
    int m_nextId = 0;
};

} // namespace Utilities
