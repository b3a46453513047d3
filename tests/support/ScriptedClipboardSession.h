#pragma once
// The scripted Sender's clipboard device session. It logs every call with its
// arguments and its mode (format lists, the selected name, and each record's
// size, remaining, length and digest), answers getInterfaceVersion with 1
// unless scripted otherwise, and holds offered content per format name. A
// selectClipboardType is served by the delivery set: pushed to the receiver
// in pieces of 262144 bytes (Push), queued for the receiver's
// getClipboardData (Pull), or not at all, with every getClipboardData kept
// unanswered (Hold). It calls the receiver over the connection on which the
// receiver paired, and reassembles the records it receives, so tests compare
// content rather than pieces.
//
//   QxTest::ScriptedClipboardSession& clipboard = sender.clipboard();
//   clipboard.offer("13", bytes);
//   clipboard.announce({"13"});
//   ASSERT_TRUE(clipboard.waitForReceived(1, 10s));
#include "support/ScriptedDeviceSessionT.h"

#include <KvrClipboard/ClipboardDeviceSessionIceIntf.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace QxTest {

class ScriptedClipboardSession : public ScriptedDeviceSessionT<KvrClipboard::ClipboardDeviceSessionIceIntf>
{
public:
    enum class Delivery { Push, Pull, Hold };
    static const int pieceSize = 262144;
    // How long getData waits for the receiver's answer, in milliseconds.
    static const int answerBound = 10000;

    explicit ScriptedClipboardSession(std::shared_ptr<const SenderScripts> scripts);

    // What the Sender offers under a format name.
    void offer(const std::string& format, const Ice::ByteSeq& content);
    // Large content: size bytes made by the generator (byte index -> byte),
    // or the bytes of a file (false when it cannot be read).
    void offerGenerated(const std::string& format, std::size_t size,
                        const std::function<Ice::Byte(std::size_t)>& generator);
    bool offerFile(const std::string& format, const std::string& path);
    void setDelivery(Delivery delivery);
    // When a format list that names the format arrives, the Sender selects
    // that format at once (an empty name: never).
    void selectOnAnnounce(const std::string& format);
    // Hostile scripts: every piece the Sender pushes or answers passes the
    // forger first, with its index within its transfer (lying sizes and
    // remaining values). An empty forger sends pieces as they are.
    typedef std::function<void(KvrClipboard::ClipboardData& piece, std::size_t index)> PieceForger;
    void forgePieces(PieceForger forger);
    // The record every getClipboardData gets while nothing is queued (the
    // empty record until set).
    void setStandingAnswer(const KvrClipboard::ClipboardData& data);

    // Calls to the receiver's clipboard session (false, or an empty record,
    // before the receiver paired); Ice exceptions reach the caller, and an
    // unanswered getData fails after answerBound.
    bool announce(const Ice::StringSeq& formats, bool twoway = false);
    bool select(const std::string& format);
    bool sendData(const KvrClipboard::ClipboardData& data);
    KvrClipboard::ClipboardData getData();
    int askInterfaceVersion();
    // Floods: count oneway calls one after the other.
    bool floodAnnounce(std::size_t count, const Ice::StringSeq& formats);
    bool floodSelect(std::size_t count, const std::string& format);
    // count getClipboardData calls at once, each bounded by boundMs; the
    // answers in call order (a call that fails gives size -1).
    std::vector<KvrClipboard::ClipboardData> getDataMany(std::size_t count, int boundMs = answerBound);
    // Keeps count getClipboardData calls in flight, each bounded by boundMs:
    // each one answered is sent again at once, until stopFetching; one that
    // fails is not (false before the receiver paired).
    bool keepFetching(std::size_t count, int boundMs = answerBound);
    void stopFetching();
    struct Fetches
    {
        std::size_t inFlight = 0;
        std::size_t answered = 0;
        std::size_t failed = 0;
    };
    Fetches fetches() const;
    // Waits until the counts satisfy the condition; false when they did not
    // within the timeout.
    bool waitForFetches(const std::function<bool(const Fetches&)>& condition,
                        std::chrono::milliseconds timeout) const;
    // The receiver's clipboard session as paired, bound to its connection.
    KvrClipboard::ClipboardDeviceSessionIceIntfPrx receiver() const;

    // One line per call received, in arrival order, e.g.
    // "oneway setClipboardTypes [13,1]", "twoway getClipboardData",
    // "oneway setClipboardData size=5 remaining=0 length=5 digest=...".
    std::vector<std::string> calls() const;
    bool waitForCalls(std::size_t count, std::chrono::milliseconds timeout) const;
    // Contents reassembled from the received records (a record with
    // remaining 0 closes one).
    std::vector<Ice::ByteSeq> received() const;
    bool waitForReceived(std::size_t count, std::chrono::milliseconds timeout) const;
    // getClipboardData requests of the receiver kept unanswered (Hold).
    std::size_t heldRequests() const;
    // Answers every kept request with the record.
    void answerHeld(const KvrClipboard::ClipboardData& data);

    // The digest the log shows for the bytes.
    static std::string digest(const Ice::ByteSeq& bytes);
    static std::string recordText(const KvrClipboard::ClipboardData& data);

    void setClipboardTypes(const Ice::StringSeq& types, const Ice::Current& current) override;
    void selectClipboardType(const KvrClipboard::ClipboardTypeInfo& type,
                             const Ice::Current& current) override;
    void getClipboardData_async(
        const KvrClipboard::AMD_ClipboardDeviceSessionIceIntf_getClipboardDataPtr& callback,
        const Ice::Current& current) override;
    void setClipboardFormatFilterString(const std::string& filter, const Ice::Current& current) override;
    void setClipboardChunkSize(Ice::Int chunkSize, const Ice::Current& current) override;
    void getInterfaceVersion(Ice::Int& version, const Ice::Current& current) override;
    void setClipboardData(const KvrClipboard::ClipboardData& data, const Ice::Current& current) override;

private:
    void fetchOnce();
    void fetchCompleted(const Ice::AsyncResultPtr& result);
    void record(const Ice::Current& current, const std::string& text);
    std::vector<KvrClipboard::ClipboardData> piecesOf(const std::string& format) const;

    mutable std::mutex m_clipboardMutex;
    mutable std::condition_variable m_changed;
    std::vector<std::string> m_calls;
    std::map<std::string, Ice::ByteSeq> m_offered;
    Delivery m_delivery = Delivery::Push;
    std::string m_selectOnAnnounce;
    PieceForger m_forger;
    std::size_t m_answered = 0;
    std::deque<KvrClipboard::ClipboardData> m_queue;
    KvrClipboard::ClipboardData m_standing;
    std::vector<KvrClipboard::AMD_ClipboardDeviceSessionIceIntf_getClipboardDataPtr> m_held;
    Ice::ByteSeq m_assembling;
    std::vector<Ice::ByteSeq> m_received;
    KvrClipboard::ClipboardDeviceSessionIceIntfPrx m_fetchTarget;
    bool m_fetching = false;
    Fetches m_fetches;
};

} // namespace QxTest
