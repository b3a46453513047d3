#pragma once
// The operating-system part of a Windows-credentials context's record: the
// token of the user the context authenticated, attached once the exchange
// has succeeded. Each record owns its own token: a copy duplicates it, so no
// token is ever released by two records.
#include "platform/UserToken.h"

#include <memory>

namespace SecurityNS {

class WinSecurityContextRecord
{
public:
    WinSecurityContextRecord();
    WinSecurityContextRecord(const WinSecurityContextRecord& other);
    WinSecurityContextRecord& operator=(const WinSecurityContextRecord&) = delete;
    virtual ~WinSecurityContextRecord();

    void attachToken(const Platform::UserToken& token);
    // Null until a token has been attached.
    const Platform::UserToken* getToken() const { return m_token.get(); }

private:
    std::unique_ptr<Platform::UserToken> m_token;
};

} // namespace SecurityNS
