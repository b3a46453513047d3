#pragma once
// The termination signals (SIGHUP, SIGINT, SIGTERM) while the application
// does not handle them itself. The program's Ctrl-C handler blocks them in
// every thread and passes them to a callback on its own thread; before the
// application sets its callback (the version and usage boxes, reading the
// settings, starting Ice) and after it has let the handler go, they end the
// process as their default action does:
//
//   std::unique_ptr<IceUtil::CtrlCHandler> handler(
//       new IceUtil::CtrlCHandler(&Receiver::TerminationSignals::endProcess));
//   ...
//   handler.reset();
//   Receiver::TerminationSignals::restoreDefaultAction();
namespace Receiver {

class TerminationSignals
{
public:
    // The Ctrl-C handler's callback outside the application: ends the
    // process by the signal's default action, so that its parent sees it
    // ended by that signal.
    [[noreturn]] static void endProcess(int signal);
    // For the calling thread once no handler waits for the signals: they
    // act by default again (the handler leaves them blocked and so ignored).
    static void restoreDefaultAction();
};

} // namespace Receiver
