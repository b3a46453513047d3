#pragma once
// A display that cannot be found or read.
#include "core/Exception.h"

namespace KvrDisplayInt {

class DisplaysException : public Utilities::Exception
{
public:
    explicit DisplaysException(const std::string& message = "DisplaysException");
    ~DisplaysException() override;
};

} // namespace KvrDisplayInt
