/*
 * Gives a lookup that worked but found no systems its own type, apart from a failed one.
 */
#include "app/LookupMySystemsNoneException.h"

namespace KvrEs {

LookupMySystemsNoneException::LookupMySystemsNoneException()
    : Utilities::Exception("No systems were assigned to the user in the Enterprise Directory Service!")
{
}

LookupMySystemsNoneException::~LookupMySystemsNoneException() = default;

} // namespace KvrEs
