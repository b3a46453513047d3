/*
 * Serves one pcsc-lite reader with two worker threads behind send(), which only queues. Presence
 * waits have their own queue, thread and service context, since such a wait can last until the
 * card moves and would hold up all other requests. The request thread runs the rest in order and
 * alone uses the card handle and protocol, so those need no lock. start() must succeed before
 * send() accepts anything, and stop() joins both threads before it answers what is still queued
 * with kStatusDeviceRemoved.
 */
#include "drivers/smartcard/PcscReader.h"

#include "core/Log.h"
#include "drivers/smartcard/PcscMapping.h"
#include "drivers/smartcard/SmartcardCodes.h"

#include <winscard.h>

#include <cstring>
#include <utility>

namespace SmartcardFilter {

using Platform::IoRequest;
using Platform::NtStatus;

namespace {

// Input words of a card-power request.
const uint32_t kPowerDown = 0;
const uint32_t kColdReset = 1;
const uint32_t kWarmReset = 2;

// Results after which the handle can no longer be used as it is. Callers then drop it, and the
// next request connects again; a reset made by another program counts too.
bool cardGone(LONG result)
{
    return result == SCARD_W_REMOVED_CARD || result == SCARD_E_NO_SMARTCARD || result == SCARD_W_RESET_CARD ||
           result == SCARD_E_INVALID_HANDLE || result == SCARD_W_UNPOWERED_CARD;
}

} // namespace

// Opens a context and drops it again, so the answer holds only for this moment.
bool PcscReader::serviceAvailable()
{
    SCARDCONTEXT context = 0;
    if (SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context) != SCARD_S_SUCCESS)
        return false;
    SCardReleaseContext(context);
    return true;
}

// An empty result can mean no reader, no service or a failed call; a caller that must tell them
// apart asks serviceAvailable() first.
std::vector<std::string> PcscReader::readers()
{
    std::vector<std::string> names;
    SCARDCONTEXT context = 0;
    if (SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context) != SCARD_S_SUCCESS)
        return names;
    DWORD length = 0;
    if (SCardListReaders(context, nullptr, nullptr, &length) == SCARD_S_SUCCESS && length > 0) {
        std::vector<char> buffer(length);
        if (SCardListReaders(context, nullptr, buffer.data(), &length) == SCARD_S_SUCCESS) {
            // Each name ends with a zero and the list with one more: "A", "BC" is read at 0 and 2,
            // and the zero at 5 ends the walk.
            for (size_t at = 0; at < buffer.size() && buffer[at] != '\0';) {
                const std::string name(buffer.data() + at);
                names.push_back(name);
                at += name.size() + 1;
            }
        }
    }
    SCardReleaseContext(context);
    return names;
}

PcscReader::PcscReader(std::string readerName) : m_name(std::move(readerName)) {}

PcscReader::~PcscReader()
{
    // Joins the threads, which work on this object's members; without a successful start() it does
    // nothing.
    stop();
}

bool PcscReader::start()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // m_stopping stays set after stop(), so a reader runs once. PcscFilterHost makes a new one for
    // each attachment.
    if (m_running || m_stopping)
        return false;
    SCARDCONTEXT context = 0;
    SCARDCONTEXT presenceContext = 0;
    if (SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context) != SCARD_S_SUCCESS)
        return false;
    // Both contexts or neither: a failure here leaves the object as it was before the call.
    if (SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &presenceContext) != SCARD_S_SUCCESS) {
        SCardReleaseContext(context);
        return false;
    }
    m_context = context;
    m_presenceContext = presenceContext;
    m_hasPresenceContext = true;
    m_running = true;
    // The threads first take m_mutex, which is still held, so they see the contexts and flags set
    // above.
    m_requestThread = std::thread(&PcscReader::runRequests, this);
    m_presenceThread = std::thread(&PcscReader::runPresence, this);
    return true;
}

