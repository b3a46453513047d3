// Program entry of the receiver.
#include "app/ProgramEntry.h"
#include "app/ReceiverSubsystems.h"
#include "app/TerminationSignals.h"
#include "automation/AutomationServerFactory.h"
#include "core/ExitLeakCheck.h"
#include "devices/AlsaLibMessages.h"
#include "platform/CpuFeatures.h"
#include "program/ProgramDirectorFactory.h"
#include "program/ProgramDirectory.h"
#include "ui/ErrorHandler.h"

#include <IceUtil/CtrlCHandler.h>

#include <iostream>
#include <memory>

namespace {

int runProgram(int argc, char* argv[])
{
    // First of all, before Ice or Qt start a thread: the handler blocks the
    // termination signals in this thread, and every later thread inherits that.
    // Until the application sets its own callback, a signal ends the process.
    std::unique_ptr<IceUtil::CtrlCHandler> ctrlCHandler;
    try {
        ctrlCHandler.reset(new IceUtil::CtrlCHandler(&Receiver::TerminationSignals::endProcess));
    } catch (...) {
        std::cerr << "main: Unhandled Exception." << std::endl;
        return 1;
    }
    // Leave the processor's MMX state clean for the floating-point code that follows.
    CpuFeatures().endMmx();
    // The sound library's complaints (a computer without a sound card brings
    // dozens at start) go to the log, not to the terminal.
    KvrAudio::sendAlsaLibMessagesToLog();
    Receiver::AutomationServerFactory automationServers;
    Receiver::ReceiverSubsystems subsystems(
        &Receiver::ProgramDirectorFactory::create,
        [](int code, bool synchronous) { Receiver::ErrorHandler::reportError(code, nullptr, !synchronous); },
        []() -> std::shared_ptr<Receiver::IDirectory> { return Receiver::ProgramDirectory::create(); });
    Receiver::ProgramEntry entry(automationServers, subsystems);
    const int status = entry.main(argc, argv, std::move(ctrlCHandler));
    // The handler has gone with the entry: the signals act by default again.
    Receiver::TerminationSignals::restoreDefaultAction();
    return status;
}

} // namespace

int main(int argc, char* argv[])
{
    const int status = runProgram(argc, argv);
    Utilities::ExitLeakCheck::runNow();
    return status;
}
