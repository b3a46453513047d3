#pragma once
// The local users' profiles: each user of the passwd database whose home
// folder exists, with the user's id under HKEY_USERS ("S-1-22-1-" and the
// uid). Tests replace the list.
#include "platform/FileDescriptor.h"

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

// The folder at the parts below a base folder, opened: the base as its path
// names it, each part below it without following a link, so that what is
// found there cannot be swapped for a link afterwards. Parts are plain names
// ("." and ".." are refused). Invalid, with errno set, when a part is missing,
// not a folder or a link.
FileDescriptor openFolderBelow(const std::string& base, const std::vector<std::string>& parts);

// Whether the entry of that name in an open folder belongs to the profile's
// owner: a regular file (or a symbolic link itself) whose owner owns the
// profile folder too.
bool isOwnedByProfileOwner(const std::string& profileFolder, int folder, const std::string& name);

} // namespace Platform
