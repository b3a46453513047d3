/*
 * Routes clipboard traffic between one local end and a list of remote ends. An end's format list
 * reaches slotUpdate, which records that end as owner and passes the list on; a render request
 * reaches slotRender and goes to the owner; the owner's data returns through a slot of its own to
 * slotSetData, which hands it to the requester. connectEnd ties an end to these slots before it is
 * listed. Owner, requester and render target are bare pointers, so they have to be cleared before
 * their end is released.
 */
#include "clipboard/ClipboardManager.h"

#include "clipboard/ClipboardDataSlot.h"
#include "clipboard/ClipboardEndMakers.h"
#include "core/Log.h"
#include "core/WinSystemSoftwareInfo.h"

#include <IceUtil/Exception.h>

#include <algorithm>
#include <utility>

namespace KvrClipboard {

namespace {

std::mutex s_softwareInfoSourceMutex;

// Returns a reference to the shared variable, so callers hold s_softwareInfoSourceMutex while they
// use it.
ClipboardManager::SoftwareInfoSource& softwareInfoSource()
{
    static ClipboardManager::SoftwareInfoSource source;
    return source;
}

bool managerProxyUseAvailableNow()
{
    // Copied under the lock and called after it, so the source may itself call
    // setSoftwareInfoSource without locking the mutex twice.
    ClipboardManager::SoftwareInfoSource source;
    {
        std::lock_guard<std::mutex> lock(s_softwareInfoSourceMutex);
        source = softwareInfoSource();
    }
    std::unique_ptr<Utilities::SystemSoftwareInfo> info;
    if (source)
        info = source();
    else
        info.reset(new Utilities::WinSystemSoftwareInfo());
    return info && info->isOSVersionGreaterOrEqualThan("6.0");
}

// The answer to a request that cannot be served: with remaining 0 it is a complete transfer that
// has no bytes.
const ClipboardData& managerEmptyRecord()
{
    static const ClipboardData empty = {0, Ice::ByteSeq(), 0};
    return empty;
}

} // namespace

const char* const ClipboardManager::kClipboardProxyName = "Clipboard Proxy";

// Both are constant-initialised: ready before any clipboard code runs.
std::atomic<ClipboardManager*> ClipboardManager::s_instance{nullptr};
std::mutex ClipboardManager::s_mutex;

// The acquire load pairs with the release store, so a thread that sees the pointer also sees the
// built manager; the second look under the mutex prevents two managers. The constructor runs with
// s_mutex held and calls the software info source, which therefore must not call instance().
ClipboardManager* ClipboardManager::instance()
{
    ClipboardManager* manager = s_instance.load(std::memory_order_acquire);
    if (manager)
        return manager;
    std::lock_guard<std::mutex> lock(s_mutex);
    manager = s_instance.load(std::memory_order_relaxed);
    if (!manager) {
        manager = new ClipboardManager();
        s_instance.store(manager, std::memory_order_release);
    }
    return manager;
}

// Pointers handed out by instance() earlier are dead once the delete starts; a later instance()
// builds a new manager.
void ClipboardManager::destroyInstance()
{
    ClipboardManager* manager = nullptr;
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        manager = s_instance.exchange(nullptr, std::memory_order_acq_rel);
    }
    // The ends go after the mutex is unlocked: their threads may wait for it.
    delete manager;
}

void ClipboardManager::removeRemoteClipboardOfInstance(const std::string& name)
{
    ClipboardManager* manager = s_instance.load(std::memory_order_acquire);
    if (manager)
        manager->removeRemoteClipboard(name);
}

// After the swap the parameter holds the former source. A manager that already exists keeps the
// answer it got in its constructor.
ClipboardManager::SoftwareInfoSource ClipboardManager::setSoftwareInfoSource(SoftwareInfoSource source)
{
    std::lock_guard<std::mutex> lock(s_softwareInfoSourceMutex);
    std::swap(softwareInfoSource(), source);
    return source;
}

