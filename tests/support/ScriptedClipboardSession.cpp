/*
 * Plays a scripted clipboard towards the receiver, recording the calls it gets and making its own.
 * A selection cuts the offered content into pieces, which are pushed at once or queued for
 * getClipboardData; held requests wait for answerHeld. Data coming in is joined until its last
 * piece. Content must be offered before it is selected, as a later offer does not change pieces
 * already cut. One mutex guards this state, and it is released before calls to the receiver.
 */
#include "support/ScriptedClipboardSession.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace QxTest {

namespace {

KvrClipboard::ClipboardData emptyRecord()
{
    KvrClipboard::ClipboardData empty;
    empty.size = 0;
    empty.remaining = 0;
    return empty;
}

} // namespace

ScriptedClipboardSession::ScriptedClipboardSession(std::shared_ptr<const SenderScripts> scripts)
    : ScriptedDeviceSessionT(std::move(scripts), "ClipboardDeviceSessionIce", "Clipboard"),
      m_standing(emptyRecord())
{
}

void ScriptedClipboardSession::setStandingAnswer(const KvrClipboard::ClipboardData& data)
{
    std::lock_guard<std::mutex> lock(m_clipboardMutex);
    // Answers getClipboardData whenever no piece is queued and requests are not held; until set,
    // that is the empty record.
    m_standing = data;
}

std::string ScriptedClipboardSession::digest(const Ice::ByteSeq& bytes)
{
    // The result is 16 hex digits; with no bytes the loop is skipped and the text is
    // cbf29ce484222325.
    std::uint64_t hash = 14695981039346656037ull; // FNV-1a
    for (Ice::Byte byte : bytes) {
        hash ^= byte;
        hash *= 1099511628211ull;
    }
    // Sixteen digits and the terminating null.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

std::string ScriptedClipboardSession::recordText(const KvrClipboard::ClipboardData& data)
{
    // size is what the sender of the record claims and length what it really carries, so a
    // mismatch shows in the text.
    return "size=" + std::to_string(data.size) + " remaining=" + std::to_string(data.remaining) +
           " length=" + std::to_string(data.data.size()) + " digest=" + digest(data.data);
}

void ScriptedClipboardSession::offer(const std::string& format, const Ice::ByteSeq& content)
{
    std::lock_guard<std::mutex> lock(m_clipboardMutex);
    // A second offer of the same format replaces the first.
    m_offered[format] = content;
}

void ScriptedClipboardSession::offerGenerated(const std::string& format, std::size_t size,
                                              const std::function<Ice::Byte(std::size_t)>& generator)
{
    // Built before offer() takes the mutex, so the generator runs unlocked, once for each index
    // from 0 up.
    Ice::ByteSeq content(size);
    for (std::size_t i = 0; i < size; ++i)
        content[i] = generator(i);
    offer(format, content);
}

bool ScriptedClipboardSession::offerFile(const std::string& format, const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    // The extra parentheses keep this from being parsed as a function declaration.
    Ice::ByteSeq content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad())
        return false;
    offer(format, content);
    return true;
}

void ScriptedClipboardSession::selectOnAnnounce(const std::string& format)
{
    std::lock_guard<std::mutex> lock(m_clipboardMutex);
    // An empty format turns the automatic selection off.
    m_selectOnAnnounce = format;
}

void ScriptedClipboardSession::forgePieces(PieceForger forger)
{
    std::lock_guard<std::mutex> lock(m_clipboardMutex);
    // The forger is later called with the mutex held, so it must not call methods of this session
    // that lock it. Its index is the piece's place when pushing, and otherwise the number of
    // requests answered since the last selection.
    m_forger = std::move(forger);
}

