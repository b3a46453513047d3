// The clipboard calls under their Windows names, on the model clipboard that
// the watcher's tests run on: the backend chosen once per process, the open
// lock, Empty and the owner, stored and delayed formats (rendered on the
// owner's thread once, then kept), the walk of formats, names, blocks handed
// out until Close, change notices and the viewer chain.
#include "platform/WinClipboardApi.h"
#include "platform/ClipboardBackend.h"
#include "platform/ClipboardFormats.h"
#include "platform/GlobalMemory.h"
#include "platform/ModelClipboard.h"
#include "platform/WinError.h"
#include "platform/WinWindowApi.h"

#include "ClipboardUpdateCount.h"
#include "support/Gate.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

using namespace Platform;

namespace {

// The model every test of this file runs on, installed before the first
// clipboard call of the process.
std::shared_ptr<ModelClipboard> installedModel()
{
    static const std::shared_ptr<ModelClipboard> model = [] {
        auto made = std::make_shared<ModelClipboard>();
        return ClipboardBackend::install(made) ? made : nullptr;
    }();
    return model;
}

HGLOBAL blockOf(const std::vector<uint8_t>& bytes)
{
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    if (block && !bytes.empty())
        std::memcpy(GlobalLock(block), bytes.data(), bytes.size());
    return block;
}

std::vector<uint8_t> bytesOf(HGLOBAL block)
{
    const auto* bytes = static_cast<const uint8_t*>(GlobalLock(block));
    return bytes ? std::vector<uint8_t>(bytes, bytes + GlobalSize(block)) : std::vector<uint8_t>();
}

const std::vector<uint8_t> kRendered = {'r', 'e', 'n', 'd', 'e', 'r', 'e', 'd', 0};

// A window on a thread of its own that hears of changes and renders delayed
// formats, as the watcher's window does: a format listener, or a viewer that
// joined the chain (and heard what the clipboard held as it joined).
class OwnerThread
{
public:
    enum class Joins { FormatListeners, ViewerChain };

    explicit OwnerThread(Joins joins = Joins::FormatListeners) : m_joins(joins)
    {
        m_thread = std::thread([this] { run(); });
        EXPECT_TRUE(m_ready.wait());
    }
    ~OwnerThread()
    {
        PostThreadMessageW(m_threadId, WM_QUIT, 0, 0);
        m_thread.join();
    }
    bool waitForUpdates(int wanted) { return s_updates.waitAtLeast(wanted); }
    int updates() { return s_updates.current(); }

    // Set on the window's thread before the constructor returns.
    HWND window = nullptr;
    bool listening = false;
    // A viewer's: the next window the chain gave, and what the window heard
    // while it joined.
    HWND next = reinterpret_cast<HWND>(1);
    int drawsWhileJoining = 0;
    std::vector<uint32_t> formatsWhileJoining;

private:
    static LRESULT proc(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam)
    {
        if (message == WM_DRAWCLIPBOARD) {
            ++s_current->drawsWhileJoining;
            if (OpenClipboard(hwnd)) {
                for (uint32_t format = EnumClipboardFormats(0);
                     format && s_current->formatsWhileJoining.size() < 10; format = EnumClipboardFormats(format))
                    s_current->formatsWhileJoining.push_back(format);
                CloseClipboard();
            }
            return 0;
        }
        if (message == WM_CLIPBOARDUPDATE) {
            s_updates.add();
            return 0;
        }
        if (message == WM_RENDERFORMAT) {
            // Handed over without opening: the pasting program holds it.
            SetClipboardData(static_cast<uint32_t>(wParam), blockOf(kRendered));
            return 0;
        }
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }

