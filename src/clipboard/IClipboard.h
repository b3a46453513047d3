#pragma once
// A clipboard end: one side whose clipboard takes part in clipboard
// redirection (the local desktop's, a Sender's, or a loopback proxy's). An
// end announces what happens on its side through its four signals and
// receives what happens elsewhere through its operations; the clipboard
// manager sits between the ends.
//
// No operation emits one of the end's signals on the calling thread or calls
// the manager: the manager calls them while it holds its locks. An end either
// finishes the work at once or hands it to its own thread.
#include "core/CSignal.h"

#include <IceUtil/Handle.h>
#include <IceUtil/Shared.h>
#include <KvrClipboard/ClipboardDeviceSessionIceIntf.h>

#include <string>
#include <vector>

namespace KvrClipboard {

class IClipboard : public IceUtil::Shared
{
public:
    IClipboard();
    ~IClipboard() override;

    IClipboard(const IClipboard&) = delete;
    IClipboard& operator=(const IClipboard&) = delete;

    // The end needs the data of one format it does not own: (format, itself).
    KvrUtils::CSignal<const std::string&, IClipboard*> signalRender;
    // The contents of the end's clipboard changed: (format names, itself).
    KvrUtils::CSignal<const std::vector<std::string>&, IClipboard*> signalUpdate;
    // Data, or one piece of it, for the render request the end was asked for.
    KvrUtils::CSignal<const ClipboardData&> signalSetData;
    // A format filter string from the end's side: (filter, the end's name).
    KvrUtils::CSignal<const std::string&, const std::string&> signalSetFilter;

    // Another end announced these format names: offer them on this side.
    virtual void update(const std::vector<std::string>& formats) = 0;
    // Data (one piece) for this end's pending render request.
    virtual void setData(const ClipboardData& data) = 0;
    // Produce the data of this format and hand it over through signalSetData.
    virtual void render(const std::string& format) = 0;
    virtual void setFilter(const std::string& filter) = 0;
    // Names identify ends; compared byte for byte.
    virtual const std::string& getName() = 0;
    // Stops the end's own thread; every end calls it from its destructor.
    virtual void stop() = 0;
    // Whether the end may be asked to render.
    virtual bool isEnabled() = 0;
    virtual void setEnabled(bool enabled) = 0;
    virtual std::string getProxyString() = 0;
    virtual void setProxyString(const std::string& proxy) = 0;
};

typedef IceUtil::Handle<IClipboard> IClipboardPtr;

} // namespace KvrClipboard
