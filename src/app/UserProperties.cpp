/*
 * Fills the settings store from the definition table and applies the rules for keys that appear
 * later. Configuration lines go through parseProperty() to setProperty(), which creates an unknown
 * key only if it has the per-session form; addPropertyIfAbsent() does the same for code that
 * brings its own type and default. Both create through addNew(), which settles races between
 * threads under the map's write lock and hands the new property to the thread that made the store.
 */
#include "app/UserProperties.h"

#include "app/ConfigLine.h"
#include "app/SettingDefinition.h"
#include "core/InvalidDataException.h"
#include "core/Log.h"

#include <QDir>
#include <QRegularExpression>

namespace Receiver {
namespace {

typedef Utilities::Property Property;
typedef Utilities::QProperty QProperty;

std::string toStdText(const QString& text)
{
    return text.toUtf8().toStdString();
}

bool containsText(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

// Both patterns are matched on the calling thread's own copy.

// A whole per-session key: "Qxreceiver.Session.<number>.<name>", the name
// made of dot-separated words.
bool matchesSessionPattern(const std::string& key)
{
    // Anchored, so the whole key must fit: "Qxreceiver.Session.2.Hostname" matches, while
    // "Qxreceiver.Session.2." and "Qxreceiver.Session.x.Hostname" do not.
    thread_local const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral("Qxreceiver\\.Session\\.[0-9]+\\.[A-Za-z0-9_]+(\\.[A-Za-z0-9_]+)*")));
    return pattern.match(QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()))).hasMatch();
}

// Matches whole keys only: "Qxreceiver.Session.2.Password" is found, but its companion
// "Qxreceiver.Session.2.Password.IsMutable" is not. Code that creates a companion therefore passes
// on the archive flag of the main key.
bool matchesNotArchivedPattern(const std::string& key)
{
    thread_local const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral(
        "(Qxreceiver\\.Session\\.[0-9]+\\.(Hostname|Username|Password|PasswordFormat|IsConnectOnStartup))|"
        "(Qxreceiver\\.ParentProcessId)")));
    return pattern.match(QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()))).hasMatch();
}

} // namespace

const char* const UserProperties::kKeyPrefix = "Qxreceiver.";
const char* const UserProperties::kMutableSuffix = ".IsMutable";
const char* const UserProperties::kBoolMarker = ".Is";
const char* const UserProperties::kSessionMarker = ".#.";

UserProperties::UserProperties() : m_thread(QThread::currentThread())
{
    for (const SettingDefinition& definition : getSettingDefinitions()) {
        const std::string key = makeKey(definition.shortName);
        auto* property =
            new QProperty(key, definition.defaultValue, definition.type, true, isArchivedKey(key));
        if (definition.hasLock)
            addPropertyWithMutable(property);
        else
            addProperty(property);
    }
    // Companions start as "1", so this one is locked after the loop has registered it.
    if (QProperty* colorizerLock = getProperty(makeKey("Stats.IsColorizerEnabled") + kMutableSuffix)) {
        std::string locked = "0";
        colorizerLock->slotSetValue(locked);
    }
    linkGlobalImageUpdateMutable();
}

UserProperties::~UserProperties() = default;

std::string UserProperties::makeKey(const std::string& shortName)
{
    return kKeyPrefix + shortName;
}

bool UserProperties::setProperty(const std::string& key, const std::string& value)
{
    QProperty* property = getProperty(key);
    if (property == nullptr) {
        if (!isAcceptedKey(key))
            return false;
        // The type is read off the key: "Qxreceiver.Session.2.IsConnectOnStartup" contains ".Is"
        // and becomes Bool, "Qxreceiver.Session.2.Hostname" becomes String.
        const int type = containsText(key, kBoolMarker) ? Property::TYPE_BOOL : Property::TYPE_STRING;
        // The value becomes the new key's default as well: refuse it before
        // the key exists, as the type would refuse it afterwards.
        if (!Property::accepts(type, value))
            throw Utilities::InvalidDataException();
        // Another thread may have added the key since the lookup; addNew() then returns that
        // entry, which is why the value is still set below.
        property = addNew(key, value, type, isArchivedKey(key));
    }
    std::string text = value;
    property->slotSetValue(text);
    return true;
}

bool UserProperties::parseProperty(const QString& line)
{
    // For example " -Qxreceiver.Log.Level=3 " is reduced to "Qxreceiver.Log.Level=3" before it is
    // split. Only one dash goes, and the text is not trimmed again after it.
    QString text = line.trimmed();
    if (text.startsWith(QLatin1Char('-')))
        text.remove(0, 1);
    const ConfigLine parsed = ConfigLine::parse(toStdText(text));
    if (!parsed.isSetting())
        return false;
    const std::string& key = parsed.key();
    std::string value = parsed.value();
    if (value.empty() && containsText(key, kBoolMarker))
        value = "0";
    try {
        // An unaccepted key gives false without a log entry here; only a value that the type
        // refuses is logged below.
        return setProperty(key, value);
    } catch (const Utilities::InvalidDataException& e) {
        QX_LOG_ERROR("UserProperties::parseProperty: " << e.what());
        return false;
    }
}

