// The per-thread window and message model: classes and windows, posting and
// peeking with filters, the close path through DefWindowProc, messages sent
// across threads (answers, time-outs, threads that end, threads that send to
// each other) and the wait on the queue with descriptors and an input source.
#include "platform/MessageModel.h"
#include "platform/WinError.h"
#include "platform/WinWindowApi.h"

#include "support/Gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Platform;

namespace {

const uint32_t kDouble = WM_USER + 1;  // answers wParam * 2
const uint32_t kAskPeer = WM_USER + 6; // sends kDouble to the peer window, answers its answer + 1

struct Seen
{
    HWND hwnd;
    uint32_t message;
    WPARAM wParam;
    uint32_t threadId;
};

// What the test windows' procedure saw, from every thread.
class Journal
{
public:
    // The lock is needed because window procedures on several threads write here while the test
    // thread reads. Each entry wakes waitFor, which scans the list again.
    void add(const Seen& seen)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_seen.push_back(seen);
        m_changed.notify_all();
    }
    // Swapping leaves the journal empty, so two takes never return the same entry. A waitFor
    // called afterwards no longer finds messages that were taken here.
    std::vector<Seen> take()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<Seen> seen;
        seen.swap(m_seen);
        return seen;
    }
    // The list is checked before blocking, so a message recorded before the call counts as well.
    // Nothing is removed, and the result is false if the message has not appeared after 30
    // seconds.
    bool waitFor(uint32_t message)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(30), [&] {
            for (const auto& seen : m_seen)
                if (seen.message == message)
                    return true;
            return false;
        });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Seen> m_seen;
};

Journal g_journal;
// Atomic because the test thread sets it while another thread's journalProc may read it.
std::atomic<HWND> g_peerWindow{nullptr};
std::atomic<bool> g_failCreation{false};

