#include "clipboard/ClipboardDeviceSessionIce.h"

#include "app/IceExceptionText.h"
#include "clipboard/ClipboardDeviceSessionIceImpl.h"
#include "clipboard/ClipboardRecords.h"
#include "core/Log.h"

#include <mutex>

namespace KvrClipboard {

using Lock = IceUtil::RecMutex::Lock;
using Utilities::iceExceptionText;

namespace {

// A fetch sent ahead of its wait, as the fetch's cookie: its completion is
// passed on to the wait once that begins (through the session's call cut),
// so that the answer wakes the wait and the cut cancels the fetch. A fetch
// completed before its wait began is seen as completed by the wait itself.
class FetchAhead : public Ice::LocalObject
{
public:
    ~FetchAhead() override
    {
        // The last reference may go on another thread, through the Ice
        // library's count: the lock orders the end after every use.
        std::lock_guard<std::mutex> lock(m_mutex);
    }

    void completed(const Ice::AsyncResultPtr& fetch)
    {
        Ice::CallbackPtr waiting;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            waiting = m_waiting;
        }
        if (waiting)
            waiting->completed(fetch);
    }

    // The fetch, as the begin of the wait, which hands its completion.
    Ice::AsyncResultPtr waitedWith(const Ice::AsyncResultPtr& fetch, const Ice::CallbackPtr& completion)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_waiting = completion;
        return fetch;
    }

private:
    std::mutex m_mutex;
    Ice::CallbackPtr m_waiting;
};

typedef IceUtil::Handle<FetchAhead> FetchAheadPtr;

} // namespace

ClipboardDeviceSessionIcePtr ClipboardDeviceSessionIce::create(const Ice::CommunicatorPtr& communicator,
                                                               const Ice::ObjectAdapterPtr& adapter)
{
    ClipboardDeviceSessionIcePtr session = new ClipboardDeviceSessionIce(communicator, adapter);
    session->setServant(new ClipboardDeviceSessionIceImpl(session));
    return session;
}

ClipboardDeviceSessionIce::ClipboardDeviceSessionIce(const Ice::CommunicatorPtr& communicator,
                                                     const Ice::ObjectAdapterPtr& adapter)
    : KvrCore::DeviceSessionIce(communicator, adapter), m_id(getSessionId())
{
    setSessionName("ClipboardDeviceSessionIce");
    setEnabledFlag(false);
}

ClipboardDeviceSessionIce::~ClipboardDeviceSessionIce()
{
    m_heldFetches.answerAllEmpty();
}

// enable, disable and shutdown read the flag and the id without the session
// mutex: a twoway call of the base may hold it while the Sender's enable or
// disable waits for dispatch.
void ClipboardDeviceSessionIce::enable()
{
    if (enabledFlag())
        return;
    KvrCore::DeviceSessionIce::enable();
    signalClipboardEnabled.emit();
    QX_LOG_LIMITED(m_switchLog, "ClipboardDeviceSessionIce: clipboard enabled");
}

void ClipboardDeviceSessionIce::disable()
{
    if (!enabledFlag())
        return;
    signalClipboardDisabled.emit(m_id);
    KvrCore::DeviceSessionIce::disable();
    // The gate is closed: the calls that passed it while it was open are
    // answered now, whatever the ends still do with them.
    const std::size_t answered = m_heldFetches.answerAllEmpty();
    QX_LOG_LIMITED(m_switchLog, "ClipboardDeviceSessionIce: clipboard disabled");
    if (answered)
        QX_LOG_DEBUG("ClipboardDeviceSessionIce::disable: " << answered << " open getClipboardData answered empty");
}

void ClipboardDeviceSessionIce::shutdown()
{
    signalSessionClosing.emit(m_id);
    signalSessionClosing.disconnectAll();
    KvrCore::DeviceSessionIce::shutdown();
    // The gate is closed: no call joins these any more.
    const std::size_t answered = m_heldFetches.answerAllEmpty();
    if (answered)
        QX_LOG_DEBUG("ClipboardDeviceSessionIce::shutdown: " << answered
                                                             << " open getClipboardData answered empty");
}

template <class Call> void ClipboardDeviceSessionIce::toSender(const char* failureText, const Call& call)
{
    // The gate and the proxy under the mutex, the call outside it: a oneway
    // call blocks while the Sender reads nothing, and the Sender's own calls
    // (its disable) and the connection's status must not wait for it. The
    // clipboard end makes these calls on its one worker, one after the
    // other; each returns once its request is on the connection, so they
    // leave in the order made.
    ClipboardDeviceSessionIceIntfPrx peer;
    {
        Lock lock(m_mutex);
        if (!canSend())
            return;
        peer = ClipboardDeviceSessionIceIntfPrx::uncheckedCast(getOnewayRemoteProxy());
    }
    try {
        if (!peer)
            throw IceUtil::NullHandleException(__FILE__, __LINE__);
        call(peer);
    } catch (const IceUtil::Exception& e) {
        QX_LOG_ERROR(failureText << iceExceptionText(e));
        clearRemoteSessionConnected();
    }
}

