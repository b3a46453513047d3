/*
 * Splits one line of text into a key and a value by a single pass of checks. parse() settles
 * blank, comment and malformed lines first, so a Setting has a non-empty key. parseCommented()
 * strips the "#" and reuses parse().
 */
#include "app/ConfigLine.h"

namespace Receiver {
namespace {

bool isFormatSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

} // namespace

// The result is a view into the caller's bytes, which must outlive it.
std::string_view ConfigLine::trim(std::string_view text)
{
    while (!text.empty() && isFormatSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isFormatSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

ConfigLine ConfigLine::parse(std::string_view text)
{
    ConfigLine line;
    const std::string_view trimmed = trim(text);
    if (trimmed.empty())
        return line;
    if (trimmed.front() == '#') {
        line.m_kind = Comment;
        return line;
    }
    // Tested after the comment check, so a NUL inside a comment does no harm.
    if (trimmed.find('\0') != std::string_view::npos) {
        line.m_kind = Malformed;
        line.m_problem = "NUL byte";
        return line;
    }
    // The first "=" splits: "a = b=c" gives key "a" and value "b=c".
    const std::size_t equals = trimmed.find('=');
    line.m_hasEquals = equals != std::string_view::npos;
    const std::string_view key = line.m_hasEquals ? trim(trimmed.substr(0, equals)) : trimmed;
    if (key.empty()) {
        line.m_kind = Malformed;
        line.m_problem = "empty key";
        return line;
    }
    line.m_kind = Setting;
    line.m_key.assign(key);
    if (line.m_hasEquals)
        line.m_value.assign(trim(trimmed.substr(equals + 1)));
    return line;
}

ConfigLine ConfigLine::parseCommented(std::string_view text)
{
    std::string_view rest = trim(text);
    if (rest.empty() || rest.front() != '#')
        return ConfigLine();
    rest.remove_prefix(1);
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t'))
        rest.remove_prefix(1);
    ConfigLine line = parse(rest);
    // Without the "=" test, a comment of plain words would count as a key.
    if (!line.isSetting() || !line.hasEquals())
        return ConfigLine();
    return line;
}

} // namespace Receiver