// Runs on the thread that owns the window and records before it answers, so even a refused
// WM_CREATE leaves an entry. The thread id in the entry lets tests prove where a message ran.
LRESULT journalProc(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    g_journal.add(Seen{hwnd, message, wParam, GetCurrentThreadId()});
    switch (message) {
    case WM_CREATE:
        return g_failCreation ? -1 : 0;
    case kDouble:
        return static_cast<LRESULT>(wParam * 2);
    case kAskPeer:
        // A send from inside a handler: the thread that sent kAskPeer is still waiting for its
        // answer and must run kDouble meanwhile. With wParam 5 the peer answers 10 and this
        // returns 11.
        return SendMessageW(g_peerWindow.load(), kDouble, wParam, 0) + 1;
    case WM_DESTROY:
        // This quit request is what ends WindowThread::serve once its window is destroyed. On the
        // test thread it stays in the queue with code 7 until something drains it.
        PostQuitMessage(7);
        return 0;
    default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

const char16_t* journalClass()
{
    // A function-local static registers the class once per process, whichever thread comes first.
    // A second registration of the same name would fail.
    static const bool registered = [] {
        WNDCLASSW windowClass;
        windowClass.style = CS_GLOBALCLASS;
        windowClass.lpfnWndProc = journalProc;
        windowClass.lpszClassName = u"QxTestJournalWindow";
        return RegisterClassW(&windowClass) != 0;
    }();
    EXPECT_TRUE(registered);
    return u"QxTestJournalWindow";
}

// WM_CREATE reaches journalProc during this call, so every creation adds a journal entry. Tests
// that count entries exactly must allow for it or take the journal first.
HWND createJournalWindow()
{
    return CreateWindowExW(0, journalClass(), nullptr, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 0,
                           0, HWND_MESSAGE, nullptr, nullptr, nullptr);
}

// Takes every waiting message of the calling thread without dispatching it.
std::vector<MSG> drainQueue()
{
    std::vector<MSG> taken;
    MSG msg;
    // The count keeps a queue that never runs empty from hanging the test. A WM_QUIT is taken like
    // any other message and does not stop the loop.
    for (int i = 0; i < 1000 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i)
        taken.push_back(msg);
    return taken;
}

// A thread that owns one journal window. By default it serves its queue as a
// listener thread does, until WM_QUIT; it can first hold (serving nothing
// until released), or end as soon as something is sent to it, unserved.
class WindowThread
{
public:
    enum class Mode { Serve, HoldThenServe, EndOnSend };

    // The thread starts in the body, when all members including the gates are constructed. Waiting
    // for m_ready means window and threadId are set before the caller can read them.
    explicit WindowThread(Mode mode = Mode::Serve) : m_mode(mode)
    {
        m_thread = std::thread([this] { run(); });
        EXPECT_TRUE(m_ready.wait());
    }
    // The gate opens first, because a held thread would not reach its queue otherwise. WM_CLOSE
    // then destroys the window, whose WM_DESTROY posts the quit that ends serve. If the window is
    // already gone the post fails and WM_QUIT goes to the thread directly; that may fail too when
    // the thread has ended. The join must come last, since destroying a joinable std::thread
    // terminates the process.
    ~WindowThread()
    {
        m_release.open();
        if (!PostMessageW(window, WM_CLOSE, 0, 0))
            PostThreadMessageW(threadId, WM_QUIT, 0, 0);
        m_thread.join();
    }
    void release() { m_release.open(); }
    bool waitEnded() { return m_ended.wait(); }

    // Written by the window's thread before m_ready opens and not changed later. The handle value
    // therefore remains after the window is destroyed, so tests can check that it has become
    // invalid.
    HWND window = nullptr;
    uint32_t threadId = 0;

private:
    void run()
    {
        threadId = GetCurrentThreadId();
        window = createJournalWindow();
        m_ready.open();
        if (m_mode == Mode::EndOnSend) {
            // Wait only for the queue's wake-up, then end without serving it.
            pollfd wake{MessageModel::instance().currentQueue()->wakeDescriptor(), POLLIN, 0};
            ::poll(&wake, 1, 30000);
        } else {
            serve();
        }
        // Opens while the thread is still on its way out, so thread-exit cleanup may not have run
        // yet. Checks that depend on the thread being gone need the join in the destructor.
        m_ended.open();
    }

    // Serves messages until WM_QUIT.
    void serve()
    {
        if (m_mode == Mode::HoldThenServe)
            m_release.wait();
        bool quit = false;
        for (int round = 0; round < 100000 && !quit; ++round) {
            // With no descriptors the wait is on the queue alone. A time-out is harmless: the peek
            // below finds nothing and the next round waits again.
            if (MsgWaitForMultipleObjects(0, nullptr, false, 30000, QS_ALLINPUT) == WAIT_FAILED)
                break;
            MSG msg;
            // Empties the queue after each wake-up, as one wake-up can stand for several messages.
            // On WM_QUIT the continue goes back to the condition, which ends the loop without
            // dispatching it.
            while (!quit && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                quit = msg.message == WM_QUIT;
                if (quit)
                    continue;
                // A message posted to the thread has no window whose procedure could record it, so
                // it is entered here for waitFor and the order checks.
                if (!msg.hwnd)
                    g_journal.add(Seen{nullptr, msg.message, msg.wParam, GetCurrentThreadId()});
                DispatchMessageW(&msg);
            }
        }
    }

    const Mode m_mode;
    QxTest::Gate m_ready;
    QxTest::Gate m_release;
    QxTest::Gate m_ended;
    std::thread m_thread;
};

class MessageModelTest : public ::testing::Test
{
protected:
    // All tests share one thread, queue and journal, so leftovers such as the quit from a
    // destroyed window are dropped first. The class is registered here because the first test
    // expects a second registration to fail.
    void SetUp() override
    {
        journalClass();
        drainQueue();
        g_journal.take();
    }
    void TearDown() override
    {
        drainQueue();
        g_journal.take();
        g_peerWindow = nullptr;
    }
};

TEST_F(MessageModelTest, ClassesAndWindowCreationFailWithTheirCodes)
{
    WNDCLASSW again;
    again.lpfnWndProc = journalProc;
    again.lpszClassName = u"QxTestJournalWindow";
    EXPECT_EQ(RegisterClassW(&again), 0);
    EXPECT_EQ(getLastError(), kErrorClassAlreadyExists);

    EXPECT_EQ(CreateWindowExW(0, u"QxTestNoSuchClass", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr,
                              nullptr),
              nullptr);
    EXPECT_EQ(getLastError(), kErrorCannotFindWindowClass);

    // The flag covers this one creation: journalProc answers WM_CREATE with -1, which makes the
    // call return null. Left set, it would refuse every later journal window.
    g_failCreation = true;
    HWND refused = createJournalWindow();
    g_failCreation = false;
    EXPECT_EQ(refused, nullptr);

    HWND window = createJournalWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(IsWindow(window));
    EXPECT_EQ(GetWindowThreadProcessId(window, nullptr), GetCurrentThreadId());
    EXPECT_TRUE(DestroyWindow(window));
}

TEST_F(MessageModelTest, PeekTakesPostedMessagesByWindowAndRangeInOrder)
{
    HWND a = createJournalWindow();
    HWND b = createJournalWindow();
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(PostMessageW(a, WM_USER + 1, 0, 0));
    // A null window posts to the calling thread's own queue, so this and the next message are both
    // thread messages without a window.
    ASSERT_TRUE(PostMessageW(nullptr, WM_USER + 2, 0, 0));
    ASSERT_TRUE(PostThreadMessageW(GetCurrentThreadId(), WM_USER + 3, 0, 0));
    ASSERT_TRUE(PostMessageW(b, WM_USER + 4, 0, 0));
    ASSERT_TRUE(PostMessageW(a, WM_USER + 5, 0, 0));

    struct Case
    {
        HWND filter;
        uint32_t min, max, remove;
        uint32_t expected; // 0: nothing
        HWND expectedWindow;
    };
    // The rows share one queue, so each depends on those before it. The first looks at +4 without
    // removing it, which is why the seventh still finds it. HWND_THREAD_MESSAGES takes +2, the
    // earlier windowless message; the range +5 to +9 skips +1; a null filter then takes +1, the
    // oldest left. Window a is now empty, and +3 and +4 follow in posting order. A range of 0 to 0
    // means no range limit.
    const Case cases[] = {
        {b, 0, 0, PM_NOREMOVE, WM_USER + 4, b},
        {HWND_THREAD_MESSAGES, 0, 0, PM_REMOVE, WM_USER + 2, nullptr},
        {a, WM_USER + 5, WM_USER + 9, PM_REMOVE, WM_USER + 5, a},
        {nullptr, 0, 0, PM_REMOVE, WM_USER + 1, a},
        {a, 0, 0, PM_REMOVE, 0, nullptr},
        {nullptr, 0, 0, PM_REMOVE, WM_USER + 3, nullptr},
        {nullptr, 0, 0, PM_REMOVE, WM_USER + 4, b},
        {nullptr, 0, 0, PM_REMOVE, 0, nullptr},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(index++);
        MSG msg;
        const bool taken = PeekMessageW(&msg, c.filter, c.min, c.max, c.remove);
        ASSERT_EQ(taken, c.expected != 0);
        if (taken) {
            EXPECT_EQ(msg.message, c.expected);
            EXPECT_EQ(msg.hwnd, c.expectedWindow);
        }
    }

    // The quit request comes after what was posted before it, with its code;
    // dispatching runs the window's procedure on this thread.
    ASSERT_TRUE(PostMessageW(a, kDouble, 4, 0));
    PostQuitMessage(3);
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, kDouble);
    EXPECT_EQ(DispatchMessageW(&msg), 8);
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 3u);
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));

    EXPECT_TRUE(DestroyWindow(a));
    EXPECT_TRUE(DestroyWindow(b));
}

