/*
 * Sits between one device session and the clipboard manager and turns calls from either side into
 * operations for a single worker. Manager calls become operations on the session; session signals
 * enter the slots and become operations that emit this end's own signals. Slots whose operation
 * refers to this end first take a handle through liveHandle(), because a signal can arrive while
 * the last handle is being released. In pull mode m_pieces holds the outgoing records, and
 * m_pulled takes incoming ones that arrive on the worker itself.
 */
#include "clipboard/RemoteCpb.h"

#include "clipboard/ChargedOperation.h"
#include "clipboard/ClipboardManager.h"
#include "clipboard/ClipboardRecords.h"
#include "clipboard/MgrRender.h"
#include "clipboard/MgrSetData.h"
#include "clipboard/MgrSetFilter.h"
#include "clipboard/MgrUpdate.h"
#include "clipboard/RemoteGetDataRequest.h"
#include "clipboard/RemoteGetDataResponse.h"
#include "clipboard/RemoteGetInterface.h"
#include "clipboard/RemoteRender.h"
#include "clipboard/RemoteSetData.h"
#include "clipboard/RemoteSetFilter.h"
#include "clipboard/RemoteUpdate.h"
#include "core/Log.h"
#include "core/PeerText.h"
#include "platform/FreedMemory.h"

#include <IceUtil/Exception.h>

#include <exception>
#include <utility>

