#pragma once
// The Sender's clipboard as the clipboard manager sees it: one clipboard end
// per clipboard device session. It listens to the session's signals (the
// Sender's calls) and reports them to the manager through its own signals;
// the manager's requests go to the Sender. Everything past the bookkeeping
// runs as queued operations on the end's own worker, so neither the Sender's
// dispatch threads nor the manager's callers wait for the network.
//
// The Sender's interface version, learnt when the session is enabled,
// chooses push (1 or more: the side with the data sends it) or pull (0: the
// side that wants the data fetches it piece by piece; the receiver keeps its
// pieces for the Sender in a piece queue).
//
// What a Sender can make the end keep is bounded: at most
// queuedTrafficLimit bytes of its lists, names and records wait for the
// worker (beyond that the Sender's traffic is dropped, with one WARN line,
// until the queue has drained), and at most outstandingAnswerLimit of its
// getClipboardData calls wait for an answer (more are answered empty at once).
//
//   IClipboardPtr end = new RemoteCpb(session, ClipboardManager::instance());
#include "clipboard/AsyncOperationThread.h"
#include "clipboard/ClipboardDeviceSessionIce.h"
#include "clipboard/ClipboardPieceQueue.h"
#include "clipboard/ClipboardPullDelivery.h"
#include "clipboard/ClipboardTrafficBudget.h"
#include "clipboard/ClipboardTransferState.h"
#include "clipboard/IClipboard.h"
#include "core/CSlot.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace KvrClipboard {

class ClipboardManager;

class RemoteCpb : public IClipboard
{
public:
    static constexpr std::size_t pieceSize = 262144;
    static constexpr std::uint64_t queuedTrafficLimit = 256u * 1024u * 1024u;
    static constexpr std::uint64_t outstandingAnswerLimit = 64;
    // How long a getClipboardData of the Sender waits for a piece.
    static constexpr std::chrono::milliseconds answerWait{4000};

    // Connects to the session's signals and starts the worker. A null
    // session raises IceUtil::NullHandleException. The session's closing and
    // disabled signals also go to the manager (null: the process's manager).
    // The end over a clipboard device session as the end makers get it; a
    // session of another kind raises IceUtil::NullHandleException.
    // answerWait and trafficLimit: shorter bounds for tests.
    static IClipboardPtr make(ClipboardManager* manager, const ClipboardDeviceSessionIntfPtr& session,
                              std::chrono::milliseconds answerWait = RemoteCpb::answerWait,
                              std::uint64_t trafficLimit = queuedTrafficLimit);

    RemoteCpb(const ClipboardDeviceSessionIcePtr& session, ClipboardManager* manager,
              std::chrono::milliseconds answerWait = RemoteCpb::answerWait,
              std::uint64_t trafficLimit = queuedTrafficLimit);
    ~RemoteCpb() override;

    // IClipboard
    void update(const std::vector<std::string>& formats) override;
    void setData(const ClipboardData& data) override;
    void render(const std::string& format) override;
    void setFilter(const std::string& filter) override;
    const std::string& getName() override { return m_name; }
    void stop() override;
    bool isEnabled() override { return m_enabled.load(); }
    void setEnabled(bool) override {}
    std::string getProxyString() override { return std::string(); }
    void setProxyString(const std::string&) override {}

    // The last release marks the end as gone before it is deleted, so a
    // slot that runs on another thread meanwhile takes no new handle on it.
    void __decRef() override;

    int interfaceVersion() const { return m_interfaceVersion->load(); }
    // Bytes of the Sender's traffic waiting for the worker.
    std::uint64_t queuedTraffic() const { return m_traffic->used(); }

private:
    void slotSetTypes(const std::vector<std::string>& formats);
    void slotSelectType(const ClipboardTypeInfo& type);
    void slotGetData(const AMD_ClipboardDeviceSessionIceIntf_getClipboardDataPtr& callback);
    void slotSetData(const ClipboardData& data);
    void slotSetFilter(const std::string& filter);
    void slotSetChunkSize(int size);
    void slotClipboardEnabled();
    void slotClipboardDisabled(const std::string& name);

    // A handle on this end, or null when its last handle is being released.
    IClipboardPtr liveHandle();
    void setNoDeleteUnderLock(bool noDelete);
    void queue(const IAsyncOperationPtr& operation);
    // Queues the Sender's traffic charged to the traffic budget; false when
    // it is dropped.
    bool queueFromSender(const IAsyncOperationPtr& operation, std::uint64_t cost);
    void disconnectSlots();

    std::mutex m_lifeMutex;
    bool m_gone = false;
    std::string m_name;
    ClipboardDeviceSessionIcePtr m_session;
    const std::chrono::milliseconds m_answerWait;
    std::atomic<bool> m_enabled{true};
    std::shared_ptr<std::atomic<int>> m_interfaceVersion;
    std::shared_ptr<ClipboardPieceQueue> m_pieces;
    // The work for the answers of a pull running on the worker.
    std::shared_ptr<ClipboardPullDelivery> m_pulled;
    std::shared_ptr<ClipboardTrafficBudget> m_traffic;
    std::shared_ptr<ClipboardTrafficBudget> m_answers;
    // Records from the Sender (incoming) and to it (outgoing).
    ClipboardTransferState m_incoming;
    ClipboardTransferState m_outgoing;
    // The Sender's transfer lost a piece to the traffic bound.
    std::atomic<bool> m_incomingBroken{false};
    AsyncOperationThreadPtr m_worker;

    using Self = RemoteCpb;
    KvrUtils::CSlot<Self, const std::vector<std::string>&> m_setTypesSlot{this, &Self::slotSetTypes};
    KvrUtils::CSlot<Self, const ClipboardTypeInfo&> m_selectTypeSlot{this, &Self::slotSelectType};
    KvrUtils::CSlot<Self, const AMD_ClipboardDeviceSessionIceIntf_getClipboardDataPtr&> m_getDataSlot{
        this, &Self::slotGetData};
    KvrUtils::CSlot<Self, const ClipboardData&> m_setDataSlot{this, &Self::slotSetData};
    KvrUtils::CSlot<Self, const std::string&> m_setFilterSlot{this, &Self::slotSetFilter};
    KvrUtils::CSlot<Self, int> m_setChunkSizeSlot{this, &Self::slotSetChunkSize};
    KvrUtils::CSlot<Self> m_clipboardEnabledSlot{this, &Self::slotClipboardEnabled};
    KvrUtils::CSlot<Self, const std::string&> m_clipboardDisabledSlot{this, &Self::slotClipboardDisabled};
};

typedef IceUtil::Handle<RemoteCpb> RemoteCpbPtr;

} // namespace KvrClipboard
