#pragma once
// The receiver's settings: every key of the receiver with its type and
// default, lock companions, per-session keys and the rules for which keys the
// per-user archives keep. The process uses one store:
//
//   Receiver::UserProperties* store = Utilities::Singleton<Receiver::UserProperties>::instance();
//
// and reads and writes single settings by their short names through the free
// accessors of app/PropertyAccessors.h.
//
// Keys: "Qxreceiver." followed by the short name ("Qxreceiver.Log.Level").
// Lock companions: the key followed by ".IsMutable" (Bool, "1"); "0" tells the
// user interface not to let the user change the setting (the store itself
// refuses no change). Per-session keys: "Qxreceiver.Session.<n>.<name>", named
// in code by a template such as "Session.#.Hostname".
//
// The store's properties belong to the thread that makes the store (the GUI
// thread); their change signals arrive there. Properties created later on
// another thread are handed to that thread as well.
#include "app/Properties.h"
#include "app/SettingDefinition.h"
#include "core/QProperty.h"
#include "core/Singleton.h"

#include <QThread>

#include <string>

namespace Receiver {

class UserProperties : public Utilities::Properties<Utilities::QProperty>
{
public:
    static const char* const kKeyPrefix;     // "Qxreceiver."
    static const char* const kMutableSuffix; // ".IsMutable"
    static const char* const kBoolMarker;    // ".Is"
    static const char* const kSessionMarker; // ".#."

    // Registers every key of the receiver with its default (see
    // app/SettingDefinition.h), locks "Stats.IsColorizerEnabled", and links
    // the two image-update locks.
    UserProperties();
    ~UserProperties() override;

    // Creates a key it does not know when isAcceptedKey allows it (Bool when
    // the key contains ".Is", String otherwise; no lock companion; the value
    // as its default), then sets the value. Throws InvalidDataException for a
    // value the type refuses; a refused value creates no key.
    bool setProperty(const std::string& key, const std::string& value) override;
    // One configuration or command-line line: trimmed; empty and "#" lines are
    // skipped; one leading "-" dropped; split at "=" (empty parts dropped);
    // a bare key means "0" for a ".Is" key and the empty text otherwise; text
    // after a second "=" is ignored. A refused value is logged at ERROR as
    // "UserProperties::parseProperty: Invalid property value!" and gives false.
    bool parseProperty(const QString& line) override;

    // Adds the property and its lock companion (Bool, "1", archived as the
    // property is).
    virtual void addPropertyWithMutable(Utilities::QProperty* property);
    // The lock companion's value; true when there is none or it does not read.
    virtual bool isPropertyMutable(Utilities::QProperty* property);
    virtual bool hasProperty(const std::string& key);
    // "Session.#.Hostname" and 2 give "Qxreceiver.Session.2.Hostname"; a
    // template without ".#." is returned unchanged.
    virtual std::string makeSessionKey(const std::string& keyTemplate, int sessionNumber);
    // Registers the key (when accepted) and its lock companion if missing;
    // false when the key is neither registered nor a per-session key.
    virtual bool addPropertyIfAbsent(const std::string& key, const std::string& defaultValue, int type);
    virtual bool addSessionPropertyIfAbsent(const std::string& keyTemplate, const std::string& defaultValue,
                                            int sessionNumber, int type);
    virtual std::string getMutableKey(Utilities::QProperty* property);
    // Registered, or a whole per-session key "Qxreceiver.Session.<n>.<name>"
    // (name: words of letters, digits and "_" joined by dots).
    virtual bool isAcceptedKey(const std::string& key);
    // False for the per-session host name, user name, password, password
    // format and connect-on-start keys and for the parent process id.
    virtual bool isArchivedKey(const std::string& key);
    // Keeps "IsGlobalImageUpdateMutable" and "IsGlobalImageUpdateEnabled.IsMutable"
    // equal: a change of either is copied into the other.
    virtual void linkGlobalImageUpdateMutable();

    // The full key of a short name.
    static std::string makeKey(const std::string& shortName);

private:
    // Creates a property and adds it unless the key is taken meanwhile;
    // returns the entry of the key either way.
    Utilities::QProperty* addNew(const std::string& key, const std::string& defaultValue, int type,
                                 bool isArchived);
    // Gives a property made on another thread to the store's thread.
    void adopt(Utilities::QProperty* property);

    QThread* m_thread;
};

} // namespace Receiver