TEST_F(MessageModelTest, CloseDestroysTheWindowAndDropsWhatWasPostedToIt)
{
    HWND window = createJournalWindow();
    ASSERT_NE(window, nullptr);
    // Drops the WM_CREATE entry, so that the two entries expected below are those of the close
    // alone.
    g_journal.take();
    ASSERT_TRUE(PostMessageW(window, WM_USER + 3, 0, 0));

    // The window belongs to this thread, so its procedure runs within the call. DefWindowProcW
    // destroys the window there, which puts WM_DESTROY in the journal before the send returns.
    EXPECT_EQ(SendMessageW(window, WM_CLOSE, 0, 0), 0);

    const auto seen = g_journal.take();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].message, static_cast<uint32_t>(WM_CLOSE));
    EXPECT_EQ(seen[1].message, static_cast<uint32_t>(WM_DESTROY));
    EXPECT_FALSE(IsWindow(window));
    EXPECT_FALSE(PostMessageW(window, WM_USER, 0, 0));
    EXPECT_EQ(getLastError(), kErrorInvalidWindowHandle);
    EXPECT_FALSE(DestroyWindow(window));

    // Only the quit request of WM_DESTROY is left.
    const auto left = drainQueue();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].message, static_cast<uint32_t>(WM_QUIT));
    EXPECT_EQ(left[0].wParam, 7u);
}

