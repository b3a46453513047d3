#pragma once
// One named setting of the receiver: its name, its current value and its
// default, all kept as text (UTF-8 by convention), a value type that decides
// which texts are accepted, a mutable flag (governs assignment from another
// property) and an archive flag (the per-user settings archives keep only
// properties that have it).
//
// Values are read and set from several threads: each property guards its
// texts, type and mutable flag with a mutex of its own. The name only changes
// through assignment, which callers do not run while others read the name.
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace Utilities {

class Property
{
public:
    // Value types and the texts that setValue accepts for them.
    enum ValueType {
        TYPE_BOOL = 0,        // "0" or "1"
        TYPE_INT = 1,         // a decimal integer
        TYPE_STRING = 2,      // any text
        TYPE_STRING_LIST = 3, // any text; elements separated by blanks
        TYPE_INT_LIST = 4     // any text; integers separated by blanks
    };

    // Value and default both start as the default text.
    Property(const std::string& name, const std::string& defaultValue, int type, bool isMutable,
             bool isArchived);
    Property(const Property& other);
    // Throws NotMutableException when this property is not mutable; otherwise
    // copies name, value, default, mutable flag and type, and keeps this
    // property's own archive flag.
    Property& operator=(const Property& other);
    virtual ~Property();

    virtual const std::string& getName() const;
    virtual bool isMutable() const;
    virtual bool isArchived() const;
    virtual int getType() const;

    std::string getValue() const;
    std::string getDefaultValue() const;

    // Stores the text when the value type accepts it; otherwise throws
    // InvalidDataException and keeps the old value.
    void setValue(const std::string& value);
    // Decimal text ("1"/"0" for a boolean), then accepted as setValue does.
    void setValueAsInt(int value);
    void setValueAsBool(bool value);

    // Throw InvalidDataException when the text does not convert.
    int getValueAsInt() const;
    bool getValueAsBool() const;
    int getDefaultValueAsInt() const;
    bool getDefaultValueAsBool() const;

    // Text conversions shared with the Qt form. Integer: leading white space
    // skipped, trailing characters ignored ("12abc" is 12), an empty text does
    // not convert. Boolean: the numbers 0 and 1 only (not the words).
    static bool textToInt(const std::string& text, int& result);
    static bool textToBool(const std::string& text, bool& result);
    // Splits the UTF-8 bytes at blanks; empty parts are skipped.
    static std::vector<std::string> splitList(const std::string& text);
    // Whether a value type accepts the text.
    static bool accepts(int type, const std::string& text);

    friend std::ostream& operator<<(std::ostream& out, const Property& property);

protected:
    // Compares with the current value and stores the text when it differs and
    // the type accepts it, in one step under the property's lock. Returns
    // whether the value changed; throws InvalidDataException for a refused text.
    bool storeIfChanged(const std::string& value);
    // The same with the new text computed from the current one under the lock:
    // decide(current, next) fills next, or returns false for "no change" (it may
    // throw, which leaves the value as it was). It must not call back into the
    // property.
    bool updateValue(const std::function<bool(const std::string& current, std::string& next)>& decide);

private:
    // Guards value, defaultValue, type and isMutable.
    mutable std::mutex m_mutex;
    std::string m_name;
    std::string m_value;
    std::string m_defaultValue;
    bool m_isMutable;
    bool m_isArchived;
    int m_type;
};

} // namespace Utilities
