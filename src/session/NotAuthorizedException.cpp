/*
 * Pairs a fixed message with the caller's status code for getCode.
 */
#include "session/NotAuthorizedException.h"

namespace SecurityNS {

NotAuthorizedException::NotAuthorizedException(int code) : Utilities::Exception("Receiver not authorized to connect."), m_code(code) {}

NotAuthorizedException::~NotAuthorizedException() = default;

} // namespace SecurityNS
