#pragma once
// The lookup of the user's Senders in the enterprise directory failed.
#include "core/Exception.h"

namespace KvrEs {

class LookupMySystemsException : public Utilities::Exception
{
public:
    // "Looking up systems in the Enterprise Directory Service failed!"
    LookupMySystemsException();
    ~LookupMySystemsException() override;
};

} // namespace KvrEs
