#pragma once
// The logged-on user's name in the "DOMAIN\user" form Windows code expects.
// Linux accounts have no Windows domain: the domain is "UNIX-DOMAIN", which the
// Sender directory file reads as "no domain".
#include <string>

namespace Platform {

inline constexpr const char* kUnixDomain = "UNIX-DOMAIN";

// The effective user's account name behind "UNIX-DOMAIN\"; false when the
// account cannot be looked up.
bool samCompatibleUserName(std::string& name);

} // namespace Platform
