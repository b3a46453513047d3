#pragma once
// The process-wide directory of lasting objects. Objects are stored as shared
// pointers under their registry name ("UIDirector") or under the session id,
// ":" and the registry name ("12:ZoomCalculator"); every lookup hands out
// another shared pointer, so an object lives until its entry is gone and the
// last fetched pointer is released.
//
// All operations take the registry mutex, and no object is released while
// it is held: a removal (or a set over a taken key) takes the entry out of
// the map under the mutex and releases its pointer after the mutex is
// released. A removed object's destructor therefore runs without the
// registry's lock: it may use the registry again, and may wait for another
// thread that does (a graph's worker, a thread that looks an object up
// while holding a lock of its own).
#include "core/RegistryNotFoundException.h"
#include "core/ZindraObject.h"
#include "core/ZindraSingleton.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace Zindra {

template <typename T> class ZindraObjectT;

class ZindraRegistry : public ZindraSingleton<ZindraRegistry>
{
public:
    ~ZindraRegistry() override;

    ZindraRegistry(const ZindraRegistry&) = delete;
    ZindraRegistry& operator=(const ZindraRegistry&) = delete;

    // "<id>:<name>", the id in signed decimal.
    static std::string makeKey(int32_t id, const std::string& name);

    // Stores the object under the key in one step; the object an earlier
    // entry of that key held may be destroyed here, once the new one is
    // stored.
    void set(const std::string& key, std::shared_ptr<ZindraObject> object);
    void setById(int32_t id, const std::string& name, std::shared_ptr<ZindraObject> object);

    bool contains(const std::string& key) const;
    template <typename T> bool contains() const { return contains(T::zindraName()); }

    // The entry's object as a T, empty when it is not a T. Throws
    // RegistryNotFoundException when the key is missing.
    template <typename T> std::shared_ptr<T> get(const std::string& key) const
    {
        return std::dynamic_pointer_cast<T>(find(key));
    }
    template <typename T> std::shared_ptr<T> get() const { return get<T>(T::zindraName()); }
    template <typename T> std::shared_ptr<T> getById(int32_t id) const
    {
        return get<T>(makeKey(id, T::zindraName()));
    }

    // Removes the entry of the key; nothing when there is none.
    void remove(const std::string& key);
    void removeById(int32_t id, const std::string& name);
    template <typename T> void removeById(int32_t id) { removeById(id, T::zindraName()); }
    void removeAll();

private:
    template <typename T> friend class ZindraObjectT;
    friend class ZindraSingleton<ZindraRegistry>;

    ZindraRegistry();

    // The entry's object; logs and throws when the key is missing.
    std::shared_ptr<ZindraObject> find(const std::string& key) const;
    // Takes the object over and stores it under the key when the key is free,
    // as one step. When the key is taken the object is deleted, and
    // "<name>::create - object already in registry." is logged and thrown.
    std::shared_ptr<ZindraObject> insertNew(const std::string& key, const std::string& name,
                                            ZindraObject* object);
    // The key's entry taken out of the map, or empty when there is none.
    std::shared_ptr<ZindraObject> take(const std::string& key);
    // Removes the key's entry only when it holds this very object.
    void removeIfHolds(const std::string& key, const ZindraObject* object);

    mutable std::recursive_mutex m_mutex;
    std::map<std::string, std::shared_ptr<ZindraObject>> m_objects;
};

} // namespace Zindra
