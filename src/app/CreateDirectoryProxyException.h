#pragma once
// No proxy of the enterprise directory service could be made.
#include "core/Exception.h"

namespace KvrEs {

class CreateDirectoryProxyException : public Utilities::Exception
{
public:
    // "Creating an Enterprise Service Directory proxy failed."
    CreateDirectoryProxyException();
    ~CreateDirectoryProxyException() override;
};

} // namespace KvrEs
