/*
 * Pairs a fixed message with the caller's code, which getCode returns unchanged.
 */
#include "session/NotAuthenticatedException.h"

namespace SecurityNS {

NotAuthenticatedException::NotAuthenticatedException(int code) : Utilities::Exception("Receiver could not be authenticated."), m_code(code) {}

NotAuthenticatedException::~NotAuthenticatedException() = default;

} // namespace SecurityNS
