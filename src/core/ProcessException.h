#pragma once
// A failure while starting or controlling an external program.
#include "core/Exception.h"

namespace Utilities {

class ProcessException : public Exception
{
public:
    explicit ProcessException(const std::string& message);
    ~ProcessException() override;
};

} // namespace Utilities
