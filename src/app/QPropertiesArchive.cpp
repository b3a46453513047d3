/*
 * Copies settings between a property store and Qt's QSettings, as text in both directions. The
 * bulk and single-property methods each open their own QSettings object and share two helpers,
 * which catch InvalidDataException for each property so that one bad value does not end a loop.
 * Restoring from the archive works the other way round: the stored keys, not the store's
 * properties, drive the loop.
 */
#include "app/QPropertiesArchive.h"

#include "core/InvalidDataException.h"
#include "core/Log.h"
#include "core/QProperty.h"

namespace Utilities {
namespace {

QString toQString(const std::string& text)
{
    // The explicit size keeps embedded null characters; bytes that are not valid UTF-8 do not
    // survive the round trip.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string toStd(const QString& text)
{
    return text.toUtf8().toStdString();
}

template <typename T> void saveTo(QSettings& settings, const QString& key, T* property)
{
    // A skipped property leaves an earlier stored value under its key untouched.
    if (!property->isArchived())
        return;
    try {
        settings.setValue(key, toQString(property->getValue()));
    } catch (const InvalidDataException& e) {
        QX_LOG_ERROR("QPropertiesArchive<T>::save " << e.what());
    }
}

template <typename T> void restoreFrom(QSettings& settings, const QString& key, T* property)
{
    const QString current = toQString(property->getValue());
    // With no stored entry the property is set to its own text again: a current value of "5" leads
    // to slotSetValue("5").
    const QString stored = settings.value(key, current).toString();
    try {
        property->slotSetValue(stored);
    } catch (const InvalidDataException& e) {
        QX_LOG_ERROR("QPropertiesArchive<T>::restore " << e.what());
    }
}

} // namespace

template <typename T> const char* const QPropertiesArchive<T>::kOrganisation = "Vexholm";

template <typename T>
QPropertiesArchive<T>::QPropertiesArchive(const std::string& applicationName, bool perUser,
                                          const std::string& keyPrefix)
    : PropertiesArchive<T>(applicationName, perUser, keyPrefix)
{
}

template <typename T> QPropertiesArchive<T>::~QPropertiesArchive() = default;

// The scope chooses between the user's and the system-wide storage. The destructor of QSettings
// writes pending changes, so a caller keeps the object until its last access.
template <typename T> std::unique_ptr<QSettings> QPropertiesArchive<T>::openSettings() const
{
    return std::make_unique<QSettings>(this->isPerUser() ? QSettings::UserScope : QSettings::SystemScope,
                                       QString::fromLatin1(kOrganisation),
                                       toQString(this->getApplicationName()));
}

template <typename T> void QPropertiesArchive<T>::saveAll(Properties<T>& store)
{
    this->beginBatch();
    std::unique_ptr<QSettings> settings = openSettings();
    for (const auto& entry : store.getProperties())
        saveTo(*settings, toQString(this->makeStorageKey(entry.first)), entry.second);
    this->endBatch();
}

template <typename T> void QPropertiesArchive<T>::save(T* property)
{
    std::unique_ptr<QSettings> settings = openSettings();
    saveTo(*settings, toQString(this->makeStorageKey(property->getName())), property);
}

template <typename T> void QPropertiesArchive<T>::restoreAll(Properties<T>& store)
{
    this->beginBatch();
    std::unique_ptr<QSettings> settings = openSettings();
    for (const auto& entry : store.getProperties())
        restoreFrom(*settings, toQString(this->makeStorageKey(entry.first)), entry.second);
    this->endBatch();
}

template <typename T> void QPropertiesArchive<T>::restore(T* property)
{
    std::unique_ptr<QSettings> settings = openSettings();
    restoreFrom(*settings, toQString(this->makeStorageKey(property->getName())), property);
}

template <typename T> void QPropertiesArchive<T>::restoreAllFromArchive(Properties<T>& store)
{
    this->beginBatch();
    std::unique_ptr<QSettings> settings = openSettings();
    const QString prefix = toQString(this->getKeyPrefix());
    // Inside the group, keys are read relative to the prefix, so the store receives names without
    // it. An empty prefix reads from the top level.
    if (!prefix.isEmpty())
        settings->beginGroup(prefix);
    // Lists only the keys directly in the group, not those in nested groups.
    const QStringList keys = settings->childKeys();
    for (const QString& storedKey : keys) {
        const QString key = storedKey.trimmed();
        if (settings->contains(key)) {
            try {
                store.setProperty(toStd(key), toStd(settings->value(key).toString()));
                // Skips the log line below, which a missing key and a refused value share.
                continue;
            } catch (const InvalidDataException&) {
            }
        }
        QX_LOG_ERROR("QPropertiesArchive::restoreAllFromArchive failed archive read for key " << toStd(key));
    }
    if (!prefix.isEmpty())
        settings->endGroup();
    this->endBatch();
}

// The member definitions are visible only here, so another property type needs its own
// instantiation line to link.
template class QPropertiesArchive<QProperty>;

} // namespace Utilities
