// State that tasks and callers reach from several threads at once: dropped
// media counts from parallel workers, the graph's text while a worker records
// a failure, the framework counts while tasks come and go, and
// synchronization links made while their source signals. The ThreadSanitizer
// build reports any access here that misses the framework mutex.
#include "TaskKit.h"

#include "muvra/Framework.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

class MuvraSharedState : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Muvra::begin();
        Muvra::setNumThreads(4);
    }
    void TearDown() override { Muvra::end(); }
};

// A task with nothing to do at commence and conclude.
class QuietTask : public Muvra::Task
{
public:
    QuietTask(const std::string& name, const std::string& typeName, bool outOfOrder)
        : Task(name, typeName, outOfOrder)
    {
    }
    void commence() override {}
    void conclude() override {}
    bool process(const std::string&, std::vector<Muvra::Media*>&, ThreadContext*) override { return true; }
};

// An out-of-order sink that reports one dropped media per item. The first
// two items meet inside process, so that two workers report at once.
class Dropper : public QuietTask
{
public:
    explicit Dropper(const std::string& name) : QuietTask(name, "Dropper", true) { addInputPin("in", "in", "Kit"); }

    bool process(const std::string&, std::vector<Muvra::Media*>& media, ThreadContext*) override
    {
        const uint32_t sequence = static_cast<Kit::Item*>(media[0])->sequence;
        Muvra::endMediaUsage(media[0]);
        if (sequence < 2) {
            ++m_inside;
            if (Kit::waitUntil([this] { return m_inside.load() >= 2; }, 20000))
                met = true;
        }
        reportDroppedMedia(1);
        return true;
    }

    std::atomic<bool> met{false};

private:
    std::atomic<int> m_inside{0};
};

TEST_F(MuvraSharedState, DroppedMediaReportedByParallelWorkersAreAllCounted)
{
    const uint32_t count = 300;
    auto* src = new Kit::CountingSource("src", count, true);
    auto* dropper = new Dropper("dropper");
    Muvra::connect(src, "out", "out", "in", "in", dropper);
    Kit::Conclusions conclusions;
    Muvra::start(src, &Kit::Conclusions::callback, &conclusions, "");
    ASSERT_TRUE(conclusions.waitForCount(1));
    EXPECT_FALSE(conclusions.lastError()) << conclusions.lastText();
    EXPECT_TRUE(dropper->met.load()) << "the first two items never ran at the same time";
    EXPECT_EQ((int32_t)count, dropper->getDroppedCount());
    char expected[128];
    std::snprintf(expected, sizeof expected, "for a total of %u in this task and %u in this graph", count, count);
    EXPECT_NE(std::string::npos, dropper->reportDroppedMedia(0).find(expected));
    Muvra::destroy(src);
}

// Every message the conclude callback receives, in order.
class Messages
{
public:
    static void callback(void* user, bool, const std::string& text, bool)
    {
        auto* self = static_cast<Messages*>(user);
        std::lock_guard<std::mutex> lock(self->m_mutex);
        self->m_texts.push_back(text);
    }
    std::vector<std::string> texts()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_texts;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_texts;
};

// Sends the graph's text through the conclude callback until the graph
// concludes badly, then once more.
class Notifier : public QuietTask
{
public:
    explicit Notifier(const std::string& name) : QuietTask(name, "Notifier", false) { addInputPin("in", "in", "Kit"); }

    bool process(const std::string&, std::vector<Muvra::Media*>& media, ThreadContext*) override
    {
        Muvra::endMediaUsage(media[0]);
        entered = true;
        const bool concluding = Kit::waitUntil(
            [this] {
                notifyConcludeCallback(false, "|", false);
                return getGraphState() == "concludingBadly";
            },
            20000);
        if (concluding)
            notifyConcludeCallback(false, "last", false);
        return true;
    }

    std::atomic<bool> entered{false};
};

// Throws once the notifier is inside its process.
class LateThrower : public QuietTask
{
public:
    LateThrower(const std::string& name, const Notifier& notifier)
        : QuietTask(name, "LateThrower", false), m_notifier(notifier)
    {
        addInputPin("in", "in", "Kit");
    }

    bool process(const std::string&, std::vector<Muvra::Media*>& media, ThreadContext*) override
    {
        Muvra::endMediaUsage(media[0]);
        Kit::waitUntil([this] { return m_notifier.entered.load(); }, 20000);
        throw std::string("boom");
    }

private:
    const Notifier& m_notifier;
};

