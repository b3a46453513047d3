#pragma once
// The record of a Windows-credentials context: the base record joined with
// the token of the authenticated user, which answers two questions.
//
// isUserAdmin: true for uid 0, or when the token holds the administrators'
// group named by the setting "Security.Linux.AdminGroup" (default "sudo";
// empty: uid 0 only). Without a token, or when that group does not exist,
// the answer is false and an ERROR line says why.
//
// isMemberOfGroup: the name of a group of the token ("sudo"), or a domain
// and a name ("DOMAIN\name"); compared without regard to ASCII letter case.
// Local groups have an empty domain. A name equal to the record's user name
// matches too, as long as the token holds any group. Never throws.
#include "session/SecurityContextRecord.h"
#include "session/WinSecurityContextRecord.h"

#include <string>
#include <vector>

namespace SecurityNS {

class WinToWinSecurityContextRecord : public SecurityContextRecord, public WinSecurityContextRecord
{
public:
    WinToWinSecurityContextRecord(const Ice::Identity& identity, const std::wstring& localAddress);
    ~WinToWinSecurityContextRecord() override;

    bool isMemberOfGroup(const std::string& group) const override;
    bool isUserAdmin() const override;
    std::unique_ptr<SecurityContextRecord> clone() const override;
    bool isMemberOfGroup(const std::wstring& group) const;

    struct GroupEntry
    {
        std::string name;   // lower-cased
        std::string domain; // upper-cased
    };
    // The groups of the token, named; an empty list without a token.
    std::vector<GroupEntry> getEnabledGroups() const;

protected:
    WinToWinSecurityContextRecord(const WinToWinSecurityContextRecord& other);
};

} // namespace SecurityNS