TEST_F(MessageModelTest, MessagesForAnotherThreadsWindowRunOnThatThread)
{
    WindowThread owner;
    ASSERT_NE(owner.window, nullptr);
    const uint32_t me = GetCurrentThreadId();
    ASSERT_NE(owner.threadId, me);

    EXPECT_EQ(SendMessageW(owner.window, kDouble, 21, 0), 42);
    uintptr_t answer = 0;
    // The return value tells success and the procedure's answer comes through the pointer, so an
    // answer of 0 can be told from a failure.
    EXPECT_NE(SendMessageTimeoutW(owner.window, kDouble, 5, 0, SMTO_NOTIMEOUTIFNOTHUNG, 30000, &answer), 0);
    EXPECT_EQ(answer, 10u);

    // Neither dispatching nor destroying reaches another thread's window.
    MSG foreign;
    foreign.hwnd = owner.window;
    foreign.message = kDouble;
    EXPECT_EQ(DispatchMessageW(&foreign), 0);
    EXPECT_EQ(getLastError(), kErrorInvalidWindowHandle);
    EXPECT_FALSE(DestroyWindow(owner.window));
    EXPECT_EQ(getLastError(), kErrorAccessDenied);

    ASSERT_TRUE(PostMessageW(owner.window, WM_USER + 2, 0, 0));
    ASSERT_TRUE(PostThreadMessageW(owner.threadId, WM_USER + 3, 0, 0));
    // The thread serves its posts in order, so once +3 is recorded +2 has run too, and the close
    // cannot drop it.
    ASSERT_TRUE(g_journal.waitFor(WM_USER + 3));
    ASSERT_TRUE(PostMessageW(owner.window, WM_CLOSE, 0, 0));
    ASSERT_TRUE(owner.waitEnded());

    std::vector<uint32_t> messages;
    for (const auto& seen : g_journal.take()) {
        EXPECT_EQ(seen.threadId, owner.threadId) << std::hex << seen.message;
        messages.push_back(seen.message);
    }
    // SetUp emptied the journal before the thread started, so the list begins with WM_CREATE. The
    // two kDouble entries are the two sends; the refused dispatch adds none.
    const std::vector<uint32_t> expected = {WM_CREATE,   kDouble,  kDouble,   WM_USER + 2,
                                            WM_USER + 3, WM_CLOSE, WM_DESTROY};
    EXPECT_EQ(messages, expected);
    EXPECT_FALSE(IsWindow(owner.window));
}

TEST_F(MessageModelTest, SendTimesOutWhileTheThreadIsBusyAndTheMessageStillRunsLater)
{
    WindowThread busy(WindowThread::Mode::HoldThenServe);
    // 99 is a value kDouble cannot return for wParam 1, so finding it afterwards shows that the
    // time-out left the answer untouched.
    uintptr_t answer = 99;
    EXPECT_EQ(SendMessageTimeoutW(busy.window, kDouble, 1, 0, SMTO_NORMAL, 20, &answer), 0);
    EXPECT_EQ(getLastError(), kErrorTimeout);
    EXPECT_EQ(answer, 99u);

    busy.release();
    EXPECT_TRUE(g_journal.waitFor(kDouble));
}

