#pragma once
// Reading and writing one setting of the receiver by its short name: each
// accessor puts "Qxreceiver." in front and works on that property of the
// settings store (Utilities::Singleton<Receiver::UserProperties>).
//
//   if (Receiver::getBoolProperty("Log.IsFileLoggerEnabled")) ...
//   Receiver::setStringProperty("Log.Level", "WARN");
//
// The short name must be a registered setting. For a name that is not, the
// getters return false, 0 or the empty value, and the setters and getQProperty
// throw Utilities::PropertyException; no entry is ever added by a lookup.
// Getters return false, 0 or the empty value when the text does not convert.
// Setters validate by the setting's type (Utilities::InvalidDataException, the
// value kept) and signal a change only when the text changes.
#include "core/QProperty.h"

#include <QString>

#include <string>
#include <vector>

namespace Receiver {

bool getBoolProperty(const std::string& name);
int getIntProperty(const std::string& name);
std::string getStringProperty(const std::string& name);
std::vector<int> getIntVectorProperty(const std::string& name);
std::vector<std::string> getStringListProperty(const std::string& name);
QString getQStringProperty(const std::string& name);

bool getDefaultBoolProperty(const std::string& name);
int getDefaultIntProperty(const std::string& name);
QString getDefaultQStringProperty(const std::string& name);

void setBoolProperty(const std::string& name, bool value);
void setIntProperty(const std::string& name, int value);
void setStringProperty(const std::string& name, const std::string& value);
void setQStringProperty(const std::string& name, const QString& value);

// The property itself, for connecting to its signalModified. Never null.
Utilities::QProperty* getQProperty(const std::string& name);

} // namespace Receiver
