#pragma once
// The enterprise directory cannot be set up.
#include "core/Exception.h"

namespace KvrEs {

class SetDirectoryException : public Utilities::Exception
{
public:
    // "Setting Enterprise Directory failed."
    SetDirectoryException();
    ~SetDirectoryException() override;
};

} // namespace KvrEs