bool ScriptedClipboardSession::floodAnnounce(std::size_t count, const Ice::StringSeq& formats)
{
    auto target = receiver();
    if (!target)
        return false;
    // One-way calls wait for no answer, so they can pile up at the receiver; true says only that
    // they were issued.
    auto oneway = KvrClipboard::ClipboardDeviceSessionIceIntfPrx::uncheckedCast(target->ice_oneway());
    for (std::size_t i = 0; i < count; ++i)
        oneway->setClipboardTypes(formats);
    return true;
}

bool ScriptedClipboardSession::floodSelect(std::size_t count, const std::string& format)
{
    auto target = receiver();
    if (!target)
        return false;
    auto oneway = KvrClipboard::ClipboardDeviceSessionIceIntfPrx::uncheckedCast(target->ice_oneway());
    KvrClipboard::ClipboardTypeInfo type;
    type.name = format;
    type.value = 0;
    for (std::size_t i = 0; i < count; ++i)
        oneway->selectClipboardType(type);
    return true;
}

std::vector<KvrClipboard::ClipboardData> ScriptedClipboardSession::getDataMany(std::size_t count, int boundMs)
{
    std::vector<KvrClipboard::ClipboardData> answers;
    auto target = receiver();
    if (!target)
        return answers;
    auto twoway = KvrClipboard::ClipboardDeviceSessionIceIntfPrx::uncheckedCast(
        target->ice_twoway()->ice_invocationTimeout(boundMs));
    std::vector<Ice::AsyncResultPtr> calls;
    calls.reserve(count);
    // Every request is begun before the first is collected, so up to count of them are open at the
    // same time. The answers come back in the order the requests were begun.
    for (std::size_t i = 0; i < count; ++i)
        calls.push_back(twoway->begin_getClipboardData());
    for (const Ice::AsyncResultPtr& call : calls) {
        KvrClipboard::ClipboardData answer = emptyRecord();
        try {
            twoway->end_getClipboardData(answer, call);
        } catch (const Ice::Exception&) {
            // Marks a failed or timed-out request, so that it differs from an empty answer, whose
            // size is 0.
            answer.size = -1;
        }
        answers.push_back(std::move(answer));
    }
    return answers;
}

bool ScriptedClipboardSession::keepFetching(std::size_t count, int boundMs)
{
    auto target = receiver();
    if (!target)
        return false;
    {
        // The target and the flag must be set before the first fetchOnce(), which reads both and
        // does nothing while the flag is off.
        std::lock_guard<std::mutex> lock(m_clipboardMutex);
        m_fetchTarget = KvrClipboard::ClipboardDeviceSessionIceIntfPrx::uncheckedCast(
            target->ice_twoway()->ice_invocationTimeout(boundMs));
        m_fetching = true;
    }
    // Each call starts a chain in which an answer begins the next request: with count 3, about
    // three requests stay open until stopFetching() or a failure.
    for (std::size_t i = 0; i < count; ++i)
        fetchOnce();
    return true;
}

void ScriptedClipboardSession::stopFetching()
{
    std::lock_guard<std::mutex> lock(m_clipboardMutex);
    // Requests already open still complete and are counted; they just start no successor.
    m_fetching = false;
}

void ScriptedClipboardSession::fetchOnce()
{
    KvrClipboard::ClipboardDeviceSessionIceIntfPrx target;
    {
        std::lock_guard<std::mutex> lock(m_clipboardMutex);
        if (!m_fetching)
            return;
        target = m_fetchTarget;
        // Counted before the request begins, as its completion may run on another thread before
        // begin returns and would lower the count first.
        ++m_fetches.inFlight;
    }
    try {
        // The handle keeps this session alive while the request is open.
        target->begin_getClipboardData(Ice::newCallback(IceUtil::Handle<ScriptedClipboardSession>(this),
                                                        &ScriptedClipboardSession::fetchCompleted));
    } catch (const Ice::Exception&) {
        // A request that could not begin gets no completion here, so it is taken back and its
        // chain ends.
        std::lock_guard<std::mutex> lock(m_clipboardMutex);
        --m_fetches.inFlight;
        ++m_fetches.failed;
        m_changed.notify_all();
    }
}