TEST_F(MuvraSharedState, ConcludeMessagesReadTheGraphTextWhileAWorkerRecordsAFailure)
{
    auto* src = new Kit::CountingSource("src", 1, false);
    auto* notifier = new Notifier("notifier");
    auto* thrower = new LateThrower("thrower", *notifier);
    Muvra::connect(src, "out", "out", "in", "in", notifier);
    Muvra::connect(src, "out", "out", "in", "in", thrower);
    Messages messages;
    Muvra::start(src, &Messages::callback, &messages, "label ");
    Muvra::wait(src);
    const std::vector<std::string> texts = messages.texts();
    ASSERT_GE(texts.size(), 3u);
    EXPECT_EQ(0u, texts.front().find("Warning: label ")) << texts.front();
    // Read after the state changed, the text holds the failure in full.
    EXPECT_EQ("Warning: label [thrower]::process: boom\nlast", texts[texts.size() - 2]);
    EXPECT_EQ("label [thrower]::process: boom\n", texts.back());
    Muvra::destroy(src);
}

TEST_F(MuvraSharedState, SummaryIsReadWhileAnotherThreadMakesAndDestroysTasks)
{
    // The churn keeps its first task until the first read is done, so that
    // at least one read meets it running however fast either thread is.
    std::mutex mutex;
    std::condition_variable changed;
    bool churning = false;
    bool firstRead = false;
    std::atomic<bool> done{false};
    std::thread churn([&] {
        for (int i = 0; i < 200; ++i) {
            auto* task = new Kit::PassThrough("churn" + std::to_string(i));
            if (i == 0) {
                std::unique_lock<std::mutex> lock(mutex);
                churning = true;
                changed.notify_all();
                changed.wait_for(lock, std::chrono::seconds(30), [&] { return firstRead; });
            }
            Muvra::destroy(task);
        }
        done = true;
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return churning; }));
    }
    auto wellFormed = [](const std::string& summary) {
        return summary.rfind("Muvra Status:\n", 0) == 0 &&
               (summary.find("  0 tasks currently existing\n  0 graphs\n") != std::string::npos ||
                summary.find("  1 tasks currently existing\n  1 graphs\n") != std::string::npos);
    };
    const std::string first = Muvra::summary2string();
    {
        std::lock_guard<std::mutex> lock(mutex);
        firstRead = true;
        changed.notify_all();
    }
    std::string malformed;
    while (!done.load() && malformed.empty()) {
        const std::string summary = Muvra::summary2string();
        if (!wellFormed(summary))
            malformed = summary;
    }
    churn.join();
    EXPECT_TRUE(wellFormed(first)) << first;
    EXPECT_NE(std::string::npos, first.find("  1 tasks currently existing\n")) << "read while the churn ran";
    EXPECT_EQ("", malformed);
    EXPECT_EQ("Muvra Status:\n  200 tasks created so far\n  0 tasks currently existing\n  0 graphs\n",
              Muvra::summary2string());
}

// Counts the signals it receives.
class Listener : public QuietTask
{
public:
    explicit Listener(const std::string& name) : QuietTask(name, "Listener", false) {}

    void receiveNotify(uint32_t) override { count(); }
    void synchReceive(uint32_t, uint32_t) override { count(); }

    int signals()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_signals;
    }

    bool waitForSignals(int signals)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_signals >= signals; });
    }

private:
    void count()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_signals;
        m_changed.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_signals = 0;
};

// Signals its synchronization targets for every item.
class Signaller : public QuietTask
{
public:
    explicit Signaller(const std::string& name) : QuietTask(name, "Signaller", false) { addInputPin("in", "in", "Kit"); }

    bool process(const std::string&, std::vector<Muvra::Media*>& media, ThreadContext*) override
    {
        const uint32_t sequence = static_cast<Kit::Item*>(media[0])->sequence;
        Muvra::endMediaUsage(media[0]);
        sendNotify(sequence);
        sendSynch(sequence, sequence + 1);
        return true;
    }
};

TEST_F(MuvraSharedState, SynchronizationLinksAreMadeWhileTheirSourceSignals)
{
    auto* src = new Kit::CountingSource("src", 0xFFFFFFFFu, false);
    auto* signaller = new Signaller("signaller");
    Muvra::connect(src, "out", "out", "in", "in", signaller);
    std::vector<Listener*> listeners;
    for (int i = 0; i < 12; ++i)
        listeners.push_back(new Listener("listener" + std::to_string(i)));
    Kit::Conclusions conclusions;
    Muvra::start(src, &Kit::Conclusions::callback, &conclusions, "");
    for (Listener* listener : listeners) {
        Muvra::connectSynchronization(signaller, listener);
        EXPECT_TRUE(listener->waitForSignals(2)) << listener->getName();
    }
    // A destroyed target leaves the links of the others in place.
    Muvra::destroy(listeners.front());
    EXPECT_TRUE(listeners.back()->waitForSignals(listeners.back()->signals() + 2));
    Muvra::stop(src);
    EXPECT_FALSE(conclusions.lastError()) << conclusions.lastText();
    for (size_t i = 1; i < listeners.size(); ++i)
        Muvra::destroy(listeners[i]);
    Muvra::destroy(src);
}

} // namespace
