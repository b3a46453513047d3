/*
 * Pairs each successful CoInitializeEx with one CoUninitialize; a constructor that throws leaves
 * nothing to undo, as the destructor then does not run.
 */
#include "core/ComInitializer.h"

#include "core/PluginException.h"
#include "platform/ComRuntime.h"

ComInitializer::ComInitializer()
{
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)))
        throw KvrPlugin::PluginException("ComInitializer::ComInitializer: unable to initialize COM");
}

ComInitializer::~ComInitializer()
{
    CoUninitialize();
}
