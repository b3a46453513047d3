#include "core/ZindraRegistry.h"

#include "core/Log.h"

#include <utility>

namespace Zindra {

ZindraRegistry::ZindraRegistry() = default;

ZindraRegistry::~ZindraRegistry()
{
    try {
        removeAll();
    } catch (const std::exception& e) {
        QX_LOG_ERROR("ZindraRegistry::~ZindraRegistry - " << e.what());
    } catch (...) {
        QX_LOG_ERROR("ZindraRegistry::~ZindraRegistry - unknown exception");
    }
}

std::string ZindraRegistry::makeKey(int32_t id, const std::string& name)
{
    return std::to_string(id) + ":" + name;
}

void ZindraRegistry::set(const std::string& key, std::shared_ptr<ZindraObject> object)
{
    std::shared_ptr<ZindraObject> replaced;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        std::shared_ptr<ZindraObject>& entry = m_objects[key];
        replaced = std::move(entry);
        entry = std::move(object);
    }
    // The replaced object, if this was its last owner, dies here, with the
    // mutex released.
    replaced.reset();
}

void ZindraRegistry::setById(int32_t id, const std::string& name, std::shared_ptr<ZindraObject> object)
{
    set(makeKey(id, name), std::move(object));
}

bool ZindraRegistry::contains(const std::string& key) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_objects.find(key) != m_objects.end();
}

std::shared_ptr<ZindraObject> ZindraRegistry::find(const std::string& key) const
{
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        auto it = m_objects.find(key);
        if (it != m_objects.end()) {
            return it->second;
        }
    }
    const std::string message = "ZindraRegistry::get - object not in registry: " + key;
    QX_LOG_DEBUG(message);
    throw RegistryNotFoundException(message);
}

std::shared_ptr<ZindraObject> ZindraRegistry::insertNew(const std::string& key, const std::string& name,
                                                        ZindraObject* object)
{
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (m_objects.find(key) == m_objects.end()) {
            // Deletes the object itself should the control block not be allocated.
            std::shared_ptr<ZindraObject> entry(object);
            m_objects[key] = entry;
            return entry;
        }
    }
    // Rejected: nobody else owns the object, so it goes here. Its destructor
    // leaves the entry of the object that holds the key alone.
    delete object;
    const std::string message = name + "::create - object already in registry.";
    QX_LOG_DEBUG(message);
    throw RegistryNotFoundException(message);
}

std::shared_ptr<ZindraObject> ZindraRegistry::take(const std::string& key)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    auto it = m_objects.find(key);
    if (it == m_objects.end()) {
        return nullptr;
    }
    std::shared_ptr<ZindraObject> held = std::move(it->second);
    m_objects.erase(it);
    return held;
}

void ZindraRegistry::remove(const std::string& key)
{
    // Out of the map first, under the mutex; the object, if this was its last
    // owner, dies after the mutex is released, and its destructor finds its
    // key gone.
    std::shared_ptr<ZindraObject> held = take(key);
    held.reset();
}

void ZindraRegistry::removeById(int32_t id, const std::string& name)
{
    remove(makeKey(id, name));
}

void ZindraRegistry::removeAll()
{
    // One entry at a time in key order, each object released with the mutex
    // released; entries a destructor adds meanwhile go as well.
    for (;;) {
        std::shared_ptr<ZindraObject> held;
        {
            std::lock_guard<std::recursive_mutex> lock(m_mutex);
            if (m_objects.empty()) {
                return;
            }
            auto first = m_objects.begin();
            held = std::move(first->second);
            m_objects.erase(first);
        }
        held.reset();
    }
}

void ZindraRegistry::removeIfHolds(const std::string& key, const ZindraObject* object)
{
    std::shared_ptr<ZindraObject> held;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        auto it = m_objects.find(key);
        if (it == m_objects.end() || it->second.get() != object) {
            return;
        }
        held = std::move(it->second);
        m_objects.erase(it);
    }
    held.reset();
}

} // namespace Zindra
