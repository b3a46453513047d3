#pragma once
// The credential dialog gave no user name.
#include "core/Exception.h"

namespace KvrEs {

class GetUserNameException : public Utilities::Exception
{
public:
    // "Retreiving the user name and password failed!"
    GetUserNameException();
    ~GetUserNameException() override;
};

} // namespace KvrEs
