#pragma once
// The receiver's program entry: everything that must exist before the
// application object starts. main() of the program makes the Ctrl-C handler
// first and then hands over:
//
//   std::unique_ptr<IceUtil::CtrlCHandler> ctrlC(new IceUtil::CtrlCHandler());
//   Receiver::ProgramEntry entry(automationServers, subsystems);
//   return entry.main(argc, argv, std::move(ctrlC));
//
// Order: record the GUI thread, check and copy the arguments, parse the
// start-up options (Receiver::StartupOptions), let the settings store read
// the configuration file and the setting lines ("-Qxreceiver.Key=value",
// removed from argv), build the Ice initialisation data (Ice's own
// "--Ice.X=value" options removed from argv), run the application object.
//
// Exit statuses: the application's result; 1 for more than 256 arguments, a
// failed automation server, "-enableIceAutomation" without a file name, and
// any exception that reaches the entry ("main: Unhandled Exception." on the
// standard error stream); 0 for the version and help options, the COM
// registration switches, and a COM start without a registered server.
#include <IceUtil/CtrlCHandler.h>

#include <memory>
#include <string>

namespace Receiver {

class IAutomationServerFactory;
class IStartupSubsystems;

class ProgramEntry
{
public:
    // Returned by the steps when the program goes on.
    static constexpr int kContinue = -1;
    static constexpr int kMaxArguments = 256;

    ProgramEntry(IAutomationServerFactory& automationServers, IStartupSubsystems& subsystems);

    // The whole entry; returns the exit status. argc and argv must stay
    // valid until it returns.
    int main(int& argc, char** argv, std::unique_ptr<IceUtil::CtrlCHandler> ctrlCHandler);

    // Refuses more than 256 arguments (status 1), keeps whole copies of the
    // arguments, sets the default log file and creates the user's log folder.
    int checkArguments(int& argc, char** argv);
    // Fills the start-up options; returns kContinue or the exit status.
    int parseStartupOptions(int& argc, char** argv);

    // The usage text, one item per line, each ended by a line end.
    static std::string makeUsageText(const std::string& programName);
    // "<product> - <version>    Build Date: <date>".
    static std::string makeVersionText();

private:
    // Parses "-directory" or "-esdir" values from index + 1; returns the next index.
    int takeDirectoryArguments(int index, int argc, char** argv);

    IAutomationServerFactory& m_automationServers;
    IStartupSubsystems& m_subsystems;
};

} // namespace Receiver
