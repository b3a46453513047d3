/*
 * Keeps the start-up options in one object, made by the first call of instance(). The constructor
 * leaves the initial values to reset(), so a new object and a reset one are equal.
 */
#include "app/StartupOptions.h"

namespace Receiver {

StartupOptions& StartupOptions::instance()
{
    static StartupOptions options;
    return options;
}

StartupOptions::StartupOptions()
{
    reset();
}

void StartupOptions::reset()
{
    // The plain number and flags have no other initializer; a new member needs its line here.
    argumentCount = 0;
    argumentCopies.clear();
    configFileName = "qxreceiverconfig";
    settingsApplicationName = "Qxview Receiver";
    defaultLogFileName.clear();
    splashRequested = true;
    useDirectoryFile = false;
    useEnterpriseDirectory = false;
    useEnterpriseDirectorySettings = false;
    directoryArguments.clear();
    automationMode = false;
    controlPanelShown.store(true);
    errorDialogsShown.store(true);
    iceAutomationEnabled = false;
    endpointsFileName.clear();
}

void StartupOptions::enterAutomationMode()
{
    automationMode = true;
    controlPanelShown.store(false);
    errorDialogsShown.store(false);
}

} // namespace Receiver
