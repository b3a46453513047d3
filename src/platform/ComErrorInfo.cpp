/*
 * Holds one optional error text per thread, so threads never see each other's.
 */
#include "platform/ComErrorInfo.h"

namespace Platform {
namespace {
thread_local std::optional<std::u16string> t_errorInfo;
}

void setComErrorInfo(std::optional<std::u16string> description)
{
    t_errorInfo = std::move(description);
}

std::optional<std::u16string> takeComErrorInfo()
{
    std::optional<std::u16string> result = std::move(t_errorInfo);
    // A moved-from optional still counts as filled; without the reset the next take would not
    // return nullopt.
    t_errorInfo.reset();
    return result;
}

} // namespace Platform
