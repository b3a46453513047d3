#include "muvra/Mutex.h"

#include "muvra/StringFormat.h"

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <thread>

namespace Tolm {

namespace {

// One recursive pthread mutex, with its owner and depth kept here: an unlock
// from a thread that does not hold it is refused before it reaches pthreads
// (thread checkers take such a call for a fault even where pthreads would
// refuse it too).
struct Handle
{
    pthread_mutex_t mutex;
    int initError = 0;
    // The holder; read without the lock only to compare with the caller.
    std::atomic<std::thread::id> owner{};
    // Levels held by the owner (guarded by the mutex).
    unsigned depth = 0;

    void acquired()
    {
        if (depth++ == 0)
            owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }

    Handle()
    {
        pthread_mutexattr_t attributes;
        pthread_mutexattr_init(&attributes);
        pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
        initError = pthread_mutex_init(&mutex, &attributes);
        pthread_mutexattr_destroy(&attributes);
    }
    ~Handle()
    {
        if (initError == 0)
            pthread_mutex_destroy(&mutex);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
};

// Named mutexes are shared by name within the process.
struct NamedTable
{
    std::mutex lock;
    std::map<std::string, std::weak_ptr<Handle>> handles;
};

NamedTable& namedTable()
{
    static NamedTable* table = new NamedTable; // used until the process ends
    return *table;
}

std::shared_ptr<Handle> namedHandle(const std::string& name)
{
    NamedTable& table = namedTable();
    std::lock_guard<std::mutex> guard(table.lock);
    std::weak_ptr<Handle>& slot = table.handles[name];
    std::shared_ptr<Handle> handle = slot.lock();
    if (!handle) {
        handle = std::make_shared<Handle>();
        slot = handle;
    }
    for (auto it = table.handles.begin(); it != table.handles.end();) {
        if (it->second.expired())
            it = table.handles.erase(it);
        else
            ++it;
    }
    return handle;
}

} // namespace

struct Mutex::State
{
    std::string name;
    std::shared_ptr<Handle> handle;
};

Mutex::Mutex(const char* name, bool named)
{
    try {
        m_state.reset(new State);
        m_state->name = name ? name : "";
        if (named && m_state->name != "unnamed") {
            m_state->handle = namedHandle(m_state->name);
            if (m_state->handle->initError != 0)
                throw stringf("Tolm::Mutex::Mutex: failed to create a named mutex [%s, %d].",
                              m_state->name.c_str(), m_state->handle->initError);
        } else {
            m_state->handle = std::make_shared<Handle>();
        }
    } catch (const std::bad_alloc&) {
        throw std::string("Tolm::Mutex: Not enough memory for internal state.");
    }
}

Mutex::~Mutex() = default;

bool Mutex::lock()
{
    if (m_state->handle->initError != 0 || pthread_mutex_lock(&m_state->handle->mutex) != 0)
        throw stringf("Tolm::Mutex::lock: Failed for mutex [%s].", m_state->name.c_str());
    m_state->handle->acquired();
    return true;
}

bool Mutex::tryLock()
{
    int result = m_state->handle->initError;
    if (result == 0) {
        result = pthread_mutex_trylock(&m_state->handle->mutex);
        if (result == 0) {
            m_state->handle->acquired();
            return true;
        }
        if (result == EBUSY)
            return false;
    }
    throw stringf("Tolm::Mutex::tryLock: Failed for mutex [%s].", m_state->name.c_str());
}

bool Mutex::unlock()
{
    Handle& handle = *m_state->handle;
    const bool held = handle.initError == 0 &&
                      handle.owner.load(std::memory_order_relaxed) == std::this_thread::get_id();
    if (held && --handle.depth == 0)
        handle.owner.store(std::thread::id(), std::memory_order_relaxed);
    if (!held || pthread_mutex_unlock(&handle.mutex) != 0)
        throw stringf("Tolm::Mutex::unlock: Failed for mutex [%s]; thread did not lock the mutex first?",
                      m_state->name.c_str());
    return true;
}

bool Mutex::heldByCaller() const
{
    return m_state->handle->owner.load(std::memory_order_relaxed) == std::this_thread::get_id();
}

} // namespace Tolm