void ScriptedClipboardSession::fetchCompleted(const Ice::AsyncResultPtr& result)
{
    bool answered = false;
    try {
        KvrClipboard::ClipboardData answer;
        // Uses the proxy that began this request, as a later keepFetching() may have replaced
        // m_fetchTarget.
        KvrClipboard::ClipboardDeviceSessionIceIntfPrx::uncheckedCast(result->getProxy())
            ->end_getClipboardData(answer, result);
        answered = true;
    } catch (const Ice::Exception&) {
    }
    {
        std::lock_guard<std::mutex> lock(m_clipboardMutex);
        // The count drops before the successor raises it again: a single chain goes 1, 0, 1. So
        // inFlight at 0 proves the end only after stopFetching().
        --m_fetches.inFlight;
        ++(answered ? m_fetches.answered : m_fetches.failed);
        m_changed.notify_all();
    }
    // A failure ends the chain, so a lost connection does not cause endless retries.
    if (answered)
        fetchOnce();
}

ScriptedClipboardSession::Fetches ScriptedClipboardSession::fetches() const
{
    std::lock_guard<std::mutex> lock(m_clipboardMutex);
    return m_fetches;
}

bool ScriptedClipboardSession::waitForFetches(const std::function<bool(const Fetches&)>& condition,
                                              std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(m_clipboardMutex);
    // The condition runs with the mutex held, so it must look only at the counts passed to it and
    // not call fetches().
    return m_changed.wait_for(lock, timeout, [&] { return condition(m_fetches); });
}

void ScriptedClipboardSession::setDelivery(Delivery delivery)
{
    std::lock_guard<std::mutex> lock(m_clipboardMutex);
    m_delivery = delivery;
}

KvrClipboard::ClipboardDeviceSessionIceIntfPrx ScriptedClipboardSession::receiver() const
{
    // Null until the receiver has connected, which the callers test for.
    return KvrClipboard::ClipboardDeviceSessionIceIntfPrx::uncheckedCast(peer());
}

bool ScriptedClipboardSession::announce(const Ice::StringSeq& formats, bool twoway)
{
    auto target = receiver();
    if (!target)
        return false;
    // Two-way returns once the receiver has handled the call; one-way returns without knowing
    // that.
    auto call = twoway ? target->ice_twoway() : target->ice_oneway();
    KvrClipboard::ClipboardDeviceSessionIceIntfPrx::uncheckedCast(call)->setClipboardTypes(formats);
    return true;
}

bool ScriptedClipboardSession::select(const std::string& format)
{
    auto target = receiver();
    if (!target)
        return false;
    KvrClipboard::ClipboardTypeInfo type;
    type.name = format;
    type.value = 0;
    KvrClipboard::ClipboardDeviceSessionIceIntfPrx::uncheckedCast(target->ice_oneway())
        ->selectClipboardType(type);
    return true;
}

bool ScriptedClipboardSession::sendData(const KvrClipboard::ClipboardData& data)
{
    auto target = receiver();
    if (!target)
        return false;
    KvrClipboard::ClipboardDeviceSessionIceIntfPrx::uncheckedCast(target->ice_oneway())
        ->setClipboardData(data);
    return true;
}

KvrClipboard::ClipboardData ScriptedClipboardSession::getData()
{
    // Without a receiver this empty record is the answer, while a failed call throws, unlike in
    // getDataMany().
    KvrClipboard::ClipboardData data = emptyRecord();
    auto target = receiver();
    // Bounded: a request the receiver never answers fails the caller.
    if (target)
        KvrClipboard::ClipboardDeviceSessionIceIntfPrx::uncheckedCast(
            target->ice_twoway()->ice_invocationTimeout(answerBound))
            ->getClipboardData(data);
    return data;
}

