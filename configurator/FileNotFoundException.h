#pragma once
// Raised when the configuration file cannot be opened for reading.
#include "core/Exception.h"

#include <string>

namespace ConfigApp {

class FileNotFoundException : public Utilities::Exception
{
public:
    explicit FileNotFoundException(const std::string& message);
};

} // namespace ConfigApp
