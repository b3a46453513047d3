#pragma once
// A plug-in's session id: the decimal text of a receiver session's number,
// without sign or leading zeros ("0", "12").
#include <string>

namespace Receiver {

class PluginSessionId
{
public:
    static std::string format(int sessionNumber);
    // True and the number for a text in exactly that form that fits an int;
    // false for anything else ("", "abc", " 1", "+1", "1x", "-1", "01",
    // "2147483648").
    static bool parse(const std::string& text, int& sessionNumber);
};

} // namespace Receiver
