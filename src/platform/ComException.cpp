/*
 * Carries failed results as exceptions whose message shows the code in hexadecimal.
 */
#include "platform/ComException.h"

#include <cstdio>

namespace Platform {
namespace {

std::string describe(HRESULT result)
{
    // The text needs 34 bytes: 25 for the fixed part, 8 digits and the NUL.
    char text[40];
    std::snprintf(text, sizeof text, "component call failed: 0x%08X", static_cast<uint32_t>(result));
    return text;
}

} // namespace

ComException::ComException(HRESULT result) : std::runtime_error(describe(result)), m_result(result) {}

HRESULT throwIfFailed(HRESULT result)
{
    if (FAILED(result))
        throw ComException(result);
    return result;
}

} // namespace Platform
