#pragma once
// Raised when the configuration file exists (or may exist) but cannot be read:
// no read permission, a folder in its place, a read error. The text names the
// file and the system's reason. A missing file is FileNotFoundException.
#include "core/Exception.h"

#include <string>

namespace ConfigApp {

class FailedToReadException : public Utilities::Exception
{
public:
    explicit FailedToReadException(const std::string& message);
};

} // namespace ConfigApp