ClipboardManager::ClipboardManager()
    : m_renderSlot(this, &ClipboardManager::slotRender), m_updateSlot(this, &ClipboardManager::slotUpdate),
      m_removeRemoteClipboardSlot(this, &ClipboardManager::removeRemoteClipboard),
      m_releaseOwnershipSlot(this, &ClipboardManager::releaseOwnership),
      m_broadcastFilterSlot(this, &ClipboardManager::broadcastFilter),
      m_enableEventsSlot(this, &ClipboardManager::slotEnableEvents),
      m_disableEventsSlot(this, &ClipboardManager::slotDisableEvents),
      m_createLocalClipboardSlot(this, &ClipboardManager::slotCreateLocalClipboard),
      m_proxyUseAvailable(managerProxyUseAvailableNow())
{
}

// The slots go before the ends, so that releasing an end does not find it still connected to this
// manager.
ClipboardManager::~ClipboardManager()
{
    m_renderSlot.disconnectAll();
    m_updateSlot.disconnectAll();
    m_removeRemoteClipboardSlot.disconnectAll();
    m_releaseOwnershipSlot.disconnectAll();
    m_broadcastFilterSlot.disconnectAll();
    m_enableEventsSlot.disconnectAll();
    m_disableEventsSlot.disconnectAll();
    m_createLocalClipboardSlot.disconnectAll();
    std::map<IClipboard*, std::unique_ptr<ClipboardDataSlot>> dataSlots;
    {
        std::lock_guard<std::mutex> lock(m_dataSlotsMutex);
        dataSlots.swap(m_dataSlots);
    }
    dataSlots.clear();
    m_localFactory = nullptr;
    m_owner = m_requester = m_renderTarget = nullptr;
    m_localEnd = nullptr;
    m_remoteEnds.clear();
}

void ClipboardManager::addRemoteClipboard(const ClipboardDeviceSessionIntfPtr& session, int localType)
{
    initLocalClipboard(localType);
    IClipboardPtr end = createRemoteCpb(this, session);
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        m_remoteEnds.push_back(end);
    }
    // A removal of the last remote end between the two steps took the local
    // end away again.
    initLocalClipboard(localType);
}

void ClipboardManager::enableClipboardEvents(bool enable)
{
    QX_LOG_DEBUG("ClipboardManager::enableClipboardEvents(" << (enable ? 1 : 0) << ")");
    std::lock_guard<std::mutex> lock(m_mutex);
    m_eventsEnabled = enable;
    if (m_localEnd)
        m_localEnd->setEnabled(enable);
}

// A remote end's own filter signal leads here too, so the name test keeps a filter from going back
// to its source.
void ClipboardManager::broadcastFilter(const std::string& filter, const std::string& sourceName)
{
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        for (const IClipboardPtr& end : m_remoteEnds) {
            if (end->getName() != sourceName)
                end->setFilter(filter);
        }
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_localEnd && m_localEnd->getName() != sourceName)
        m_localEnd->setFilter(filter);
}

void ClipboardManager::initLocalClipboard(int localType)
{
    initLocalClipboardFactory(localType);
    ensureLocalClipboard();
}

// The first type that yields a factory wins until removeRemoteClipboard resets it with the last
// remote end. LocalExternal without proxy use, or an unknown type, leaves the factory null:
// ensureLocalClipboard then builds nothing, and a later call can still choose.
void ClipboardManager::initLocalClipboardFactory(int localType)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_localFactory)
        return;
    switch (localType) {
    case LocalDesktop:
        m_localFactory = &ClipboardManager::createWinLocalCpb;
        break;
    case LocalAutomatic:
        m_localFactory = m_proxyUseAvailable ? &ClipboardManager::createClipboardProxy
                                             : &ClipboardManager::createWinLocalCpb;
        break;
    case LocalExternal:
        if (m_proxyUseAvailable) {
            m_localFactory = &ClipboardManager::createClipboardProxy;
        } else {
            QX_LOG_ERROR(
                "ClipboardManager::initLocalClipboardFactory(): Request for external clipboard type when "
                "proxy use unavailable");
        }
        break;
    default:
        break;
    }
}

