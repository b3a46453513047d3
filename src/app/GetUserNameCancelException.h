#pragma once
// The user cancelled the credential dialog.
#include "core/Exception.h"

namespace KvrEs {

class GetUserNameCancelException : public Utilities::Exception
{
public:
    // "The user decided to not enter user name and password!"
    GetUserNameCancelException();
    ~GetUserNameCancelException() override;
};

} // namespace KvrEs