void ClipboardDeviceSessionIce::setClipboardTypes(const std::vector<std::string>& types)
{
    toSender("ClipboardDeviceSessionIce::setClipboardTypes(): Exception - ",
             [&](const ClipboardDeviceSessionIceIntfPrx& peer) { peer->setClipboardTypes(types); });
}

void ClipboardDeviceSessionIce::selectClipboardType(const ClipboardTypeInfo& type)
{
    toSender("ClipboardDeviceSessionIce::selectClipboardType(): Exception - ",
             [&](const ClipboardDeviceSessionIceIntfPrx& peer) { peer->selectClipboardType(type); });
}

void ClipboardDeviceSessionIce::setClipboardFormatFilterString(const std::string& filter)
{
    toSender(
        "ClipboardDeviceSessionIce::setClipboardFormatFilterString(): Exception - ",
        [&](const ClipboardDeviceSessionIceIntfPrx& peer) { peer->setClipboardFormatFilterString(filter); });
}

void ClipboardDeviceSessionIce::setClipboardChunkSize(int chunkSize)
{
    toSender("ClipboardDeviceSessionIce::setClipboardChunkSize(): Exception - ",
             [&](const ClipboardDeviceSessionIceIntfPrx& peer) { peer->setClipboardChunkSize(chunkSize); });
}

void ClipboardDeviceSessionIce::setClipboardData(const ClipboardData& data)
{
    toSender("ClipboardDeviceSessionIce::setClipboardData(): Exception - ",
             [&](const ClipboardDeviceSessionIceIntfPrx& peer) { peer->setClipboardData(data); });
}

void ClipboardDeviceSessionIce::getClipboardData(ClipboardData& data)
{
    // The gate and the proxy under the mutex, the call outside it.
    ClipboardDeviceSessionIceIntfPrx peer;
    {
        Lock lock(m_mutex);
        if (!canSend())
            return;
        peer = ClipboardDeviceSessionIceIntfPrx::uncheckedCast(getTwowayRemoteProxy());
    }
    try {
        if (!peer)
            throw IceUtil::NullHandleException(__FILE__, __LINE__);
        ClipboardData received;
        callPeer([&](const Ice::CallbackPtr& done) { return peer->begin_getClipboardData(done); },
                 [&](const Ice::AsyncResultPtr& call) { peer->end_getClipboardData(received, call); });
        data = std::move(received);
    } catch (const IceUtil::Exception& e) {
        QX_LOG_ERROR("ClipboardDeviceSessionIce::getClipboardData(): Exception - " << iceExceptionText(e));
        clearRemoteSessionConnected();
    }
}

Ice::AsyncResultPtr ClipboardDeviceSessionIce::beginGetClipboardData()
{
    ClipboardDeviceSessionIceIntfPrx peer;
    {
        Lock lock(m_mutex);
        if (!canSend())
            return nullptr;
        peer = ClipboardDeviceSessionIceIntfPrx::uncheckedCast(getTwowayRemoteProxy());
    }
    if (!peer)
        return nullptr;
    try {
        const FetchAheadPtr ahead = new FetchAhead;
        return peer->begin_getClipboardData(Ice::newCallback(ahead, &FetchAhead::completed), ahead);
    } catch (const IceUtil::Exception& e) {
        QX_LOG_ERROR("ClipboardDeviceSessionIce::getClipboardData(): Exception - " << iceExceptionText(e));
        clearRemoteSessionConnected();
        return nullptr;
    }
}

void ClipboardDeviceSessionIce::endGetClipboardData(const Ice::AsyncResultPtr& fetch, ClipboardData& data)
{
    if (!fetch) {
        getClipboardData(data);
        return;
    }
    try {
        // Waited for through the call cut, as every call of the session;
        // a cut fetch leaves the record as it was.
        const ClipboardDeviceSessionIceIntfPrx peer =
            ClipboardDeviceSessionIceIntfPrx::uncheckedCast(fetch->getProxy());
        const FetchAheadPtr ahead = FetchAheadPtr::dynamicCast(fetch->getCookie());
        ClipboardData received;
        callPeer([&](const Ice::CallbackPtr& done) { return ahead->waitedWith(fetch, done); },
                 [&](const Ice::AsyncResultPtr& call) { peer->end_getClipboardData(received, call); });
        data = std::move(received);
    } catch (const IceUtil::Exception& e) {
        // A cut that came before the wait leaves the fetch to this side.
        fetch->cancel();
        QX_LOG_ERROR("ClipboardDeviceSessionIce::getClipboardData(): Exception - " << iceExceptionText(e));
        clearRemoteSessionConnected();
    }
}