void ClipboardManager::ensureLocalClipboard()
{
    LocalFactory factory = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_localEnd || !m_localFactory)
            return;
        factory = m_localFactory;
    }
    // Built and connected outside the instance mutex: connecting takes the
    // end's signal locks, and an emission holds those while its slot takes
    // the manager's mutexes.
    IClipboardPtr made = factory(this);
    std::unique_ptr<ClipboardDataSlot> unusedSlot;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_localEnd && m_localFactory) {
        m_localEnd = made;
        return;
    }
    // Another thread was quicker, or the last remote end went meanwhile.
    unusedSlot = takeSetDataSlot(made.get());
    // made and unusedSlot go after the mutex is unlocked (declared first).
}

// A non-empty string makes a proxy end when there is no remote end, or goes to the single remote
// end whatever its name. An empty string removes a single proxy end. With two or more remote ends
// nothing changes. The local end stays in each case.
void ClipboardManager::setRemoteClipboardProxyString(const std::string& proxy)
{
    if (!m_proxyUseAvailable) {
        QX_LOG_ERROR("ClipboardManager::setRemoteClipboardProxyString(): No proxy allowed");
        return;
    }
    IClipboardPtr removed;
    std::unique_ptr<ClipboardDataSlot> removedSlot;
    std::unique_lock<std::mutex> lock(s_mutex);
    if (!proxy.empty() && m_remoteEnds.empty()) {
        lock.unlock();
        addRemoteClipboardProxy(proxy);
        return;
    }
    if (m_remoteEnds.size() != 1)
        return;
    if (!proxy.empty()) {
        m_remoteEnds.front()->setProxyString(proxy);
        return;
    }
    // Only a clipboard proxy goes: an empty proxy string never takes a
    // Sender's remote clipboard away.
    if (m_remoteEnds.front()->getName() != kClipboardProxyName)
        return;
    // releaseOwnership locks s_mutex itself, and has to run while the end still lives, since it
    // reads the name through m_owner.
    lock.unlock();
    releaseOwnership(kClipboardProxyName);
    lock.lock();
    // The list may have changed while the mutex was free, so both tests are made again.
    if (m_remoteEnds.size() == 1 && m_remoteEnds.front()->getName() == kClipboardProxyName) {
        removed = m_remoteEnds.front();
        m_remoteEnds.clear();
        removedSlot = takeSetDataSlot(removed.get());
    }
    lock.unlock();
    removedSlot.reset();
    removed = nullptr;
}

std::string ClipboardManager::getLocalClipboardProxyString()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_localEnd ? m_localEnd->getProxyString() : std::string();
}

// Unlike addRemoteClipboard this makes no local end. The string is set before other threads can
// find the end in m_remoteEnds.
void ClipboardManager::addRemoteClipboardProxy(const std::string& proxy)
{
    IClipboardPtr end = createRemoteClipboardProxy(this);
    end->setProxyString(proxy);
    std::lock_guard<std::mutex> lock(s_mutex);
    m_remoteEnds.push_back(end);
}

// Compares addresses without dereferencing end, so it can be asked about an end already dropped.
// Callers reject null first, because null would match m_localEnd while there is no local end.
bool ClipboardManager::holdsEnd(IClipboard* end)
{
    for (const IClipboardPtr& remote : m_remoteEnds) {
        if (remote.get() == end)
            return true;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_localEnd.get() == end;
}

void ClipboardManager::clearRequest()
{
    m_requester = nullptr;
    m_renderTarget = nullptr;
}

// The latest end to announce formats becomes the owner, even while a render request is open. The
// source is left out, remote ends by name and the local end by address.
void ClipboardManager::slotUpdate(const std::vector<std::string>& formats, IClipboard* source)
{
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        if (!source || !holdsEnd(source)) {
            QX_LOG_DEBUG("ClipboardManager::slotUpdate(): formats of an end that is not connected dropped");
            return;
        }
        m_owner = source;
        const std::string& ownerName = source->getName();
        for (const IClipboardPtr& end : m_remoteEnds) {
            if (end->getName() != ownerName)
                end->update(formats);
        }
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_localEnd && m_localEnd.get() != source)
        m_localEnd->update(formats);
}

