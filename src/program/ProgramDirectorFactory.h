#pragma once
// Builds the program's UI director with its subsystems: the sessions with
// their display models, views and media streams, the display windows, the
// input systems, the device sub-sessions (installing the program's device
// session factory and device redirection), the credential prompts, the error
// reporter and the session commands. Releasing the returned object takes the
// director out of the object registry and destroys it, on the GUI thread,
// while the application still exists.
#include <memory>

namespace Receiver {

class IReceiverApplication;
class IUiDirector;

class ProgramDirectorFactory
{
public:
    static std::shared_ptr<IUiDirector> create(int sessionCount, IReceiverApplication* application, bool showSplash);
};

} // namespace Receiver
