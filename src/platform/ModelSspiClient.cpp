/*
 * Plays the client side of a two-step logon without a real security package. The first context
 * call emits the local user's token and later calls judge the reply, with m_sent remembering which
 * step is due until the context is deleted.
 */
#include "platform/ModelSspiClient.h"

#include "platform/UserToken.h"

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
    // A user without a passwd entry is not a failure: the numeric uid serves as the name.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) {
        userName = std::to_string(getuid());
        return statusOk;
    }
    userName = found->pw_name;
    return statusOk;
}

std::string ModelSspiClient::localToken()
{
    return UserToken::ofCurrentUser().toText();
}

std::int32_t ModelSspiClient::initializeSecurityContext(const std::string&, const std::vector<std::uint8_t>& input,
                                                        std::vector<std::uint8_t>& output, std::size_t capacity)
{
    output.clear();
    if (!m_sent) {
        const std::string token = localToken();
        // A token that does not fit leaves m_sent unset, so a retry with more room starts the
        // first step again.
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