void ClipboardDeviceSessionIce::getInterfaceVersion(int& version)
{
    version = 1;
    if (!canSend())
        return;
    try {
        ClipboardDeviceSessionIceIntfPrx peer =
            ClipboardDeviceSessionIceIntfPrx::uncheckedCast(getTwowayRemoteProxy());
        if (!peer)
            throw IceUtil::NullHandleException(__FILE__, __LINE__);
        Ice::Int answer = 0;
        callPeer([&](const Ice::CallbackPtr& done) { return peer->begin_getInterfaceVersion(done); },
                 [&](const Ice::AsyncResultPtr& call) { peer->end_getInterfaceVersion(answer, call); });
        version = answer;
    } catch (const IceUtil::Exception&) {
        version = 0;
    }
}

template <class Emit>
bool ClipboardDeviceSessionIce::fromSender(const char* failureText, bool ungated, const Emit& emit)
{
    std::string failure;
    {
        Lock lock(m_mutex);
        if (!ungated && !canSend())
            return false;
        try {
            emit();
            return true;
        } catch (const IceUtil::Exception& e) {
            failure = iceExceptionText(e);
        }
    }
    QX_LOG_ERROR(failureText << failure);
    clearRemoteSessionConnected();
    return true;
}

void ClipboardDeviceSessionIce::doSetClipboardTypes(const std::vector<std::string>& types)
{
    fromSender("ClipboardDeviceSessionIce::doSetClipboardTypes(): Exception - ", false,
               [&] { signalSetClipboardTypes.emit(types); });
}

void ClipboardDeviceSessionIce::doSelectClipboardType(const ClipboardTypeInfo& type)
{
    fromSender("ClipboardDeviceSessionIce::doSelectClipboardType(): Exception - ", false,
               [&] { signalSelectClipboardType.emit(type); });
}

void ClipboardDeviceSessionIce::doGetClipboardData(
    const AMD_ClipboardDeviceSessionIceIntf_getClipboardDataPtr& callback)
{
    // Released after the session mutex: answered empty here when no slot kept it.
    AMD_ClipboardDeviceSessionIceIntf_getClipboardDataPtr handed;
    if (fromSender("ClipboardDeviceSessionIce::doGetClipboardData(): Exception - ", false, [&] {
            handed = m_heldFetches.hold(callback);
            signalGetClipboardData.emit(handed);
        }))
        return;
    // Nobody keeps a request dropped at the gate: it is answered here, empty.
    if (!callback)
        return;
    try {
        callback->ice_response(emptyClipboardRecord());
    } catch (const IceUtil::Exception& e) {
        QX_LOG_DEBUG("ClipboardDeviceSessionIce::doGetClipboardData(): " << iceExceptionText(e));
    }
}

void ClipboardDeviceSessionIce::doSetClipboardFormatFilterString(const std::string& filter)
{
    fromSender("ClipboardDeviceSessionIce::doSetClipboardFormatFilterString(): Exception - ", false,
               [&] { signalSetClipboardFormatFilterString.emit(filter); });
}

void ClipboardDeviceSessionIce::doSetClipboardChunkSize(int chunkSize)
{
    fromSender("ClipboardDeviceSessionIce::doSetClipboardChunkSize(): Exception - ", false,
               [&] { signalSetClipboardChunkSize.emit(chunkSize); });
}

void ClipboardDeviceSessionIce::doGetInterfaceVersion(int& version)
{
    version = 1;
}

void ClipboardDeviceSessionIce::doSetClipboardData(const ClipboardData& data)
{
    fromSender("ClipboardDeviceSessionIce::doSetClipboardData(): Exception - ", data.size == 0,
               [&] { signalSetClipboardData.emit(data); });
}

void ClipboardDeviceSessionIce::handOverEmptyClipboardData()
{
    const ClipboardData empty = emptyClipboardRecord();
    fromSender("ClipboardDeviceSessionIce::doSetClipboardData(): Exception - ", true,
               [&] { signalSetClipboardData.emit(empty); });
}

void ClipboardDeviceSessionIce::handOverEmptyClipboardTypes()
{
    const std::vector<std::string> empty;
    fromSender("ClipboardDeviceSessionIce::doSetClipboardTypes(): Exception - ", true,
               [&] { signalSetClipboardTypes.emit(empty); });
}

} // namespace KvrClipboard
