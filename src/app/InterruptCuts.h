#pragma once
// What a termination signal cuts at once besides ending the event loop: the
// calls to peers that the start-up and the exit wait for on the GUI thread
// (the enterprise directory client's). A part adds its cut for as long as it
// exists and removes it before it goes; the Ctrl-C handler's call-back runs
// every cut on the handler's thread, so a cut only cancels calls and closes
// connections: it never calls a peer and never waits for one. A part that
// must not call again once cut remembers the cut itself.
//
//   const int id = Receiver::InterruptCuts::add([this] { cut(); });
//   ...
//   Receiver::InterruptCuts::remove(id);   // the cut no longer runs once this returns
#include <functional>

namespace Receiver {

class InterruptCuts
{
public:
    using Cut = std::function<void()>;

    // Adds the cut; the answer names it for remove.
    static int add(Cut cut);
    // Removes the cut; once this returns it is not running and never runs.
    static void remove(int id);
    // Runs every cut added and not removed (any thread).
    static void cutAll();
};

} // namespace Receiver
