#pragma once
// The local token mechanism failed: "Security context failure " followed by
// the detail.
#include "core/Exception.h"

#include <string>

namespace SecurityNS {

class BadSecurityContextException : public Utilities::Exception
{
public:
    explicit BadSecurityContextException(const std::string& detail);
    ~BadSecurityContextException() override;
};

} // namespace SecurityNS
