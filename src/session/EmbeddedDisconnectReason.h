#pragma once
// Why a session is disconnected, as the automation clients are told.
namespace Receiver {

enum EmbeddedDisconnectReason
{
    DisconnectReason0 = 0,
    DisconnectReason1 = 1,
    DisconnectReason2 = 2,
    // The receiver itself ends the connection (also when a session goes away).
    DisconnectLocal = 3,
    // The Sender ended the session: the connection is already gone.
    DisconnectBySender = 4,
    // A connection error.
    DisconnectConnectionError = 5
};

} // namespace Receiver