void PcscReader::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_running)
            return;
        // From here send() refuses, so nothing joins the queues after they are emptied below.
        m_stopping = true;
        // Only the presence wait is cancelled. A card call in progress on the request thread runs
        // to its end, and the join below waits for it.
        if (m_hasPresenceContext)
            SCardCancel(m_presenceContext);
    }
    m_wake.notify_all();
    m_requestThread.join();
    m_presenceThread.join();
    // The leftovers are moved out and answered without the lock; a completion that called send()
    // with the lock held would block on it forever.
    std::deque<Pending> left;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_running = false;
        left.swap(m_requests);
        for (Pending& pending : m_presence)
            left.push_back(std::move(pending));
        m_presence.clear();
        SCardReleaseContext(m_presenceContext);
        m_hasPresenceContext = false;
    }
    for (Pending& pending : left)
        pending.completion(Platform::kStatusDeviceRemoved, 0);
    // Comes last: the request thread has closed its card handle on this context before it was
    // joined.
    SCardReleaseContext(m_context);
}

NtStatus PcscReader::send(const std::shared_ptr<IoRequest>& request, Completion completion)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The refusal is the whole answer; the completion is dropped without being called.
        if (!m_running || m_stopping)
            return Platform::kStatusDeviceRemoved;
        const uint32_t code = request->controlCode();
        // The kind is checked as well, so a request of another kind goes to the request thread,
        // where execute() refuses it.
        const bool presence = request->kind() == IoRequest::kDeviceControl &&
                              (code == kIoctlSmartcardIsPresent || code == kIoctlSmartcardIsAbsent);
        (presence ? m_presence : m_requests).push_back(Pending{request, std::move(completion)});
    }
    // Both workers wait on this one condition, and waking just one could pick the thread whose
    // queue is empty.
    m_wake.notify_all();
    return Platform::kStatusSuccess;
}

void PcscReader::runRequests()
{
    try {
        for (;;) {
            Pending pending;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_wake.wait(lock, [this] { return m_stopping || !m_requests.empty(); });
                // A stop comes before queued work; stop() answers what remains.
                if (m_stopping)
                    break;
                pending = std::move(m_requests.front());
                m_requests.pop_front();
            }
            // Runs without the lock, so send() can go on queueing while the card is busy.
            execute(pending);
        }
    } catch (const std::exception& e) {
        QX_LOG_ERROR("PcscReader::runRequests - " << e.what());
    } catch (...) {
        QX_LOG_ERROR("PcscReader::runRequests - unknown exception");
    }
    // Done on this thread, which owns the handle, also after an exception.
    disconnectCard();
}

void PcscReader::runPresence()
{
    try {
        for (;;) {
            Pending pending;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_wake.wait(lock, [this] { return m_stopping || !m_presence.empty(); });
                if (m_stopping)
                    break;
                pending = std::move(m_presence.front());
                m_presence.pop_front();
            }
            // Waits are taken one at a time, in order: a second one is not looked at until the
            // first is answered.
            pending.completion(waitPresence(pending.request->controlCode()), 0);
        }
    } catch (const std::exception& e) {
        QX_LOG_ERROR("PcscReader::runPresence - " << e.what());
    } catch (...) {
        QX_LOG_ERROR("PcscReader::runPresence - unknown exception");
    }
}

NtStatus PcscReader::waitPresence(uint32_t code)
{
    const DWORD wanted = code == kIoctlSmartcardIsPresent ? SCARD_STATE_PRESENT : SCARD_STATE_EMPTY;
    SCARD_READERSTATE state;
    std::memset(&state, 0, sizeof(state));
    state.szReader = m_name.c_str();
    // With the state given as unaware, the first call reports the present one at once, so a card
    // already in the wanted state is answered without waiting.
    state.dwCurrentState = SCARD_STATE_UNAWARE;
    for (;;) {
        // stop() cancels the wait; the bounded wait covers a cancel that came
        // just before the wait began.
        const LONG result = SCardGetStatusChange(m_presenceContext, 500, &state, 1);
        if (result == SCARD_E_TIMEOUT) {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stopping)
                return Platform::kStatusCancelled;
            continue;
        }
        // A cancel by stop() also ends up here and becomes kStatusCancelled, which the host's
        // watcher takes as a stop, not as a lost reader.
        if (result != SCARD_S_SUCCESS)
            return PcscMapping::statusOf(result);
        // The service no longer knows the reader, so waiting on would be pointless.
        if (state.dwEventState & (SCARD_STATE_UNKNOWN | SCARD_STATE_IGNORE))
            return Platform::kStatusDeviceRemoved;
        if (state.dwEventState & wanted)
            return Platform::kStatusSuccess;
        // What was just seen becomes the base for the next call, which then blocks until something
        // differs. Waiting for a card: the first round reports empty, the second returns when one
        // is inserted.
        state.dwCurrentState = state.dwEventState & ~SCARD_STATE_CHANGED;
    }
}

