/*
 * Writes identifiers as braced upper-case text, formatted once as narrow characters and widened
 * for callers that need UTF-16.
 */
#include "platform/ComGuid.h"

#include <cstdio>

int StringFromGUID2(REFGUID guid, OLECHAR* buffer, int size)
{
    if (!buffer || size < static_cast<int>(Platform::GuidText::kLength) + 1)
        return 0;
    const std::string text = Platform::formatGuid(guid);
    // The text is plain ASCII, so each character becomes exactly one UTF-16 unit.
    for (size_t i = 0; i < text.size(); ++i)
        buffer[i] = static_cast<OLECHAR>(text[i]);
    buffer[text.size()] = 0;
    return static_cast<int>(text.size()) + 1;
}

namespace Platform {

std::string formatGuid(const GUID& guid)
{
    char text[GuidText::kLength + 1];
    // 32 digits, 4 dashes and 2 braces make 38 characters; the first two bytes of Data4 form the
    // fourth group.
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", guid.Data1,
                  unsigned{guid.Data2}, unsigned{guid.Data3}, unsigned{guid.Data4[0]},
                  unsigned{guid.Data4[1]}, unsigned{guid.Data4[2]}, unsigned{guid.Data4[3]},
                  unsigned{guid.Data4[4]}, unsigned{guid.Data4[5]}, unsigned{guid.Data4[6]},
                  unsigned{guid.Data4[7]});
    return text;
}

} // namespace Platform
