#include "platform/ModelSspiClient.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <string>

namespace Platform {

namespace {

const char* const kAcceptReply = "accept";

} // namespace

std::int32_t ModelSspiClient::acquireCredentials(std::string& userName)
{
    struct passwd entry;
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) {
        userName = std::to_string(getuid());
        return statusOk;
    }
    userName = found->pw_name;
    return statusOk;
}

std::string ModelSspiClient::localToken()
{
    const uid_t uid = getuid();
    std::string token = "uid:" + std::to_string(uid) + ";groups:";
    struct passwd entry;
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
        int count = 64;
        std::vector<gid_t> groups(static_cast<std::size_t>(count));
        if (getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0 && count > 0) {
            groups.resize(static_cast<std::size_t>(count));
            getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count);
        }
        for (int i = 0; i < count && static_cast<std::size_t>(i) < groups.size(); ++i)
            token += (i ? "," : "") + std::to_string(groups[static_cast<std::size_t>(i)]);
    }
    return token;
}

std::int32_t ModelSspiClient::initializeSecurityContext(const std::string&, const std::vector<std::uint8_t>& input,
                                                        std::vector<std::uint8_t>& output, std::size_t capacity)
{
    output.clear();
    if (!m_sent) {
        const std::string token = localToken();
        if (token.size() > capacity)
            return statusBufferTooSmall;
        output.assign(token.begin(), token.end());
        m_sent = true;
        return statusContinueNeeded;
    }
    const std::string reply(input.begin(), input.end());
    return reply == kAcceptReply ? statusOk : statusLogonDenied;
}

std::int32_t ModelSspiClient::completeAuthToken(std::vector<std::uint8_t>&)
{
    return statusOk;
}

void ModelSspiClient::deleteSecurityContext()
{
    m_sent = false;
}

} // namespace Platform
