/*
 * Looks up the effective user's account in the system's user database and puts the fixed domain
 * prefix before its name.
 */
#include "platform/LoggedOnUser.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace Platform {

bool samCompatibleUserName(std::string& name)
{
    long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(hint > 0 ? static_cast<size_t>(hint) : 1024);
    passwd entry{};
    passwd* found = nullptr;
    int rc = 0;
    // ERANGE means the buffer was too small; from 1024 bytes it doubles until it reaches 1 MiB.
    while ((rc = getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE
           && buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    if (rc != 0 || !found || !found->pw_name || !*found->pw_name)
        return false;
    name = std::string(kUnixDomain) + "\\" + found->pw_name;
    return true;
}

} // namespace Platform
