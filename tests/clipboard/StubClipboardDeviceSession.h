#pragma once
// A clipboard device session that does nothing: what the clipboard manager
// hands to the remote-end maker. endName is the name the test's remote end
// takes (a real remote end takes the session id).
#include "clipboard/ClipboardDeviceSessionIntf.h"
#include "session/DeviceSessionIce.h"

#include <string>

namespace ClipboardTesting {

class StubClipboardDeviceSession : public KvrCore::DeviceSessionIce,
                                   public virtual KvrClipboard::ClipboardDeviceSessionIntf
{
public:
    explicit StubClipboardDeviceSession(std::string name)
        : KvrCore::DeviceSessionIce(nullptr, nullptr), endName(std::move(name))
    {
    }

    void setClipboardTypes(const std::vector<std::string>&) override {}
    void selectClipboardType(const KvrClipboard::ClipboardTypeInfo&) override {}
    void getClipboardData(KvrClipboard::ClipboardData&) override {}
    void setClipboardFormatFilterString(const std::string&) override {}
    void setClipboardChunkSize(int) override {}
    void getInterfaceVersion(int& version) override { version = 1; }
    void setClipboardData(const KvrClipboard::ClipboardData&) override {}
    void doSetClipboardTypes(const std::vector<std::string>&) override {}
    void doSelectClipboardType(const KvrClipboard::ClipboardTypeInfo&) override {}
    void
    doGetClipboardData(const KvrClipboard::AMD_ClipboardDeviceSessionIceIntf_getClipboardDataPtr&) override
    {
    }
    void doSetClipboardFormatFilterString(const std::string&) override {}
    void doSetClipboardChunkSize(int) override {}
    void doGetInterfaceVersion(int& version) override { version = 1; }
    void doSetClipboardData(const KvrClipboard::ClipboardData&) override {}

    const std::string endName;
};

} // namespace ClipboardTesting