// With another request pending, no owner or a disabled owner, the requester gets the empty record
// at once. render and setData run with s_mutex held, so an end must not emit a render, update or
// data signal from inside them on the same thread: the slots lock that mutex again.
void ClipboardManager::slotRender(const std::string& format, IClipboard* requester)
{
    std::lock_guard<std::mutex> lock(s_mutex);
    if (!requester || !holdsEnd(requester)) {
        QX_LOG_DEBUG("ClipboardManager::slotRender(): request of an end that is not connected dropped");
        return;
    }
    if (m_owner && !m_requester && m_owner->isEnabled()) {
        // Stored before render is called, so the answer finds its requester. The target is kept
        // apart from m_owner: if A renders for B and C announces formats, C becomes the owner but
        // A's data still goes to B.
        m_requester = requester;
        m_renderTarget = m_owner;
        m_owner->render(format);
        return;
    }
    requester->setData(managerEmptyRecord());
}

// A request stays open across pieces: 250 bytes sent as 100, 100 and 50 arrive with remaining 150,
// 50 and 0, and only the last one ends it.
void ClipboardManager::slotSetData(const ClipboardData& data, IClipboard* source)
{
    std::lock_guard<std::mutex> lock(s_mutex);
    if (!m_requester) {
        QX_LOG_DEBUG("ClipboardManager::slotSetData(): no render request pending, data dropped");
        return;
    }
    if (source != m_renderTarget) {
        QX_LOG_DEBUG(
            "ClipboardManager::slotSetData(): data from an end other than the one asked to render dropped");
        return;
    }
    IClipboard* requester = m_requester;
    if (data.remaining == 0)
        clearRequest();
    requester->setData(data);
}

// An empty format list replaces the released contents at the other ends. Both mutexes are held
// throughout, class-wide first.
void ClipboardManager::releaseOwnership(const std::string& name)
{
    std::lock_guard<std::mutex> lock(s_mutex);
    std::lock_guard<std::mutex> instanceLock(m_mutex);
    if (m_owner && m_owner->getName() == name) {
        const std::vector<std::string> none;
        for (const IClipboardPtr& end : m_remoteEnds) {
            if (end->getName() != name)
                end->update(none);
        }
        if (m_localEnd && m_localEnd.get() != m_owner)
            m_localEnd->update(none);
        m_owner = nullptr;
    }
    // Done for whatever name was given: the open request ends with the empty record, and
    // slotSetData drops data its render target still sends.
    if (m_requester) {
        IClipboard* requester = m_requester;
        clearRequest();
        requester->setData(managerEmptyRecord());
    }
}

void ClipboardManager::removeRemoteClipboard(const std::string& name)
{
    releaseOwnership(name);
    // Released after the mutexes are unlocked (declared before the locks).
    IClipboardPtr removed;
    IClipboardPtr localEnd;
    std::unique_ptr<ClipboardDataSlot> removedSlot;
    std::unique_ptr<ClipboardDataSlot> localSlot;
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        auto found = std::find_if(m_remoteEnds.begin(), m_remoteEnds.end(),
                                  [&name](const IClipboardPtr& end) { return end->getName() == name; });
        if (found != m_remoteEnds.end()) {
            removed = *found;
            m_remoteEnds.erase(found);
            removedSlot = takeSetDataSlot(removed.get());
        }
        // Without remote ends the local end goes too, and the factory is reset so that the next
        // addRemoteClipboard may choose another local type. Owner and request are cleared again
        // because they may have been set since releaseOwnership and would point to a released end.
        if (m_remoteEnds.empty()) {
            std::lock_guard<std::mutex> instanceLock(m_mutex);
            localEnd.swap(m_localEnd);
            m_localFactory = nullptr;
            m_owner = nullptr;
            clearRequest();
            if (localEnd)
                localSlot = takeSetDataSlot(localEnd.get());
        }
    }
    removedSlot.reset();
    localSlot.reset();
    removed = nullptr;
    localEnd = nullptr;
}

