#pragma once
// The one instance of T for the whole process, made on first use.
//
//   Receiver::UserProperties* store = Utilities::Singleton<Receiver::UserProperties>::instance();
//
// The instance is published through an atomic pointer only after it is fully
// constructed, so a thread that finds the pointer set also sees the finished
// object. Creation and destruction take one mutex per T. Unlike a singleton
// that lives until the process ends, this one can be destroyed at a chosen
// moment (the application deletes its settings at the end of its run) and is
// then made afresh by the next instance() call. Nobody may use the old object
// once destroyInstance has begun.
#include <atomic>
#include <mutex>

namespace Utilities {

template <typename T> class Singleton
{
public:
    static T* instance()
    {
        State& state = getState();
        T* existing = state.pointer.load(std::memory_order_acquire);
        if (existing != nullptr)
            return existing;
        std::lock_guard<std::mutex> lock(state.mutex);
        existing = state.pointer.load(std::memory_order_relaxed);
        if (existing == nullptr) {
            existing = new T();
            state.pointer.store(existing, std::memory_order_release);
        }
        return existing;
    }

    // Whether the instance exists at the moment.
    static bool exists() { return getState().pointer.load(std::memory_order_acquire) != nullptr; }

    // Deletes the instance and clears the pointer; nothing when there is none.
    static void destroyInstance()
    {
        State& state = getState();
        std::lock_guard<std::mutex> lock(state.mutex);
        T* existing = state.pointer.exchange(nullptr, std::memory_order_acq_rel);
        delete existing;
    }

    Singleton() = delete;

private:
    struct State
    {
        std::mutex mutex;
        std::atomic<T*> pointer{nullptr};
    };

    // Function-local, so it is ready whenever the first call comes, also from
    // the static initialisers of other files.
    static State& getState()
    {
        static State state;
        return state;
    }
};

} // namespace Utilities
