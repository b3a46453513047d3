#pragma once
// Servant of the clipboard device session: each of the Sender's clipboard
// calls goes to the session's do operation of the same name. getClipboardData
// is dispatched asynchronously: the session, or the clipboard end that keeps
// the callback, answers it later.
#include "clipboard/ClipboardDeviceSessionIntf.h"
#include "session/DeviceSessionIceImpl.h"

#include <KvrClipboard/ClipboardDeviceSessionIceIntf.h>

namespace KvrClipboard {

class ClipboardDeviceSessionIceImpl : public virtual ClipboardDeviceSessionIceIntf,
                                      public KvrCore::DeviceSessionIceImpl
{
public:
    explicit ClipboardDeviceSessionIceImpl(const ClipboardDeviceSessionIntfPtr& session);

    void setClipboardTypes(const Ice::StringSeq& types, const Ice::Current& current) override;
    void selectClipboardType(const ClipboardTypeInfo& type, const Ice::Current& current) override;
    void getClipboardData_async(const AMD_ClipboardDeviceSessionIceIntf_getClipboardDataPtr& callback,
                                const Ice::Current& current) override;
    void setClipboardFormatFilterString(const std::string& filter, const Ice::Current& current) override;
    void setClipboardChunkSize(Ice::Int chunkSize, const Ice::Current& current) override;
    void getInterfaceVersion(Ice::Int& version, const Ice::Current& current) override;
    void setClipboardData(const ClipboardData& data, const Ice::Current& current) override;

private:
    ClipboardDeviceSessionIntf& session();

    ClipboardDeviceSessionIntfPtr m_session;
};

} // namespace KvrClipboard
