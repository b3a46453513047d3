#pragma once
// The identity behind a local logon as the receiver checks it: the user id
// and the ids of every group the user belongs to (getgrouplist). The model
// token mechanism sends it as "uid:<uid>;groups:<gid>,<gid>,...".
#include <sys/types.h>

#include <string>
#include <vector>

namespace Platform {

struct UserToken
{
    uid_t uid = 0;
    std::vector<gid_t> groups;
    // The user's login name; empty when the user database has none (it is
    // not part of the text form).
    std::string userName;

    // The token of the calling process's user.
    static UserToken ofCurrentUser();
    std::string toText() const;

    // The group's name; false (errno set) when the group database has none.
    static bool groupName(gid_t gid, std::string& name);
    // The group's id; false when there is no group of that name.
    static bool groupId(const std::string& name, gid_t& gid);
};

} // namespace Platform
