#pragma once
// A table of observers by name, called in ascending name order under a
// shared lock and changed under the exclusive lock. A duplicate name keeps
// the first registration, an unknown one changes nothing; both are logged
// as "<owner>::registerObserver - duplicated observer name (<name>) " and
// "<owner>::unregisterObserver - observer name not found (<name>) " (the
// closing text may differ per owner).
#include "core/Log.h"

#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <utility>

template <typename Ptr> class ObserverRegistry
{
public:
    explicit ObserverRegistry(std::string owner, std::string closing = ") ")
        : m_owner(std::move(owner)), m_closing(std::move(closing))
    {
    }

    void registerObserver(const std::string& name, Ptr observer)
    {
        QX_LOG_DEBUG(m_owner << "::registerObserver - " << name);
        std::unique_lock<std::shared_mutex> lock(m_lock);
        if (!m_observers.emplace(name, std::move(observer)).second)
            QX_LOG_ERROR(m_owner << "::registerObserver - duplicated observer name (" << name << m_closing);
    }

    void unregisterObserver(const std::string& name)
    {
        QX_LOG_DEBUG(m_owner << "::unregisterObserver - " << name);
        std::unique_lock<std::shared_mutex> lock(m_lock);
        if (m_observers.erase(name) == 0)
            QX_LOG_ERROR(m_owner << "::unregisterObserver - observer name not found (" << name << m_closing);
    }

    void unregisterAllObservers()
    {
        QX_LOG_DEBUG(m_owner << "::unregisterAllObservers");
        std::unique_lock<std::shared_mutex> lock(m_lock);
        m_observers.clear();
    }

    // For the owner's destructor, when no other thread reaches the table any
    // more: empties it without the lock, which dispatch threads hold while
    // they take other locks (the object registry's) that the destructor's
    // caller may hold.
    void unregisterAllObserversAtDestruction()
    {
        QX_LOG_DEBUG(m_owner << "::unregisterAllObservers");
        m_observers.clear();
    }

    // The observer of that name, or an empty one (logged) when absent.
    Ptr getObserver(const std::string& name)
    {
        QX_LOG_DEBUG(m_owner << "::getObserver - " << name);
        std::shared_lock<std::shared_mutex> lock(m_lock);
        auto found = m_observers.find(name);
        if (found == m_observers.end()) {
            QX_LOG_ERROR(m_owner << "::getObserver - observer name not found (" << name << m_closing);
            return Ptr();
        }
        return found->second;
    }

    // Calls visit(observer) for each observer in name order, each on its own
    // copy of the pointer, under the shared lock.
    template <typename Visit> void forEach(Visit visit)
    {
        std::shared_lock<std::shared_mutex> lock(m_lock);
        for (auto& entry : m_observers) {
            Ptr observer = entry.second;
            visit(observer);
        }
    }

    // For callers that hold the shared lock across more than one visit.
    std::shared_mutex& lock() { return m_lock; }
    template <typename Visit> void forEachLocked(Visit visit)
    {
        for (auto& entry : m_observers) {
            Ptr observer = entry.second;
            visit(observer);
        }
    }

private:
    std::string m_owner;
    std::string m_closing;
    std::map<std::string, Ptr> m_observers;
    std::shared_mutex m_lock;
};