int ScriptedClipboardSession::askInterfaceVersion()
{
    // Stays -1 when no receiver has connected.
    Ice::Int version = -1;
    auto target = receiver();
    if (target)
        KvrClipboard::ClipboardDeviceSessionIceIntfPrx::uncheckedCast(target->ice_twoway())
            ->getInterfaceVersion(version);
    return version;
}

std::vector<std::string> ScriptedClipboardSession::calls() const
{
    std::lock_guard<std::mutex> lock(m_clipboardMutex);
    return m_calls;
}

bool ScriptedClipboardSession::waitForCalls(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(m_clipboardMutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_calls.size() >= count; });
}

std::vector<Ice::ByteSeq> ScriptedClipboardSession::received() const
{
    std::lock_guard<std::mutex> lock(m_clipboardMutex);
    return m_received;
}

bool ScriptedClipboardSession::waitForReceived(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(m_clipboardMutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_received.size() >= count; });
}

std::size_t ScriptedClipboardSession::heldRequests() const
{
    std::lock_guard<std::mutex> lock(m_clipboardMutex);
    return m_held.size();
}

void ScriptedClipboardSession::answerHeld(const KvrClipboard::ClipboardData& data)
{
    std::vector<KvrClipboard::AMD_ClipboardDeviceSessionIceIntf_getClipboardDataPtr> held;
    {
        std::lock_guard<std::mutex> lock(m_clipboardMutex);
        // Taking the list out under the lock means each held request is answered once, even if two
        // threads call this; requests that arrive meanwhile go into the emptied list.
        held.swap(m_held);
    }
    for (const auto& callback : held)
        callback->ice_response(data);
}

void ScriptedClipboardSession::record(const Ice::Current& current, const std::string& text)
{
    // A oneway request carries no request id.
    const std::string mode = current.requestId == 0 ? "oneway " : "twoway ";
    // Locks the mutex itself, so callers must not hold it. A two-way setClipboardChunkSize of 4096
    // is kept as "twoway setClipboardChunkSize 4096".
    std::lock_guard<std::mutex> lock(m_clipboardMutex);
    m_calls.push_back(mode + current.operation + (text.empty() ? "" : " " + text));
    m_changed.notify_all();
}

std::vector<KvrClipboard::ClipboardData> ScriptedClipboardSession::piecesOf(const std::string& format) const
{
    std::vector<KvrClipboard::ClipboardData> pieces;
    // Reads m_offered without locking: the caller must hold the mutex.
    auto found = m_offered.find(format);
    if (found == m_offered.end() || found->second.empty()) {
        // An unknown or empty format still yields one piece with nothing remaining, so that a
        // selection gets a complete, empty transfer.
        pieces.push_back(emptyRecord());
        return pieces;
    }
    const Ice::ByteSeq& content = found->second;
    // Content of two piece sizes plus 5 bytes gives three pieces, with remaining at one piece size
    // plus 5, then 5, then 0. An exact multiple ends on a full piece, with no empty one after it.
    for (std::size_t at = 0; at < content.size(); at += pieceSize) {
        const std::size_t length = std::min<std::size_t>(pieceSize, content.size() - at);
        KvrClipboard::ClipboardData piece;
        piece.data.assign(content.begin() + static_cast<std::ptrdiff_t>(at),
                          content.begin() + static_cast<std::ptrdiff_t>(at + length));
        piece.size = static_cast<int>(length);
        piece.remaining = static_cast<int>(content.size() - at - length);
        pieces.push_back(std::move(piece));
    }
    return pieces;
}

void ScriptedClipboardSession::setClipboardTypes(const Ice::StringSeq& types, const Ice::Current& current)
{
    std::string text = "[";
    for (std::size_t i = 0; i < types.size(); ++i)
        text += (i ? "," : "") + types[i];
    record(current, text + "]");
    std::string wanted;
    {
        std::lock_guard<std::mutex> lock(m_clipboardMutex);
        // Copied so that select() calls the receiver with the mutex free.
        wanted = m_selectOnAnnounce;
    }
    // A call without a connection is recorded but triggers no selection.
    if (!wanted.empty() && current.con && std::find(types.begin(), types.end(), wanted) != types.end())
        select(wanted);
}