void PcscReader::execute(Pending& pending)
{
    IoRequest& request = *pending.request;
    // Stays 0 unless a handler sets it, so a request that fails early reports no bytes.
    size_t information = 0;
    NtStatus status;
    if (request.kind() != IoRequest::kDeviceControl) {
        status = Platform::kStatusNotSupported;
    } else {
        switch (request.controlCode()) {
        case kIoctlSmartcardTransmit:
            status = transmit(request, information);
            break;
        case kIoctlSmartcardPower:
            status = power(request, information);
            break;
        case kIoctlSmartcardSetProtocol:
            status = setProtocol(request, information);
            break;
        case kIoctlSmartcardGetAttribute:
            status = getAttribute(request, information);
            break;
        case kIoctlSmartcardSetAttribute:
            status = setAttribute(request);
            break;
        case kIoctlSmartcardGetState:
            status = getState(request, information);
            break;
        default:
            // Eject, swallow, confiscate and the rest.
            status = Platform::kStatusNotSupported;
            break;
        }
    }
    // Handlers only return a status and a byte count; the request is answered here.
    pending.completion(status, information);
}

// Opens the card on first use and keeps the handle for later requests, so each handler calls this
// before touching m_card. Sharing the card lets other programs connect too. Without a card the
// caller gets kStatusNoMedia.
NtStatus PcscReader::connectCard()
{
    if (m_card)
        return Platform::kStatusSuccess;
    SCARDHANDLE card = 0;
    DWORD protocol = 0;
    const LONG result = SCardConnect(m_context, m_name.c_str(), SCARD_SHARE_SHARED,
                                     SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &card, &protocol);
    if (result != SCARD_S_SUCCESS)
        return PcscMapping::statusOf(result);
    m_card = card;
    m_protocol = protocol;
    return Platform::kStatusSuccess;
}

// Leaves the card powered and does not reset it. The call's result is ignored, since the handle
// may already be invalid; the zero makes connectCard() open a new one.
void PcscReader::disconnectCard()
{
    if (m_card)
        SCardDisconnect(m_card, SCARD_LEAVE_CARD);
    m_card = 0;
    m_protocol = 0;
}

NtStatus PcscReader::transmit(IoRequest& request, size_t& information)
{
    const uint8_t* input = nullptr;
    size_t inputLength = 0;
    PcscMapping::TransmitInput parsed;
    if (request.retrieveInputBuffer(PcscMapping::kIoHeaderSize, input, inputLength) !=
            Platform::kStatusSuccess ||
        PcscMapping::parseTransmit(input, inputLength, parsed) != Platform::kStatusSuccess)
        return Platform::kStatusInvalidParameter;
    uint8_t* output = nullptr;
    size_t outputLength = 0;
    // Checked before the card is touched, so a buffer too small for even the header fails without
    // the command being run.
    if (request.retrieveOutputBuffer(PcscMapping::kIoHeaderSize, output, outputLength) !=
        Platform::kStatusSuccess)
        return Platform::kStatusBufferTooSmall;
    NtStatus status = connectCard();
    if (status != Platform::kStatusSuccess)
        return status;
    SCARD_IO_REQUEST sendPci;
    // The protocol comes from the request's header, not from the one negotiated at connect.
    sendPci.dwProtocol = PcscMapping::protocolToPcsc(parsed.protocol);
    sendPci.cbPciLength = sizeof(SCARD_IO_REQUEST);
    // Room for what fits behind the header: an output buffer of 266 bytes leaves 258 for the
    // response.
    std::vector<uint8_t> response(outputLength - PcscMapping::kIoHeaderSize);
    DWORD responseLength = static_cast<DWORD>(response.size());
    const LONG result =
        SCardTransmit(m_card, &sendPci, parsed.apdu.data(), static_cast<DWORD>(parsed.apdu.size()), nullptr,
                      response.data(), &responseLength);
    if (result != SCARD_S_SUCCESS) {
        // The failed command is not repeated. The next request connects to whatever card is there
        // then.
        if (cardGone(result))
            disconnectCard();
        return PcscMapping::statusOf(result);
    }
    // The answer's header carries the request's own protocol word, so no conversion back is
    // needed.
    return PcscMapping::writeTransmitAnswer(parsed.protocol, response.data(), responseLength, output,
                                            outputLength, information);
}

