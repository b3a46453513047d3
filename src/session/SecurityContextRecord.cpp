/*
 * Keeps the Ice identity of a context and derives the base credentials from its name and category.
 * Group and administrator queries are answered with false.
 */
#include "session/SecurityContextRecord.h"

namespace SecurityNS {

SecurityContextRecord::SecurityContextRecord(const Ice::Identity& identity, const std::wstring& localAddress)
    : UserCredentials(identity.name, identity.category), m_identity(identity), m_localAddress(localAddress)
{
}

// The authenticated flag is copied as well, so a clone of an authenticated record counts as
// authenticated.
SecurityContextRecord::SecurityContextRecord(const SecurityContextRecord& other)
    : UserCredentials(other), m_identity(other.m_identity), m_localAddress(other.m_localAddress),
      m_authenticated(other.m_authenticated)
{
}

SecurityContextRecord::~SecurityContextRecord() = default;

bool SecurityContextRecord::isMemberOfGroup(const std::string&) const
{
    return false;
}

bool SecurityContextRecord::isUserAdmin() const
{
    return false;
}

std::unique_ptr<SecurityContextRecord> SecurityContextRecord::clone() const
{
    // The copy constructor is protected, so std::make_unique could not call it.
    return std::unique_ptr<SecurityContextRecord>(new SecurityContextRecord(*this));
}

} // namespace SecurityNS
