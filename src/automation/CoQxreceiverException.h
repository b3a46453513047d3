#pragma once
// A failure of the component automation server, carried by its message.
#include "core/Exception.h"

namespace Receiver {

class CoQxreceiverException : public Utilities::Exception
{
public:
    explicit CoQxreceiverException(const std::string& message);
    ~CoQxreceiverException() override;
};

} // namespace Receiver
