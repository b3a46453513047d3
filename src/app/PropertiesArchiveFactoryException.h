#pragma once
// The per-user settings archive could not be made.
#include "core/PropertyException.h"

namespace Receiver {

class PropertiesArchiveFactoryException : public Utilities::PropertyException
{
public:
    // "PropertiesArchiveFactoryException!"
    PropertiesArchiveFactoryException();
    ~PropertiesArchiveFactoryException() override;
};

} // namespace Receiver
