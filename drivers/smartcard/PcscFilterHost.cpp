/*
 * Keeps at most one pcsc-lite reader under the filter driver. The follower thread lists the
 * service's readers and hands each list to update(), which keeps, drops or replaces the
 * attachment; attach() starts a reader, gives it to the driver and starts a watcher that sends
 * presence requests through the filter. m_attachment needs no lock, because start() finishes its
 * own update() before the follower exists and stop() joins the follower before detach(). The mutex
 * guards what crosses threads: the stop flag, the follower's context and the published filter.
 */
#include "drivers/smartcard/PcscFilterHost.h"

#include "core/Log.h"
#include "drivers/smartcard/SmartcardCodes.h"

#include <winscard.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace SmartcardFilter {

using Platform::IoRequest;
using Platform::NtStatus;

namespace {

// A round of the follower: the longest a change that leaves the reader
// count alone, the service's return or a stop that came just before a wait
// goes unseen.
const DWORD kRoundMs = 500;

// The readers the service lists on a context; false when the service does
// not answer.
bool listReaders(SCARDCONTEXT context, std::vector<std::string>& names)
{
    names.clear();
    DWORD length = 0;
    LONG result = SCardListReaders(context, nullptr, nullptr, &length);
    // No reader is still an answer. Returning false here would make follow() give up its context
    // as if the service had gone.
    if (result == SCARD_E_NO_READERS_AVAILABLE)
        return true;
    if (result != SCARD_S_SUCCESS)
        return false;
    // The extra zero byte lies past the length handed to the service, so the walk below finds an
    // end even if the list fills the rest.
    std::vector<char> buffer(length + 1, '\0');
    result = SCardListReaders(context, nullptr, buffer.data(), &length);
    if (result == SCARD_E_NO_READERS_AVAILABLE)
        return true;
    if (result != SCARD_S_SUCCESS)
        return false;
    for (size_t at = 0; at < buffer.size() && buffer[at] != '\0';) {
        const std::string name(buffer.data() + at);
        names.push_back(name);
        at += name.size() + 1;
    }
    return true;
}

} // namespace

PcscFilterHost::PcscFilterHost(Platform::DeviceNamespace& deviceNamespace) : m_driver(deviceNamespace) {}

PcscFilterHost::~PcscFilterHost()
{
    // Both threads use this object, and a std::thread destroyed while joinable ends the process.
    stop();
}

bool PcscFilterHost::start()
{
    // stop() does not clear m_started, so a host runs once: start() after stop() returns false. A
    // failed service probe leaves it unset, and start() may be tried again.
    if (m_started)
        return false;
    if (!PcscReader::serviceAvailable()) {
        QX_LOG_INFO("PcscFilterHost::start - no smart-card service");
        return false;
    }
    m_started = true;
    const std::vector<std::string> names = PcscReader::readers();
    if (names.empty())
        QX_LOG_INFO("PcscFilterHost::start - no smart-card reader yet; the first that appears gets the filter");
    // Runs on the caller's thread before the follower is created, so filter() can already be set
    // when start() returns.
    update(names);
    m_follower = std::thread(&PcscFilterHost::follow, this);
    return true;
}

void PcscFilterHost::stop()
{
    if (!m_started)
        return;
    {
        // The follower releases its context under this same lock, so the context cancelled here
        // cannot be released in between.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
        if (m_hasFollowContext)
            SCardCancel(m_followContext);
    }
    // Reaches the follower when it has no context and sleeps between two looks for the service.
    m_wake.notify_all();
    if (m_follower.joinable())
        m_follower.join();
    detach(false);
}

std::shared_ptr<FilterDevice> PcscFilterHost::filter() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_filter;
}

bool PcscFilterHost::stopping()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_stopping;
}

void PcscFilterHost::follow()
{
    SCARD_READERSTATE change;
    std::memset(&change, 0, sizeof(change));
    // pcsc-lite's name for a pseudo reader whose state changes when readers come or go.
    change.szReader = "\\\\?PnP?\\Notification";
    std::vector<std::string> names;
    try {
        for (;;) {
            SCARDCONTEXT context = 0;
            bool connected = false;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_stopping)
                    break;
                context = m_followContext;
                connected = m_hasFollowContext;
            }
            if (!connected &&
                SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context) == SCARD_S_SUCCESS) {
                std::lock_guard<std::mutex> lock(m_mutex);
                // stop() may have run while the context was being established without the lock. It
                // found nothing to cancel, and the cleanup below does not know this context yet,
                // so it is released here.
                if (m_stopping) {
                    SCardReleaseContext(context);
                    break;
                }
                m_followContext = context;
                m_hasFollowContext = true;
                connected = true;
                // The state remembered from an earlier context says nothing about this one.
                change.dwCurrentState = SCARD_STATE_UNAWARE;
            }
            if (connected && listReaders(context, names)) {
                update(names);
                // Wakes on a change of the reader list; stop() cancels it.
                const LONG result = SCardGetStatusChange(context, kRoundMs, &change, 1);
                if (result == SCARD_S_SUCCESS) {
                    // The next wait is measured against this state; with the old one it would
                    // report the same change again.
                    change.dwCurrentState = change.dwEventState;
                    continue;
                }
                // Both lead back to the top, where a stop is noticed. After a timeout the readers
                // are listed again, which also lets update() see a failure flagged by the watcher.
                if (result == SCARD_E_TIMEOUT || result == SCARD_E_CANCELLED)
                    continue;
                QX_LOG_DEBUG("PcscFilterHost::follow - the service stopped answering: 0x" << std::hex << result);
            }
            // Without the service there are no readers; its return is looked
            // for once per round.
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_hasFollowContext) {
                    SCardReleaseContext(m_followContext);
                    m_hasFollowContext = false;
                }
            }
            // An empty list drops the attachment, if there is one, and attaches nothing.
            update({});
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait_for(lock, std::chrono::milliseconds(kRoundMs), [this] { return m_stopping; });
        }
    } catch (const std::exception& e) {
        QX_LOG_ERROR("PcscFilterHost::follow - " << e.what());
    } catch (...) {
        QX_LOG_ERROR("PcscFilterHost::follow - unknown exception");
    }
    // Reached by a stop and by an exception alike. Clearing the flag keeps a later stop() from
    // cancelling a released context.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_hasFollowContext) {
        SCardReleaseContext(m_followContext);
        m_hasFollowContext = false;
    }
}