void ClipboardManager::slotEnableEvents()
{
    enableClipboardEvents(true);
}

void ClipboardManager::slotDisableEvents()
{
    enableClipboardEvents(false);
}

// With proxy use available LocalAutomatic means the clipboard proxy, unless a factory was chosen
// before.
void ClipboardManager::slotCreateLocalClipboard()
{
    if (m_proxyUseAvailable)
        initLocalClipboard(LocalAutomatic);
}

// The map owns the slot; the caller's pointer is valid until takeSetDataSlot takes it out. The key
// is an address, so the entry has to go with its end, or a new end at that address would inherit
// the old slot.
KvrUtils::CSlotBase<const ClipboardData&>* ClipboardManager::setDataSlotOf(IClipboard* end)
{
    std::lock_guard<std::mutex> lock(m_dataSlotsMutex);
    std::unique_ptr<ClipboardDataSlot>& slot = m_dataSlots[end];
    if (!slot)
        slot.reset(new ClipboardDataSlot(this, end));
    return slot.get();
}

std::unique_ptr<ClipboardDataSlot> ClipboardManager::takeSetDataSlot(IClipboard* end)
{
    std::lock_guard<std::mutex> lock(m_dataSlotsMutex);
    std::unique_ptr<ClipboardDataSlot> slot;
    auto found = m_dataSlots.find(end);
    if (found != m_dataSlots.end()) {
        slot = std::move(found->second);
        m_dataSlots.erase(found);
    }
    return slot;
}

// Data gets a slot for each end because signalSetData does not say which end it comes from, while
// the render and update signals do. withFilter is true for remote ends only: local ends receive
// filters, but their filter signal is not connected here.
IClipboardPtr ClipboardManager::connectEnd(ClipboardManager* manager, const IClipboardPtr& end,
                                           bool withFilter)
{
    if (!end)
        throw IceUtil::NullHandleException(__FILE__, __LINE__);
    try {
        end->signalRender.connect(manager->renderSlot());
        end->signalUpdate.connect(manager->updateSlot());
        end->signalSetData.connect(manager->setDataSlotOf(end.get()));
        if (withFilter)
            end->signalSetFilter.connect(manager->broadcastFilterSlot());
    } catch (...) {
        // The caller releases the end, whose signals then leave the shared
        // slots; its own data slot goes here.
        manager->takeSetDataSlot(end.get());
        throw;
    }
    return end;
}

IClipboardPtr ClipboardManager::createWinLocalCpb(ClipboardManager* manager)
{
    return connectEnd(manager, ClipboardEndMakers::makeLocalClipboard(manager), false);
}

IClipboardPtr ClipboardManager::createClipboardProxy(ClipboardManager* manager)
{
    return connectEnd(manager, ClipboardEndMakers::makeClipboardProxy(manager), false);
}

IClipboardPtr ClipboardManager::createRemoteCpb(ClipboardManager* manager,
                                                const ClipboardDeviceSessionIntfPtr& session)
{
    return connectEnd(manager, ClipboardEndMakers::makeRemoteClipboard(manager, session), true);
}

IClipboardPtr ClipboardManager::createRemoteClipboardProxy(ClipboardManager* manager)
{
    return connectEnd(manager, ClipboardEndMakers::makeRemoteClipboardProxy(manager), true);
}

} // namespace KvrClipboard