namespace KvrClipboard {

namespace {

// What one queued operation costs the traffic budget beyond its payload.
const std::uint64_t remoteCpbOperationCost = 64;

// Two formats of 4 and 6 bytes cost 64 + 36 + 38 = 138. The 32 per entry charges empty names too,
// so a long list of them still counts.
std::uint64_t remoteCpbCostOf(const std::vector<std::string>& formats)
{
    std::uint64_t cost = remoteCpbOperationCost;
    for (const std::string& format : formats)
        cost += 32 + format.size();
    return cost;
}

// A copy of a record for the worker, large ones mapped apart
// (FreedMemory.h), with room for the terminator byte it may gain.
ClipboardData remoteCpbCopyOf(const ClipboardData& record)
{
    ClipboardData copy;
    copy.size = record.size;
    copy.remaining = record.remaining;
    // Reserving before the assign lets the bytes go straight into this block; 1000 data bytes ask
    // for 1001, so adding the terminator need not reallocate.
    Platform::reserveApart(copy.data, record.data.size() + 1);
    copy.data.assign(record.data.begin(), record.data.end());
    return copy;
}

} // namespace

IClipboardPtr RemoteCpb::make(ClipboardManager* manager, const ClipboardDeviceSessionIntfPtr& session,
                              std::chrono::milliseconds answerWait, std::uint64_t trafficLimit)
{
    return new RemoteCpb(ClipboardDeviceSessionIcePtr::dynamicCast(session), manager, answerWait,
                         trafficLimit);
}

RemoteCpb::RemoteCpb(const ClipboardDeviceSessionIcePtr& session, ClipboardManager* manager,
                     std::chrono::milliseconds answerWait, std::uint64_t trafficLimit)
    : m_session(session), m_answerWait(answerWait), m_interfaceVersion(std::make_shared<std::atomic<int>>(0)),
      m_pieces(std::make_shared<ClipboardPieceQueue>()), m_pulled(std::make_shared<ClipboardPullDelivery>()),
      m_traffic(std::make_shared<ClipboardTrafficBudget>(trafficLimit, true)),
      m_answers(std::make_shared<ClipboardTrafficBudget>(outstandingAnswerLimit, false))
{
    if (!session)
        throw IceUtil::NullHandleException(__FILE__, __LINE__);
    // A signal that arrives before the maker holds the end must not delete it.
    setNoDeleteUnderLock(true);
    m_name = session->getSessionId();
    QX_LOG_DEBUG("RemoteCpb::RemoteCpb: creating remote clipboard");
    // The worker exists before the first signal can queue work.
    m_worker = new AsyncOperationThread();
    m_worker->start();
    try {
        if (!manager)
            manager = ClipboardManager::instance();
        session->signalSetClipboardTypes.connect(&m_setTypesSlot);
        session->signalSelectClipboardType.connect(&m_selectTypeSlot);
        session->signalGetClipboardData.connect(&m_getDataSlot);
        session->signalSetClipboardData.connect(&m_setDataSlot);
        session->signalSetClipboardFormatFilterString.connect(&m_setFilterSlot);
        session->signalSetClipboardChunkSize.connect(&m_setChunkSizeSlot);
        session->signalClipboardEnabled.connect(&m_clipboardEnabledSlot);
        session->signalSessionClosing.connect(manager->removeRemoteClipboardSlot());
        session->signalClipboardDisabled.connect(manager->releaseOwnershipSlot());
        session->signalClipboardDisabled.connect(&m_clipboardDisabledSlot);
    } catch (...) {
        // The destructor does not run when a constructor throws, so its work is done here: slots
        // off, then the worker told to stop, and only then joined.
        disconnectSlots();
        m_worker->requestStop();
        m_worker->joinOrHandOver();
        setNoDeleteUnderLock(false);
        throw;
    }
    IceUtil::ThreadControl::yield();
    setNoDeleteUnderLock(false);
}

void RemoteCpb::setNoDeleteUnderLock(bool noDelete)
{
    // Takes the lock so that __decRef() cannot see the flag change between its check and its
    // decrement.
    std::lock_guard<std::mutex> lock(m_lifeMutex);
    __setNoDelete(noDelete);
}

// The count check shares one lock with liveHandle(). If this is the last reference and deletion is
// allowed, m_gone is set before the lock is dropped. A slot has then either taken its handle
// earlier, so the count was at least 2 and the end lives on, or it sees m_gone and gets null.
void RemoteCpb::__decRef()
{
    {
        std::lock_guard<std::mutex> lock(m_lifeMutex);
        if (__getRef() != 1 || __hasFlag(NoDelete)) {
            IClipboard::__decRef();
            return;
        }
        m_gone = true;
    }
    // Runs outside the lock, since this release can delete the end and m_lifeMutex with it; a lock
    // still held would then unlock a destroyed mutex.
    IClipboard::__decRef();
}

IClipboardPtr RemoteCpb::liveHandle()
{
    std::lock_guard<std::mutex> lock(m_lifeMutex);
    return m_gone ? IClipboardPtr() : IClipboardPtr(this);
}

RemoteCpb::~RemoteCpb()
{
    // Slots go first so that later signals no longer bring work to a dying end. stop() must come
    // before the join, which would otherwise wait for a worker that was never told to finish.
    disconnectSlots();
    m_session = nullptr;
    stop();
    m_worker->joinOrHandOver();
    m_worker = nullptr;
}

void RemoteCpb::disconnectSlots()
{
    m_setTypesSlot.disconnectAll();
    m_selectTypeSlot.disconnectAll();
    m_getDataSlot.disconnectAll();
    m_setDataSlot.disconnectAll();
    m_setFilterSlot.disconnectAll();
    m_setChunkSizeSlot.disconnectAll();
    m_clipboardEnabledSlot.disconnectAll();
    m_clipboardDisabledSlot.disconnectAll();
}

void RemoteCpb::queue(const IAsyncOperationPtr& operation)
{
    if (!m_worker)
        throw IceUtil::NullHandleException(__FILE__, __LINE__);
    m_worker->queueOperation(operation);
}

bool RemoteCpb::queueFromSender(const IAsyncOperationPtr& operation, std::uint64_t cost)
{
    // The charge is taken before queueing, and the wrapper carries the budget and the cost along
    // with the work. Logging on FirstRefused alone keeps a long overload from filling the log.
    const ClipboardTrafficBudget::Charge charge = m_traffic->charge(cost);
    if (charge != ClipboardTrafficBudget::Charge::Taken) {
        if (charge == ClipboardTrafficBudget::Charge::FirstRefused)
            QX_LOG_WARN("RemoteCpb: the Sender's clipboard traffic waiting for the worker is over its bound; "
                        "it is dropped until the queue has drained");
        return false;
    }
    queue(std::make_shared<ChargedOperation>(operation, m_traffic, cost));
    return true;
}

void RemoteCpb::update(const std::vector<std::string>& formats)
{
    auto operation = std::make_shared<RemoteUpdate>(m_session);
    operation->setFormats(formats);
    queue(operation);
    // In pull mode, pieces of the previous content may still be stored; they are dropped so that a
    // later fetch does not return data older than this list.
    if (m_interfaceVersion->load() == 0)
        m_pieces->discard();
}

void RemoteCpb::setData(const ClipboardData& data)
{
    QX_LOG_DEBUG("RemoteCpb::setData");
    // Nothing is sent in this case: the record waits in the piece queue for slotGetData(). The
    // version starts at 0, so this also holds until the query queued by slotClipboardEnabled() has
    // stored another value.
    if (m_interfaceVersion->load() <= 0) {
        m_pieces->store(data, pieceSize);
        return;
    }
    auto operation = std::make_shared<RemoteSetData>(m_session);
    operation->setData(remoteCpbCopyOf(data), m_outgoing.continuesTransfer(data));
    queue(operation);
}

void RemoteCpb::render(const std::string& format)
{
    QX_LOG_DEBUG("RemoteCpb::render: type = " << Utilities::PeerText(format));
    // A new transfer from the Sender starts here.
    m_incoming.reset();
    // Lets slotSetData() accept records again. Both resets come before the request is queued,
    // because its answer could otherwise arrive first and be dropped or taken for part of the old
    // transfer.
    m_incomingBroken.store(false);
    auto operation = std::make_shared<RemoteRender>(m_session);
    operation->setFormat(format);
    queue(operation);
    if (m_interfaceVersion->load() == 0)
        queue(std::make_shared<RemoteGetDataRequest>(m_session, m_pulled));
}

void RemoteCpb::setFilter(const std::string& filter)
{
    QX_LOG_DEBUG(
        "RemoteCpb::setFilter: (format filter) setting remote filter as = " << Utilities::PeerText(filter));
    auto operation = std::make_shared<RemoteSetFilter>(m_session);
    operation->setFilter(filter);
    queue(operation);
}

void RemoteCpb::stop()
{
    m_worker->requestStop();
    // An answer waiting for a piece on the worker gives up now, so the
    // worker ends without waiting out answerWait.
    m_pieces->close();
}

void RemoteCpb::slotSetTypes(const std::vector<std::string>& formats)
{
    QX_LOG_DEBUG("RemoteCpb::slotSetTypes");
    // The handle keeps the end alive while the operation waits on the worker; null means the last
    // release has begun, so nothing that refers to this end may be queued.
    const IClipboardPtr self = liveHandle();
    if (!self)
        return;
    auto operation = std::make_shared<MgrUpdate>(self);
    operation->setFormats(formats);
    queueFromSender(operation, remoteCpbCostOf(formats));
}

void RemoteCpb::slotSelectType(const ClipboardTypeInfo& type)
{
    QX_LOG_DEBUG("RemoteCpb::slotSelectType: type = " << Utilities::PeerText(type.name));
    const IClipboardPtr self = liveHandle();
    if (!self)
        return;
    // The stored pieces answer the previous request. They go before the render is queued, because
    // the setData() it leads to may put the new ones in the same queue.
    m_pieces->discard();
    // A new transfer to the Sender starts here.
    m_outgoing.reset();
    auto operation = std::make_shared<MgrRender>(self);
    operation->setFormat(type.name);
    queueFromSender(operation, remoteCpbOperationCost + type.name.size());
}

void RemoteCpb::slotGetData(const AMD_ClipboardDeviceSessionIceIntf_getClipboardDataPtr& callback)
{
    QX_LOG_DEBUG("RemoteCpb::slotGetData");
    // The round before the flag: a disable between the gate and here has
    // either ended this round already or cleared the flag.
    const std::uint64_t round = m_pieces->round();
    if (!m_enabled.load()) {
        // A refusal is still an answer: the Sender's asynchronous call stays open until
        // ice_response is called.
        if (callback)
            callback->ice_response(emptyClipboardRecord());
        return;
    }
    // Each waiting call costs 1, so with 64 already waiting the next one is answered empty instead
    // of joining the queue.
    if (m_answers->charge(1) != ClipboardTrafficBudget::Charge::Taken) {
        QX_LOG_DEBUG("RemoteCpb::slotGetData: " << outstandingAnswerLimit
                                                << " requests wait for an answer already; answered empty");
        if (callback)
            callback->ice_response(emptyClipboardRecord());
        return;
    }
    auto operation = std::make_shared<RemoteGetDataResponse>(m_pieces, m_answerWait, round);
    operation->setCallback(callback);
    queue(std::make_shared<ChargedOperation>(operation, m_answers, 1));
}

void RemoteCpb::slotSetData(const ClipboardData& data)
{
    QX_LOG_DEBUG("RemoteCpb::slotSetData");
    const IClipboardPtr self = liveHandle();
    if (!self)
        return;
    // Stays set until render() starts the next transfer, so later pieces of a broken one end here
    // without touching m_incoming.
    if (m_incomingBroken.load())
        return;
    const bool continues = m_incoming.continuesTransfer(data);
    auto operation = std::make_shared<MgrSetData>(self);
    operation->setData(data, continues);
    // During a pull, RemoteGetDataRequest hands each record to the session on the worker, and the
    // session's signal leads back here on the same thread. Queueing the record would place it
    // behind work already waiting; keep() leaves it for the pull's own deliver().
    if (m_worker->isCurrentThread()) {
        // An answer of the pull that holds the worker: it runs it next.
        m_pulled->keep(operation);
        return;
    }
    // A piece of 262144 bytes costs 262208, so 1023 of them fit into the default limit of
    // 268435456.
    if (queueFromSender(operation, remoteCpbOperationCost + data.data.size()))
        return;
    // The transfer lost a piece: the rest of it is dropped, and the side
    // waiting for it gets an empty record that ends it.
    if (!m_incomingBroken.exchange(true)) {
        // exchange() returns false just for the first refused piece, so a single end is queued
        // even if several pieces are refused at the same time.
        auto end = std::make_shared<MgrSetData>(self);
        end->setData(emptyClipboardRecord(), false);
        // Queued without a charge: the budget that has just refused the piece could refuse this
        // record too, and the waiting side would not learn that the transfer is over.
        queue(end);
    }
}

void RemoteCpb::slotSetFilter(const std::string& filter)
{
    QX_LOG_DEBUG("RemoteCpb::slotSetFilter: (format filter) setting local filter as = "
                 << Utilities::PeerText(filter));
    const IClipboardPtr self = liveHandle();
    if (!self)
        return;
    auto operation = std::make_shared<MgrSetFilter>(self);
    operation->setFilter(filter);
    queueFromSender(operation, remoteCpbOperationCost + filter.size());
}

// Connected but without effect: setData() goes on passing pieceSize to the piece queue whatever
// size the Sender names.
void RemoteCpb::slotSetChunkSize(int) {}

void RemoteCpb::slotClipboardEnabled()
{
    auto operation = std::make_shared<RemoteGetInterface>(m_session);
    // The worker fills in the version through this shared atomic. Until then the former value
    // stands, so a setData() or render() made meanwhile still follows the former mode.
    operation->setTarget(m_interfaceVersion);
    queueFromSender(operation, remoteCpbOperationCost);
    m_enabled.store(true);
}

void RemoteCpb::slotClipboardDisabled(const std::string&)
{
    // The flag must fall before the round ends. A slotGetData() that passed the flag check earlier
    // then holds a round that ends here, and a later one finds the flag cleared. The other way
    // round, a request in between could read the new round, still see the end enabled and wait on
    // after the disable.
    m_enabled.store(false);
    // The session answers the fetches it let through; those still queued
    // on the worker or waiting there for a piece end at once.
    m_pieces->endRound();
}

} // namespace KvrClipboard
