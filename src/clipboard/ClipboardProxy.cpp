/*
 * Carries clipboard traffic both ways between the local side and a client in another process.
 * Outgoing calls run on the caller's thread straight into the Ice object; incoming ones arrive as
 * its signals, pass a slot and a queue method, and become operations for the worker. The worker
 * must exist before the slots are connected and outlast their disconnection, because the queue
 * methods use it without a null check. The enabled flag holds back outgoing updates, data and
 * render requests, but neither filters nor anything incoming.
 */
#include "clipboard/ClipboardProxy.h"

#include "clipboard/ClipboardManager.h"
#include "clipboard/ClipboardProxyCommunicator.h"
#include "clipboard/MgrRender.h"
#include "clipboard/MgrSetData.h"
#include "clipboard/MgrSetFilter.h"
#include "clipboard/MgrUpdate.h"
#include "core/Log.h"
#include "core/PeerText.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <sched.h>

namespace KvrClipboard {

ClipboardProxy::ClipboardProxy()
    : m_name(ClipboardManager::kClipboardProxyName), m_updateSlot(this, &ClipboardProxy::slotUpdate),
      m_setDataSlot(this, &ClipboardProxy::slotSetData), m_renderSlot(this, &ClipboardProxy::slotRender),
      m_setFilterSlot(this, &ClipboardProxy::slotSetFilter)
{
    QX_LOG_DEBUG("ClipboardProxy::ClipboardProxy(): creating clipboard proxy");
    // The worker runs before the servant can take a call, also when the Ice
    // set-up fails.
    m_worker = new AsyncOperationThread();
    m_worker->start();
    // The yield only offers the new thread a chance to run first; nothing here waits for it.
    sched_yield();
    initIce();
}

// Tears down along the incoming path: signals first, then the worker, then the servant, then the
// adapter and communicator that carried it. Stopping the worker earlier would let a slot still
// queue to it.
ClipboardProxy::~ClipboardProxy()
{
    // A client call that was already inside a slot when the last handle went
    // may have queued an operation holding this end: its release must not
    // delete the end a second time.
    __setNoDelete(true);
    // No slot runs after these return: each waits for an emission under way.
    m_updateSlot.disconnectAll();
    m_setDataSlot.disconnectAll();
    m_renderSlot.disconnectAll();
    m_setFilterSlot.disconnectAll();
    m_enabled = false;
    stop();
    m_worker->joinOrHandOver();
    // Breaks the cycle in which the Ice object and its servant hold each other; without it,
    // dropping m_iceObject below would free neither.
    if (m_iceObject)
        m_iceObject->destroy();
    try {
        if (m_adapter)
            m_adapter->destroy();
        if (m_communicator)
            m_communicator->destroy();
    } catch (const IceUtil::Exception& e) {
        QX_LOG_ERROR("ClipboardProxy::~ClipboardProxy(): Exception - " << Utilities::PeerText(e.what()));
    }
    m_worker = nullptr;
    m_iceObject = nullptr;
    m_adapter = nullptr;
    m_communicator = nullptr;
}

// A failure part way keeps what was already built: if the adapter cannot be created,
// m_communicator stays set for the destructor to destroy while m_iceObject is still null. An
// IceUtil exception does not leave, so the constructor still completes.
void ClipboardProxy::initIce()
{
    try {
        m_communicator = ClipboardProxyCommunicator::create();
        m_adapter = ClipboardProxyCommunicator::createAdapter(m_communicator);
        m_iceObject = new ClipboardProxyIce(m_communicator, m_adapter);
        m_iceObject->signalUpdate.connect(&m_updateSlot);
        m_iceObject->signalSetData.connect(&m_setDataSlot);
        m_iceObject->signalRender.connect(&m_renderSlot);
        m_iceObject->signalSetFilter.connect(&m_setFilterSlot);
    } catch (const IceUtil::Exception& e) {
        QX_LOG_ERROR("ClipboardProxy::initIce " << Utilities::PeerText(e.what()));
        m_enabled = false;
    }
}

void ClipboardProxy::update(const std::vector<std::string>& formats)
{
    if (!m_enabled) {
        QX_LOG_DEBUG("ClipboardProxy::update(): clipboard disabled - return");
        return;
    }
    if (m_iceObject)
        m_iceObject->update(formats);
}

void ClipboardProxy::setData(const ClipboardData& data)
{
    if (!m_enabled) {
        QX_LOG_DEBUG("ClipboardProxy::setData(): clipboard disabled - return");
        return;
    }
    if (!m_iceObject)
        return;
    // A record of exactly 262144 bytes still goes whole, with its remaining count untouched.
    if (data.data.size() <= static_cast<size_t>(kPieceSize)) {
        m_iceObject->setClipboardData(data);
        return;
    }
    // The pieces count down from the record's own total.
    const int64_t total = static_cast<int64_t>(data.size) + data.remaining;
    // For 600000 bytes with remaining 0 the pieces are 262144, 262144 and 75712 bytes, with
    // 337856, 75712 and 0 still to follow. If the record itself has 100000 to follow, each count
    // is higher by that much, and the last piece says 100000.
    int64_t given = 0;
    for (size_t offset = 0; offset < data.data.size(); offset += kPieceSize) {
        const size_t length = std::min(static_cast<size_t>(kPieceSize), data.data.size() - offset);
        given += static_cast<int64_t>(length);
        ClipboardData piece;
        piece.size = static_cast<int>(length);
        piece.data.assign(data.data.begin() + static_cast<std::ptrdiff_t>(offset),
                          data.data.begin() + static_cast<std::ptrdiff_t>(offset + length));
        // The floor of 0 covers a size field below the data length; the ceiling covers a sum of
        // size and remaining beyond the int range, which is why the sum is kept in 64 bits.
        piece.remaining = static_cast<int>(std::min<int64_t>(std::max<int64_t>(total - given, 0), INT_MAX));
        try {
            m_iceObject->setClipboardData(piece);
        } catch (const IceUtil::Exception& e) {
            QX_LOG_ERROR("ClipboardProxy::setData() exception " << Utilities::PeerText(e.what()));
        }
    }
}

void ClipboardProxy::render(const std::string& format)
{
    QX_LOG_DEBUG(
        "ClipboardProxy::render(): (format filter) rendering format: " << Utilities::PeerText(format));
    if (!m_enabled) {
        QX_LOG_DEBUG("ClipboardProxy::render(): clipboard disabled - return");
        return;
    }
    // The client's answer starts a new transfer.
    m_incomingTransfer.reset();
    if (m_iceObject)
        m_iceObject->render(format);
}

void ClipboardProxy::setFilter(const std::string& filter)
{
    QX_LOG_DEBUG("ClipboardProxy::setFilter(): " << Utilities::PeerText(filter));
    if (m_iceObject)
        m_iceObject->setClipboardFormatFilterString(filter);
}

const std::string& ClipboardProxy::getName()
{
    return m_name;
}

// Only asks the worker to end; waiting for it is left to the destructor.
void ClipboardProxy::stop()
{
    if (m_worker)
        m_worker->requestStop();
}

bool ClipboardProxy::isEnabled()
{
    return m_enabled;
}

// Enabling an end whose Ice set-up failed still sends nothing, as the sending methods check
// m_iceObject as well.
void ClipboardProxy::setEnabled(bool enabled)
{
    m_enabled = enabled;
}

std::string ClipboardProxy::getProxyString()
{
    return m_iceObject ? m_iceObject->getProxyString() : std::string();
}

void ClipboardProxy::setProxyString(const std::string&) {}

void ClipboardProxy::slotUpdate(const std::vector<std::string>& formats)
{
    if (formats.empty()) {
        QX_LOG_DEBUG("ClipboardProxy::slotUpdate: received formats: no formats available");
    } else {
        std::string names;
        for (const std::string& format : formats)
            names += format + "|";
        QX_LOG_DEBUG("ClipboardProxy::slotUpdate: received formats: " << Utilities::PeerText(names));
    }
    queueUpdate(formats);
}

void ClipboardProxy::slotSetData(const ClipboardData& data)
{
    queueSetData(data);
}

void ClipboardProxy::slotRender(const std::string& format)
{
    queueRender(format);
}

void ClipboardProxy::slotSetFilter(const std::string& filter)
{
    queueSetFilter(filter);
}

void ClipboardProxy::queueUpdate(const std::vector<std::string>& formats)
{
    std::shared_ptr<MgrUpdate> operation = std::make_shared<MgrUpdate>(this);
    operation->setFormats(formats);
    m_worker->queueOperation(std::move(operation));
}

void ClipboardProxy::queueSetData(const ClipboardData& data)
{
    std::shared_ptr<MgrSetData> operation = std::make_shared<MgrSetData>(this);
    // The transfer state is asked here, before queueing, so it sees the records in arrival order,
    // and its answer travels with the operation. render() resets that state.
    operation->setData(data, m_incomingTransfer.continuesTransfer(data));
    m_worker->queueOperation(std::move(operation));
}

void ClipboardProxy::queueRender(const std::string& format)
{
    std::shared_ptr<MgrRender> operation = std::make_shared<MgrRender>(this);
    operation->setFormat(format);
    m_worker->queueOperation(std::move(operation));
}

void ClipboardProxy::queueSetFilter(const std::string& filter)
{
    std::shared_ptr<MgrSetFilter> operation = std::make_shared<MgrSetFilter>(this);
    operation->setFilter(filter);
    m_worker->queueOperation(std::move(operation));
}

} // namespace KvrClipboard
