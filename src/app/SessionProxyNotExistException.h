#pragma once
// No directory session is open.
#include "core/Exception.h"

namespace KvrEs {

class SessionProxyNotExistException : public Utilities::Exception
{
public:
    // "The Enterprise Service Session does not exist!"
    SessionProxyNotExistException();
    ~SessionProxyNotExistException() override;
};

} // namespace KvrEs
