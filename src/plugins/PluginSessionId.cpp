/*
 * Converts session numbers to and from decimal text, accepting just the form that format() gives
 * for numbers from 0 up.
 */
#include "plugins/PluginSessionId.h"

#include <climits>

namespace Receiver {

std::string PluginSessionId::format(int sessionNumber)
{
    return std::to_string(sessionNumber);
}

bool PluginSessionId::parse(const std::string& text, int& sessionNumber)
{
    if (text.empty() || (text.size() > 1 && text[0] == '0'))
        return false;
    long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
        // Testing after each digit keeps the next multiplication far from overflowing:
        // "2147483648" fails at its last digit.
        if (value > INT_MAX)
            return false;
    }
    sessionNumber = static_cast<int>(value);
    return true;
}

} // namespace Receiver
