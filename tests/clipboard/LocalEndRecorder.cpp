/*
 * Connects a slot to each of three signals of a clipboard end and appends what each emission
 * carries to a list. The slots run on whichever thread emits, while a test reads from its own, so
 * one mutex guards the lists and the render hook, and readers get copies. Each arrival wakes the
 * wait functions, which compare a list's length with the wanted count.
 */
#include "clipboard/LocalEndRecorder.h"

#include <utility>

namespace ClipboardTesting {

LocalEndRecorder::LocalEndRecorder(KvrClipboard::IClipboard* end)
    : m_renderSlot(this, &LocalEndRecorder::render), m_updateSlot(this, &LocalEndRecorder::update),
      m_dataSlot(this, &LocalEndRecorder::setData)
{
    // The end is used without a check, so it must not be null. Only emissions after these
    // connections are recorded.
    end->signalRender.connect(&m_renderSlot);
    end->signalUpdate.connect(&m_updateSlot);
    end->signalSetData.connect(&m_dataSlot);
}

// The slots are declared last, so they are destroyed before the lists, hook and mutex that their
// calls use.
LocalEndRecorder::~LocalEndRecorder() = default;

void LocalEndRecorder::onRender(std::function<void(const std::string&)> hook)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_renderHook = std::move(hook);
}

std::vector<std::string> LocalEndRecorder::renders() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_renders;
}

std::vector<std::vector<std::string>> LocalEndRecorder::updates() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_updates;
}

std::vector<KvrClipboard::ClipboardData> LocalEndRecorder::records() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_records;
}

// Counts run from construction, as nothing clears the lists: after two renders, waiting for a
// third takes 3, not 1.
bool LocalEndRecorder::waitForRenders(size_t count) const
{
    return waitUntil([&] { return m_renders.size() >= count; });
}

bool LocalEndRecorder::waitForUpdates(size_t count) const
{
    return waitUntil([&] { return m_updates.size() >= count; });
}

bool LocalEndRecorder::waitForRecords(size_t count) const
{
    return waitUntil([&] { return m_records.size() >= count; });
}

void LocalEndRecorder::render(const std::string& format, KvrClipboard::IClipboard*)
{
    // The hook is copied under the lock and called after it is released, so it may call renders()
    // or replace itself without deadlock. The request is already listed by then, so a waiter can
    // wake before the hook has finished.
    std::function<void(const std::string&)> hook;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_renders.push_back(format);
        hook = m_renderHook;
        m_changed.notify_all();
    }
    if (hook)
        hook(format);
}

void LocalEndRecorder::update(const std::vector<std::string>& formats, KvrClipboard::IClipboard*)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_updates.push_back(formats);
    m_changed.notify_all();
}

void LocalEndRecorder::setData(const KvrClipboard::ClipboardData& data)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_records.push_back(data);
    m_changed.notify_all();
}

bool LocalEndRecorder::waitUntil(const std::function<bool()>& ready) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The condition runs with m_mutex held, which is why the callers' lambdas read the lists
    // without locking.
    return m_changed.wait_for(lock, std::chrono::seconds(20), ready);
}

} // namespace ClipboardTesting
