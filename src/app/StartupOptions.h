#pragma once
// The process-wide start-up options: set from the command line by the program
// entry before the application object exists, read by everything afterwards.
//
//   const Receiver::StartupOptions& options = Receiver::StartupOptions::instance();
//   if (options.useDirectoryFile) ...
//
// Only the flags that automation clients and the user interface change while
// the program runs (splashRequested, controlPanelShown, errorDialogsShown) may
// be written later, from any thread; all other members are written on the
// main thread before any other thread of the program starts.
#include <QStringList>

#include <atomic>
#include <string>
#include <vector>

namespace Receiver {

class StartupOptions
{
public:
    static StartupOptions& instance();

    StartupOptions();
    StartupOptions(const StartupOptions&) = delete;
    StartupOptions& operator=(const StartupOptions&) = delete;

    // Puts every member back to its initial value (tests).
    void reset();

    // Enters automation mode: automationMode set, both flags cleared.
    void enterAutomationMode();

    // The arguments as the program received them, argv[0] included, whole.
    int argumentCount;
    std::vector<std::string> argumentCopies;
    std::string configFileName;          // "qxreceiverconfig"; "-config"
    std::string settingsApplicationName; // "Qxview Receiver"
    std::string defaultLogFileName;      // ~/kvremote/qxreceiver/qx.log (UTF-8)
    std::atomic<bool> splashRequested;   // "-nosplash" and an automation client's DisableSplash clear it
    bool useDirectoryFile;               // "-directory"
    bool useEnterpriseDirectory;         // "-esdir"
    bool useEnterpriseDirectorySettings; // "-esdirsettings" (only with "-esdir")
    QStringList directoryArguments;
    bool automationMode;
    std::atomic<bool> controlPanelShown;
    std::atomic<bool> errorDialogsShown;
    bool iceAutomationEnabled;     // "-enableIceAutomation" with a file name
    std::string endpointsFileName; // UTF-8
};

} // namespace Receiver
