/*
 * Manages the record's user token: copying a record duplicates the token if there is one, and
 * otherwise leaves the copy without any.
 */
#include "session/WinSecurityContextRecord.h"

namespace SecurityNS {

WinSecurityContextRecord::WinSecurityContextRecord() = default;

WinSecurityContextRecord::WinSecurityContextRecord(const WinSecurityContextRecord& other)
    : m_token(other.m_token ? std::make_unique<Platform::UserToken>(*other.m_token) : nullptr)
{
}

WinSecurityContextRecord::~WinSecurityContextRecord() = default;

void WinSecurityContextRecord::attachToken(const Platform::UserToken& token)
{
    // The new copy exists before an earlier token is released.
    m_token = std::make_unique<Platform::UserToken>(token);
}

} // namespace SecurityNS
