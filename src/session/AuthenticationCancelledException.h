#pragma once
// The user cancelled a credential prompt.
#include "core/Exception.h"

namespace SecurityNS {

class AuthenticationCancelledException : public Utilities::Exception
{
public:
    // "Authentication cancelled."
    AuthenticationCancelledException();
    ~AuthenticationCancelledException() override;
};

} // namespace SecurityNS
