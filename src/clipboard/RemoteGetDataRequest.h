#pragma once
// Pulls the data of the format just selected from a Sender of interface
// version 0: getClipboardData again and again while the answer says bytes
// remain, each answer handed to the session as if the Sender had pushed it.
// Each answer must be whole (size equal to its bytes, remaining not
// negative), its remaining value must fall, and the transfer must stay
// within totalLimit bytes; otherwise, or when the session can no longer
// carry the transfer, the local side gets an empty record and an empty
// format list and the pull ends.
#include "clipboard/ClipboardDeviceSessionIntf.h"
#include "clipboard/IAsyncOperation.h"

#include <cstdint>

namespace KvrClipboard {

class RemoteGetDataRequest : public IAsyncOperation
{
public:
    static constexpr std::uint64_t totalLimit = 256u * 1024u * 1024u;

    explicit RemoteGetDataRequest(const ClipboardDeviceSessionIntfPtr& session);

    void execute() override;

private:
    void endTransfer();

    ClipboardDeviceSessionIntfPtr m_session;
};

} // namespace KvrClipboard
