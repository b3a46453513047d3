/*
 * Lifts the process's soft descriptor limit to its hard limit, which needs no privilege: with
 * 1,024 soft and 4,096 hard, setrlimit is asked for 4,096.
 */
#include "platform/DescriptorLimit.h"

#include <cerrno>
#include <cstring>

#include <sys/resource.h>

namespace Platform {

bool DescriptorLimit::raiseSoftToHard(std::string* why)
{
    struct rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        if (why)
            *why = std::string("getrlimit: ") + std::strerror(errno);
        return false;
    }
    // Already equal, so there is nothing to set.
    if (limit.rlim_cur == limit.rlim_max)
        return true;
    limit.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
        if (why)
            *why = std::string("setrlimit: ") + std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace Platform
