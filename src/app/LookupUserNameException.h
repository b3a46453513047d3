#pragma once
// The user is not in the directory of Senders.
#include "core/Exception.h"

namespace KvrEs {

class LookupUserNameException : public Utilities::Exception
{
public:
    // "User not found in directory!"
    LookupUserNameException();
    ~LookupUserNameException() override;
};

} // namespace KvrEs
