#pragma once
// Marker thrown by the authentication hand-off after a failed authentication
// has been reported.
namespace Receiver {

class AuthenticationException
{
};

} // namespace Receiver
