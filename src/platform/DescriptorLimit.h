#pragma once
// The process's limit on open descriptors. At start-up the soft limit is
// raised to the hard one, so that the receiver does not run out at the
// common soft limit of 1,024 while local programs hold connections to its
// loopback ports:
//
//   Platform::DescriptorLimit::raiseSoftToHard();
#include <string>

namespace Platform {

class DescriptorLimit
{
public:
    // Raises the soft limit of RLIMIT_NOFILE to the hard limit. True when
    // the soft limit equals the hard one afterwards; otherwise false with the
    // system's reason in `why` (the limit is left as it was).
    static bool raiseSoftToHard(std::string* why = nullptr);

    DescriptorLimit() = delete;
};

} // namespace Platform
