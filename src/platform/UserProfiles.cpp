/*
 * Lists the local users' home folders and helps with the files in them: expanding environment
 * references in text, opening a folder below a base without following links, and checking who owns
 * an entry. The list comes from the passwd database unless an override is set, and one mutex
 * covers both. The ownership check takes an open folder, such as openFolderBelow returns, so its
 * lookup does not depend on that folder's path.
 */
#include "platform/UserProfiles.h"

#include "platform/RegistryModel.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>

namespace Platform {
namespace {

std::mutex s_mutex;
std::optional<std::vector<UserProfile>> s_profilesOverride;

bool isNameCharacter(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

} // namespace

std::vector<UserProfile> listUserProfiles()
{
    std::lock_guard<std::mutex> lock(s_mutex);
    if (s_profilesOverride)
        return *s_profilesOverride;
    std::vector<UserProfile> profiles;
    // getpwent moves a cursor shared by the whole process, so the mutex stays held until endpwent
    // to keep two listings from splitting the entries.
    setpwent();
    while (passwd* entry = getpwent()) {
        // The second character is the terminator only when the home is "/" itself, which is
        // skipped like a missing or relative one.
        if (!entry->pw_dir || entry->pw_dir[0] != '/' || entry->pw_dir[1] == '\0')
            continue;
        struct stat info
        {
        };
        if (stat(entry->pw_dir, &info) != 0 || !S_ISDIR(info.st_mode))
            continue;
        UserProfile profile;
        profile.id = RegistryModel::userId(entry->pw_uid);
        profile.folder = entry->pw_dir;
        profile.uid = entry->pw_uid;
        profiles.push_back(profile);
    }
    endpwent();
    return profiles;
}

void setUserProfilesOverride(std::optional<std::vector<UserProfile>> profiles)
{
    std::lock_guard<std::mutex> lock(s_mutex);
    s_profilesOverride = std::move(profiles);
}

std::string expandEnvironmentReferences(const std::string& text)
{
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '%') {
            const size_t end = text.find('%', i + 1);
            // An empty name, as in "%%", is no reference. With HOME=/home/a, "%HOME%/x" has its
            // end at 5, adds the value and goes on at 6, giving "/home/a/x". The added value is
            // not scanned again.
            if (end != std::string::npos && end > i + 1) {
                const char* value = std::getenv(text.substr(i + 1, end - i - 1).c_str());
                if (value) {
                    out += value;
                    i = end + 1;
                    continue;
                }
            }
        } else if (c == '$') {
            size_t start = i + 1;
            size_t end = start;
            bool braced = start < text.size() && text[start] == '{';
            if (braced) {
                end = text.find('}', start + 1);
                if (end != std::string::npos && end > start + 1) {
                    const char* value = std::getenv(text.substr(start + 1, end - start - 1).c_str());
                    if (value) {
                        out += value;
                        i = end + 1;
                        continue;
                    }
                }
            } else {
                // The name takes in every letter, digit and underscore that follows: "$HOME_x"
                // looks up HOME_x, and "${HOME}_x" is needed for HOME.
                while (end < text.size() && isNameCharacter(text[end]))
                    ++end;
                if (end > start) {
                    const char* value = std::getenv(text.substr(start, end - start).c_str());
                    if (value) {
                        out += value;
                        i = end;
                        continue;
                    }
                }
            }
        }
        // An unresolved reference gives up only its first character here, so its closing percent
        // can still open another: in "%A%B%" with A unset, "%B%" is tried next.
        out.push_back(c);
        ++i;
    }
    return out;
}

FileDescriptor openFolderBelow(const std::string& base, const std::vector<std::string>& parts)
{
    FileDescriptor folder(open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (const auto& part : parts) {
        if (!folder)
            break;
        // A slash would make openat walk several components, and O_NOFOLLOW guards only the last
        // of them.
        if (part.empty() || part == "." || part == ".." || part.find('/') != std::string::npos) {
            errno = EINVAL;
            return FileDescriptor();
        }
        // The next folder is opened relative to the current one before the assignment replaces
        // that descriptor.
        folder = FileDescriptor(
            openat(folder.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    return folder;
}

bool isOwnedByProfileOwner(const std::string& profileFolder, int folder, const std::string& name)
{
    struct stat profile
    {
    };
    struct stat info
    {
    };
    // The profile path is followed through links, but the entry is not: a link is judged by its
    // own owner, not its target's.
    if (stat(profileFolder.c_str(), &profile) != 0 ||
        fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    return (S_ISREG(info.st_mode) || S_ISLNK(info.st_mode)) && info.st_uid == profile.st_uid;
}

} // namespace Platform