    void run()
    {
        m_threadId = GetCurrentThreadId();
        static const bool registered = [] {
            WNDCLASSW windowClass;
            windowClass.lpfnWndProc = proc;
            windowClass.lpszClassName = u"QxTestClipboardOwner";
            return RegisterClassW(&windowClass) != 0;
        }();
        EXPECT_TRUE(registered);
        s_updates.reset();
        s_current = this;
        window = CreateWindowExW(0, u"QxTestClipboardOwner", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                 nullptr, nullptr);
        if (m_joins == Joins::ViewerChain)
            next = SetClipboardViewer(window);
        else
            listening = AddClipboardFormatListener(window);
        m_ready.open();
        for (bool running = true; running;) {
            MsgWaitForMultipleObjects(0, nullptr, false, 30000, QS_ALLINPUT);
            MSG msg;
            while (running && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                if (msg.message == WM_QUIT)
                    running = false;
                else
                    DispatchMessageW(&msg);
            }
        }
        if (m_joins == Joins::ViewerChain)
            ChangeClipboardChain(window, next);
        RemoveClipboardFormatListener(window);
        DestroyWindow(window);
    }

    static QxPlatformTest::ClipboardUpdateCount s_updates;
    static OwnerThread* s_current;
    const Joins m_joins;
    uint32_t m_threadId = 0;
    QxTest::Gate m_ready;
    std::thread m_thread;
};

QxPlatformTest::ClipboardUpdateCount OwnerThread::s_updates;
OwnerThread* OwnerThread::s_current = nullptr;

class WinClipboardApiTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        model = installedModel();
        if (!model)
            GTEST_SKIP() << "another clipboard backend was chosen before this test";
    }

    std::shared_ptr<ModelClipboard> model;
};

TEST_F(WinClipboardApiTest, TheBackendIsChosenOnceBeforeTheFirstCall)
{
    EXPECT_EQ(ClipboardBackend::current(), model);
    EXPECT_FALSE(ClipboardBackend::install(std::make_shared<ModelClipboard>()));
    EXPECT_EQ(ClipboardBackend::current(), model);
}

TEST_F(WinClipboardApiTest, TheOwnersCycleAnnouncesEveryChangeAndRendersADelayedFormatOnce)
{
    OwnerThread owner;
    ASSERT_TRUE(owner.listening);
    const uint32_t html = RegisterClipboardFormatW(u"HTML Format");
    ASSERT_GE(html, ClipboardFormats::kFirstRegistered);
    const uint32_t firstSequence = GetClipboardSequenceNumber();

    // The open lock belongs to one window at a time.
    ASSERT_TRUE(OpenClipboard(owner.window));
    EXPECT_FALSE(OpenClipboard(nullptr));
    EXPECT_EQ(getLastError(), kErrorAccessDenied);
    ASSERT_TRUE(EmptyClipboard());
    EXPECT_EQ(GetClipboardOwner(), owner.window);

    // Bytes handed over belong to the system; no bytes offer the format.
    HGLOBAL text = blockOf({'a', 0, 0, 0});
    EXPECT_EQ(SetClipboardData(13, text), text);
    EXPECT_EQ(GlobalSize(text), 0u); // the block is the system's, and gone
    EXPECT_EQ(SetClipboardData(html, nullptr), nullptr);
    EXPECT_EQ(getLastError(), kErrorSuccess);
    HGLOBAL oem = blockOf({'x', 0});
    EXPECT_EQ(SetClipboardData(7, oem), oem);

    // The walk gives the formats in their order.
    std::vector<uint32_t> walked;
    for (uint32_t format = EnumClipboardFormats(0); format && walked.size() < 10;
         format = EnumClipboardFormats(format))
        walked.push_back(format);
    EXPECT_EQ(walked, (std::vector<uint32_t>{13, html, 7}));
    EXPECT_EQ(getLastError(), kErrorSuccess);
    ASSERT_TRUE(CloseClipboard());
    EXPECT_EQ(EnumClipboardFormats(0), 0u);
    EXPECT_EQ(getLastError(), kErrorClipboardNotOpen);

    // The own Empty counts and is announced; the watcher tells it apart by
    // the owner.
    ASSERT_TRUE(owner.waitForUpdates(1));
    EXPECT_EQ(GetClipboardSequenceNumber(), firstSequence + 1);

    // Another program pastes: the delayed format is rendered on the owner's
    // thread once, then answered from what it handed over.
    EXPECT_EQ(model->pasteByOtherProgram(13), (std::vector<uint8_t>{'a', 0, 0, 0}));
    const int rendersBefore = model->renderRequests();
    EXPECT_EQ(model->pasteByOtherProgram(html), kRendered);
    EXPECT_EQ(model->pasteByOtherProgram(html), kRendered);
    EXPECT_EQ(model->renderRequests(), rendersBefore + 1);
    EXPECT_FALSE(model->pasteByOtherProgram(1).has_value());

    // Another program's copy: announced, and the owner is no window of ours.
    ASSERT_TRUE(model->copyByOtherProgram({{1, {'z', 0}}, {13, {'z', 0, 0, 0}}}));
    ASSERT_TRUE(owner.waitForUpdates(2));
    EXPECT_EQ(GetClipboardSequenceNumber(), firstSequence + 2);
    EXPECT_EQ(GetClipboardOwner(), nullptr);
    EXPECT_EQ(owner.updates(), 2);
}