NtStatus PcscReader::power(IoRequest& request, size_t& information)
{
    const uint8_t* input = nullptr;
    size_t inputLength = 0;
    if (request.retrieveInputBuffer(4, input, inputLength) != Platform::kStatusSuccess)
        return Platform::kStatusInvalidParameter;
    const uint32_t kind = readU32(input);
    // The card is connected before the word is examined, so without a card even a power-down or an
    // unknown word gets the connect failure.
    NtStatus status = connectCard();
    if (status != Platform::kStatusSuccess)
        return status;
    if (kind == kPowerDown) {
        // disconnectCard() would leave the card powered, so the handle is closed and cleared here
        // instead.
        SCardDisconnect(m_card, SCARD_UNPOWER_CARD);
        m_card = 0;
        m_protocol = 0;
        return Platform::kStatusSuccess;
    }
    if (kind != kColdReset && kind != kWarmReset)
        return Platform::kStatusInvalidParameter;
    DWORD protocol = 0;
    // A cold reset cuts the card's power and restores it, a warm one resets it with the power on.
    // Both keep the handle.
    LONG result = SCardReconnect(m_card, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1,
                                 kind == kColdReset ? SCARD_UNPOWER_CARD : SCARD_RESET_CARD, &protocol);
    if (result != SCARD_S_SUCCESS) {
        // Dropped after any failure, unlike in transmit(), as the state of the connection is no
        // longer known.
        disconnectCard();
        return PcscMapping::statusOf(result);
    }
    m_protocol = protocol;
    // The answer to reset.
    uint8_t atr[MAX_ATR_SIZE];
    DWORD atrLength = sizeof(atr);
    DWORD state = 0;
    DWORD statusProtocol = 0;
    result = SCardStatus(m_card, nullptr, nullptr, &state, &statusProtocol, atr, &atrLength);
    if (result != SCARD_S_SUCCESS)
        return PcscMapping::statusOf(result);
    uint8_t* output = nullptr;
    size_t outputLength = 0;
    // The needed size is known only now. When the buffer is too small, the reset has already taken
    // place.
    if (request.retrieveOutputBuffer(atrLength, output, outputLength) != Platform::kStatusSuccess)
        return Platform::kStatusBufferTooSmall;
    std::memcpy(output, atr, atrLength);
    information = atrLength;
    return Platform::kStatusSuccess;
}

