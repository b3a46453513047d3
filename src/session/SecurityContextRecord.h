#pragma once
// One security context open on the Sender: its identity (the name is the
// context id sent with every later operation), the credentials behind it and
// whether an authentication step has succeeded on it.
#include "session/UserCredentials.h"

#include <Ice/Identity.h>

#include <memory>
#include <string>

namespace SecurityNS {

class SecurityContextRecord : public UserCredentials
{
public:
    // The local address, when known, is that of the connection to the Sender.
    explicit SecurityContextRecord(const Ice::Identity& identity, const std::wstring& localAddress = std::wstring());
    ~SecurityContextRecord() override;

    SecurityContextRecord& operator=(const SecurityContextRecord&) = delete;

    const Ice::Identity& getIdentity() const { return m_identity; }
    const std::string& getContextId() const { return m_identity.name; }
    const std::wstring& getLocalAddress() const { return m_localAddress; }
    bool isAuthenticated() const { return m_authenticated; }
    void setAuthenticated() { m_authenticated = true; }

    bool isMemberOfGroup(const std::string& group) const override;
    bool isUserAdmin() const override;
    virtual std::unique_ptr<SecurityContextRecord> clone() const;

protected:
    SecurityContextRecord(const SecurityContextRecord& other);

private:
    Ice::Identity m_identity;
    std::wstring m_localAddress;
    bool m_authenticated = false;
};

} // namespace SecurityNS
