/*
 * Gives a failed directory lookup its own type to catch, apart from an empty result.
 */
#include "app/LookupMySystemsException.h"

namespace KvrEs {

LookupMySystemsException::LookupMySystemsException()
    : Utilities::Exception("Looking up systems in the Enterprise Directory Service failed!")
{
}

LookupMySystemsException::~LookupMySystemsException() = default;

} // namespace KvrEs