TEST_F(WinClipboardApiTest, DataBlocksAreTheClipboardsUntilItCloses)
{
    ASSERT_TRUE(model->copyByOtherProgram({{13, {'h', 0, 'i', 0, 0, 0}}}));
    EXPECT_EQ(GetClipboardData(13), nullptr);
    EXPECT_EQ(getLastError(), kErrorClipboardNotOpen);

    model->holdOpenByOtherProgram(true);
    EXPECT_FALSE(OpenClipboard(nullptr));
    EXPECT_EQ(getLastError(), kErrorAccessDenied);
    model->holdOpenByOtherProgram(false);

    ASSERT_TRUE(OpenClipboard(nullptr));
    HANDLE data = GetClipboardData(13);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(bytesOf(data), (std::vector<uint8_t>{'h', 0, 'i', 0, 0, 0}));
    EXPECT_EQ(GetClipboardData(8), nullptr);
    // Without an owner window of ours nothing may be offered; a block
    // refused stays the caller's, bytes and all.
    EXPECT_EQ(SetClipboardData(8, nullptr), nullptr);
    EXPECT_EQ(getLastError(), kErrorAccessDenied);
    HGLOBAL refused = blockOf({'k', 'e', 'p', 't'});
    EXPECT_EQ(SetClipboardData(8, refused), nullptr);
    EXPECT_EQ(getLastError(), kErrorAccessDenied);
    EXPECT_EQ(bytesOf(refused), (std::vector<uint8_t>{'k', 'e', 'p', 't'}));
    EXPECT_EQ(GlobalFree(refused), nullptr);
    // A block read for the caller is the caller's: it outlives the Close.
    HANDLE kept = GetClipboardDataForCaller(13);
    ASSERT_NE(kept, nullptr);
    ASSERT_TRUE(CloseClipboard());
    EXPECT_EQ(GlobalSize(data), 0u);
    EXPECT_EQ(getLastError(), kErrorInvalidHandle);
    EXPECT_EQ(bytesOf(kept), (std::vector<uint8_t>{'h', 0, 'i', 0, 0, 0}));
    EXPECT_EQ(GlobalFree(kept), nullptr);
    EXPECT_EQ(GetClipboardDataForCaller(13), nullptr);
    EXPECT_EQ(getLastError(), kErrorClipboardNotOpen);
    EXPECT_FALSE(CloseClipboard());
    EXPECT_EQ(getLastError(), kErrorClipboardNotOpen);
}

