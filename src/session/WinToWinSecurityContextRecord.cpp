/*
 * Answers whether the user of an authenticated session is an administrator or belongs to a named
 * group, both from the token that getToken returns. Group ids are turned into lower-cased names on
 * each call; nothing is cached between questions. The membership test splits the asked name,
 * brings it to the same letter case as those entries and compares.
 */
#include "session/WinToWinSecurityContextRecord.h"

#include "app/PropertyAccessors.h"
#include "core/Log.h"
#include "core/Utf8.h"
#include "session/SecurityContextException.h"

#include <algorithm>
#include <cctype>
#include <cerrno>

namespace SecurityNS {

namespace {

// Letter by letter; bytes outside the basic Latin letters stay as they are.
std::string lowerCased(std::string text)
{
    // The range test comes first, so std::tolower sees only A to Z and a multi-byte UTF-8 name
    // passes through unchanged.
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string upperCased(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

WinToWinSecurityContextRecord::WinToWinSecurityContextRecord(const Ice::Identity& identity,
                                                             const std::wstring& localAddress)
    : SecurityContextRecord(identity, localAddress)
{
}

WinToWinSecurityContextRecord::WinToWinSecurityContextRecord(const WinToWinSecurityContextRecord& other) = default;

WinToWinSecurityContextRecord::~WinToWinSecurityContextRecord() = default;

std::unique_ptr<SecurityContextRecord> WinToWinSecurityContextRecord::clone() const
{
    // std::make_unique could not reach the protected copy constructor, hence the plain new.
    return std::unique_ptr<SecurityContextRecord>(new WinToWinSecurityContextRecord(*this));
}

// Failures are thrown and caught inside this method, so they are logged with their code and the
// caller just gets false. Exceptions of other types still pass through.
bool WinToWinSecurityContextRecord::isUserAdmin() const
{
    try {
        const Platform::UserToken* token = getToken();
        if (!token)
            throw SecurityContextException(
                "WinToWinSecurityContextRecord::isUserAdmin - DuplicateTokenEx failed, error = " +
                    std::to_string(EBADF),
                EBADF);
        if (token->uid == 0)
            return true;
        const std::string group = Receiver::getStringProperty("Security.Linux.AdminGroup");
        if (group.empty())
            return false;
        gid_t gid = 0;
        if (!Platform::UserToken::groupId(group, gid))
            throw SecurityContextException("WinToWinSecurityContextRecord::isUserAdmin - AllocateAndInitializeSid "
                                           "for administrator group SID failed, error = " +
                                               std::to_string(ENOENT),
                                           ENOENT);
        return std::find(token->groups.begin(), token->groups.end(), gid) != token->groups.end();
    } catch (const SecurityContextException& e) {
        QX_LOG_ERROR("WinToWinSecurityContextRecord::isUserAdmin: " << e.what() << " Error Id: " << e.getCode());
        return false;
    }
}

std::vector<WinToWinSecurityContextRecord::GroupEntry> WinToWinSecurityContextRecord::getEnabledGroups() const
{
    std::vector<GroupEntry> groups;
    const Platform::UserToken* token = getToken();
    if (!token)
        return groups;
    for (gid_t gid : token->groups) {
        std::string name;
        // A group id without a name is left out and the rest still count.
        if (!Platform::UserToken::groupName(gid, name)) {
            QX_LOG_DEBUG("WinSecurityContextRecord::isMemberOfGroup: LookupAccountSid failed " << errno);
            continue;
        }
        groups.push_back(GroupEntry{lowerCased(name), std::string()});
    }
    return groups;
}

bool WinToWinSecurityContextRecord::isMemberOfGroup(const std::string& group) const
{
    const std::vector<GroupEntry> groups = getEnabledGroups();
    // This test precedes the user name match, so even the user's own name gives false when no
    // group could be named.
    if (groups.empty())
        return false;
    if (lowerCased(group) == lowerCased(getUsername().toStdString()))
        return true;
    std::vector<std::string> pieces;
    size_t start = 0;
    // Empty pieces are dropped. For "CORP\sudo" the first pass finds the backslash at 4, keeps
    // "CORP" and moves start to 5; the second takes the end, 9, as the slash, keeps "sudo" and
    // sets start to 10, which ends the loop.
    while (start <= group.size()) {
        size_t slash = group.find('\\', start);
        if (slash == std::string::npos)
            slash = group.size();
        if (slash > start)
            pieces.push_back(group.substr(start, slash - start));
        start = slash + 1;
    }
    // With no pieces or more than two, the name stays as given and the domain empty.
    std::string name = group;
    std::string domain;
    if (pieces.size() == 1) {
        name = lowerCased(pieces[0]);
    } else if (pieces.size() == 2) {
        name = lowerCased(pieces[1]);
        domain = upperCased(pieces[0]);
    }
    // getEnabledGroups leaves every domain empty, so "Sudo" and "\sudo" find the entry "sudo",
    // while "CORP\sudo" does not.
    return std::any_of(groups.begin(), groups.end(),
                       [&](const GroupEntry& entry) { return entry.name == name && entry.domain == domain; });
}

bool WinToWinSecurityContextRecord::isMemberOfGroup(const std::wstring& group) const
{
    return isMemberOfGroup(Utilities::wideToUtf8(group));
}

} // namespace SecurityNS