void UserProperties::addPropertyWithMutable(QProperty* property)
{
    if (property == nullptr)
        return;
    addProperty(property);
    addProperty(
        new QProperty(getMutableKey(property), "1", Property::TYPE_BOOL, true, property->isArchived()));
}

bool UserProperties::isPropertyMutable(QProperty* property)
{
    if (property == nullptr)
        return true;
    QProperty* lock = getProperty(getMutableKey(property));
    if (lock == nullptr)
        return true;
    // textToBool() reports failure by its result, and an unreadable lock leaves the setting
    // changeable.
    bool value = true;
    if (!Property::textToBool(lock->getValue(), value))
        return true;
    return value;
}

bool UserProperties::hasProperty(const std::string& key)
{
    return containsKey(key);
}

std::string UserProperties::makeSessionKey(const std::string& keyTemplate, int sessionNumber)
{
    // With "Session.#.Hostname" and 2 the marker is found at 7, so the one character at 8, the
    // "#", is replaced and the prefix is put in front. A template without the marker gets no
    // prefix either.
    const std::size_t marker = keyTemplate.find(kSessionMarker);
    if (marker == std::string::npos)
        return keyTemplate;
    std::string key = keyTemplate;
    key.replace(marker + 1, 1, std::to_string(sessionNumber));
    return kKeyPrefix + key;
}

bool UserProperties::addPropertyIfAbsent(const std::string& key, const std::string& defaultValue, int type)
{
    // Taken from the main key and used for the companion too, so the lock of an unarchived setting
    // is not archived.
    const bool archived = isArchivedKey(key);
    if (!hasProperty(key)) {
        if (!isAcceptedKey(key))
            return false;
        addNew(key, defaultValue, type, archived);
    }
    // Also reached when the key already existed: its type and default stay as they were, but a
    // missing companion is still added.
    const std::string lockKey = key + kMutableSuffix;
    if (!hasProperty(lockKey))
        addNew(lockKey, "1", Property::TYPE_BOOL, archived);
    return true;
}

bool UserProperties::addSessionPropertyIfAbsent(const std::string& keyTemplate,
                                                const std::string& defaultValue, int sessionNumber, int type)
{
    return addPropertyIfAbsent(makeSessionKey(keyTemplate, sessionNumber), defaultValue, type);
}

std::string UserProperties::getMutableKey(QProperty* property)
{
    return property->getName() + kMutableSuffix;
}

bool UserProperties::isAcceptedKey(const std::string& key)
{
    return hasProperty(key) || matchesSessionPattern(key);
}

bool UserProperties::isArchivedKey(const std::string& key)
{
    return !matchesNotArchivedPattern(key);
}

void UserProperties::linkGlobalImageUpdateMutable()
{
    QProperty* older = getProperty(makeKey("IsGlobalImageUpdateMutable"));
    QProperty* lock = getProperty(makeKey("IsGlobalImageUpdateEnabled") + kMutableSuffix);
    if (older == nullptr || lock == nullptr)
        return;
    // slotSetValue is overloaded; the typed pointer picks the version that copies from another
    // property.
    void (QProperty::*copyValue)(const QProperty&) = &QProperty::slotSetValue;
    // The two connections form a circle, so they rely on slotSetValue() not signalling again when
    // the value is already equal.
    QObject::connect(older, &QProperty::signalModified, lock, copyValue);
    QObject::connect(lock, &QProperty::signalModified, older, copyValue);
}

QProperty* UserProperties::addNew(const std::string& key, const std::string& defaultValue, int type,
                                  bool isArchived)
{
    auto* property = new QProperty(key, defaultValue, type, true, isArchived);
    {
        WriteLock lock(mapMutex());
        // Looking up and inserting under one write lock keeps a key from being added twice. The
        // first entry wins, and the type and default given here are then dropped.
        if (QProperty* existing = findLocked(key)) {
            lock.unlock();
            delete property; // never published
            return existing;
        }
        insertLocked(property);
    }
    adopt(property);
    return property;
}

void UserProperties::adopt(QProperty* property)
{
    // Qt requires moveToThread() to be called on the thread the object currently belongs to, so
    // this must run on the thread that has just created the property.
    if (m_thread != nullptr && property->thread() != m_thread)
        property->moveToThread(m_thread);
}

} // namespace Receiver
