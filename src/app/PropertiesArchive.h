#pragma once
// A per-user archive of settings: keeps the values of a store's archived
// settings between runs of the program. Every operation opens the storage
// anew; an archive object is made for one call and then deleted.
//
// Storage key of a setting: the key prefix followed by the setting's full key;
// the stored value is the value text in UTF-8.
#include "app/Properties.h"

#include <string>

namespace Utilities {

template <typename T> class PropertiesArchive
{
public:
    // perUser: the current user's storage (false: the machine-wide one).
    PropertiesArchive(const std::string& applicationName, bool perUser, const std::string& keyPrefix)
        : m_applicationName(applicationName), m_perUser(perUser), m_keyPrefix(keyPrefix)
    {
    }
    virtual ~PropertiesArchive() = default;

    PropertiesArchive(const PropertiesArchive&) = delete;
    PropertiesArchive& operator=(const PropertiesArchive&) = delete;

    // Stores every archived setting of the store.
    virtual void saveAll(Properties<T>& store) = 0;
    // Stores one setting when it is archived.
    virtual void save(T* property) = 0;
    // Reads back the stored value of every setting of the store.
    virtual void restoreAll(Properties<T>& store) = 0;
    virtual void restore(T* property) = 0;
    // The restore used at start-up: offers every stored key to the store.
    virtual void restoreAllFromArchive(Properties<T>& store) = 0;
    // Called before and after the loop of every whole-store operation.
    virtual void beginBatch() {}
    virtual void endBatch() {}

    const std::string& getApplicationName() const { return m_applicationName; }
    bool isPerUser() const { return m_perUser; }
    const std::string& getKeyPrefix() const { return m_keyPrefix; }

protected:
    std::string makeStorageKey(const std::string& key) const { return m_keyPrefix + key; }

private:
    std::string m_applicationName;
    bool m_perUser;
    std::string m_keyPrefix;
};

} // namespace Utilities
