#pragma once
// The receiver's application object: carries the program from the end of the
// program entry to the end of the process.
//
//   Receiver::ReceiverApplication application(subsystems);
//   application.adoptCtrlCHandler(std::move(ctrlCHandler));
//   return application.main(argc, argv, initializationData);
//
// main creates the Ice communicator, joins the main thread to the component
// layer (multithreaded, left again at the end of main), creates the touch
// preference, installs the
// Ctrl-C call-back and runs: start-up banner, Ice facade, Qt application and
// translator, per-user settings, directory of Senders, gateway credentials
// (the router session), UI director, automation server and endpoints file,
// property handlers, the Qt event loop, then the teardown. The Qt translator
// and the licence text are read from the program's folder.
//
// Three ways end the event loop: stop() (orderly, from a shutdown thread that
// hands four stop events to the GUI thread one at a time), the exit() slot
// and Ctrl-C (both at once). stop() first sets the process-wide hand-over
// switch (Utilities::CustomEventObject::setShutdownStarted), so no thread
// waits for the GUI thread while the GUI thread waits for Ice. The shutdown
// thread gives up waiting once the event loop has ended and is joined before
// the application object goes away. A stop or Ctrl-C while the start-up
// waits for an automation client's Start ends that wait, and the run then
// returns 0 without entering the event loop. The automation server is
// destroyed before run and main return, whichever way they end.
//
// A termination signal also cuts, at once, the calls to peers that the
// start-up and the exit wait for (InterruptCuts): the enterprise
// directory's, whose waits keep the GUI thread's events going, and the
// router session's end. A start-up whose directory call was cut returns 0
// without a box; the settings save at exit waits a bounded time and its
// failure is logged, never the exit status.
#include "app/IReceiverApplication.h"
#include "app/IStartupSubsystems.h"

#include <Ice/Ice.h>
#include <IceUtil/CtrlCHandler.h>
#include <IceUtil/Monitor.h>
#include <IceUtil/Mutex.h>
#include <IceUtil/Thread.h>

#include <QApplication>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace Receiver {

class IDirectory;
class TouchPreference;

class ReceiverApplication : public IReceiverApplication
{
    Q_OBJECT
public:
    explicit ReceiverApplication(IStartupSubsystems& subsystems);
    // Emits exitSignal (unless exit() did), joins a shutdown thread,
    // releases the UI director, deletes the Ctrl-C handler if it is still
    // there, releases the communicator.
    ~ReceiverApplication() override;

    // The Ctrl-C handler that the program entry made before anything else;
    // main installs shutdownOnInterruptCallback on it and deletes it before
    // it destroys the communicator.
    void adoptCtrlCHandler(std::unique_ptr<IceUtil::CtrlCHandler> handler);

    int main(int& argc, char** argv, const Ice::InitializationData& initializationData) override;
    int run(int& argc, char** argv) override;
    IUiDirector* getUiDirector() override;
    void stop() override;

    // True when the splash was requested and no directory option was given.
    bool isSplashScreenEnabled() const;
    // Writes the automation endpoints file, created new with mode 0600 in a
    // folder owned by the user (or root) that others cannot write (unless it
    // has the sticky bit): QxreceiverAutomation.Proxy="<proxy>" without a line
    // end, or, when the server has an access token, that line and
    // QxreceiverAutomation.Token="<token>", each ended by a line end.
    // Throws FileAlreadyExistsException or UnableToOpenFileException.
    void writeEndpoint(const std::string& fileName);

    // Whether stop() has been called.
    bool isShutdownStarted() const;
    // Whether stop() has been called or a termination signal came.
    bool isStopRequested() const override;
    Ice::CommunicatorPtr getCommunicator() const;

    // The Ctrl-C handler's call-back (its own thread): ends the event loop.
    static void shutdownOnInterruptCallback(int signal);

public slots:
    void exit() override;

protected:
    void customEvent(QEvent* event) override;

    // The Qt application of run (a Receiver::Application). Returns null to
    // use the one that exists already (tests).
    virtual std::unique_ptr<QApplication> createQtApplication(int& argc, char** argv);
    // Asks the user for the gateway user name and password.
    virtual void askGatewayCredentials(std::string& userName, std::string& password);

private:
    class TheDestroyer;

    int runSteps(int& argc, char** argv);
    // Joins the calling thread to the component layer once and sets the
    // process's call security; WindowsComException when either fails.
    void initializeCOM();
    // Steps 5 and 7: archive, then the configuration file and the arguments again.
    void restoreUserSettings();
    void saveUserSettings();
    // False after a failure that ends run with 0.
    bool readDirectory(std::vector<std::string>& hostNames);
    void reportDirectoryError(int errorCode);
    void enterGatewayCredentials();
    bool isTouchEnabled() const;

    // The shutdown thread's work.
    void runShutdownStages();
    // Posts the event to this object and waits until the GUI thread has
    // handled it; false when the event loop ended first.
    bool postAndWait(QEvent* event);
    // Marks the event loop as ended and joins a shutdown thread.
    void endShutdownThread();
    // Emits exitSignal unless it has gone out already (any thread).
    void emitExitSignalOnce();
    // Destroys the automation server, if one is left; hand-over waits give up
    // from now on.
    void endAutomation();
    // Ends the gateway router session, if one is open, and every call under
    // way through the router with it; failures are logged.
    void endRouterSession();
    // Lets the Ctrl-C handler go (its earlier callback back first); the
    // termination signals then act by default.
    void releaseCtrlCHandler();

    IStartupSubsystems& m_subsystems;
    Ice::CommunicatorPtr m_communicator;
    std::unique_ptr<IceUtil::CtrlCHandler> m_ctrlCHandler;
    // The handler's callback before main set its own; it goes back when the
    // handler is let go.
    IceUtil::CtrlCHandlerCallback m_outsideCallback = nullptr;
    std::shared_ptr<IUiDirector> m_uiDirector;
    std::shared_ptr<IDirectory> m_directory;
    std::shared_ptr<TouchPreference> m_touchPreference;
    // Whether main's thread joined the component layer.
    bool m_comInitialized = false;

    // The shutdown handshake; guards the members below.
    mutable IceUtil::Monitor<IceUtil::Mutex> m_monitor;
    bool m_shutdownStarted;
    bool m_eventLoopEnded;
    unsigned m_handledStopEvents;
    bool m_hasShutdownThread;
    IceUtil::ThreadControl m_shutdownThread;

    // exitSignal goes out once: from exit() or else from the destructor.
    std::atomic<bool> m_exitSignalEmitted;
};

} // namespace Receiver
