/*
 * Gives its base class a fixed text, so the cause of a failure is not carried along.
 */
#include "app/PropertiesArchiveFactoryException.h"

namespace Receiver {

PropertiesArchiveFactoryException::PropertiesArchiveFactoryException()
    : Utilities::PropertyException("PropertiesArchiveFactoryException!")
{
}

PropertiesArchiveFactoryException::~PropertiesArchiveFactoryException() = default;

} // namespace Receiver
