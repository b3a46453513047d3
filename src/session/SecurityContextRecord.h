#pragma once
// One security context open on the Sender: its identity (the name is the
// context id sent with every later operation) and whether an authentication
// step has succeeded on it.
#include <Ice/Identity.h>

#include <memory>
#include <string>

namespace SecurityNS {

class SecurityContextRecord
{
public:
    // The local address, when known, is that of the connection to the Sender.
    explicit SecurityContextRecord(const Ice::Identity& identity, const std::wstring& localAddress = std::wstring());
    virtual ~SecurityContextRecord();

    SecurityContextRecord& operator=(const SecurityContextRecord&) = delete;

    const Ice::Identity& getIdentity() const { return m_identity; }
    const std::string& getContextId() const { return m_identity.name; }
    const std::wstring& getLocalAddress() const { return m_localAddress; }
    bool isAuthenticated() const { return m_authenticated; }
    void setAuthenticated() { m_authenticated = true; }

    virtual bool isMemberOfGroup(const std::string& group) const;
    virtual bool isUserAdmin() const;
    virtual std::unique_ptr<SecurityContextRecord> clone() const;

protected:
    SecurityContextRecord(const SecurityContextRecord&) = default;

private:
    Ice::Identity m_identity;
    std::wstring m_localAddress;
    bool m_authenticated = false;
};

} // namespace SecurityNS