TEST_F(MessageModelTest, SenderIsReleasedWhenTheWindowsThreadEndsUnserved)
{
    // Held by pointer so the thread can be joined in mid-test; the handle and thread id are copied
    // because they are needed after that.
    auto ending = std::make_unique<WindowThread>(WindowThread::Mode::EndOnSend);
    const HWND window = ending->window;
    const uint32_t threadId = ending->threadId;
    g_journal.take();

    // The bound only keeps a broken model from hanging the test.
    uintptr_t answer = 99;
    // The send itself wakes the thread's poll, and the thread then ends. The error code tells this
    // release apart from a time-out.
    EXPECT_EQ(SendMessageTimeoutW(window, kDouble, 1, 0, SMTO_NORMAL, 30000, &answer), 0);
    EXPECT_EQ(getLastError(), kErrorInvalidWindowHandle);
    EXPECT_TRUE(ending->waitEnded());
    ending.reset();

    for (const auto& seen : g_journal.take())
        EXPECT_NE(seen.message, kDouble);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_FALSE(PostThreadMessageW(threadId, WM_USER, 0, 0));
    EXPECT_EQ(getLastError(), kErrorInvalidThreadId);
    EXPECT_EQ(SendMessageW(window, kDouble, 1, 0), 0);
    EXPECT_EQ(getLastError(), kErrorInvalidWindowHandle);
}

TEST_F(MessageModelTest, TwoThreadsThatSendToEachOtherBothGetTheirAnswers)
{
    HWND mine = createJournalWindow();
    ASSERT_NE(mine, nullptr);
    // Set before the send, because the other thread's procedure reads it while handling kAskPeer.
    g_peerWindow = mine;
    WindowThread other;

    // The other thread's procedure sends back to this thread's window while
    // this thread waits for its answer.
    uintptr_t answer = 0;
    EXPECT_NE(SendMessageTimeoutW(other.window, kAskPeer, 5, 0, SMTO_NORMAL, 30000, &answer), 0);
    EXPECT_EQ(answer, 11u);

    bool ranHere = false;
    for (const auto& seen : g_journal.take())
        if (seen.hwnd == mine && seen.message == kDouble)
            ranHere = seen.threadId == GetCurrentThreadId();
    EXPECT_TRUE(ranHere);
    g_peerWindow = nullptr;
    EXPECT_TRUE(DestroyWindow(mine));
}

// Two pipes for descriptors: the read ends are waited on.
struct Pipes
{
    // -1 marks an end that is not open. The destructor skips it, so a test that closes an end
    // itself must put -1 back, or the number would be closed twice.
    int fds[2][2] = {{-1, -1}, {-1, -1}};
    Pipes()
    {
        for (auto& p : fds)
            EXPECT_EQ(::pipe2(p, O_CLOEXEC | O_NONBLOCK), 0);
    }
    ~Pipes()
    {
        for (auto& p : fds)
            for (int fd : p)
                if (fd >= 0)
                    ::close(fd);
    }
    void fill(int index) { EXPECT_EQ(::write(fds[index][1], "x", 1), 1); }
};

