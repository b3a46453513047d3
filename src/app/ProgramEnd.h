#pragma once
// The program's end has begun: a termination signal came, or the user (or
// an automation client) quit. From then on the servants of the peers' calls
// take no more work into the sessions and the GUI: a call is answered at
// once and does nothing, so that however hard a Sender floods, the end takes
// no longer and the calls in the connections' buffers go through quickly.
// Only what peers start is refused: the program's own calls to its peers,
// and their replies, go on as before.
//
//   if (Receiver::ProgramEnd::started())
//       return;
//
// ReceiverApplication::main clears it when it starts and when it ends (a
// test runs the application several times in one process).
namespace Receiver {

class ProgramEnd
{
public:
    // Any thread, the Ctrl-C handler's call-back included: sets an atomic.
    static void begin();
    static bool started();
    static void clear();
};

} // namespace Receiver
