/*
 * Builds the identity of the process's real user from the passwd and group databases, writes it as
 * text, and translates between group names and ids. The reentrant lookups keep their strings in a
 * local buffer, so names are copied out before it goes.
 */
#include "platform/UserToken.h"

#include <algorithm>
#include <cerrno>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace Platform {

UserToken UserToken::ofCurrentUser()
{
    UserToken token;
    token.uid = getuid();
    struct passwd entry;
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    // Without a passwd entry the token still carries the uid and the process's real group, with no
    // name.
    if (getpwuid_r(token.uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) {
        token.groups.push_back(getgid());
        return token;
    }
    token.userName = found->pw_name;
    int count = 64;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    // When the array is too small, the call fails and stores the needed count: with 100 groups,
    // the second call fills an array resized to 100.
    if (getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0 && count > 0) {
        groups.resize(static_cast<size_t>(count));
        getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count);
    }
    // Cuts the unused tail: with 3 groups, the other 61 zeros would otherwise read as gid 0,
    // root's group.
    groups.resize(static_cast<size_t>(std::max(0, std::min<int>(count, static_cast<int>(groups.size())))));
    token.groups = std::move(groups);
    return token;
}

std::string UserToken::toText() const
{
    std::string text = "uid:" + std::to_string(uid) + ";groups:";
    for (size_t i = 0; i < groups.size(); ++i)
        text += (i ? "," : "") + std::to_string(groups[i]);
    return text;
}

bool UserToken::groupName(gid_t gid, std::string& name)
{
    struct group entry;
    struct group* found = nullptr;
    std::vector<char> buffer(16384);
    int error = 0;
    // ERANGE means the entry did not fit; the buffer doubles from 16 KiB up to 1 MiB, after which
    // ERANGE counts as failure.
    while ((error = getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
           buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    if (error != 0 || !found) {
        // A missing group can come back as error 0 with a null result, so ENOENT is supplied here.
        errno = error != 0 ? error : ENOENT;
        return false;
    }
    name = found->gr_name;
    return true;
}

bool UserToken::groupId(const std::string& name, gid_t& gid)
{
    struct group entry;
    struct group* found = nullptr;
    std::vector<char> buffer(16384);
    int error = 0;
    while ((error = getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
           buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    if (error != 0 || !found)
        return false;
    gid = found->gr_gid;
    return true;
}

} // namespace Platform
