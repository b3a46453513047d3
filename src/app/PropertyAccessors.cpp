/*
 * Maps short names to full keys and forwards to the property found in the shared settings store.
 * Getters go through find and turn a null result into an empty value, while setters and
 * getQProperty go through findRegistered, which throws instead. Properties therefore have to be
 * registered before the first write, and a getter's 0 or false does not show whether the setting
 * exists.
 */
#include "app/PropertyAccessors.h"

#include "app/UserProperties.h"
#include "core/PropertyException.h"

namespace Receiver {
namespace {

// Null when the key is not registered; "Log.Level" is looked up as "Qxreceiver.Log.Level".
Utilities::QProperty* find(const std::string& name)
{
    return Utilities::Singleton<UserProperties>::instance()->getProperty(UserProperties::makeKey(name));
}

// Never returns null, which is why the setters use the result unchecked.
Utilities::QProperty* findRegistered(const std::string& name)
{
    Utilities::QProperty* property = find(name);
    if (property == nullptr)
        throw Utilities::PropertyException("Setting not registered: " + UserProperties::makeKey(name));
    return property;
}

} // namespace

bool getBoolProperty(const std::string& name)
{
    Utilities::QProperty* property = find(name);
    // The null test comes first and short-circuits, so an unregistered name reads as false without
    // touching the pointer.
    return property != nullptr && property->slotGetValueAsBool();
}

int getIntProperty(const std::string& name)
{
    Utilities::QProperty* property = find(name);
    return property != nullptr ? property->slotGetValueAsInt() : 0;
}

std::string getStringProperty(const std::string& name)
{
    Utilities::QProperty* property = find(name);
    return property != nullptr ? property->slotGetValue() : std::string();
}

std::vector<int> getIntVectorProperty(const std::string& name)
{
    Utilities::QProperty* property = find(name);
    return property != nullptr ? property->slotGetValueAsIntVector() : std::vector<int>();
}

std::vector<std::string> getStringListProperty(const std::string& name)
{
    Utilities::QProperty* property = find(name);
    return property != nullptr ? property->slotGetValueAsStringVector() : std::vector<std::string>();
}

QString getQStringProperty(const std::string& name)
{
    Utilities::QProperty* property = find(name);
    return property != nullptr ? property->slotGetValueAsQString() : QString();
}

// The getters from here on read the property's default, not its current value, with the same
// fallback for unregistered names.
bool getDefaultBoolProperty(const std::string& name)
{
    Utilities::QProperty* property = find(name);
    return property != nullptr && property->slotGetDefaultValueAsBool();
}

int getDefaultIntProperty(const std::string& name)
{
    Utilities::QProperty* property = find(name);
    return property != nullptr ? property->slotGetDefaultValueAsInt() : 0;
}

QString getDefaultQStringProperty(const std::string& name)
{
    Utilities::QProperty* property = find(name);
    return property != nullptr ? property->slotGetDefaultValueAsQString() : QString();
}

void setBoolProperty(const std::string& name, bool value)
{
    // An unregistered name throws in findRegistered before any value is touched.
    findRegistered(name)->slotSetValueAsBool(value);
}

void setIntProperty(const std::string& name, int value)
{
    findRegistered(name)->slotSetValueAsInt(value);
}

void setStringProperty(const std::string& name, const std::string& value)
{
    std::string text = value;
    findRegistered(name)->slotSetValue(text);
}

void setQStringProperty(const std::string& name, const QString& value)
{
    findRegistered(name)->slotSetValue(value);
}

Utilities::QProperty* getQProperty(const std::string& name)
{
    // The store keeps ownership of the returned object, so callers must not delete it.
    return findRegistered(name);
}

} // namespace Receiver
