#pragma once
// The one instance of T, created on first use and never destroyed: it stays
// reachable through the static pointer until the process ends.
#include <atomic>
#include <mutex>

namespace Zindra {

template <typename T> class ZindraSingleton
{
public:
    virtual ~ZindraSingleton() = default;

    // Returns the one T, creating it on the first call. The creation mutex is
    // taken only while the instance does not exist yet; the pointer is
    // published after T is fully constructed.
    static T* instance()
    {
        T* existing = s_instance.load(std::memory_order_acquire);
        if (existing != nullptr) {
            return existing;
        }
        std::lock_guard<std::mutex> lock(s_creationMutex);
        existing = s_instance.load(std::memory_order_relaxed);
        if (existing == nullptr) {
            existing = new T();
            s_instance.store(existing, std::memory_order_release);
        }
        return existing;
    }

protected:
    ZindraSingleton() = default;

private:
    ZindraSingleton(const ZindraSingleton&) = delete;
    ZindraSingleton& operator=(const ZindraSingleton&) = delete;

    inline static std::atomic<T*> s_instance{nullptr};
    inline static std::mutex s_creationMutex;
};

} // namespace Zindra
