#pragma once
// Raised when the configuration file could not be written; the text names the file and the system's reason.
#include "core/Exception.h"

#include <string>

namespace ConfigApp {

class FailedToWriteException : public Utilities::Exception
{
public:
    explicit FailedToWriteException(const std::string& message);
};

} // namespace ConfigApp
