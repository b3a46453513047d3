/*
 * Chooses between a local archive and one backed by the directory service, whose access function
 * is kept in one process-wide, mutex-guarded holder. A directory archive can be made only after a
 * source has been set that returns a non-null store.
 */
#include "app/PropertiesArchiveFactory.h"

#include "app/EsPropertiesArchive.h"
#include "app/PropertiesArchiveFactoryException.h"
#include "app/QPropertiesArchive.h"
#include "core/QProperty.h"

#include <mutex>

namespace Receiver {
namespace {

struct SourceHolder
{
    std::mutex mutex;
    std::function<IDirectorySettings*()> source;
};

SourceHolder& holder()
{
    // Built on first use, so a source can be set even during static initialisation.
    static SourceHolder instance;
    return instance;
}

} // namespace

template <typename T>
Utilities::PropertiesArchive<T>* PropertiesArchiveFactory<T>::create(const std::string& applicationName,
                                                                     bool useEnterpriseDirectorySettings)
{
    try {
        if (!useEnterpriseDirectorySettings)
            return new Utilities::QPropertiesArchive<T>(applicationName, true, std::string());
        DirectorySettingsSource source;
        {
            // The function is copied under the lock and called after it, so a slow source does not
            // block the setter and may itself call it.
            std::lock_guard<std::mutex> lock(holder().mutex);
            source = holder().source;
        }
        IDirectorySettings* directory = source ? source() : nullptr;
        if (directory == nullptr)
            throw PropertiesArchiveFactoryException();
        return new EsPropertiesArchive<T>(applicationName, true, std::string(), *directory);
    } catch (const PropertiesArchiveFactoryException&) {
        throw;
    } catch (...) {
        // Other failures, such as running out of memory, are turned into the one type callers have
        // to catch.
        throw PropertiesArchiveFactoryException();
    }
}

template <typename T>
void PropertiesArchiveFactory<T>::setDirectorySettingsSource(const DirectorySettingsSource& source)
{
    std::lock_guard<std::mutex> lock(holder().mutex);
    holder().source = source;
}

template class PropertiesArchiveFactory<Utilities::QProperty>;

} // namespace Receiver
