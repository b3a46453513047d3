#pragma once
// The local users' profiles: each user of the passwd database whose home
// folder exists, with the user's id under HKEY_USERS ("S-1-22-1-" and the
// uid). Tests replace the list.
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace Platform {

struct UserProfile
{
    std::u16string id;
    std::string folder; // the home folder; may hold environment references
    uid_t uid = 0;
};

std::vector<UserProfile> listUserProfiles();
void setUserProfilesOverride(std::optional<std::vector<UserProfile>> profiles);

// Expands %NAME%, $NAME and ${NAME} from the environment; references to
// unset variables stay as they are.
std::string expandEnvironmentReferences(const std::string& text);

// Whether a file in a profile belongs to the profile's owner: a regular file
// (or a symbolic link itself) whose owner owns the profile folder too.
bool isOwnedByProfileOwner(const std::string& profileFolder, const std::string& file);

} // namespace Platform