void PcscFilterHost::update(const std::vector<std::string>& names)
{
    if (m_attachment) {
        // A reference into the attached reader: use it before detach(), which lets go of that
        // reader.
        const std::string& name = m_attachment->reader->name();
        const bool listed = std::find(names.begin(), names.end(), name) != names.end();
        if (listed && !m_attachment->failed.load())
            return;
        QX_LOG_WARN("PcscFilterHost::update - the filtered reader \"" << name << "\" went away");
        detach(true);
    }
    // Reached in the same round as a detach: with A filtered and the list now B, C, A is dropped
    // and B attached at once.
    if (names.empty() || (m_hasRefusedList && names == m_refusedList))
        return;
    attach(names.front());
    // attach() returns nothing; an empty m_attachment is the sign that it failed.
    m_hasRefusedList = !m_attachment;
    if (m_hasRefusedList)
        m_refusedList = names;
}

void PcscFilterHost::attach(const std::string& name)
{
    std::shared_ptr<PcscReader> reader = std::make_shared<PcscReader>(name);
    if (!reader->start()) {
        QX_LOG_ERROR("PcscFilterHost::attach - the reader \"" << name << "\" could not be started");
        return;
    }
    std::shared_ptr<FilterDevice> added;
    const NtStatus status = m_driver.deviceAdd(reader, added);
    if (status != Platform::kStatusSuccess || !added) {
        QX_LOG_ERROR("PcscFilterHost::attach - the filter was not added: 0x" << std::hex << status);
        // The reader's threads have been running since start() and are ended here.
        reader->stop();
        return;
    }
    QX_LOG_INFO("PcscFilterHost::attach - filtering reader \"" << name << "\"");
    std::unique_ptr<Attachment> attachment = std::make_unique<Attachment>();
    attachment->reader = reader;
    attachment->filter = added;
    // The watcher keeps a raw pointer. It stays good because the heap object does not move with
    // the unique_ptr and detach() joins the thread before freeing it. The filter is set first,
    // since watch() reads it at once.
    attachment->watcher = std::thread(&PcscFilterHost::watch, this, attachment.get());
    m_attachment = std::move(attachment);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_filter = added;
}

void PcscFilterHost::detach(bool gone)
{
    // Taking the attachment out first makes a second detach() do nothing.
    std::unique_ptr<Attachment> attachment = std::move(m_attachment);
    if (!attachment)
        return;
    if (gone)
        m_removed = true;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_filter.reset();
    }
    // Set before the reader stops, so that the watcher takes the failed request for a stop and not
    // for a lost reader.
    attachment->stopping = true;
    attachment->reader->stop(); // ends the pending presence wait
    if (attachment->watcher.joinable())
        attachment->watcher.join();
    m_driver.removeDevice();
}

void PcscFilterHost::watch(Attachment* attachment)
{
    const std::shared_ptr<FilterDevice> filter = attachment->filter;
    try {
        while (!attachment->stopping.load()) {
            // Waits for the opposite of the current state. Asking for the state the card is
            // already in would be answered at once, and the loop would spin.
            const uint32_t code = filter->cardPresent() ? kIoctlSmartcardIsAbsent : kIoctlSmartcardIsPresent;
            std::shared_ptr<IoRequest> request = IoRequest::deviceControl(code, {}, 0);
            filter->ioDeviceControl(request);
            request->waitCompleted();
            const NtStatus status = request->status();
            if (status == Platform::kStatusSuccess)
                continue;
            if (attachment->stopping.load() || status == Platform::kStatusCancelled)
                break;
            QX_LOG_WARN("PcscFilterHost::watch - the reader went away: 0x" << std::hex << status);
            // The follower leaves the reader at its next round.
            m_removed = true;
            // Only flagged here: detach() joins this thread, so the watcher cannot call it itself.
            attachment->failed = true;
            filter->surpriseRemoval();
            break;
        }
    } catch (const std::exception& e) {
        QX_LOG_ERROR("PcscFilterHost::watch - " << e.what());
    } catch (...) {
        QX_LOG_ERROR("PcscFilterHost::watch - unknown exception");
    }
}

} // namespace SmartcardFilter
