#pragma once
// An assignment to a property that may not be changed.
#include "core/PropertyException.h"

namespace Utilities {

class NotMutableException : public PropertyException {
public:
    NotMutableException();
    ~NotMutableException() override;
};

} // namespace Utilities
