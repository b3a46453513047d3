#pragma once
// Makes the per-user settings archive for one restore or save:
//
//   std::unique_ptr<Utilities::PropertiesArchive<Utilities::QProperty>> archive(
//       Receiver::PropertiesArchiveFactory<Utilities::QProperty>::create(
//           options.settingsApplicationName, options.useEnterpriseDirectorySettings));
//   archive->restoreAllFromArchive(*store);
//
// The enterprise-directory archive reaches the service through the source set
// with setDirectorySettingsSource (the enterprise directory client installs
// it); without one, asking for that archive fails.
#include "app/IDirectorySettings.h"
#include "app/PropertiesArchive.h"

#include <functional>
#include <string>

namespace Receiver {

template <typename T> class PropertiesArchiveFactory
{
public:
    typedef std::function<IDirectorySettings*()> DirectorySettingsSource;

    // An EsPropertiesArchive when useEnterpriseDirectorySettings is set (the
    // start-up option of "-esdirsettings"), otherwise a QPropertiesArchive;
    // per-user scope, empty key prefix. The caller deletes it. Any failure
    // becomes PropertiesArchiveFactoryException.
    static Utilities::PropertiesArchive<T>* create(const std::string& applicationName,
                                                   bool useEnterpriseDirectorySettings);

    // The process-wide source of the enterprise directory's settings store;
    // an empty function removes it.
    static void setDirectorySettingsSource(const DirectorySettingsSource& source);
};

} // namespace Receiver
