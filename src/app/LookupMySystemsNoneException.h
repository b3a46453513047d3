#pragma once
// The enterprise directory assigns no Sender to the user.
#include "core/Exception.h"

namespace KvrEs {

class LookupMySystemsNoneException : public Utilities::Exception
{
public:
    // "No systems were assigned to the user in the Enterprise Directory Service!"
    LookupMySystemsNoneException();
    ~LookupMySystemsNoneException() override;
};

} // namespace KvrEs
