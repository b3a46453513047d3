#pragma once
// A store of named settings: an ordered map from the full key to a property
// object, with readers for a configuration file, for setting lines given on
// the command line and for single "key=value" lines.
//
// The store owns the objects it holds and deletes them when it is destroyed.
// Entries are only added while it lives (removeProperty hands an object back
// to the caller), so a pointer found here stays valid until the store is
// destroyed or the entry is removed. The map is guarded by a reader/writer
// lock, so lookups, additions, file reads and saves may run on several threads;
// each property guards its own value.
//
// Configuration file: UTF-8 text, one "key=value" line per setting, read as
// Receiver::ConfigLine describes (the value is everything after the first
// "="); "\n" or "\r\n" line ends; a byte-order mark at the start is ignored;
// lines with an empty key or a NUL byte are skipped with a warning. Lines are
// read whole, whatever their length.
#include <QStringList>

#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

namespace Utilities {

template <typename T> class Properties
{
public:
    // The largest configuration file read; the file as written is a few KB.
    static constexpr std::size_t kMaxFileSize = 16u * 1024u * 1024u;
    // Skipped lines of one file that are logged each; the rest are counted.
    static constexpr std::size_t kMaxLoggedSkippedLines = 10;

    Properties();
    // Logs "Properties::dtor - delete all properties" and deletes every
    // property held.
    virtual ~Properties();

    Properties(const Properties&) = delete;
    Properties& operator=(const Properties&) = delete;

    // Stores the property under its name. An entry of that name that holds
    // another object is replaced and its object deleted.
    virtual void addProperty(T* property);
    // Takes the entry of the property's name out of the map; the object then
    // belongs to the caller.
    virtual void removeProperty(T* property);
    // Applies every line of the file (name in UTF-8) in file order. A missing
    // file is logged at ERROR, and so is a file that cannot be read, is not a
    // regular file (opened without blocking, so a FIFO fails at once) or is
    // larger than kMaxFileSize; nothing of such a file is applied. Skipped
    // lines are logged at WARN, the first kMaxLoggedSkippedLines each and
    // the rest as a count.
    virtual void load(const std::string& fileName);
    // Writes "key=value" for every entry in key order, replacing the file.
    // Nothing is written or reported when the file cannot be opened.
    virtual void save(const std::string& fileName);
    // Applies the setting lines among the arguments (a dash, the full key,
    // "=", the value) and moves the applied ones behind the new count, so the
    // option parsers that follow see only the rest. Arguments are read as
    // local 8-bit text (UTF-8).
    virtual void parseCommandLine(int& argc, char** argv);
    // Passes each argument to parseProperty; returns, in order, those that did
    // not set a setting.
    virtual QStringList parseArguments(const QStringList& arguments);
    // Sets a registered key; returns whether it was set.
    virtual bool setProperty(const std::string& key, const std::string& value);
    // Applies one "key=value" line; returns whether it set a setting.
    virtual bool parseProperty(const QString& line);

    // The property of the full key, or null; a lookup never adds an entry.
    T* getProperty(const std::string& key) const;
    bool containsKey(const std::string& key) const;
    // The number of entries.
    std::size_t size() const;
    // The entries in ascending key order at the moment of the call.
    std::vector<std::pair<std::string, T*>> getProperties() const;

protected:
    typedef std::shared_lock<std::shared_mutex> ReadLock;
    typedef std::unique_lock<std::shared_mutex> WriteLock;

    // Guards m_properties (not the values of the properties).
    std::shared_mutex& mapMutex() const { return m_mutex; }
    // Under the caller's write lock: the entry of the key or null, and the
    // insertion of a new object (which must not be in the map).
    T* findLocked(const std::string& key) const;
    void insertLocked(T* property);

private:
    mutable std::shared_mutex m_mutex;
    std::map<std::string, T*> m_properties;
};

} // namespace Utilities
