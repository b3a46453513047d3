/*
 * Saves and restores settings through a directory service instead of local storage. Saving
 * collects archived settings into a map under their storage keys and sends it in one call.
 * Restoring sends the keys with their default values, then puts the answers into the store or the
 * property. isExchanged() filters both directions, so local-only settings neither leave this
 * machine nor get overwritten from the directory. Values that a setting refuses are logged and
 * skipped.
 */
#include "app/EsPropertiesArchive.h"

#include "core/InvalidDataException.h"
#include "core/Log.h"
#include "core/QProperty.h"

namespace Receiver {
namespace {

// Case matters, and a text shorter than the prefix does not match: "ye" fails against "yes".
bool startsWithAny(const std::string& text, std::initializer_list<const char*> prefixes)
{
    for (const char* prefix : prefixes) {
        if (text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0)
            return true;
    }
    return false;
}

// The service's yes/no answers for a Bool setting.
std::string convertYesNo(const std::string& value)
{
    if (startsWithAny(value, {"yes", "Yes", "YES"}))
        return "1";
    if (startsWithAny(value, {"no", "No", "NO"}))
        return "0";
    // Other text passes unchanged, so a value that is already "1" or "0" stays as it is.
    return value;
}

} // namespace

template <typename T>
EsPropertiesArchive<T>::EsPropertiesArchive(const std::string& applicationName, bool perUser,
                                            const std::string& keyPrefix, IDirectorySettings& directory)
    : Utilities::PropertiesArchive<T>(applicationName, perUser, keyPrefix), m_directory(directory)
{
}

template <typename T> EsPropertiesArchive<T>::~EsPropertiesArchive() = default;

template <typename T> bool EsPropertiesArchive<T>::isLocalOnlyKey(const std::string& key)
{
    // Keys are compared whole and without the storage prefix; callers must strip it first.
    static const char* const kLocalOnly[] = {
        "Qxreceiver.Log.Filename",      "Qxreceiver.Directory",
        "Qxreceiver.Plugins.Directory", "Qxreceiver.Gestures.Configuration.ConfigFilePath",
        "Qxreceiver.Browser.Name",
    };
    for (const char* localKey : kLocalOnly) {
        if (key == localKey)
            return true;
    }
    return false;
}

template <typename T> bool EsPropertiesArchive<T>::isExchanged(const std::string& key) const
{
    return !isLocalOnlyKey(key);
}

template <typename T> void EsPropertiesArchive<T>::saveAll(Utilities::Properties<T>& store)
{
    IDirectorySettings::SettingsMap settings;
    for (const auto& entry : store.getProperties()) {
        // Both tests must hold: the setting is archived, and its key may be exchanged.
        if (entry.second->isArchived() && isExchanged(entry.first))
            settings[this->makeStorageKey(entry.first)] = entry.second->getValue();
    }
    m_directory.setSettings(settings);
}

template <typename T> void EsPropertiesArchive<T>::save(T* property)
{
    if (!property->isArchived() || !isExchanged(property->getName()))
        return;
    IDirectorySettings::SettingsMap settings;
    settings[this->makeStorageKey(property->getName())] = property->getValue();
    m_directory.setSettings(settings);
}

template <typename T> void EsPropertiesArchive<T>::restoreAll(Utilities::Properties<T>& store)
{
    IDirectorySettings::SettingsMap request;
    for (const auto& entry : store.getProperties()) {
        // isArchived() is not asked here, so the directory can also supply settings that saveAll()
        // leaves out.
        if (isExchanged(entry.first))
            request[this->makeStorageKey(entry.first)] = entry.second->getDefaultValue();
    }
    const IDirectorySettings::SettingsMap answer = m_directory.getSettings(request);
    const std::string& prefix = this->getKeyPrefix();
    for (const auto& entry : answer) {
        // Answers come back under storage keys. With the prefix "P/", "P/Name" becomes "Name", and
        // an entry without the prefix is skipped.
        if (entry.first.compare(0, prefix.size(), prefix) != 0)
            continue;
        const std::string key = entry.first.substr(prefix.size());
        // The service may answer keys it was not asked for.
        if (!isExchanged(key))
            continue;
        // An answer is bare text without a type, so ".Is" in the key marks a yes/no setting here;
        // restore() asks the property's type instead.
        const std::string value =
            key.find(".Is") != std::string::npos ? convertYesNo(entry.second) : entry.second;
        // The try sits inside the loop so that one refused value does not keep the remaining
        // answers from being applied.
        try {
            store.setProperty(key, value);
        } catch (const Utilities::InvalidDataException& e) {
            QX_LOG_ERROR("EsPropertiesArchive<T>::restore " << e.what());
        }
    }
}

template <typename T> void EsPropertiesArchive<T>::restore(T* property)
{
    if (!isExchanged(property->getName()))
        return;
    IDirectorySettings::SettingsMap request;
    request[this->makeStorageKey(property->getName())] = property->getDefaultValue();
    const IDirectorySettings::SettingsMap answer = m_directory.getSettings(request);
    const bool isBool = property->getType() == Utilities::Property::TYPE_BOOL;
    for (const auto& entry : answer) {
        std::string value = isBool ? convertYesNo(entry.second) : entry.second;
        try {
            property->slotSetValue(value);
            return;
        } catch (const Utilities::InvalidDataException& e) {
            QX_LOG_ERROR("EsPropertiesArchive<T>::restore " << e.what());
        }
    }
}

template <typename T> void EsPropertiesArchive<T>::restoreAllFromArchive(Utilities::Properties<T>& store)
{
    restoreAll(store);
}

template <typename T>
void EsPropertiesArchive<T>::restoreByName(Utilities::Properties<T>& store, const std::string& name)
{
    // The batch encloses the whole search, and a name that is not in the store restores nothing.
    this->beginBatch();
    for (const auto& entry : store.getProperties()) {
        if (entry.first == name)
            restore(entry.second);
    }
    this->endBatch();
}

// The member definitions live in this source file, so other files can link only against the
// instantiation made here; a further property type needs its own line.
template class EsPropertiesArchive<Utilities::QProperty>;

} // namespace Receiver
