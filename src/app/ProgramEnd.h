#pragma once
// The program's end has begun: a termination signal came, or the user (or
// an automation client) quit. From then on the servants of the peers' calls
// take no more work into the sessions and the GUI: a call is answered at
// once and does nothing, so that however hard a Sender floods, the end takes
// no longer and the calls in the connections' buffers go through quickly.
// Only what peers start is refused: the program's own calls to its peers,
// and their replies, go on as before.
//
// A servant that refuses a call notes the connection it came over when a
// peer opened it (refuses): once the sessions are gone, closeRefused closes
// those connections at once, so that the communicator's end does not read
// through what a flooding peer still has in them until the close time-out.
// The program's own connections are not noted: the sessions close them.
//
//   if (Receiver::ProgramEnd::refuses(current))
//       return;
//
// The calls the end still makes to peers and waits for (the router
// session's end, the enterprise directory's settings save and session end)
// share one budget, counted from the first begin(): from the termination
// signal when one ended the run. Each waits until callsDeadline() at most,
// so that together they end within it, whichever of them the peers hold.
//
// ReceiverApplication::main clears it when it starts and when it ends, and
// the application's destructor does (a test runs the application several
// times in one process).
#include <Ice/Current.h>

#include <chrono>

namespace Receiver {

class ProgramEnd
{
public:
    // Any thread, the Ctrl-C handler's call-back included: sets an atomic.
    static void begin();
    static bool started();
    // Once started: notes the call's connection when a peer opened it, and
    // says true (the call is to do nothing). Never waits for a peer.
    static bool refuses(const Ice::Current& current);
    // Closes every connection noted, without the graceful close's wait for
    // the peer, and forgets them. Only once the sessions are gone.
    static void closeRefused();
    // The end of the budget of the end's calls: 2 s after the first
    // begin(); before it, 2 s from now (a call made during the run gets the
    // same bound).
    static std::chrono::steady_clock::time_point callsDeadline();
    // Clears the start and forgets the connections noted.
    static void clear();
};

} // namespace Receiver
