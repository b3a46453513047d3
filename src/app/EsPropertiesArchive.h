#pragma once
// The per-user settings archive kept by the enterprise directory service
// (chosen with "-esdir" and "-esdirsettings").
//
// Settings whose value names a file, a folder or a program (Log.Filename,
// Directory, Plugins.Directory, Gestures.Configuration.ConfigFilePath,
// Browser.Name) are never sent to the service nor taken from it: a value
// from a remote store must not decide which local files the receiver writes,
// deletes, reads or runs.
#include "app/IDirectorySettings.h"
#include "app/PropertiesArchive.h"

namespace Receiver {

template <typename T> class EsPropertiesArchive : public Utilities::PropertiesArchive<T>
{
public:
    // The directory must outlive the archive.
    EsPropertiesArchive(const std::string& applicationName, bool perUser, const std::string& keyPrefix,
                        IDirectorySettings& directory);
    ~EsPropertiesArchive() override;

    // One setSettings call with every archived setting.
    void saveAll(Utilities::Properties<T>& store) override;
    void save(T* property) override;
    // One getSettings call with every setting and its default; for a key
    // containing ".Is" a value beginning with yes/Yes/YES becomes "1" and one
    // beginning with no/No/NO "0"; each answer goes to the store's setProperty.
    void restoreAll(Utilities::Properties<T>& store) override;
    void restore(T* property) override;
    void restoreAllFromArchive(Utilities::Properties<T>& store) override;
    // restore for the setting of that key.
    virtual void restoreByName(Utilities::Properties<T>& store, const std::string& name);

    // Whether the full key is one that stays out of the service.
    static bool isLocalOnlyKey(const std::string& key);

private:
    bool isExchanged(const std::string& key) const;

    IDirectorySettings& m_directory;
};

} // namespace Receiver