TEST_F(MessageModelTest, WaitAnswersWhichInputCameFirst)
{
    enum class Setup { Nothing, SecondReadable, MessagePosted, WaitAll, ClosedDescriptor };
    struct Case
    {
        const char* name;
        Setup setup;
        uint32_t expected;
        uint32_t error;
    };
    // Two descriptors are passed, so results 0 and 1 name a descriptor and 2 stands for the
    // message queue.
    const Case cases[] = {
        {"nothing within the time", Setup::Nothing, WAIT_TIMEOUT, 0},
        {"second descriptor readable", Setup::SecondReadable, WAIT_OBJECT_0 + 1, 0},
        {"a posted message", Setup::MessagePosted, WAIT_OBJECT_0 + 2, 0},
        {"waiting for all", Setup::WaitAll, WAIT_FAILED, kErrorInvalidParameter},
        {"a descriptor that is not open", Setup::ClosedDescriptor, WAIT_FAILED, kErrorInvalidHandle},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Pipes pipes;
        int waited[2] = {pipes.fds[0][0], pipes.fds[1][0]};
        if (c.setup == Setup::SecondReadable)
            pipes.fill(1);
        if (c.setup == Setup::MessagePosted) {
            ASSERT_TRUE(PostMessageW(nullptr, WM_USER, 0, 0));
        }
        if (c.setup == Setup::ClosedDescriptor) {
            ::close(pipes.fds[1][0]);
            pipes.fds[1][0] = -1;
            // 1 << 20 is 1048576, far above the descriptors opened here. The number just closed
            // could be handed out again by a later open.
            waited[1] = 1 << 20;
        }
        const uint32_t timeout = c.setup == Setup::Nothing ? 0 : 30000;
        // Cleared so that a code left by an earlier row cannot pass for this call's.
        setLastError(0);
        EXPECT_EQ(MsgWaitForMultipleObjects(2, waited, c.setup == Setup::WaitAll, timeout, QS_ALLINPUT),
                  c.expected);
        if (c.error) {
            EXPECT_EQ(getLastError(), c.error);
        }
        // The wait reports a message without removing it; left in the queue, it would answer the
        // next row's wait.
        drainQueue();
    }
}

TEST_F(MessageModelTest, PostFromAnotherThreadWakesAnEndlessWait)
{
    const uint32_t me = GetCurrentThreadId();
    drainQueue(); // this thread's queue exists before the other thread posts
    std::thread poster([me] { EXPECT_TRUE(PostThreadMessageW(me, WM_USER + 8, 0, 0)); });
    // The result is the same whether the post comes before or during the wait. With no
    // descriptors, the queue's own result is WAIT_OBJECT_0 + 0.
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, false, INFINITE, QS_ALLINPUT), WAIT_OBJECT_0);
    poster.join();
    const auto taken = drainQueue();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].message, WM_USER + 8);
}

TEST_F(MessageModelTest, InputSourceTurnsWhatItReadsIntoMessagesAndABreakFailsTheWait)
{
    Pipes pipes;
    const int readEnd = pipes.fds[0][0];
    // The source returns true while it can go on and false once its input has ended. A byte of 3
    // becomes WM_USER + 3 in this thread's queue.
    setThreadInputSource(readEnd, [readEnd] {
        char byte = 0;
        if (::read(readEnd, &byte, 1) != 1)
            return false; // the writer has gone
        return PostMessageW(nullptr, WM_USER + static_cast<uint32_t>(byte), 0, 0);
    });
    ASSERT_EQ(::write(pipes.fds[0][1], "\x03", 1), 1);
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, false, 30000, QS_ALLINPUT), WAIT_OBJECT_0);
    auto taken = drainQueue();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].message, WM_USER + 3);

    // A wake-up from another thread makes the wait ask the source again,
    // with nothing on the descriptor: the source finds what it had taken.
    setThreadInputSource(readEnd, [] { return PostMessageW(nullptr, WM_USER + 9, 0, 0); });
    const uint32_t me = GetCurrentThreadId();
    std::thread waker([me] { EXPECT_TRUE(wakeThread(me)); });
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, false, 30000, QS_ALLINPUT), WAIT_OBJECT_0);
    waker.join();
    taken = drainQueue();
    // Checks for at least one message, since this source posts another each time it is asked.
    ASSERT_FALSE(taken.empty());
    EXPECT_EQ(taken[0].message, WM_USER + 9);

    // With the write end closed, read returns 0, so the source answers false and the wait fails
    // with the broken-pipe code.
    setThreadInputSource(readEnd, [readEnd] {
        char byte = 0;
        return ::read(readEnd, &byte, 1) == 1;
    });
    ::close(pipes.fds[0][1]);
    pipes.fds[0][1] = -1;
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, false, 30000, QS_ALLINPUT), WAIT_FAILED);
    EXPECT_EQ(getLastError(), kErrorBrokenPipe);
    // Removes the source before the pipe closes, since it belongs to the thread and would outlast
    // this test. The time-out below shows that the wait works again after the failure.
    setThreadInputSource(-1, {});
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, false, 0, QS_ALLINPUT), WAIT_TIMEOUT);
}

} // namespace
