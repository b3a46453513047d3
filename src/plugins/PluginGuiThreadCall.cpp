#include "plugins/PluginGuiThreadCall.h"

#include "core/Exception.h"
#include "core/PluginException.h"

namespace Receiver {

void PluginGuiThreadCall::waitFor(Utilities::PostObject& work)
{
    if (!work.waitForDone())
        throw KvrPlugin::PluginException("the GUI thread takes no more work: shutdown has begun");
    if (!work.isSucceeded()) {
        const std::string& text = work.getErrorText();
        throw Utilities::Exception(text.empty() ? std::string("unknown failure on the GUI thread") : text);
    }
}

} // namespace Receiver
