#pragma once
// Small tasks for the graph engine's tests: a counting source, a
// pass-through (optionally multiplying each media, with random delays), a
// two-pin join, a recording sink, a task that throws, and a slow task that
// holds its media until a gate opens. Every media is a Kit::Item carrying a
// sequence number.
#include "muvra/Framework.h"
#include "muvra/Media.h"
#include "muvra/Task.h"
#include "muvra/TaskSource.h"
#include "muvra/ThreadContext.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace Kit {

struct Item : Muvra::Media
{
    Item(uint32_t seq, const char* type) : Media(type, sizeof(Item), 0), sequence(seq) {}
    uint32_t sequence;
};
static_assert(Muvra::isMediaKind<Item>, "Item must be a media kind");

Item* newItem(uint32_t sequence, const char* type = "Kit");

// Commence and conclude calls of all kit tasks, in call order.
class Journal
{
public:
    void add(const std::string& entry);
    std::vector<std::string> entries();

private:
    std::mutex m_mutex;
    std::vector<std::string> m_entries;
};

// Common behaviour: journal entries and commence failures on demand.
class Hooks
{
public:
    Journal* journal = nullptr;
    // The next this many commence calls throw "boom".
    std::atomic<int> failCommence{0};

protected:
    void onCommence(const std::string& name);
    void onConclude(const std::string& name);
};

// Produces count items numbered 0..count-1, one per produce call; with
// stopWhenDone the last produce asks the graph to stop.
class CountingSource : public Muvra::TaskSource, public Hooks
{
public:
    CountingSource(const std::string& name, uint32_t count, bool stopWhenDone = false);
    void commence() override;
    void conclude() override;
    bool produce(ThreadContext* context) override;
    uint32_t produced() const { return m_produced.load(); }

private:
    uint32_t m_count;
    bool m_stopWhenDone;
    std::atomic<uint32_t> m_produced{0};
};

// Passes every item on ("in"/"in" to "out"/"out"); with copies > 1 pushes
// that many new items per input (sequence * copies + j) instead. Sleeps a
// random time up to maxDelayMicroseconds first.
class PassThrough : public Muvra::Task, public Hooks
{
public:
    PassThrough(const std::string& name, uint32_t copies = 1, uint32_t maxDelayMicroseconds = 0);
    void commence() override;
    void conclude() override;
    bool process(const std::string& group, std::vector<Muvra::Media*>& media,
                 ThreadContext* context) override;

private:
    uint32_t m_copies;
    uint32_t m_maxDelay;
    std::mt19937 m_random;
};

// Joins pins "a" and "b" of group "in": passes the item of pin a on and
// counts stages whose two items differ.
class TwoPinJoin : public Muvra::Task, public Hooks
{
public:
    explicit TwoPinJoin(const std::string& name);
    void commence() override;
    void conclude() override;
    bool process(const std::string& group, std::vector<Muvra::Media*>& media,
                 ThreadContext* context) override;
    std::atomic<int> mismatches{0};
};

// Records the sequence numbers it receives on "in"/"in".
class RecordingSink : public Muvra::Task, public Hooks
{
public:
    explicit RecordingSink(const std::string& name, uint32_t maxDelayMicroseconds = 0);
    void commence() override;
    void conclude() override;
    bool process(const std::string& group, std::vector<Muvra::Media*>& media,
                 ThreadContext* context) override;
    // Waits until count items arrived; false after timeoutMs.
    bool waitForCount(size_t count, int timeoutMs = 60000);
    std::vector<uint32_t> sequences();
    void clear();
    // Called with each item before it is recorded.
    std::function<void(uint32_t)> onItem;

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<uint32_t> m_sequences;
    uint32_t m_maxDelay;
    std::mt19937 m_random;
};

// A pass-through that throws "boom" on the item with sequence throwAt
// (after ending the usage of its input).
class ThrowingTask : public Muvra::Task, public Hooks
{
public:
    ThrowingTask(const std::string& name, int64_t throwAtSequence);
    void commence() override;
    void conclude() override;
    bool process(const std::string& group, std::vector<Muvra::Media*>& media,
                 ThreadContext* context) override;
    std::atomic<int64_t> throwAt;
};

// A pass-through that holds each item until its gate is open.
class SlowTask : public Muvra::Task, public Hooks
{
public:
    explicit SlowTask(const std::string& name);
    void commence() override;
    void conclude() override;
    bool process(const std::string& group, std::vector<Muvra::Media*>& media,
                 ThreadContext* context) override;
    void open();
    void close();
    // Items that have entered process so far.
    std::atomic<int> entered{0};

private:
    std::mutex m_mutex;
    std::condition_variable m_opened;
    bool m_open = false;
};

// Records graph conclusions (a ConcludeCallbackWithUser).
class Conclusions
{
public:
    static void callback(void* user, bool error, const std::string& text, bool flag);
    bool waitForCount(int count, int timeoutMs = 60000);
    int count();
    bool lastError();
    std::string lastText();

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_count = 0;
    bool m_error = false;
    std::string m_text;
};

// Waits until condition holds, polling; false after timeoutMs.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 60000);

// The text of the std::string or C string that call throws; "" when it
// throws nothing, "<other exception>" for anything else.
std::string thrownText(const std::function<void()>& call);

} // namespace Kit
