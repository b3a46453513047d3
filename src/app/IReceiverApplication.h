#pragma once
// The receiver's application object as the rest of the program sees it: the
// automation application objects connect to exitSignal, the UI director asks
// for stop() when the user ends the program, the Ice automation object calls
// the exit() slot.
#include "core/CSignal.h"

#include <Ice/Initialize.h>

#include <QObject>

namespace Receiver {

class IUiDirector;

class IReceiverApplication : public QObject
{
    Q_OBJECT
public:
    IReceiverApplication();
    ~IReceiverApplication() override;

    // Creates the communicator, runs the application and tears everything
    // down; returns the exit status of the process. argc must stay valid
    // while it runs (the Qt application keeps it).
    virtual int main(int& argc, char** argv, const Ice::InitializationData& initializationData) = 0;
    // Starts the system, runs the Qt event loop, returns its result.
    virtual int run(int& argc, char** argv) = 0;
    // The UI director once it is made; null before.
    virtual IUiDirector* getUiDirector() = 0;
    // Starts the orderly stop once; safe from any thread.
    virtual void stop() = 0;
    // Whether the program is ending (a termination signal came or the
    // orderly stop started): nothing connects to a Sender from then on.
    // Safe from any thread; false unless the application says otherwise.
    virtual bool isStopRequested() const;

    // Emitted once when the receiver exits (by exit(), else at the object's destruction).
    KvrUtils::CSignal<void> exitSignal;

public slots:
    // Emits exitSignal and ends the event loop at once unless an orderly
    // stop is running.
    virtual void exit() = 0;
};

} // namespace Receiver
