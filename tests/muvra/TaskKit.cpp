/*
 * Implements small tasks that move numbered items through a graph, together with the records a
 * test reads from outside it. Commence and conclude go through shared hooks, and wherever an item
 * is pushed, the task ends its own usage only after the push. State that worker threads write and
 * a test thread reads sits behind a mutex or in an atomic. The journal pointer and the item hook
 * have neither, so set them before the graph starts.
 */
#include "TaskKit.h"

#include <chrono>
#include <thread>

namespace Kit {

Item* newItem(uint32_t sequence, const char* type)
{
    return Muvra::createMedia<Item>(sequence, type);
}

namespace {

// The cast is unchecked, so every media reaching these tasks must really be an Item.
uint32_t sequenceOf(Muvra::Media* media)
{
    return static_cast<Item*>(media)->sequence;
}

void randomDelay(std::mt19937& random, uint32_t maxMicroseconds)
{
    // A zero maximum returns before a number is drawn, leaving the generator untouched.
    if (maxMicroseconds == 0)
        return;
    std::uniform_int_distribution<uint32_t> pick(0, maxMicroseconds);
    std::this_thread::sleep_for(std::chrono::microseconds(pick(random)));
}

} // namespace

void Journal::add(const std::string& entry)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.push_back(entry);
}

std::vector<std::string> Journal::entries()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Returns a copy made under the lock, so the caller can walk it while tasks keep adding
    // entries.
    return m_entries;
}

void Hooks::onCommence(const std::string& name)
{
    // Journaled before the failure check, so a commence that throws still leaves its entry.
    if (journal)
        journal->add("commence " + name);
    int pending = failCommence.load();
    while (pending > 0)
        if (failCommence.compare_exchange_weak(pending, pending - 1))
            throw std::string("boom");
}

void Hooks::onConclude(const std::string& name)
{
    if (journal)
        journal->add("conclude " + name);
}

CountingSource::CountingSource(const std::string& name, uint32_t count, bool stopWhenDone)
    : TaskSource(name, "CountingSource"), m_count(count), m_stopWhenDone(stopWhenDone)
{
    addOutputPin("out", "out", "Kit");
}

void CountingSource::commence()
{
    onCommence(getName());
    // Numbering restarts at 0 with each commence, so a graph started again produces the same
    // sequences.
    m_produced = 0;
    if (m_count > 0)
        suggestProduction();
}

void CountingSource::conclude()
{
    onConclude(getName());
}

bool CountingSource::produce(ThreadContext* context)
{
    const uint32_t sequence = m_produced.load();
    Item* item = newItem(sequence);
    context->push("out", "out", item);
    Muvra::endMediaUsage(item);
    // Advanced only after the push, so produced() never counts an item that is still being pushed.
    m_produced = sequence + 1;
    // Each call requests the next one. With a count of 3, sequences 0 and 1 suggest more
    // production, while 2 falls through to the stop decision.
    if (sequence + 1 < m_count) {
        suggestProduction();
        return true;
    }
    return !m_stopWhenDone;
}

PassThrough::PassThrough(const std::string& name, uint32_t copies, uint32_t maxDelayMicroseconds)
    : Task(name, "PassThrough", false), m_copies(copies), m_maxDelay(maxDelayMicroseconds),
      m_random(std::hash<std::string>()(name))
{
    addInputPin("in", "in", "Kit");
    addOutputPin("out", "out", "Kit");
}

void PassThrough::commence()
{
    onCommence(getName());
}

void PassThrough::conclude()
{
    onConclude(getName());
}

bool PassThrough::process(const std::string&, std::vector<Muvra::Media*>& media, ThreadContext* context)
{
    randomDelay(m_random, m_maxDelay);
    if (m_copies == 1) {
        context->push("out", "out", media[0]);
    } else {
        for (uint32_t j = 0; j < m_copies; ++j) {
            // With 3 copies, input 5 becomes 15, 16 and 17, so consecutive inputs yield
            // consecutive outputs without gaps. With 0 copies the input is consumed and nothing is
            // pushed.
            Item* item = newItem(sequenceOf(media[0]) * m_copies + j);
            context->push("out", "out", item);
            Muvra::endMediaUsage(item);
        }
    }
    Muvra::endMediaUsage(media[0]);
    return true;
}

TwoPinJoin::TwoPinJoin(const std::string& name) : Task(name, "TwoPinJoin", false)
{
    addInputPin("in", "a", "Kit");
    addInputPin("in", "b", "Kit");
    addOutputPin("out", "out", "Kit");
}

void TwoPinJoin::commence()
{
    onCommence(getName());
}

void TwoPinJoin::conclude()
{
    onConclude(getName());
}