void ScriptedClipboardSession::selectClipboardType(const KvrClipboard::ClipboardTypeInfo& type,
                                                   const Ice::Current& current)
{
    record(current, type.name);
    std::vector<KvrClipboard::ClipboardData> pieces;
    Delivery delivery;
    {
        std::lock_guard<std::mutex> lock(m_clipboardMutex);
        delivery = m_delivery;
        pieces = piecesOf(type.name);
        // The forger's index starts again at 0 with each selection.
        m_answered = 0;
        // Pushed pieces are forged here; queued ones only when they are handed out, so none is
        // forged twice.
        if (m_forger && delivery == Delivery::Push) {
            for (std::size_t i = 0; i < pieces.size(); ++i)
                m_forger(pieces[i], i);
        }
        // Replaces whatever an earlier selection left in the queue.
        if (delivery == Delivery::Pull)
            m_queue.assign(pieces.begin(), pieces.end());
    }
    // Only pushing goes on from here, and it needs the connection the selection came over.
    if (delivery != Delivery::Push || !current.con)
        return;
    auto target = KvrClipboard::ClipboardDeviceSessionIceIntfPrx::uncheckedCast(receiver()->ice_oneway());
    for (const KvrClipboard::ClipboardData& piece : pieces)
        target->setClipboardData(piece);
}

void ScriptedClipboardSession::getClipboardData_async(
    const KvrClipboard::AMD_ClipboardDeviceSessionIceIntf_getClipboardDataPtr& callback,
    const Ice::Current& current)
{
    record(current, std::string());
    KvrClipboard::ClipboardData answer;
    {
        std::lock_guard<std::mutex> lock(m_clipboardMutex);
        if (m_delivery == Delivery::Hold) {
            // Keeping the callback leaves the receiver's request open until answerHeld().
            m_held.push_back(callback);
            return;
        }
        // Queued pieces go out first, one for each request; then the standing answer repeats.
        if (!m_queue.empty()) {
            answer = std::move(m_queue.front());
            m_queue.pop_front();
        } else {
            answer = m_standing;
        }
        // Forges standing answers as well as queued pieces.
        if (m_forger)
            m_forger(answer, m_answered);
        ++m_answered;
    }
    callback->ice_response(answer);
}

void ScriptedClipboardSession::setClipboardFormatFilterString(const std::string& filter,
                                                              const Ice::Current& current)
{
    record(current, filter);
}

void ScriptedClipboardSession::setClipboardChunkSize(Ice::Int chunkSize, const Ice::Current& current)
{
    record(current, std::to_string(chunkSize));
}

void ScriptedClipboardSession::getInterfaceVersion(Ice::Int& version, const Ice::Current& current)
{
    record(current, std::string());
    // Version 1 unless the scripts give another answer.
    version = scripts()->answer(current, Ice::Int(1));
}

void ScriptedClipboardSession::setClipboardData(const KvrClipboard::ClipboardData& data,
                                                const Ice::Current& current)
{
    // Must come before the lock below, as record() locks the same mutex, which is not recursive. A
    // wait for calls can thus end before the content is stored; waitForReceived() waits for the
    // content itself.
    record(current, recordText(data));
    std::lock_guard<std::mutex> lock(m_clipboardMutex);
    m_assembling.insert(m_assembling.end(), data.data.begin(), data.data.end());
    // Only remaining decides: pieces with remaining 5 and then 0 become one entry in m_received.
    if (data.remaining == 0) {
        m_received.push_back(std::move(m_assembling));
        // A moved-from vector has no specified content, so it is cleared before the next transfer.
        m_assembling.clear();
        m_changed.notify_all();
    }
}

} // namespace QxTest
