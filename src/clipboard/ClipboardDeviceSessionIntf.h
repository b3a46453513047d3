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
    virtual void getClipboardData(ClipboardData& data) = 0;
    virtual void setClipboardFormatFilterString(const std::string& filter) = 0;
    virtual void setClipboardChunkSize(int size) = 0;
    virtual void getInterfaceVersion(int& version) = 0;
    virtual void setClipboardData(const ClipboardData& data) = 0;

    // From the Sender.
    virtual void doSetClipboardTypes(const std::vector<std::string>& types) = 0;
    virtual void doSelectClipboardType(const ClipboardTypeInfo& type) = 0;
    virtual void
    doGetClipboardData(const AMD_ClipboardDeviceSessionIceIntf_getClipboardDataPtr& callback) = 0;
    virtual void doSetClipboardFormatFilterString(const std::string& filter) = 0;
    virtual void doSetClipboardChunkSize(int size) = 0;
    virtual void doGetInterfaceVersion(int& version) = 0;
    virtual void doSetClipboardData(const ClipboardData& data) = 0;
};

typedef IceUtil::Handle<ClipboardDeviceSessionIntf> ClipboardDeviceSessionIntfPtr;

} // namespace KvrClipboard
