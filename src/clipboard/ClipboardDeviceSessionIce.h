#pragma once
// The receiver's end of the clipboard channel of one connected session. It
// holds no clipboard data: it is a gate. Traffic passes in either direction
// only while the session is connected, enabled and its peer is connected; a
// failed call closes the gate until the session connects again. The Sender's
// calls arrive through the servant as the do operations and leave as the
// session's signals, to which the remote clipboard end and the clipboard
// manager connect.
//
//   KvrClipboard::ClipboardDeviceSessionIcePtr clipboard =
//       KvrClipboard::ClipboardDeviceSessionIce::create(communicator, adapter);
//   clipboard->connect(peer, adapter, "", adapterName, identity);
//   clipboard->enable();
//   clipboard->setClipboardTypes({"13"});
//
// Twoway calls to the Sender are made outside the session mutex: the Sender's
// own calls arrive over the same connection and are dispatched one after the
// other, so a Sender that calls before it answers must not wait for the mutex.
#include "clipboard/ClipboardDeviceSessionIntf.h"
#include "clipboard/ClipboardHeldFetches.h"
#include "core/CSignal.h"
#include "core/LogRepeatLimit.h"
#include "session/DeviceSessionIce.h"

#include <string>
#include <vector>

namespace KvrClipboard {

class ClipboardDeviceSessionIce : public virtual ClipboardDeviceSessionIntf, public KvrCore::DeviceSessionIce
{
public:
    // The session with its servant; the servant joins the adapter when the
    // session connects.
    static IceUtil::Handle<ClipboardDeviceSessionIce> create(const Ice::CommunicatorPtr& communicator,
                                                             const Ice::ObjectAdapterPtr& adapter);

    // Named "ClipboardDeviceSessionIce"; starts disabled.
    ClipboardDeviceSessionIce(const Ice::CommunicatorPtr& communicator, const Ice::ObjectAdapterPtr& adapter);
    ~ClipboardDeviceSessionIce() override;

    // KvrCore::SessionIntf. enable and disable tell the clipboard ends
    // (signalClipboardEnabled after the switch, signalClipboardDisabled
    // before it); shutdown emits signalSessionClosing and disconnects its
    // slots before the session closes. Once the gate is closed, disable and
    // shutdown answer every getClipboardData of the Sender still open with
    // the empty record.
    void enable() override;
    void disable() override;
    void shutdown() override;

    // ClipboardDeviceSessionIntf
    void setClipboardTypes(const std::vector<std::string>& types) override;
    void selectClipboardType(const ClipboardTypeInfo& type) override;
    void getClipboardData(ClipboardData& data) override;
    // A fetch sent ahead is waited for in endGetClipboardData through the
    // session's call cut, as getClipboardData is: the cut cancels it, and
    // the record then keeps what it held.
    Ice::AsyncResultPtr beginGetClipboardData() override;
    void endGetClipboardData(const Ice::AsyncResultPtr& fetch, ClipboardData& data) override;
    void setClipboardFormatFilterString(const std::string& filter) override;
    void setClipboardChunkSize(int chunkSize) override;
    void getInterfaceVersion(int& version) override;
    void setClipboardData(const ClipboardData& data) override;
    void doSetClipboardTypes(const std::vector<std::string>& types) override;
    void doSelectClipboardType(const ClipboardTypeInfo& type) override;
    // At a closed gate the Sender gets the empty record at once; past it, the
    // signal carries a callback that answers empty when released unanswered
    // (no slot kept it).
    void doGetClipboardData(const AMD_ClipboardDeviceSessionIceIntf_getClipboardDataPtr& callback) override;
    void doSetClipboardFormatFilterString(const std::string& filter) override;
    void doSetClipboardChunkSize(int chunkSize) override;
    void doGetInterfaceVersion(int& version) override;
    // Passes the gate when ready, and a record of size 0 always.
    void doSetClipboardData(const ClipboardData& data) override;
    void handOverEmptyClipboardData() override;
    void handOverEmptyClipboardTypes() override;

    KvrUtils::CSignal<const std::vector<std::string>&> signalSetClipboardTypes;
    KvrUtils::CSignal<const ClipboardTypeInfo&> signalSelectClipboardType;
    KvrUtils::CSignal<const AMD_ClipboardDeviceSessionIceIntf_getClipboardDataPtr&> signalGetClipboardData;
    KvrUtils::CSignal<const std::string&> signalSetClipboardFormatFilterString;
    KvrUtils::CSignal<int> signalSetClipboardChunkSize;
    KvrUtils::CSignal<const ClipboardData&> signalSetClipboardData;
    // With the session id.
    KvrUtils::CSignal<const std::string&> signalSessionClosing;
    KvrUtils::CSignal<const std::string&> signalClipboardDisabled;
    KvrUtils::CSignal<> signalClipboardEnabled;

private:
    const std::string m_id;
    // The Sender's getClipboardData calls handed to the slots, until answered.
    ClipboardHeldFetches m_heldFetches;
    // The Sender switches the clipboard on and off at will: the lines of the
    // switches are bounded.
    LogRepeatLimit m_switchLog{TRACE_INFO, "ClipboardDeviceSessionIce: clipboard switches"};

    // Sends one oneway call when the session is ready, outside the session mutex.
    template <class Call> void toSender(const char* failureText, const Call& call);
    // Emits under the session mutex when the gate is open; tells whether it was.
    template <class Emit> bool fromSender(const char* failureText, bool ungated, const Emit& emit);
};

typedef IceUtil::Handle<ClipboardDeviceSessionIce> ClipboardDeviceSessionIcePtr;

} // namespace KvrClipboard
