#pragma once
// The receiver's local interface of a clipboard device session: the seven
// operations that call the Sender's clipboard device session, and the seven
// "do" operations through which the session's servant hands over the
// Sender's calls. The clipboard manager and the remote clipboard end hold the
// session through this interface.
#include "session/DeviceSessionIntf.h"

#include <KvrClipboard/ClipboardDeviceSessionIceIntf.h>

#include <string>
#include <vector>

namespace KvrClipboard {

class ClipboardDeviceSessionIntf : public virtual KvrCore::DeviceSessionIntf
{
public:
    // Towards the Sender.
    virtual void setClipboardTypes(const std::vector<std::string>& types) = 0;
    virtual void selectClipboardType(const ClipboardTypeInfo& type) = 0;
    // Twoway; the record keeps what the caller put in it when nothing is received.
    virtual void getClipboardData(ClipboardData& data) = 0;
    // The same fetch sent ahead, its answer collected later by
    // endGetClipboardData; null when nothing was sent ahead (a session that
    // cannot send ahead, or one that cannot send now). Ending a null fetch
    // fetches at once, as getClipboardData.
    virtual Ice::AsyncResultPtr beginGetClipboardData() { return nullptr; }
    virtual void endGetClipboardData(const Ice::AsyncResultPtr& fetch, ClipboardData& data)
    {
        if (!fetch)
            getClipboardData(data);
    }
    virtual void setClipboardFormatFilterString(const std::string& filter) = 0;
    virtual void setClipboardChunkSize(int size) = 0;
    // Twoway; 1 when the session is not ready, 0 when the call fails.
    virtual void getInterfaceVersion(int& version) = 0;
    virtual void setClipboardData(const ClipboardData& data) = 0;

    // From the Sender.
    virtual void doSetClipboardTypes(const std::vector<std::string>& types) = 0;
    virtual void doSelectClipboardType(const ClipboardTypeInfo& type) = 0;
    // Whoever keeps the callback answers it exactly once.
    virtual void
    doGetClipboardData(const AMD_ClipboardDeviceSessionIceIntf_getClipboardDataPtr& callback) = 0;
    virtual void doSetClipboardFormatFilterString(const std::string& filter) = 0;
    virtual void doSetClipboardChunkSize(int size) = 0;
    virtual void doGetInterfaceVersion(int& version) = 0;
    virtual void doSetClipboardData(const ClipboardData& data) = 0;

    // From the receiver's own remote clipboard, whatever the session's state:
    // the empty record and the empty format list that end a transfer the
    // session can no longer carry. Nothing else passes here. A session
    // without a gate of its own hands them to its do operations.
    virtual void handOverEmptyClipboardData()
    {
        ClipboardData empty;
        empty.size = 0;
        empty.remaining = 0;
        doSetClipboardData(empty);
    }
    virtual void handOverEmptyClipboardTypes() { doSetClipboardTypes(std::vector<std::string>()); }
};

typedef IceUtil::Handle<ClipboardDeviceSessionIntf> ClipboardDeviceSessionIntfPtr;

} // namespace KvrClipboard
