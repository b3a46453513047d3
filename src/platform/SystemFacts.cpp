/*
 * Answers questions about the system with fixed values, except for the host name and the program
 * path, which are asked of Linux at each call.
 */
#include "platform/SystemFacts.h"

#include <climits>
#include <unistd.h>

namespace Platform {

OsVersion osVersion()
{
    return OsVersion{10, 0};
}

bool hostName(std::string& name)
{
    // A cut name may come back unterminated; the last zero byte, never offered to gethostname,
    // ends it.
    char buffer[256] = {};
    if (gethostname(buffer, sizeof buffer - 1) != 0)
        return false;
    name = buffer;
    return true;
}

bool isWow64Process()
{
    return false;
}

bool isDomainMember()
{
    return false;
}

std::string systemDirectory()
{
    return "/usr/lib";
}

std::string modulePath()
{
    // readlink adds no terminator, so its returned length delimits the path.
    char buffer[PATH_MAX + 1] = {};
    const ssize_t length = readlink("/proc/self/exe", buffer, PATH_MAX);
    if (length <= 0)
        return std::string();
    return std::string(buffer, static_cast<size_t>(length));
}

} // namespace Platform
