#pragma once
// A clipboard end for tests. Its operations only record what they were told
// (and, for render, may queue an answer); everything it announces it emits
// from its own thread, as real ends do. The drive operations post the
// emission to that thread and return once it is done; what reaches other
// ends is then in their logs, or on its way from their own threads
// (waitFor).
#include "clipboard/IClipboard.h"
#include "support/Journal.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ClipboardTesting {

class RecordingClipboardEnd : public KvrClipboard::IClipboard
{
public:
    // lifeLog, when given, receives "made:<name>" and "released:<name>".
    explicit RecordingClipboardEnd(std::string name, std::shared_ptr<QxTest::Journal> lifeLog = nullptr);
    ~RecordingClipboardEnd() override;

    void update(const std::vector<std::string>& formats) override;
    void setData(const KvrClipboard::ClipboardData& data) override;
    void render(const std::string& format) override;
    void setFilter(const std::string& filter) override;
    const std::string& getName() override { return m_name; }
    void stop() override;
    bool isEnabled() override;
    void setEnabled(bool enabled) override;
    std::string getProxyString() override;
    void setProxyString(const std::string& proxy) override;

    // Emitted from the end's own thread; each returns when the emission is
    // done and passes on what a slot threw.
    void announce(const std::vector<std::string>& formats);
    void requestRender(const std::string& format);
    void pushData(const KvrClipboard::ClipboardData& data);
    void sendFilter(const std::string& filter);

    // A render request is answered with these records, pushed in order from
    // the end's thread. None (the default): the request stays unanswered.
    void answerRendersWith(const std::vector<KvrClipboard::ClipboardData>& pieces);
    // Whether render requests are honoured (isEnabled).
    void setRenderable(bool renderable);
    // Runs on the end's own thread when the end stops, before the thread
    // ends (an end whose stop reaches the manager).
    void runOnStop(std::function<void()> work);
    // Makes update throw this text, as a failing end would.
    void failUpdatesWith(const std::string& what);

    std::vector<std::string> log() const;
    // Entries equal to the text.
    size_t count(const std::string& entry) const;
    // Waits until the entry has been recorded (at least times times), for at
    // most a bound that only guards against a hang.
    bool waitFor(const std::string& entry, size_t times = 1) const;

    // "setData:<size>/<remaining>", as the log writes a record.
    static std::string dataEntry(const KvrClipboard::ClipboardData& data);
    static KvrClipboard::ClipboardData piece(int size, int remaining);

private:
    void record(const std::string& entry);
    void runOnThread(std::function<void()> work);
    void post(std::function<void()> work);
    void threadBody();

    const std::string m_name;
    std::shared_ptr<QxTest::Journal> m_lifeLog;

    mutable std::mutex m_logMutex;
    mutable std::condition_variable m_logChanged;
    std::vector<std::string> m_log;
    std::vector<KvrClipboard::ClipboardData> m_answer;
    bool m_renderable = true;
    bool m_enabled = true;
    std::string m_proxy;
    std::string m_updateFailure;
    std::function<void()> m_onStop;

    std::mutex m_queueMutex;
    std::condition_variable m_queueChanged;
    std::deque<std::function<void()>> m_queue;
    bool m_stopping = false;
    std::thread m_thread;
};

typedef IceUtil::Handle<RecordingClipboardEnd> RecordingClipboardEndPtr;

} // namespace ClipboardTesting
