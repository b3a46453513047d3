#pragma once
// The directory session no longer answers.
#include "core/Exception.h"

namespace KvrEs {

class SessionProxyInvalidException : public Utilities::Exception
{
public:
    // "The Enterprise Service Session is no longer valid!"
    SessionProxyInvalidException();
    ~SessionProxyInvalidException() override;
};

} // namespace KvrEs
