/*
 * Composes the log text from what the exception object itself holds, so it is a purely local step.
 */
#include "app/IceExceptionText.h"

namespace Utilities {

std::string iceExceptionText(const IceUtil::Exception& exception)
{
    std::string text;
    const char* file = exception.ice_file();
    if (file != nullptr && *file != '\0') {
        text += file;
        text += ':';
        text += std::to_string(exception.ice_line());
        text += ": ";
    }
    std::string name = exception.ice_id();
    // Only a leading pair goes: "::Ice::DNSException" becomes "Ice::DNSException".
    if (name.compare(0, 2, "::") == 0)
        name.erase(0, 2);
    return text + name;
}

} // namespace Utilities
