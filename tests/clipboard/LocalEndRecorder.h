#pragma once
// Records what a clipboard end emits: its render requests, format lists and
// data records, as the manager would receive them. A hook runs inside each
// render request on the emitting thread (an answer that comes back at once).
#include "clipboard/IClipboard.h"
#include "core/CSlot.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace ClipboardTesting {

class LocalEndRecorder
{
public:
    explicit LocalEndRecorder(KvrClipboard::IClipboard* end);
    ~LocalEndRecorder();
    LocalEndRecorder(const LocalEndRecorder&) = delete;
    LocalEndRecorder& operator=(const LocalEndRecorder&) = delete;

    // Runs inside each render request, with the format's name.
    void onRender(std::function<void(const std::string&)> hook);

    std::vector<std::string> renders() const;
    std::vector<std::vector<std::string>> updates() const;
    std::vector<KvrClipboard::ClipboardData> records() const;

    // Wait until that many have been emitted; false after a bound that only
    // guards against a hang.
    bool waitForRenders(size_t count) const;
    bool waitForUpdates(size_t count) const;
    bool waitForRecords(size_t count) const;

private:
    void render(const std::string& format, KvrClipboard::IClipboard* end);
    void update(const std::vector<std::string>& formats, KvrClipboard::IClipboard* end);
    void setData(const KvrClipboard::ClipboardData& data);
    bool waitUntil(const std::function<bool()>& ready) const;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::function<void(const std::string&)> m_renderHook;
    std::vector<std::string> m_renders;
    std::vector<std::vector<std::string>> m_updates;
    std::vector<KvrClipboard::ClipboardData> m_records;

    KvrUtils::CSlot<LocalEndRecorder, const std::string&, KvrClipboard::IClipboard*> m_renderSlot;
    KvrUtils::CSlot<LocalEndRecorder, const std::vector<std::string>&, KvrClipboard::IClipboard*>
        m_updateSlot;
    KvrUtils::CSlot<LocalEndRecorder, const KvrClipboard::ClipboardData&> m_dataSlot;
};

} // namespace ClipboardTesting
