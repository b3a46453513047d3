#pragma once
// Base of the errors raised by settings properties.
#include "core/Exception.h"

namespace Utilities {

class PropertyException : public Exception {
public:
    explicit PropertyException(const std::string& message);
    ~PropertyException() override;
};

} // namespace Utilities
