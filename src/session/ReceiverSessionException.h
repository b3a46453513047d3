#pragma once
// A device session could not be paired with the Sender.
#include "core/Exception.h"

namespace KvrCore {

class ReceiverSessionException : public Utilities::Exception
{
public:
    explicit ReceiverSessionException(const std::string& message);
};

} // namespace KvrCore
