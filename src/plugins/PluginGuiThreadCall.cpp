/*
 * Turns the outcome of work posted to the GUI thread into exceptions on the waiting thread, with
 * one type for work that was not run and another for work that failed.
 */
#include "plugins/PluginGuiThreadCall.h"

#include "core/Exception.h"
#include "core/Log.h"
#include "core/LogRepeatLimit.h"
#include "core/PluginException.h"

namespace Receiver {

void PluginGuiThreadCall::waitFor(Utilities::PostObject& work)
{
    if (!work.waitForDone())
        throw KvrPlugin::PluginException("the GUI thread takes no more work: shutdown has begun");
    // Read only after a completed wait, when the work's result is settled.
    if (!work.isSucceeded()) {
        const std::string& text = work.getErrorText();
        throw Utilities::Exception(text.empty() ? std::string("unknown failure on the GUI thread") : text);
    }
}

void PluginGuiThreadCall::failed(const char* logPrefix, const char* text)
{
    QX_LOG_IN_CURRENT_LIMIT(QX_LOG_ERROR, logPrefix << text);
    throw KvrPlugin::PluginException();
}

} // namespace Receiver
