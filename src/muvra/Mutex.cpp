#include "muvra/Mutex.h"

#include "muvra/StringFormat.h"

#include <pthread.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <new>
#include <string>

namespace Tolm {

namespace {

// One recursive pthread mutex. Recursive pthread mutexes check the owner:
// unlocking from another thread fails with EPERM.
struct Handle
{
    pthread_mutex_t mutex;
    int initError = 0;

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
    return true;
}

bool Mutex::tryLock()
{
    int result = m_state->handle->initError;
    if (result == 0) {
        result = pthread_mutex_trylock(&m_state->handle->mutex);
        if (result == 0)
            return true;
        if (result == EBUSY)
            return false;
    }
    throw stringf("Tolm::Mutex::tryLock: Failed for mutex [%s].", m_state->name.c_str());
}

bool Mutex::unlock()
{
    if (m_state->handle->initError != 0 || pthread_mutex_unlock(&m_state->handle->mutex) != 0)
        throw stringf("Tolm::Mutex::unlock: Failed for mutex [%s]; thread did not lock the mutex first?",
                      m_state->name.c_str());
    return true;
}

} // namespace Tolm