NtStatus PcscReader::setProtocol(IoRequest& request, size_t& information)
{
    const uint8_t* input = nullptr;
    size_t inputLength = 0;
    if (request.retrieveInputBuffer(4, input, inputLength) != Platform::kStatusSuccess)
        return Platform::kStatusInvalidParameter;
    const unsigned long wanted = PcscMapping::protocolToPcsc(readU32(input));
    // Nothing is left to negotiate when the word holds no known protocol bit.
    if (wanted == 0)
        return Platform::kStatusInvalidParameter;
    NtStatus status = connectCard();
    if (status != Platform::kStatusSuccess)
        return status;
    DWORD protocol = 0;
    // The protocol is renegotiated on the open handle, without asking for a reset.
    const LONG result = SCardReconnect(m_card, SCARD_SHARE_SHARED, wanted, SCARD_LEAVE_CARD, &protocol);
    if (result != SCARD_S_SUCCESS) {
        if (cardGone(result))
            disconnectCard();
        return PcscMapping::statusOf(result);
    }
    m_protocol = protocol;
    uint8_t* output = nullptr;
    size_t outputLength = 0;
    // The output is optional: with no room for the word the request still succeeds and reports 0
    // bytes. Asked for T0 or T1 (3) and given T1, it returns 2 in 4 bytes.
    if (request.retrieveOutputBuffer(4, output, outputLength) == Platform::kStatusSuccess) {
        writeU32(output, PcscMapping::protocolFromPcsc(protocol));
        information = 4;
    }
    return Platform::kStatusSuccess;
}

NtStatus PcscReader::getAttribute(IoRequest& request, size_t& information)
{
    const uint8_t* input = nullptr;
    size_t inputLength = 0;
    if (request.retrieveInputBuffer(4, input, inputLength) != Platform::kStatusSuccess)
        return Platform::kStatusInvalidParameter;
    uint8_t* output = nullptr;
    size_t outputLength = 0;
    if (request.retrieveOutputBuffer(1, output, outputLength) != Platform::kStatusSuccess)
        return Platform::kStatusBufferTooSmall;
    NtStatus status = connectCard();
    if (status != Platform::kStatusSuccess)
        return status;
    // Goes in as the room in the output buffer and comes back as the attribute's size; the value
    // is written straight into that buffer.
    DWORD length = static_cast<DWORD>(outputLength);
    const LONG result = SCardGetAttrib(m_card, readU32(input), output, &length);
    if (result != SCARD_S_SUCCESS)
        return PcscMapping::statusOf(result);
    information = length;
    return Platform::kStatusSuccess;
}

NtStatus PcscReader::setAttribute(IoRequest& request)
{
    const uint8_t* input = nullptr;
    size_t inputLength = 0;
    if (request.retrieveInputBuffer(4, input, inputLength) != Platform::kStatusSuccess)
        return Platform::kStatusInvalidParameter;
    NtStatus status = connectCard();
    if (status != Platform::kStatusSuccess)
        return status;
    // The input is a 4-byte attribute id followed by the value: 12 bytes carry a value of 8. The
    // minimum of 4 asked for above keeps the subtraction from wrapping, and exactly 4 means an
    // empty value.
    const LONG result =
        SCardSetAttrib(m_card, readU32(input), input + 4, static_cast<DWORD>(inputLength - 4));
    return PcscMapping::statusOf(result);
}

// Answers from a connected card's status, so asking for the state can itself open the card and
// leave the handle in place for later requests.
NtStatus PcscReader::getState(IoRequest& request, size_t& information)
{
    uint8_t* output = nullptr;
    size_t outputLength = 0;
    if (request.retrieveOutputBuffer(4, output, outputLength) != Platform::kStatusSuccess)
        return Platform::kStatusBufferTooSmall;
    // Also the answer when no card can be connected: the request then succeeds with 1 instead of
    // passing on the connect failure.
    uint32_t ordinal = 1; // absent
    if (connectCard() == Platform::kStatusSuccess) {
        DWORD state = 0;
        DWORD protocol = 0;
        DWORD atrLength = MAX_ATR_SIZE;
        uint8_t atr[MAX_ATR_SIZE];
        const LONG result = SCardStatus(m_card, nullptr, nullptr, &state, &protocol, atr, &atrLength);
        if (result == SCARD_S_SUCCESS) {
            ordinal = PcscMapping::stateOrdinal(state);
        } else {
            // The handle is dropped after any failure, but only a missing card is still answered
            // as absent; other errors go back to the caller.
            disconnectCard();
            if (result != SCARD_W_REMOVED_CARD && result != SCARD_E_NO_SMARTCARD)
                return PcscMapping::statusOf(result);
        }
    }
    writeU32(output, ordinal);
    information = 4;
    return Platform::kStatusSuccess;
}

} // namespace SmartcardFilter