bool TwoPinJoin::process(const std::string&, std::vector<Muvra::Media*>& media, ThreadContext* context)
{
    // A mismatch is only counted; the item from pin a still goes on, so the flow continues and the
    // test checks the counter afterwards.
    if (sequenceOf(media[0]) != sequenceOf(media[1]))
        ++mismatches;
    context->push("out", "out", media[0]);
    Muvra::endMediaUsage(media[0]);
    Muvra::endMediaUsage(media[1]);
    return true;
}

RecordingSink::RecordingSink(const std::string& name, uint32_t maxDelayMicroseconds)
    : Task(name, "RecordingSink", false), m_maxDelay(maxDelayMicroseconds),
      m_random(std::hash<std::string>()(name))
{
    addInputPin("in", "in", "Kit");
}

void RecordingSink::commence()
{
    onCommence(getName());
}

void RecordingSink::conclude()
{
    onConclude(getName());
}

bool RecordingSink::process(const std::string&, std::vector<Muvra::Media*>& media, ThreadContext*)
{
    randomDelay(m_random, m_maxDelay);
    // Copied out first, because the item must not be touched once its usage has ended.
    const uint32_t sequence = sequenceOf(media[0]);
    Muvra::endMediaUsage(media[0]);
    // Runs outside the lock, so the hook may block or call sequences() without deadlock. As
    // recording follows it, a count seen by waitForCount implies the hook has returned for those
    // items.
    if (onItem)
        onItem(sequence);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sequences.push_back(sequence);
    }
    m_changed.notify_all();
    return true;
}

bool RecordingSink::waitForCount(size_t count, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Counts what is recorded at present, so after clear() the count starts again from zero.
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_sequences.size() >= count; });
}

std::vector<uint32_t> RecordingSink::sequences()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sequences;
}

void RecordingSink::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sequences.clear();
}

ThrowingTask::ThrowingTask(const std::string& name, int64_t throwAtSequence)
    : Task(name, "ThrowingTask", false), throwAt(throwAtSequence)
{
    addInputPin("in", "in", "Kit");
    addOutputPin("out", "out", "Kit");
}

void ThrowingTask::commence()
{
    onCommence(getName());
}

void ThrowingTask::conclude()
{
    onConclude(getName());
}

bool ThrowingTask::process(const std::string&, std::vector<Muvra::Media*>& media, ThreadContext* context)
{
    // A push made before the throw must never reach the next task.
    context->push("out", "out", media[0]);
    // Compared as signed 64-bit values, so a negative throwAt such as -1 matches no sequence. The
    // result is taken before the usage ends, since the item is not read after that.
    const bool fail = (int64_t)sequenceOf(media[0]) == throwAt.load();
    Muvra::endMediaUsage(media[0]);
    if (fail)
        throw std::string("boom");
    return true;
}

SlowTask::SlowTask(const std::string& name) : Task(name, "SlowTask", false)
{
    addInputPin("in", "in", "Kit");
    addOutputPin("out", "out", "Kit");
}

void SlowTask::commence()
{
    onCommence(getName());
}

void SlowTask::conclude()
{
    onConclude(getName());
}

bool SlowTask::process(const std::string&, std::vector<Muvra::Media*>& media, ThreadContext* context)
{
    // Raised before the wait, so a test can tell that an item is being held at the gate.
    ++entered;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // There is no timeout: the worker stays here until open() is called. A worker that wakes
        // but gets the lock only after a following close() finds the gate shut and waits on.
        m_opened.wait(lock, [this] { return m_open; });
    }
    context->push("out", "out", media[0]);
    Muvra::endMediaUsage(media[0]);
    return true;
}

void SlowTask::open()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
    }
    m_opened.notify_all();
}

void SlowTask::close()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_open = false;
}

void Conclusions::callback(void* user, bool error, const std::string& text, bool)
{
    Conclusions* self = static_cast<Conclusions*>(user);
    // Notified under the lock: the waiting test may return and destroy the
    // record as soon as it sees the count, while this scheduler thread would
    // otherwise still be inside the notification.
    std::lock_guard<std::mutex> lock(self->m_mutex);
    ++self->m_count;
    self->m_error = error;
    self->m_text = text;
    self->m_changed.notify_all();
}

bool Conclusions::waitForCount(int count, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_count >= count; });
}

int Conclusions::count()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_count;
}

// Each getter locks separately, so an error flag and a text read one after the other may belong to
// different conclusions if another arrives in between.
bool Conclusions::lastError()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_error;
}

std::string Conclusions::lastText()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_text;
}

bool waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The condition runs on the calling thread and is tested at least once, even with a timeout of
    // 0. The deadline is checked only between tests, so a condition that blocks can overrun it.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

std::string thrownText(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::string& e) {
        return e;
    } catch (const char* e) {
        return e;
    } catch (...) {
        return "<other exception>";
    }
    // An empty result also arises when the call throws an empty string.
    return "";
}

} // namespace Kit
