/*
 * Hands the message text unchanged to the base exception's constructor.
 */
#include "session/ReceiverSessionException.h"

namespace KvrCore {

ReceiverSessionException::ReceiverSessionException(const std::string& message) : Utilities::Exception(message)
{
}

} // namespace KvrCore
