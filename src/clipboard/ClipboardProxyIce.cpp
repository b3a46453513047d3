/*
 * Links one registered client to the end's signals. Outgoing calls go through a one-way proxy to
 * that client, and incoming calls are emitted only if they came over the client's connection. The
 * proxy and the connection are replaced together on registration and cleared together on
 * destroy(), under one lock. That lock has to be recursive, because registering a client sends it
 * the pending filter through methods that lock again.
 */
#include "clipboard/ClipboardProxyIce.h"

#include "core/Log.h"
#include "core/LogRepeatLimit.h"
#include "core/PeerText.h"

#include <Ice/LocalException.h>
#include <IceUtil/UUID.h>

namespace KvrClipboard {

namespace {

// An open connection makes throwException() return quietly; a Ice local exception of whatever kind
// counts as dead, which lets a new client take the place.
bool connectionLives(const Ice::ConnectionPtr& connection)
{
    try {
        // Raises the reason once the connection is closing or closed.
        connection->throwException();
        return true;
    } catch (const Ice::LocalException&) {
        return false;
    }
}

// The sign is tested before the cast, since a negative size would turn into a huge unsigned
// number. Size 5 with 5 bytes and remaining 0 passes, size 5 with 4 bytes does not, and an empty
// record with size 0 does.
bool isWellFormed(const ClipboardData& record)
{
    return record.size >= 0 && static_cast<size_t>(record.size) == record.data.size() &&
           record.remaining >= 0;
}

} // namespace

ClipboardProxyIce::ClipboardProxyIce(const Ice::CommunicatorPtr& communicator,
                                     const Ice::ObjectAdapterPtr& adapter)
    : m_communicator(communicator), m_adapter(adapter)
{
    if (!m_communicator || !m_adapter)
        throw IceUtil::NullHandleException(__FILE__, __LINE__);
    m_identityName = IceUtil::generateUUID();
    // The servant's handle on this object must not delete it while the
    // constructor has not returned.
    __setNoDelete(true);
    try {
        m_servant = new ClipboardProxyIceImpl(this);
        const Ice::Identity identity = getIdentity();
        Ice::ObjectPrx added = m_adapter->add(m_servant, identity);
        // The adapter belongs to the caller and outlives a failed constructor, so the servant has
        // to be taken out again or the adapter would go on holding it.
        try {
            m_adapter->activate();
        } catch (...) {
            m_adapter->remove(identity);
            throw;
        }
        m_ownProxy = ClipboardProxyIceIntfPrx::uncheckedCast(added);
        m_ownProxyString = m_communicator->proxyToString(m_ownProxy);
    } catch (...) {
        // Detaching drops the servant's handle while deletion is still switched off; after
        // __setNoDelete(false) the count falling to zero would delete an object whose constructor
        // is still failing.
        if (m_servant)
            m_servant->detach();
        m_servant = nullptr;
        __setNoDelete(false);
        throw;
    }
    __setNoDelete(false);
}

// Normally finds the servant already gone, in which case destroy() only clears the fields again.
ClipboardProxyIce::~ClipboardProxyIce()
{
    destroy();
}

// The servant is moved out under the lock, so a second call finds none and returns early. Clearing
// m_clientConnection makes a call that is already past the servant fail the connection check.
// Removal and detaching run after the lock is released, and no member is touched after detach(),
// since the servant may have held the last handle.
void ClipboardProxyIce::destroy()
{
    ClipboardProxyIceImplPtr servant;
    Ice::Identity identity;
    {
        IceUtil::RecMutex::Lock lock(m_mutex);
        m_ownProxyString.clear();
        m_ownProxy = ClipboardProxyIceIntfPrx();
        servant.swap(m_servant);
        if (servant)
            identity = getIdentity();
        m_client = ClipboardProxyIceIntfPrx();
        m_clientConnection = Ice::ConnectionPtr();
    }
    if (!servant)
        return;
    try {
        m_adapter->remove(identity);
    } catch (const Ice::LocalException&) {
        // The adapter is gone already, and the servant with it.
    }
    servant->detach();
}

std::string ClipboardProxyIce::getProxyString()
{
    IceUtil::RecMutex::Lock lock(m_mutex);
    return m_ownProxyString;
}

Ice::Identity ClipboardProxyIce::getIdentity()
{
    Ice::Identity identity;
    identity.name = m_identityName;
    return identity;
}

void ClipboardProxyIce::registerWithPeer(const ClipboardProxyIceIntfPrx& peer)
{
    IceUtil::RecMutex::Lock lock(m_mutex);
    if (!peer)
        throw IceUtil::NullHandleException(__FILE__, __LINE__);
    // The peer calls back over this connection: it needs no address, and the
    // identity alone names the servant.
    peer->registerClient(getIdentity());
    // Picks the overload that takes a proxy, which replaces the present client without asking
    // whether its connection lives. If the line above throws, the present client stays.
    doRegisterClient(peer);
}

// The lock is held through the call, so the client cannot change in the middle of it. A missing
// client is thrown inside the try block and so shares the log path of a failed call. As the proxy
// is one-way, a call without an error does not show that the client handled it.
template <class Call> void ClipboardProxyIce::callClient(const char* operation, Call call)
{
    IceUtil::RecMutex::Lock lock(m_mutex);
    try {
        if (!m_client)
            throw IceUtil::NullHandleException(__FILE__, __LINE__);
        call(m_client);
    } catch (const IceUtil::Exception& e) {
        QX_LOG_ERROR("ClipboardProxyIce::" << operation << "(): Exception - "
                                           << Utilities::PeerText(e.what()));
    }
}

void ClipboardProxyIce::update(const std::vector<std::string>& formats)
{
    callClient("update", [&](const ClipboardProxyIceIntfPrx& client) { client->update(formats); });
}

void ClipboardProxyIce::setClipboardData(const ClipboardData& record)
{
    callClient("setClipboardData", [&](const ClipboardProxyIceIntfPrx& client) { client->setData(record); });
}

void ClipboardProxyIce::render(const std::string& formatName)
{
    callClient("render", [&](const ClipboardProxyIceIntfPrx& client) { client->render(formatName); });
}

void ClipboardProxyIce::setClipboardFormatFilterString(const std::string& filter)
{
    IceUtil::RecMutex::Lock lock(m_mutex);
    // Kept for the next client, whether or not this one gets it.
    m_pendingFilter = filter;
    try {
        if (!m_client)
            throw IceUtil::NullHandleException(__FILE__, __LINE__);
        m_client->setFilter(filter);
    } catch (const IceUtil::Exception& e) {
        // Having no client yet is an ordinary state here, and the filter has been kept, hence
        // DEBUG and not ERROR.
        QX_LOG_DEBUG("ClipboardProxyIce::setClipboardFormatFilterString(): Exception - "
                     << Utilities::PeerText(e.what()));
    }
}

void ClipboardProxyIce::sendPendingFilter()
{
    IceUtil::RecMutex::Lock lock(m_mutex);
    // An empty filter is not sent on registration, so setting an empty one means that later
    // clients receive none.
    if (!m_pendingFilter.empty()) {
        const std::string filter = m_pendingFilter;
        setClipboardFormatFilterString(filter);
    }
}

template <class Emit>
void ClipboardProxyIce::takeFromClient(const Ice::ConnectionPtr& connection, const char* operation, Emit emit)
{
    IceUtil::RecMutex::Lock lock(m_mutex);
    // The null test matters before the first registration: m_clientConnection is null then, and a
    // call without a connection would otherwise compare equal and be let through.
    if (!connection || m_clientConnection != connection) {
        QX_LOG_REPEATED(TRACE_WARN, "ClipboardProxyIce: calls from a peer that is not the client",
                        "ClipboardProxyIce::"
                            << operation
                            << "(): a call from a peer that is not the registered client dropped");
        return;
    }
    try {
        emit();
    } catch (const IceUtil::Exception& e) {
        QX_LOG_REPEATED(TRACE_ERROR, "ClipboardProxyIce: failed calls from the client",
                        "ClipboardProxyIce::" << operation << "(): Exception - "
                                              << Utilities::PeerText(e.what()));
    }
}

void ClipboardProxyIce::doUpdate(const std::vector<std::string>& formats,
                                 const Ice::ConnectionPtr& connection)
{
    takeFromClient(connection, "doUpdate", [&] { signalUpdate.emit(formats); });
}

void ClipboardProxyIce::doSetData(const ClipboardData& record, const Ice::ConnectionPtr& connection)
{
    takeFromClient(connection, "doSetData", [&] {
        if (isWellFormed(record)) {
            signalSetData.emit(record);
            return;
        }
        QX_LOG_REPEATED(TRACE_WARN, "ClipboardProxyIce::doSetData(): malformed records",
                        "ClipboardProxyIce::doSetData(): a record with size "
                            << record.size << ", " << record.data.size() << " bytes and remaining "
                            << record.remaining << " ends the transfer");
        // The receiver gets an end to the transfer in place of the bad piece: a record with size
        // 10 but 4 bytes goes out as size 0, remaining 0 and no data.
        ClipboardData empty;
        empty.size = 0;
        empty.remaining = 0;
        signalSetData.emit(empty);
    });
}

void ClipboardProxyIce::doRender(const std::string& formatName, const Ice::ConnectionPtr& connection)
{
    takeFromClient(connection, "doRender", [&] { signalRender.emit(formatName); });
}

void ClipboardProxyIce::doSetFilter(const std::string& filter, const Ice::ConnectionPtr& connection)
{
    takeFromClient(connection, "doSetFilter", [&] { signalSetFilter.emit(filter); });
}

void ClipboardProxyIce::doRegisterClient(const Ice::Identity& identity, const Ice::ConnectionPtr& connection)
{
    IceUtil::RecMutex::Lock lock(m_mutex);
    if (!connection) {
        QX_LOG_REPEATED(
            TRACE_WARN, "ClipboardProxyIce::doRegisterClient(): registrations over no connection",
            "ClipboardProxyIce::doRegisterClient(): a registration that came over no connection refused");
        return;
    }
    // The same connection may register again and so change its identity. A client on a second
    // connection is refused while the first is open; once the first has closed, connectionLives()
    // returns false and the newcomer is taken.
    if (m_clientConnection && m_clientConnection != connection && connectionLives(m_clientConnection)) {
        QX_LOG_REPEATED(
            TRACE_WARN, "ClipboardProxyIce::doRegisterClient(): second clients refused",
            "ClipboardProxyIce::doRegisterClient(): a second client refused while the first client's "
            "connection lives");
        return;
    }
    try {
        // The client is reached over its own connection, whatever its
        // identity holds.
        setClient(ClipboardProxyIceIntfPrx::uncheckedCast(connection->createProxy(identity)->ice_oneway()),
                  connection);
    } catch (const IceUtil::Exception& e) {
        QX_LOG_REPEATED(TRACE_ERROR, "ClipboardProxyIce::doRegisterClient(): failed registrations",
                        "ClipboardProxyIce::doRegisterClient(): Exception - "
                            << Utilities::PeerText(e.what()));
    }
}

void ClipboardProxyIce::doRegisterClient(const Ice::ObjectPrx& proxy)
{
    IceUtil::RecMutex::Lock lock(m_mutex);
    try {
        if (!proxy)
            throw IceUtil::NullHandleException(__FILE__, __LINE__);
        // Both the proxy and its connection are obtained before setClient() runs, so a failure to
        // connect leaves the earlier client in place.
        const Ice::ObjectPrx oneway = proxy->ice_oneway();
        // The peer calls back over the connection this side opened.
        setClient(ClipboardProxyIceIntfPrx::uncheckedCast(oneway), oneway->ice_getConnection());
    } catch (const IceUtil::Exception& e) {
        QX_LOG_ERROR("ClipboardProxyIce::doRegisterClient(): Exception - " << Utilities::PeerText(e.what()));
    }
}

// Callers hold m_mutex. The filter goes last because it is sent to whatever m_client holds at that
// moment.
void ClipboardProxyIce::setClient(const ClipboardProxyIceIntfPrx& client,
                                  const Ice::ConnectionPtr& connection)
{
    m_client = client;
    m_clientConnection = connection;
    sendPendingFilter();
}

} // namespace KvrClipboard
