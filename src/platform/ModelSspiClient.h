#pragma once
// The model token mechanism: the local user's token is "uid:<uid>;groups:"
// followed by the user's group ids (getgrouplist), comma-separated. The first
// step sends it and asks to continue; a reply of "accept" completes the
// context, any other reply is a logon failure.
#include "platform/SspiClient.h"

namespace Platform {

class ModelSspiClient : public SspiClient
{
public:
    std::int32_t acquireCredentials(std::string& userName) override;
    std::int32_t initializeSecurityContext(const std::string& target, const std::vector<std::uint8_t>& input,
                                           std::vector<std::uint8_t>& output, std::size_t capacity) override;
    std::int32_t completeAuthToken(std::vector<std::uint8_t>& token) override;
    void deleteSecurityContext() override;

    // The token of the calling process's user.
    static std::string localToken();

private:
    bool m_sent = false;
};

} // namespace Platform