TEST(GlobalMemoryTest, BytesMoveInAndOutOfBlocksWithoutCopying)
{
    std::vector<uint8_t> bytes(1000, 7);
    const uint8_t* const where = bytes.data();
    HGLOBAL block = GlobalAllocFrom(std::move(bytes));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(GlobalLock(block), where);
    EXPECT_EQ(GlobalSize(block), 1000u);

    std::vector<uint8_t> other = {1, 2};
    ASSERT_TRUE(GlobalExchangeBytes(block, other));
    EXPECT_EQ(other.data(), where);
    EXPECT_EQ(GlobalSize(block), 2u);
    const auto taken = GlobalTakeBytes(block);
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(*taken, (std::vector<uint8_t>{1, 2}));
    // Taking the bytes freed the block.
    EXPECT_EQ(GlobalSize(block), 0u);
    EXPECT_EQ(getLastError(), kErrorInvalidHandle);
    EXPECT_FALSE(GlobalTakeBytes(block).has_value());
    EXPECT_FALSE(GlobalExchangeBytes(block, other));
    EXPECT_EQ(getLastError(), kErrorInvalidHandle);

    // An empty block still has an address to lock; a new one starts zeroed.
    HGLOBAL empty = GlobalAllocFrom(std::vector<uint8_t>());
    ASSERT_NE(empty, nullptr);
    EXPECT_NE(GlobalLock(empty), nullptr);
    EXPECT_EQ(GlobalSize(empty), 0u);
    EXPECT_EQ(GlobalFree(empty), nullptr);
    HGLOBAL zeroed = GlobalAlloc(GMEM_MOVEABLE, 64);
    EXPECT_EQ(bytesOf(zeroed), std::vector<uint8_t>(64, 0));
    EXPECT_EQ(GlobalFree(zeroed), nullptr);
}

TEST_F(WinClipboardApiTest, AViewerHearsWhatTheClipboardHoldsAsItJoinsAndEveryChangeAfter)
{
    // A copy made before the window watches is told while it joins, within
    // the call; the chain has no next window.
    ASSERT_TRUE(model->copyByOtherProgram({{13, {'v', 0, 0, 0}}, {1, {'v', 0}}}));
    OwnerThread viewer(OwnerThread::Joins::ViewerChain);
    ASSERT_NE(viewer.window, nullptr);
    EXPECT_EQ(viewer.next, nullptr);
    EXPECT_EQ(viewer.drawsWhileJoining, 1);
    EXPECT_EQ(viewer.formatsWhileJoining, (std::vector<uint32_t>{13, 1}));

    // A change before the window would register as a format listener is
    // heard of all the same.
    ASSERT_TRUE(model->copyByOtherProgram({{13, {'w', 0, 0, 0}}}));
    EXPECT_TRUE(viewer.waitForUpdates(1));
}

TEST_F(WinClipboardApiTest, NamesAndTheViewerChainOfAWindowThatIsNone)
{
    const uint32_t format = RegisterClipboardFormatW(u"application/x-qx-name");
    EXPECT_EQ(RegisterClipboardFormatW(u"APPLICATION/X-QX-NAME"), format);
    char16_t buffer[8];
    EXPECT_EQ(GetClipboardFormatNameW(format, buffer, 8), 7);
    EXPECT_EQ(std::u16string(buffer), u"applica");
    char16_t whole[64];
    EXPECT_EQ(GetClipboardFormatNameW(format, whole, 64), 21);
    EXPECT_EQ(std::u16string(whole), u"application/x-qx-name");
    EXPECT_EQ(GetClipboardFormatNameW(13, whole, 64), 0);
    EXPECT_EQ(RegisterClipboardFormatW(nullptr), 0u);
    EXPECT_EQ(RegisterClipboardFormatW(std::u16string(300, u'n').c_str()), 0u);
    EXPECT_EQ(getLastError(), kErrorInvalidParameter);

    EXPECT_EQ(SetClipboardViewer(reinterpret_cast<HWND>(0x1234)), nullptr);
    EXPECT_FALSE(ChangeClipboardChain(reinterpret_cast<HWND>(0x1234), nullptr));
    EXPECT_FALSE(AddClipboardFormatListener(reinterpret_cast<HWND>(0x1234)));
    EXPECT_EQ(getLastError(), kErrorInvalidWindowHandle);
    EXPECT_FALSE(RemoveClipboardFormatListener(reinterpret_cast<HWND>(0x1234)));
}

} // namespace
