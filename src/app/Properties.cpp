/*
 * Keeps a locked map of owned property objects and feeds it setting text. Lines from load,
 * parseCommandLine and setProperty all end in parseProperty, which looks the key up and lets the
 * property accept or refuse the value. None of these paths adds an entry, so properties have to be
 * in the map before a file or the arguments are applied. The map lock covers only the lookup
 * there; the value is set after it is released.
 */
#include "app/Properties.h"

#include "app/ConfigLine.h"

#include "core/BoundedFileReader.h"
#include "core/InvalidDataException.h"
#include "core/Log.h"
#include "core/QProperty.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string_view>

#include <sys/stat.h>

namespace Utilities {

template <typename T> Properties<T>::Properties() = default;

template <typename T> Properties<T>::~Properties()
{
    QX_LOG_DEBUG("Properties::dtor - delete all properties");
    // The lock stays held while the objects are deleted, so a property's destructor must not call
    // back into this store: the mutex is not recursive.
    WriteLock lock(m_mutex);
    for (auto& entry : m_properties)
        delete entry.second;
    m_properties.clear();
}

// Takes ownership of the object; null is ignored.
template <typename T> void Properties<T>::addProperty(T* property)
{
    if (property == nullptr)
        return;
    T* replaced = nullptr;
    {
        WriteLock lock(m_mutex);
        // For a new name operator[] creates a null slot, so replaced stays null. Adding the same
        // object twice also leaves it null, which keeps the stored object from being deleted.
        T*& slot = m_properties[property->getName()];
        if (slot != property)
            replaced = slot;
        slot = property;
    }
    // Deleted after the lock is released, so the old object's destructor does not run while other
    // threads wait for the map.
    delete replaced;
}

template <typename T> void Properties<T>::removeProperty(T* property)
{
    if (property == nullptr)
        return;
    WriteLock lock(m_mutex);
    auto found = m_properties.find(property->getName());
    // Comparing the pointer as well as the name leaves the entry alone when another object is
    // stored under that name.
    if (found != m_properties.end() && found->second == property)
        m_properties.erase(found);
}

template <typename T> void Properties<T>::load(const std::string& fileName)
{
    std::string bytes;
    std::string reason;
    const Utilities::BoundedFileReader::Result result =
        Utilities::BoundedFileReader::read(fileName, kMaxFileSize, bytes, reason);
    if (result == Utilities::BoundedFileReader::Missing) {
        QX_LOG_ERROR("Properties::load - config file " << fileName << " doesn't exist");
        return;
    }
    if (result != Utilities::BoundedFileReader::Read) {
        QX_LOG_ERROR("Properties::load - config file "
                     << fileName << ": "
                     << Utilities::BoundedFileReader::describe(result, kMaxFileSize, reason)
                     << ", nothing of it is applied");
        return;
    }
    // Line by line over the bytes, as ConfigText splits them: a CR before
    // the LF belongs to the line end, a byte-order mark at the start is no
    // part of the first line.
    std::size_t start = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    std::size_t number = 0;
    std::size_t skipped = 0;
    while (start < bytes.size()) {
        // For "a=1\r\n" at offset 0, newline is 4, end drops from 4 to 3 to leave out the CR, and
        // the next line starts at 5. A last line without LF runs to the end of the bytes and keeps
        // a trailing CR here.
        const std::size_t newline = bytes.find('\n', start);
        std::size_t end = newline == std::string::npos ? bytes.size() : newline;
        if (newline != std::string::npos && end > start && bytes[end - 1] == '\r')
            --end;
        const std::string_view line(bytes.data() + start, end - start);
        start = newline == std::string::npos ? bytes.size() : newline + 1;
        // Counted before parsing, so blank and skipped lines count too and the warnings give the
        // line's position in the file.
        ++number;
        const Receiver::ConfigLine parsed = Receiver::ConfigLine::parse(line);
        if (parsed.kind() == Receiver::ConfigLine::Malformed) {
            if (++skipped <= kMaxLoggedSkippedLines) {
                QX_LOG_WARN("Properties::load - " << fileName << " line " << number << ": "
                                                  << parsed.problem() << ", line skipped");
            }
            continue;
        }
        // The result is not used: an unregistered key passes without a message, a refused value is
        // logged by parseProperty, and reading goes on with the next line. Of two lines with the
        // same key, the later accepted one wins.
        if (parsed.isSetting())
            parseProperty(QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())));
    }
    // With 13 malformed lines, ten are logged singly and this reports the other 3.
    if (skipped > kMaxLoggedSkippedLines) {
        QX_LOG_WARN("Properties::load - " << fileName << ": " << skipped - kMaxLoggedSkippedLines
                                          << " more lines skipped");
    }
}

