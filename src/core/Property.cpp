/*
 * Keeps a setting as text and converts it on each typed read, so there is no second, numeric copy
 * to keep in step. Typed setters build text and go through setValue, where the value type decides;
 * the protected store calls apply the same test and also report whether anything changed. Test and
 * store happen under one hold of the property's mutex, so a refused text leaves the old value in
 * place.
 */
#include "core/Property.h"

#include "core/InvalidDataException.h"
#include "core/NotMutableException.h"

#include <locale>
#include <sstream>

namespace Utilities {

Property::Property(const std::string& name, const std::string& defaultValue, int type, bool isMutable,
                   bool isArchived)
    : m_name(name), m_value(defaultValue), m_defaultValue(defaultValue), m_isMutable(isMutable),
      m_isArchived(isArchived), m_type(type)
{
}

// The archive flag can be read before the lock because nothing changes it after construction. The
// other members are filled in the body, once the source is locked.
Property::Property(const Property& other) : m_isArchived(other.m_isArchived)
{
    std::lock_guard<std::mutex> lock(other.m_mutex);
    m_name = other.m_name;
    m_value = other.m_value;
    m_defaultValue = other.m_defaultValue;
    m_isMutable = other.m_isMutable;
    m_type = other.m_type;
}

Property& Property::operator=(const Property& other)
{
    // Changes nothing, yet an immutable property refuses assignment from itself as it does from
    // any other.
    if (this == &other) {
        if (!isMutable())
            throw NotMutableException();
        return *this;
    }
    // Copy the source under its own lock first, so that two locks are never
    // held together (two properties assigned to each other cannot deadlock).
    std::string name, value, defaultValue;
    bool otherMutable;
    int type;
    {
        std::lock_guard<std::mutex> lock(other.m_mutex);
        name = other.m_name;
        value = other.m_value;
        defaultValue = other.m_defaultValue;
        otherMutable = other.m_isMutable;
        type = other.m_type;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    // Tested under the same lock as the writes, so the flag cannot change in between. It is then
    // overwritten by the source's flag: after assignment from an immutable property, this one
    // refuses further assignments.
    if (!m_isMutable)
        throw NotMutableException();
    // Swapping strings allocates nothing, so no failure can leave the fields half replaced.
    m_name.swap(name);
    m_value.swap(value);
    m_defaultValue.swap(defaultValue);
    m_isMutable = otherMutable;
    m_type = type;
    return *this;
}

Property::~Property() = default;

const std::string& Property::getName() const
{
    return m_name;
}

bool Property::isMutable() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_isMutable;
}

bool Property::isArchived() const
{
    return m_isArchived;
}

int Property::getType() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_type;
}

// Returns a copy, which stays intact when another thread stores a new value.
std::string Property::getValue() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_value;
}

std::string Property::getDefaultValue() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_defaultValue;
}

void Property::setValue(const std::string& value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The mutable flag plays no part here; only the type can refuse. A TYPE_BOOL property throws
    // for "2" and keeps its text.
    if (!accepts(m_type, value))
        throw InvalidDataException();
    m_value = value;
}

// The type still decides: 2 on a TYPE_BOOL property throws, while 1 is stored.
void Property::setValueAsInt(int value)
{
    setValue(std::to_string(value));
}

void Property::setValueAsBool(bool value)
{
    setValue(value ? "1" : "0");
}

// Works for any value type whose text starts with a number; a TYPE_STRING holding "abc" throws.
int Property::getValueAsInt() const
{
    int result = 0;
    if (!textToInt(getValue(), result))
        throw InvalidDataException();
    return result;
}

bool Property::getValueAsBool() const
{
    bool result = false;
    if (!textToBool(getValue(), result))
        throw InvalidDataException();
    return result;
}

int Property::getDefaultValueAsInt() const
{
    int result = 0;
    if (!textToInt(getDefaultValue(), result))
        throw InvalidDataException();
    return result;
}

bool Property::getDefaultValueAsBool() const
{
    bool result = false;
    if (!textToBool(getDefaultValue(), result))
        throw InvalidDataException();
    return result;
}

bool Property::textToInt(const std::string& text, int& result)
{
    std::istringstream in(text);
    // The classic locale keeps the program's global locale, with its digit grouping, from changing
    // what parses.
    in.imbue(std::locale::classic());
    int value = 0;
    in >> value;
    // A number too large for int also sets the fail state. The caller's result is written only on
    // success.
    if (in.fail() || in.bad())
        return false;
    result = value;
    return true;
}

bool Property::textToBool(const std::string& text, bool& result)
{
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    bool value = false;
    in >> value; // numeric form: only 0 and 1 convert
    if (in.fail() || in.bad())
        return false;
    result = value;
    return true;
}

std::vector<std::string> Property::splitList(const std::string& text)
{
    // Only the byte 0x20 separates; it never occurs inside a multi-byte UTF-8
    // sequence, so elements keep their bytes as they are.
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    // For "a  b" with two blanks: "a" is taken, start 2 finds a blank at once and adds nothing,
    // start 3 takes "b", and start 5 is past the size of 4 and ends the loop. An empty text gives
    // an empty list.
    while (start <= text.size()) {
        std::string::size_type end = text.find(' ', start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

bool Property::accepts(int type, const std::string& text)
{
    switch (type) {
    case TYPE_BOOL: {
        bool value;
        return textToBool(text, value);
    }
    case TYPE_INT: {
        int value;
        return textToInt(text, value);
    }
    case TYPE_STRING:
    case TYPE_STRING_LIST:
    case TYPE_INT_LIST:
        return true;
    // A type number outside the enum accepts no text, so every setValue on such a property throws.
    default:
        return false;
    }
}

bool Property::storeIfChanged(const std::string& value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Compared before the type test, so storing the present text again returns false and cannot
    // throw InvalidDataException.
    if (value == m_value)
        return false;
    if (!accepts(m_type, value))
        throw InvalidDataException();
    m_value = value;
    return true;
}

bool Property::updateValue(const std::function<bool(const std::string& current, std::string& next)>& decide)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::string next;
    // The lock is held across decide, so no other store can fall between reading and writing: two
    // threads that each add 1 to "5" end at "7". Returning true with next left empty asks for an
    // empty text, which TYPE_INT and TYPE_BOOL refuse.
    if (!decide(m_value, next) || next == m_value)
        return false;
    if (!accepts(m_type, next))
        throw InvalidDataException();
    m_value.swap(next);
    return true;
}

std::ostream& operator<<(std::ostream& out, const Property& property)
{
    out << property.getName() << "=" << property.getValue();
    return out;
}

} // namespace Utilities
