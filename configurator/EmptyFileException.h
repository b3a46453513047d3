#pragma once
// Raised when the configuration file holds no byte.
#include "core/Exception.h"

#include <string>

namespace ConfigApp {

class EmptyFileException : public Utilities::Exception
{
public:
    explicit EmptyFileException(const std::string& message);
};

} // namespace ConfigApp
