#pragma once
// Pulls the data of the format just selected from a Sender of interface
// version 0: getClipboardData again and again while the answer says bytes
// remain, each answer handed to the session as if the Sender had pushed it.
// For pieces of kOverlappedPiece bytes or more, a second fetch travels while
// the first is answered, when the bytes that remain surely need both.
// Each answer must be whole (size equal to its bytes, remaining not
// negative), its remaining value must fall, and the transfer must stay
// within totalLimit bytes; otherwise, or when the session can no longer
// carry the transfer, the local side gets an empty record and an empty
// format list and the pull ends.
#include "clipboard/ClipboardDeviceSessionIntf.h"
#include "clipboard/ClipboardPullDelivery.h"
#include "clipboard/IAsyncOperation.h"

#include <cstdint>
#include <memory>

namespace KvrClipboard {

class RemoteGetDataRequest : public IAsyncOperation
{
public:
    static constexpr std::uint64_t totalLimit = 256u * 1024u * 1024u;
    static constexpr std::size_t kOverlappedPiece = 65536;

    // delivery: where the end keeps the work for each answer handed over
    // (none: the end queues it).
    explicit RemoteGetDataRequest(const ClipboardDeviceSessionIntfPtr& session,
                                  std::shared_ptr<ClipboardPullDelivery> delivery = nullptr);

    void execute() override;

private:
    void endTransfer();
    void deliver();

    ClipboardDeviceSessionIntfPtr m_session;
    std::shared_ptr<ClipboardPullDelivery> m_delivery;
};

} // namespace KvrClipboard
