/*
 * Implements a clipboard end whose incoming calls become text entries in a log, and whose outgoing
 * signals are emitted from a thread it owns. The drive operations and render's answers reach that
 * thread as functions in a queue, run one at a time in the order posted. One mutex guards the
 * queue and the stop flag, another the log and the settings a test changes, and neither is held
 * while queued work runs. Stopping lets the thread empty the queue, then run the stop hook, before
 * it ends.
 */
#include "clipboard/RecordingClipboardEnd.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <stdexcept>
#include <utility>

namespace ClipboardTesting {

RecordingClipboardEnd::RecordingClipboardEnd(std::string name, std::shared_ptr<QxTest::Journal> lifeLog)
    : m_name(std::move(name)), m_lifeLog(std::move(lifeLog))
{
    if (m_lifeLog)
        m_lifeLog->add("made:" + m_name);
    // Started last, once every member the thread reads is set up and the life log has its entry.
    m_thread = std::thread([this] { threadBody(); });
}

RecordingClipboardEnd::~RecordingClipboardEnd()
{
    // Called from another thread, this joins the end's thread first, so "released:" is logged
    // after the last queued work and the stop hook.
    stop();
    if (m_lifeLog)
        m_lifeLog->add("released:" + m_name);
}

void RecordingClipboardEnd::threadBody()
{
    try {
        for (;;) {
            std::function<void()> work;
            {
                std::unique_lock<std::mutex> lock(m_queueMutex);
                m_queueChanged.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
                // An empty queue here means the end is stopping, since the wait lets nothing else
                // through. Work queued before the stop is therefore still run: with two functions
                // waiting, both run before the loop ends.
                if (m_queue.empty())
                    break;
                work = std::move(m_queue.front());
                m_queue.pop_front();
            }
            // Runs unlocked, so the work can post more work or have other threads do so.
            work();
        }
        std::function<void()> onStop;
        {
            std::lock_guard<std::mutex> lock(m_logMutex);
            // Copied out so that the hook runs without m_logMutex and can call back into this end,
            // even into functions that record.
            onStop = m_onStop;
        }
        if (onStop)
            onStop();
    } catch (...) {
        // Reached when a posted answer or the stop hook throws; work from runOnThread keeps its
        // exceptions for its caller. The thread ends here, so later work stays in the queue.
        record("thread:exception");
    }
}

void RecordingClipboardEnd::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_stopping = true;
    }
    m_queueChanged.notify_all();
    // The stop may come from the end's own thread, for instance through the stop hook, and a
    // thread cannot join itself. A repeated stop after the join finds nothing joinable and
    // returns.
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

void RecordingClipboardEnd::post(std::function<void()> work)
{
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_queue.push_back(std::move(work));
    }
    m_queueChanged.notify_all();
}

// Posts the work and blocks until it has run. Call it from another thread, before the end stops:
// on the end's own thread it would wait for work that only this thread can run.
void RecordingClipboardEnd::runOnThread(std::function<void()> work)
{
    // Shared because std::function needs a copyable callable and a promise can only be moved.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    post([work, done] {
        try {
            work();
            done->set_value();
        } catch (...) {
            // Handing the exception to the future keeps the end's thread alive; get() below
            // rethrows it in the caller.
            done->set_exception(std::current_exception());
        }
    });
    finished.get();
}

void RecordingClipboardEnd::record(const std::string& entry)
{
    {
        std::lock_guard<std::mutex> lock(m_logMutex);
        m_log.push_back(entry);
    }
    m_logChanged.notify_all();
}

// Joins the names with commas: {"13", "1"} is logged as "update:13,1" and an empty list as
// "update:". The entry is written before any failure is thrown, so a failing update can still be
// waited for.
void RecordingClipboardEnd::update(const std::vector<std::string>& formats)
{
    std::string entry = "update:";
    for (size_t i = 0; i < formats.size(); ++i)
        entry += (i ? "," : "") + formats[i];
    // Must come before the lock below, because record takes the same non-recursive mutex.
    record(entry);
    std::lock_guard<std::mutex> lock(m_logMutex);
    if (!m_updateFailure.empty())
        throw std::runtime_error(m_updateFailure);
}

void RecordingClipboardEnd::setData(const KvrClipboard::ClipboardData& data)
{
    record(dataEntry(data));
}

