#pragma once
// A text that the property's value type does not accept.
#include "core/PropertyException.h"

namespace Utilities {

class InvalidDataException : public PropertyException {
public:
    InvalidDataException();
    ~InvalidDataException() override;
};

} // namespace Utilities
