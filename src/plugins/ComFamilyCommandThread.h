#pragma once
// The command thread of one family of component objects: everything a
// plug-in obtains through one session-manager object, and the listener
// adapters those objects make, share it, and it runs until the last share
// goes.
//
// Giving up the last share stops the thread. When that happens on the
// command thread itself (a plug-in releasing its last objects inside a
// listener call), or while one of its commands still runs (a listener that
// does not return), the thread is joined and deleted from a helper thread,
// so the releasing thread never waits for itself or for the plug-in.
// Otherwise the idle thread is joined before the release returns. Commands
// still queued are dropped without running.
#include "core/CommandThread.h"

#include <memory>

namespace KvrPlugin {

class ComFamilyCommandThread
{
public:
    // A new, started command thread; the returned pointer is its first share.
    static std::shared_ptr<Utilities::CommandThread> start();
    // How many family command threads exist (started and not yet deleted).
    static int liveThreads();

private:
    static void release(Utilities::CommandThread* thread);
};

} // namespace KvrPlugin
