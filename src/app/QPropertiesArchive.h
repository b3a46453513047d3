#pragma once
// The per-user settings archive over Qt's settings storage: organisation
// "Vexholm", application the archive's application name. On Linux this is
// the INI file "<config folder>/Vexholm/<application>.conf" of the user
// (the config folder follows XDG_CONFIG_HOME).
#include "app/PropertiesArchive.h"

#include <QSettings>

#include <memory>

namespace Utilities {

template <typename T> class QPropertiesArchive : public PropertiesArchive<T>
{
public:
    QPropertiesArchive(const std::string& applicationName, bool perUser, const std::string& keyPrefix);
    ~QPropertiesArchive() override;

    // The archived settings in ascending key order.
    void saveAll(Properties<T>& store) override;
    // Stores the value text when the setting is archived.
    void save(T* property) override;
    // Every setting, archived or not.
    void restoreAll(Properties<T>& store) override;
    // The stored value, with the current value as default; a refused value is
    // logged at ERROR and the setting keeps its value.
    void restore(T* property) override;
    // Every key stored under the prefix, trimmed, handed to the store's
    // setProperty; keys the store does not know are ignored, refused values
    // logged as "QPropertiesArchive::restoreAllFromArchive failed archive read
    // for key <key>".
    void restoreAllFromArchive(Properties<T>& store) override;

    static const char* const kOrganisation; // "Vexholm"

private:
    std::unique_ptr<QSettings> openSettings() const;
};

} // namespace Utilities
