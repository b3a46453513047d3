#pragma once
// Raised when the configuration file has lines that cannot be read, or a setting cannot be written as a line.
#include "core/Exception.h"

#include <string>

namespace ConfigApp {

class PropertyFormatException : public Utilities::Exception
{
public:
    explicit PropertyFormatException(const std::string& message);
};

} // namespace ConfigApp