void RecordingClipboardEnd::render(const std::string& format)
{
    record("render:" + format);
    std::vector<KvrClipboard::ClipboardData> pieces;
    {
        std::lock_guard<std::mutex> lock(m_logMutex);
        pieces = m_answer;
    }
    if (pieces.empty())
        return;
    // Queued rather than emitted here, so render returns to its caller first and the records go
    // out from the end's thread. The pieces are copied, so a later answerRendersWith changes only
    // later requests.
    post([this, pieces] {
        for (const KvrClipboard::ClipboardData& piece : pieces)
            signalSetData.emit(piece);
    });
}

void RecordingClipboardEnd::setFilter(const std::string& filter)
{
    record("setFilter:" + filter);
}

bool RecordingClipboardEnd::isEnabled()
{
    std::lock_guard<std::mutex> lock(m_logMutex);
    // The answer comes from setRenderable alone; a setEnabled call is logged but does not change
    // it.
    return m_renderable;
}

void RecordingClipboardEnd::setEnabled(bool enabled)
{
    record(std::string("setEnabled:") + (enabled ? "1" : "0"));
    std::lock_guard<std::mutex> lock(m_logMutex);
    m_enabled = enabled;
}

std::string RecordingClipboardEnd::getProxyString()
{
    std::lock_guard<std::mutex> lock(m_logMutex);
    return m_proxy;
}

void RecordingClipboardEnd::setProxyString(const std::string& proxy)
{
    record("setProxyString:" + proxy);
    std::lock_guard<std::mutex> lock(m_logMutex);
    m_proxy = proxy;
}

void RecordingClipboardEnd::announce(const std::vector<std::string>& formats)
{
    runOnThread([this, formats] { signalUpdate.emit(formats, this); });
}

void RecordingClipboardEnd::requestRender(const std::string& format)
{
    runOnThread([this, format] { signalRender.emit(format, this); });
}

void RecordingClipboardEnd::pushData(const KvrClipboard::ClipboardData& data)
{
    runOnThread([this, data] { signalSetData.emit(data); });
}

void RecordingClipboardEnd::sendFilter(const std::string& filter)
{
    runOnThread([this, filter] { signalSetFilter.emit(filter, m_name); });
}

// Replaces the whole answer; an empty list makes later requests go unanswered again.
void RecordingClipboardEnd::answerRendersWith(const std::vector<KvrClipboard::ClipboardData>& pieces)
{
    std::lock_guard<std::mutex> lock(m_logMutex);
    m_answer = pieces;
}

void RecordingClipboardEnd::setRenderable(bool renderable)
{
    std::lock_guard<std::mutex> lock(m_logMutex);
    m_renderable = renderable;
}

void RecordingClipboardEnd::runOnStop(std::function<void()> work)
{
    std::lock_guard<std::mutex> lock(m_logMutex);
    m_onStop = std::move(work);
}

void RecordingClipboardEnd::failUpdatesWith(const std::string& what)
{
    std::lock_guard<std::mutex> lock(m_logMutex);
    m_updateFailure = what;
}

std::vector<std::string> RecordingClipboardEnd::log() const
{
    std::lock_guard<std::mutex> lock(m_logMutex);
    return m_log;
}

// Matches whole entries only: "update:13" does not count "update:13,1".
size_t RecordingClipboardEnd::count(const std::string& entry) const
{
    std::lock_guard<std::mutex> lock(m_logMutex);
    return static_cast<size_t>(std::count(m_log.begin(), m_log.end(), entry));
}

// Counts over the whole log, including entries from before the call. To wait for a second
// "update:13", pass 2, as 1 is met by the first.
bool RecordingClipboardEnd::waitFor(const std::string& entry, size_t times) const
{
    std::unique_lock<std::mutex> lock(m_logMutex);
    return m_logChanged.wait_for(lock, std::chrono::seconds(20), [&] {
        return static_cast<size_t>(std::count(m_log.begin(), m_log.end(), entry)) >= times;
    });
}

// A record of size 4 with 10 remaining gives "setData:4/10", and an empty last one "setData:0/0".
std::string RecordingClipboardEnd::dataEntry(const KvrClipboard::ClipboardData& data)
{
    return "setData:" + std::to_string(data.size) + "/" + std::to_string(data.remaining);
}

// Builds a record whose size matches its byte count, so piece(3, 5) holds three equal bytes and
// says 5 remain. The size must not be negative, as it is converted to size_t for the allocation.
KvrClipboard::ClipboardData RecordingClipboardEnd::piece(int size, int remaining)
{
    KvrClipboard::ClipboardData data;
    data.size = size;
    data.data.assign(static_cast<size_t>(size), 0x5a);
    data.remaining = remaining;
    return data;
}

} // namespace ClipboardTesting