template <typename T> void Properties<T>::save(const std::string& fileName)
{
    // Works on a copy of the entries, so the map is not locked during file output. The copy holds
    // plain pointers, so the properties must not be deleted until the loop ends.
    const std::vector<std::pair<std::string, T*>> entries = getProperties();
    std::ofstream out(fileName, std::ios::out | std::ios::trunc | std::ios::binary);
    if (!out.is_open())
        return;
    for (const auto& entry : entries)
        out << entry.first << '=' << entry.second->getValue() << '\n';
}

template <typename T> void Properties<T>::parseCommandLine(int& argc, char** argv)
{
    if (argc <= 0 || argv == nullptr)
        return;
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const QStringList remaining = parseArguments(arguments);

    int index = 0;
    while (index < argc) {
        const QString element = QString::fromLocal8Bit(argv[index]);
        const bool kept = std::any_of(remaining.begin(), remaining.end(), [&element](const QString& rest) {
            return rest.contains(element, Qt::CaseSensitive);
        });
        if (kept) {
            ++index;
        } else {
            // The applied argument moves behind the counted part.
            std::rotate(argv + index, argv + index + 1, argv + argc);
            --argc;
        }
    }
}

template <typename T> QStringList Properties<T>::parseArguments(const QStringList& arguments)
{
    QStringList notApplied;
    for (const QString& argument : arguments) {
        if (!parseProperty(argument))
            notApplied << argument;
    }
    return notApplied;
}

template <typename T> bool Properties<T>::setProperty(const std::string& key, const std::string& value)
{
    // Joining the pair into one line gives it the same trimming and parsing as a file line, so
    // spaces at the end of the value are dropped.
    return parseProperty(QString::fromUtf8((key + "=" + value).c_str()));
}

// Accepts both "key=value" and "-key=value"; one leading dash is removed after trimming. False
// means no setting in the line, an unknown key or a refused value.
template <typename T> bool Properties<T>::parseProperty(const QString& line)
{
    QString text = line.trimmed();
    if (text.startsWith(QLatin1Char('-')))
        text.remove(0, 1);
    const Receiver::ConfigLine parsed = Receiver::ConfigLine::parse(text.toUtf8().toStdString());
    if (!parsed.isSetting())
        return false;
    T* property = getProperty(parsed.key());
    if (property == nullptr)
        return false;
    std::string value = parsed.value();
    // A bare key such as "-Key" sets a boolean, integer or integer list to "0"; other types get
    // the parsed value unchanged. "Key=" has an equals sign and does not come here.
    if (!parsed.hasEquals()) {
        const int type = property->getType();
        if (type == Property::TYPE_BOOL || type == Property::TYPE_INT || type == Property::TYPE_INT_LIST)
            value = "0";
    }
    try {
        property->slotSetValue(value);
    } catch (const InvalidDataException& e) {
        // A refused value ends here as a log entry and false, so one bad line does not stop a file
        // or argument list.
        QX_LOG_ERROR("Properties::parseProperty: " << e.what());
        return false;
    }
    return true;
}

// The read lock ends on return, so the pointer is not protected against a later removal or
// replacement.
template <typename T> T* Properties<T>::getProperty(const std::string& key) const
{
    ReadLock lock(m_mutex);
    return findLocked(key);
}

template <typename T> bool Properties<T>::containsKey(const std::string& key) const
{
    return getProperty(key) != nullptr;
}

template <typename T> std::size_t Properties<T>::size() const
{
    ReadLock lock(m_mutex);
    return m_properties.size();
}

template <typename T> std::vector<std::pair<std::string, T*>> Properties<T>::getProperties() const
{
    ReadLock lock(m_mutex);
    return std::vector<std::pair<std::string, T*>>(m_properties.begin(), m_properties.end());
}

// Takes no lock itself, so a caller already holding the write lock can look up without locking the
// mutex a second time.
template <typename T> T* Properties<T>::findLocked(const std::string& key) const
{
    auto found = m_properties.find(key);
    return found == m_properties.end() ? nullptr : found->second;
}

template <typename T> void Properties<T>::insertLocked(T* property)
{
    // emplace leaves an existing entry in place, and the store would then not own the new object;
    // hence the key has to be absent.
    m_properties.emplace(property->getName(), property);
}

// The member bodies exist only in this source file, so a store of another type needs its own
// instantiation line here to link.
template class Properties<QProperty>;

} // namespace Utilities
