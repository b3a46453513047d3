#pragma once
// One line of the receiver's configuration file, read the one way that both
// the receiver's settings store and the settings editor use:
// - white space (blank, tab, CR, LF, vertical tab, form feed) around the line
//   is dropped; an empty line is blank;
// - a line whose first non-blank character is "#" is a comment; a "#" later
//   in the line is part of the value;
// - the key is the text before the first "=", the value all the rest (later
//   "=" included); both are trimmed; a line without "=" is a key with an
//   empty value;
// - a line with an empty key or a NUL byte cannot be read: it is malformed and
//   names its problem.
#include <string>
#include <string_view>

namespace Receiver {

class ConfigLine
{
public:
    enum Kind { Blank, Comment, Setting, Malformed };

    static ConfigLine parse(std::string_view text);
    // The setting that a commented line holds: "#", blanks or tabs, a key,
    // blanks, "=", the value. Any other line gives a line that is no setting.
    static ConfigLine parseCommented(std::string_view text);
    // The text with the white space of the format dropped on both sides.
    static std::string_view trim(std::string_view text);

    Kind kind() const { return m_kind; }
    bool isSetting() const { return m_kind == Setting; }
    const std::string& key() const { return m_key; }
    const std::string& value() const { return m_value; }
    // Whether the line had an "=" (a key alone has none).
    bool hasEquals() const { return m_hasEquals; }
    // Why a malformed line cannot be read ("empty key", "NUL byte").
    const std::string& problem() const { return m_problem; }

private:
    Kind m_kind = Blank;
    bool m_hasEquals = false;
    std::string m_key;
    std::string m_value;
    std::string m_problem;
};

} // namespace Receiver
