// The X clipboard's ownership and change notices, on an X server of the
// test's own with xclip as the other program: changes counted and announced
// to listeners, the open lock, Empty taking CLIPBOARD (never PRIMARY) until
// another client takes it, pastes of stored and rendered bytes, a listener
// thread replaced, a server that dies or hangs, and the backend carrying each
// target from X and back.
#include "platform/XClipboard.h"
#include "platform/ClipboardDocumentCodec.h"
#include "platform/ClipboardFormats.h"
#include "platform/ClipboardPngCodec.h"
#include "support/ClipboardTestImages.h"
#include "platform/ClipboardTextCodec.h"
#include "platform/WinError.h"
#include "platform/WinWindowApi.h"
#include "platform/XClipboardBackend.h"
#include "platform/XClipboardReader.h"

#include "ClipboardUpdateCount.h"
#include "support/Gate.h"
#include "support/PrivateXServer.h"

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Runs an XClipboard against an X server started for each test and checks what it reports and what
// other X clients receive. A listener thread owns a window whose procedure counts change notices
// in a global counter and answers render requests through a global pointer. Tests act as the other
// program by spawning xclip or by speaking raw xcb. Because notices arrive asynchronously, a test
// waits for the counter to reach an expected value before it looks at owner, formats or data.
// Content is put on the clipboard in the order open, empty, setData, close.
extern char** environ;

using namespace Platform;
using QxTest::smallClipboardPng;

namespace {

// WM_CLIPBOARDUPDATE notices seen by the listener windows.
QxPlatformTest::ClipboardUpdateCount g_clipboardUpdates;
// The clipboard a render request hands its data to, and the requests seen.
std::atomic<XClipboard*> g_renderingClipboard{nullptr};
// Raised on the listener thread and read by the test thread, hence atomic. Only the test that
// counts renders sets it back to zero.
std::atomic<int> g_renderRequests{0};
// The bytes carry no terminating NUL, so a paste has to return exactly these nine bytes.
const std::vector<uint8_t> kRenderedRtf = {'{', '\\', 'r', 't', 'f', '1', ' ', 'x', '}'};

// Runs on whichever thread dispatches for the window. For a render request wParam is the format
// wanted, and setData is called from inside the message, while the clipboard is not open.
LRESULT clipboardListenerProc(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_RENDERFORMAT) {
        ++g_renderRequests;
        // The pointer is null unless a test has set it. A render request is then counted but no
        // data is handed over.
        if (XClipboard* clipboard = g_renderingClipboard.load())
            clipboard->setData(static_cast<uint32_t>(wParam), kRenderedRtf);
        return 0;
    }
    if (message == WM_CLIPBOARDUPDATE) {
        g_clipboardUpdates.add();
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// The static initializer runs once per process and is thread-safe, so the listener threads and the
// tests that make a window themselves share one class registration. The window belongs to the
// calling thread, which must also destroy it.
HWND createClipboardListenerWindow()
{
    static const bool registered = [] {
        WNDCLASSW windowClass;
        windowClass.lpfnWndProc = clipboardListenerProc;
        windowClass.lpszClassName = u"QxTestClipboardListener";
        return RegisterClassW(&windowClass) != 0;
    }();
    EXPECT_TRUE(registered);
    return CreateWindowExW(0, u"QxTestClipboardListener", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                           nullptr, nullptr);
}

// A listener thread: a window registered as format listener, served until
// WM_QUIT or until its wait fails.
class ClipboardListenerThread
{
public:
    // leaveAtEnd: the thread ends without removing its listener, and its
    // window goes with it.
    explicit ClipboardListenerThread(XClipboard& clipboard, bool leaveAtEnd = false)
        : m_clipboard(clipboard), m_leaveAtEnd(leaveAtEnd)
    {
        // The thread starts in the constructor body, when the gates and flags it uses already
        // exist. Waiting for m_ready makes window, threadId and listening readable by the test as
        // soon as the constructor returns.
        m_thread = std::thread([this] { run(); });
        EXPECT_TRUE(m_ready.wait());
    }
    // WM_QUIT ends the message loop, and the join keeps run() from touching members that are being
    // destroyed. If the loop has already ended on a failed wait, or never began, the join simply
    // returns once the thread is finished.
    ~ClipboardListenerThread()
    {
        PostThreadMessageW(threadId, WM_QUIT, 0, 0);
        m_thread.join();
    }
    // True once the message loop has stopped on a failed wait. Only then may failure be read,
    // since it is written just before this gate opens.
    bool waitFailed() { return m_failed.wait(); }

    // This and the next two fields are written by run() before m_ready opens and not changed
    // afterwards, which is why the test thread can read them without a lock. The window is gone
    // once the thread has ended.
    HWND window = nullptr;
    uint32_t threadId = 0;
    bool listening = false;
    uint32_t failure = 0;

private:
    void run()
    {
        threadId = GetCurrentThreadId();
        window = createClipboardListenerWindow();
        listening = m_clipboard.addListener(window);
        // Opened even when addListener failed, so the constructor does not hang. That is why tests
        // assert listening right after building the object.
        m_ready.open();
        // Without a registered listener the loop is skipped and the thread goes straight to its
        // cleanup.
        for (bool running = listening; running;) {
            // With no handles given, the wait ends on a message, on failure or after 30 seconds. A
            // timeout is harmless: the queue is found empty and the wait starts again.
            if (MsgWaitForMultipleObjects(0, nullptr, false, 30000, QS_ALLINPUT) == WAIT_FAILED) {
                // The error is taken at once, before another call can replace it, and stored
                // before the gate opens so that waitFailed() makes it visible to the test.
                failure = getLastError();
                m_failed.open();
                break;
            }
            MSG msg;
            // The queue is emptied before waiting again, because by the Win32 rule the wait
            // reports new input and not messages that were already there. WM_QUIT stops the
            // draining, so messages queued behind it are not dispatched.
            while (running && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                if (msg.message == WM_QUIT)
                    running = false;
                else
                    DispatchMessageW(&msg);
            }
        }
        // The listener is removed while its window still exists, and both steps run on the thread
        // that created the window. With m_leaveAtEnd neither is done, so the clipboard is not told
        // that its listener thread has gone.
        if (!m_leaveAtEnd) {
            if (listening)
                m_clipboard.removeListener(window);
            DestroyWindow(window);
        }
    }

    XClipboard& m_clipboard;
    const bool m_leaveAtEnd;
    QxTest::Gate m_ready;
    QxTest::Gate m_failed;
    std::thread m_thread;
};

// Runs a program on the display with the input on its stdin; its exit
// status, and what it wrote when output is given.
int runOnDisplay(const std::string& display, std::vector<std::string> args, const std::string& input = {},
                 std::string* output = nullptr)
{
    int in[2];
    int out[2] = {-1, -1};
    // Close-on-exec keeps the original pipe ends out of the child, leaving it only the copies made
    // at descriptors 0 and 1. Otherwise the child would hold the write end of its own stdin and
    // never see end of file.
    if (::pipe2(in, O_CLOEXEC) != 0 || (output && ::pipe2(out, O_CLOEXEC) != 0))
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    // xclip started with -i leaves a background process behind as the selection's owner. Were that
    // process to hold an output pipe, the read loop below would not end, so without an output
    // string stdout goes to /dev/null.
    if (output)
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The child gets just these two variables instead of the test's environment, so it talks to
    // the private server and not to a display the test was started from.
    std::vector<std::string> env = {"DISPLAY=" + display, "PATH=/usr/bin:/bin"};
    // Both arrays hold pointers into the strings of args and env, which must stay alive and
    // unchanged until posix_spawn has returned. Taking args by value is what makes its characters
    // writable here.
    std::vector<char*> argv, envp;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    for (auto& entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    // argv[0] is used as a path and not searched for in PATH, so callers pass absolute program
    // names.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    // The whole input is written before any output is read. That cannot block both sides, because
    // callers give either input or an output string, never both. Closing the write end afterwards
    // gives the child its end of file.
    if (spawned == 0 && !input.empty()) {
        EXPECT_EQ(::write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    }
    ::close(in[1]);
    // The parent's copy of the write end has to be closed first, or read() would wait forever
    // instead of returning 0 when the child exits.
    if (output) {
        ::close(out[1]);
        char buffer[4096];
        for (ssize_t n; spawned == 0 && (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
            output->append(buffer, static_cast<size_t>(n));
        ::close(out[0]);
    }
    if (spawned != 0)
        return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal gives -1, like one that could not be started. When timeout runs
    // out its own exit status 124 comes through here, and tests check for that value.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Copies text into CLIPBOARD from xclip, which stays as its owner.
void copyWithXclip(const std::string& display, const std::string& text)
{
    // The zero status belongs to the foreground xclip, so it says that the copy was handed over.
    // The clipboard under test may not have noticed the change yet, so callers wait on the notice
    // counter next.
    EXPECT_EQ(runOnDisplay(display, {"/usr/bin/xclip", "-selection", "clipboard", "-i"}, text), 0);
}

// The owner of a selection as another client sees it.
xcb_window_t selectionOwnerSeenBy(xcb_connection_t* c, const char* selection)
{
    // The second argument, 0, asks the server to create the atom if it does not exist yet, so a
    // selection that nobody has used still gets a valid query.
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(selection)), selection), nullptr);
    if (!atom)
        return XCB_NONE;
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr);
    // A missing reply yields XCB_NONE, the same value as a selection without an owner.
    const xcb_window_t window = owner ? owner->owner : XCB_NONE;
    std::free(atom);
    std::free(owner);
    return window;
}

// A 2 by 2 DIB of 24 bits.
std::vector<uint8_t> smallClipboardDib()
{
    // The start of a 40-byte header in little-endian order: width 2, height 2, one plane, 24 bits
    // per pixel. The resize fills the rest with zeros, which also means no compression.
    std::vector<uint8_t> dib = {40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0};
    dib.resize(40, 0);
    // Each row is 2 pixels of 3 bytes, 6 in all, padded to 8. Two rows make 16 bytes, valued 0x30
    // to 0x3F, and the whole DIB is 56 bytes.
    for (int i = 0; i < 16; ++i)
        dib.push_back(static_cast<uint8_t>(0x30 + i));
    return dib;
}


// Each test gets a fresh server, and is skipped when xclip or the server is not available. The
// notice counter is global and so has to be reset here, or notices from an earlier test would
// satisfy a later wait.
class XClipboardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (::access("/usr/bin/xclip", X_OK) != 0)
            GTEST_SKIP() << "xclip is not installed";
        if (!m_server.running())
            GTEST_SKIP() << "no private X server (Xvfb) could be started";
        g_clipboardUpdates.reset();
    }

    // As a fixture member it outlives everything a test body declares, so clipboards, readers and
    // listener threads are gone before the server is.
    QxTest::PrivateXServer m_server;
};

TEST_F(XClipboardTest, EveryChangeByAnotherClientIsCountedAndAnnouncedOnce)
{
    XClipboard clipboard(m_server.name());
    ClipboardListenerThread listener(clipboard);
    ASSERT_TRUE(listener.listening);
    // The listener is already connected at this point, so connecting and watching do not
    // themselves count as a change.
    EXPECT_EQ(clipboard.sequenceNumber(), 0u);

    copyWithXclip(m_server.name(), "one");
    // Waiting before the second copy keeps the two changes apart, so each one has to produce its
    // own notice.
    ASSERT_TRUE(g_clipboardUpdates.waitAtLeast(1));
    copyWithXclip(m_server.name(), "two");
    ASSERT_TRUE(g_clipboardUpdates.waitAtLeast(2));

    EXPECT_EQ(g_clipboardUpdates.current(), 2);
    EXPECT_EQ(clipboard.sequenceNumber(), 2u);
    // owner() names a window of this process. It is null while another X client holds the
    // selection, even though the selection does have an owner.
    EXPECT_EQ(clipboard.owner(), nullptr);
}

TEST_F(XClipboardTest, EmptyTakesClipboardForTheOpenWindowUntilAnotherClientTakesIt)
{
    XClipboard clipboard(m_server.name());
    ClipboardListenerThread listener(clipboard);
    ASSERT_TRUE(listener.listening);
    const HWND mine = listener.window;
    // Made on the test thread, whose messages are not pumped. It serves only as a second window
    // that tries to open the clipboard.
    const HWND other = createClipboardListenerWindow();
    ASSERT_NE(other, nullptr);

    // The open lock.
    EXPECT_FALSE(clipboard.empty());
    EXPECT_EQ(getLastError(), kErrorClipboardNotOpen);
    ASSERT_TRUE(clipboard.open(mine));
    EXPECT_FALSE(clipboard.open(other));
    EXPECT_EQ(getLastError(), kErrorAccessDenied);
    // The window that holds the lock may open again, but opens are not counted: the single close
    // further down releases it and the one after that fails.
    EXPECT_TRUE(clipboard.open(mine));

    // Empty takes CLIPBOARD, and only CLIPBOARD, for the window.
    ASSERT_TRUE(clipboard.empty());
    EXPECT_EQ(clipboard.owner(), mine);
    int screen = 0;
    // A separate connection asks the server itself, so the result does not rest on what the
    // clipboard believes about its own ownership.
    xcb_connection_t* peer = xcb_connect(m_server.name().c_str(), &screen);
    ASSERT_EQ(xcb_connection_has_error(peer), 0);
    EXPECT_EQ(selectionOwnerSeenBy(peer, "CLIPBOARD"), clipboard.selectionWindow());
    EXPECT_NE(clipboard.selectionWindow(), 0u);
    EXPECT_EQ(selectionOwnerSeenBy(peer, "PRIMARY"), static_cast<xcb_window_t>(XCB_NONE));
    xcb_disconnect(peer);

    // Offered formats keep their first order; only the owner may offer.
    EXPECT_TRUE(clipboard.setData(13, std::nullopt));
    EXPECT_TRUE(clipboard.setData(1, std::vector<uint8_t>{'a', 0}));
    EXPECT_TRUE(clipboard.setData(13, std::vector<uint8_t>{'a', 0, 0, 0}));
    // Format 13 was first promised without data, then 1 was stored, then 13 was given bytes. The
    // second call for 13 fills in the existing entry, so the list is 13, 1 with no duplicate and
    // no move to the end.
    EXPECT_EQ(clipboard.offeredFormats(), (std::vector<uint32_t>{13, 1}));
    EXPECT_TRUE(clipboard.close());
    EXPECT_FALSE(clipboard.close());
    EXPECT_EQ(getLastError(), kErrorClipboardNotOpen);
    // Owning the clipboard is not enough for storing: once it is closed even the owner is turned
    // away.
    EXPECT_FALSE(clipboard.setData(7, std::nullopt));
    EXPECT_EQ(getLastError(), kErrorClipboardNotOpen);
    // Opening does not change ownership. The other window gets the lock, but the clipboard still
    // belongs to mine, so its setData is denied with a different error than for a closed
    // clipboard.
    ASSERT_TRUE(clipboard.open(other));
    EXPECT_FALSE(clipboard.setData(7, std::nullopt));
    EXPECT_EQ(getLastError(), kErrorAccessDenied);
    EXPECT_TRUE(clipboard.close());

    // Our own change counts too (the watcher tells it apart by the owner).
    ASSERT_TRUE(g_clipboardUpdates.waitAtLeast(1));
    // One empty and several setData calls add up to a single change, so storing formats does not
    // move the sequence number.
    EXPECT_EQ(clipboard.sequenceNumber(), 1u);

    // A paste from another program is answered at once, never left waiting
    // (timeout only guards the test against a hang).
    EXPECT_NE(runOnDisplay(m_server.name(),
                           {"/usr/bin/timeout", "30", "/usr/bin/xclip", "-o", "-selection", "clipboard"}),
              124);
    // Being pasted from leaves the ownership as it was.
    EXPECT_EQ(clipboard.owner(), mine);

    copyWithXclip(m_server.name(), "theirs");
    ASSERT_TRUE(g_clipboardUpdates.waitAtLeast(2));
    EXPECT_EQ(clipboard.sequenceNumber(), 2u);
    EXPECT_EQ(clipboard.owner(), nullptr);
    // Losing the selection also drops what was offered, so formats of the former content cannot be
    // mistaken for those of the new owner.
    EXPECT_TRUE(clipboard.offeredFormats().empty());
    EXPECT_TRUE(DestroyWindow(other));
}

TEST_F(XClipboardTest, AnotherProgramPastesStoredAndRenderedBytes)
{
    XClipboard clipboard(m_server.name());
    // Set before anything can be pasted, because the render request arrives on the listener thread
    // and finds the clipboard only through this pointer.
    g_renderingClipboard = &clipboard;
    g_renderRequests = 0;
    ClipboardListenerThread listener(clipboard);
    ASSERT_TRUE(listener.listening);
    const uint32_t own = ClipboardFormats::instance().registerFormat(u"application/x-qxtest");
    const uint32_t rtf = ClipboardFormats::instance().registerFormat(u"Rich Text Format");
    ASSERT_TRUE(clipboard.open(listener.window));
    ASSERT_TRUE(clipboard.empty());
    ASSERT_TRUE(clipboard.setData(own, std::vector<uint8_t>{'a', 'b', 0, 'c'}));
    // A format without bytes is a promise: the data is asked for with WM_RENDERFORMAT when
    // somebody first pastes it.
    ASSERT_TRUE(clipboard.setData(rtf, std::nullopt));
    // Text as a peer frames it: UTF-16LE, a NUL code unit and a terminator byte.
    std::vector<uint8_t> unicode;
    // Code units are split low byte first. U+1F600 is the surrogate pair D83D DE00 and becomes the
    // bytes 3D D8 00 DE.
    for (char16_t unit : std::u16string(u"h\u00e9llo \U0001F600\r\n"))
        unicode.insert(unicode.end(), {static_cast<uint8_t>(unit & 0xFF), static_cast<uint8_t>(unit >> 8)});
    // These three zero bytes make the length odd. None of them may show up in the pasted text,
    // which is expected to end at the line break.
    unicode.insert(unicode.end(), {0, 0, 0});
    ASSERT_TRUE(clipboard.setData(13, unicode));
    ASSERT_TRUE(clipboard.close());
    // Outside a render, data cannot be handed over without opening.
    EXPECT_FALSE(clipboard.setData(rtf, kRenderedRtf));

    const std::vector<std::string> paste = {"/usr/bin/timeout", "30", "/usr/bin/xclip", "-o", "-selection",
                                            "clipboard",        "-t"};
    auto pasteTarget = [&](const std::string& target, std::string* output) {
        auto args = paste;
        // The target has to come last, since the argument list ends with the -t option it belongs
        // to.
        args.push_back(target);
        return runOnDisplay(m_server.name(), args, {}, output);
    };
    std::string targets;
    EXPECT_EQ(pasteTarget("TARGETS", &targets), 0);
    // After the two protocol targets come the formats in the order they were set. The registered
    // name goes out unchanged, Rich Text Format as text/rtf, and format 13 becomes three text
    // targets.
    EXPECT_EQ(targets, "TARGETS\nTIMESTAMP\napplication/x-qxtest\ntext/rtf\nUTF8_STRING\ntext/"
                       "plain;charset=utf-8\nSTRING\n");

    std::string stored;
    EXPECT_EQ(pasteTarget("application/x-qxtest", &stored), 0);
    // The explicit length of 4 keeps the NUL inside the value; built from a plain literal the
    // expected string would stop after "ab".
    EXPECT_EQ(stored, std::string("ab\0c", 4));

    // The first paste renders; the second is answered from what it handed over.
    for (int paste = 0; paste < 2; ++paste) {
        SCOPED_TRACE(paste);
        std::string rendered;
        EXPECT_EQ(pasteTarget("text/rtf", &rendered), 0);
        EXPECT_EQ(rendered, std::string(kRenderedRtf.begin(), kRenderedRtf.end()));
    }
    // Two pastes but one request, so the rendered bytes were kept after the first.
    EXPECT_EQ(g_renderRequests.load(), 1);

    // Text from format 13 for each text target.
    const struct
    {
        const char* target;
        std::string expected;
    } texts[] = {
        {"UTF8_STRING", "h\xc3\xa9llo \xf0\x9f\x98\x80\r\n"},
        {"text/plain;charset=utf-8", "h\xc3\xa9llo \xf0\x9f\x98\x80\r\n"},
        {"STRING", "h\xe9llo ?\r\n"},
    };
    // In STRING, which is Latin-1, é is the single byte E9, while U+1F600 has no place there and
    // turns into one question mark although it takes two UTF-16 code units.
    for (const auto& text : texts) {
        SCOPED_TRACE(text.target);
        std::string pasted;
        EXPECT_EQ(pasteTarget(text.target, &pasted), 0);
        EXPECT_EQ(pasted, text.expected);
    }

    std::string none;
    const int refused = pasteTarget("image/x-not-offered", &none);
    EXPECT_NE(refused, 0);
    EXPECT_NE(refused, 124); // refused at once, not left to the guard
    EXPECT_TRUE(none.empty());
    // The clipboard is a local of this test, so the global pointer must not outlive it.
    g_renderingClipboard = nullptr;
}

// Asks for CLIPBOARD as the target (UTF8_STRING unless named) from a client
// of its own and returns the type of the answer's property ("none" when
// refused) without ever reading it further: a requestor that stops reading.
// The caller disconnects the client when the test is done.
std::string requestAndStopReading(const std::string& display, xcb_connection_t*& client,
                                  const char* target = "UTF8_STRING")
{
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(display.c_str(), &screenNumber);
    // Handed out before the error check, so the caller has a connection to disconnect whichever
    // way this function ends.
    client = c;
    if (xcb_connection_has_error(c))
        return {};
    auto intern = [c](const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        std::free(reply);
        return atom;
    };
    // The window is never shown. A selection request needs one because the owner puts its answer
    // in a property on the requestor's window.
    const xcb_window_t window = xcb_generate_id(c);
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    const xcb_atom_t property = intern("QX_STALLED");
    xcb_convert_selection(c, window, intern("CLIPBOARD"), intern(target), property, XCB_CURRENT_TIME);
    xcb_flush(c);
    std::string type;
    pollfd readable{xcb_get_file_descriptor(c), POLLIN, 0};
    // Queued events are taken before polling the socket, because xcb may already have read them
    // while waiting for the atom replies. The loop ends after 1000 rounds, on a broken connection
    // or after 30 seconds of silence, and the returned type is then empty.
    for (int i = 0; i < 1000 && type.empty(); ++i) {
        xcb_generic_event_t* event = xcb_poll_for_event(c);
        if (!event) {
            if (xcb_connection_has_error(c) || ::poll(&readable, 1, 30000) != 1)
                break;
            continue;
        }
        // The mask strips the bit that marks events sent by another client, which is how an
        // owner's SelectionNotify arrives.
        if ((event->response_type & 0x7f) == XCB_SELECTION_NOTIFY) {
            // Only one 32-bit unit is read and the property is not deleted. In an INCR transfer
            // the deletion tells the owner to send the next piece, so leaving it in place is what
            // stalls the transfer.
            xcb_get_property_reply_t* reply = xcb_get_property_reply(
                c, xcb_get_property(c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1), nullptr);
            // After a refusal the property does not exist and its type is 0. That is no valid
            // atom, so the name lookup gives no reply and the result becomes "none".
            xcb_get_atom_name_reply_t* name =
                reply ? xcb_get_atom_name_reply(c, xcb_get_atom_name(c, reply->type), nullptr) : nullptr;
            type = name ? std::string(xcb_get_atom_name_name(name),
                                      static_cast<size_t>(xcb_get_atom_name_name_length(name)))
                        : std::string("none");
            std::free(name);
            std::free(reply);
        }
        std::free(event);
    }
    return type;
}

TEST_F(XClipboardTest, LargeTextGoesInPiecesAndAStalledRequestorHoldsUpNoOne)
{
    XClipboard clipboard(m_server.name());
    ClipboardListenerThread listener(clipboard);
    ASSERT_TRUE(listener.listening);
    std::string expected;
    std::u16string text;
    // A line is 14 bytes in UTF-8 and 11 code units in UTF-16, so the loop stops after 224695
    // lines, just past 3 MiB. The changing letter helps a lost or swapped piece to show.
    for (int line = 0; expected.size() < 3 * 1024 * 1024; ++line) {
        text +=
            u"line \u00e9\U0001F600 " + std::u16string(1, static_cast<char16_t>(u'a' + line % 26)) + u"\n";
        expected +=
            "line \xc3\xa9\xf0\x9f\x98\x80 " + std::string(1, static_cast<char>('a' + line % 26)) + "\n";
    }
    std::vector<uint8_t> unicode;
    unicode.reserve(text.size() * 2 + 2);
    for (char16_t unit : text)
        unicode.insert(unicode.end(), {static_cast<uint8_t>(unit & 0xFF), static_cast<uint8_t>(unit >> 8)});
    unicode.insert(unicode.end(), {0, 0});
    ASSERT_TRUE(clipboard.open(listener.window));
    ASSERT_TRUE(clipboard.empty());
    ASSERT_TRUE(clipboard.setData(13, unicode));
    ASSERT_TRUE(clipboard.close());

    xcb_connection_t* stalled = nullptr;
    // INCR is the type with which an owner announces that the data will follow in pieces. This
    // client stays connected without taking the first one while the programs below read the same
    // text in full.
    EXPECT_EQ(requestAndStopReading(m_server.name(), stalled), "INCR");

    std::string pasted;
    EXPECT_EQ(runOnDisplay(m_server.name(),
                           {"/usr/bin/timeout", "60", "/usr/bin/xclip", "-o", "-selection", "clipboard", "-t",
                            "UTF8_STRING"},
                           {}, &pasted),
              0);
    EXPECT_EQ(pasted.size(), expected.size());
    // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of text.
    EXPECT_TRUE(pasted == expected);
    // xsel is a second, independent reader of piecewise transfers. It is optional, and the test
    // does not depend on its being installed.
    if (::access("/usr/bin/xsel", X_OK) == 0) {
        std::string read;
        EXPECT_EQ(
            runOnDisplay(m_server.name(), {"/usr/bin/timeout", "60", "/usr/bin/xsel", "-o", "-b"}, {}, &read),
            0);
        EXPECT_TRUE(read == expected);
    }
    xcb_disconnect(stalled);
}

TEST_F(XClipboardTest, ReadersOfOneLargeTextShareOneConversionWithinTheBytesBound)
{
    std::vector<uint8_t> unicode;
    // A line takes 18 bytes in UTF-16, 10 in UTF-8 and 9 in Latin-1. With 116509 lines the UTF-8
    // form is about 1.17 million bytes and the Latin-1 form about 1.05 million. The bound is then
    // about 1.69 million, while both together would need 2.21 million.
    for (int line = 0; unicode.size() < 2 * 1024 * 1024; ++line) {
        const std::u16string text =
            u"line \u00e9 " + std::u16string(1, static_cast<char16_t>(u'a' + line % 26)) + u"\n";
        for (char16_t unit : text)
            unicode.insert(unicode.end(),
                           {static_cast<uint8_t>(unit & 0xFF), static_cast<uint8_t>(unit >> 8)});
    }
    unicode.insert(unicode.end(), {0, 0});
    const std::string utf8 = ClipboardTextCodec::unicodeToUtf8(unicode);
    const std::string latin1 = ClipboardTextCodec::unicodeToLatin1(unicode);
    ASSERT_GT(latin1.size(), 262144u);
    // Room for the UTF-8 form, not for the Latin-1 form beside it.
    XClipboard clipboard(m_server.name(), std::chrono::seconds(5), utf8.size() + latin1.size() / 2);
    ClipboardListenerThread listener(clipboard);
    ASSERT_TRUE(listener.listening);
    ASSERT_TRUE(clipboard.open(listener.window));
    ASSERT_TRUE(clipboard.empty());
    ASSERT_TRUE(clipboard.setData(13, unicode));
    ASSERT_TRUE(clipboard.close());

    std::vector<xcb_connection_t*> stalled(4, nullptr);
    // Each reader leaves its transfer open, so all four are still in progress when the counters
    // are read.
    for (xcb_connection_t*& reader : stalled)
        EXPECT_EQ(requestAndStopReading(m_server.name(), reader), "INCR");
    EXPECT_EQ(clipboard.incrTransfers(), 4u);
    // Four transfers but the size of one conversion. With a copy for each reader, already the
    // second would have gone over the bound.
    EXPECT_EQ(clipboard.incrBytesInFlight(), utf8.size());

    // Another form would go over the bound: refused, and nothing more held.
    xcb_connection_t* other = nullptr;
    EXPECT_EQ(requestAndStopReading(m_server.name(), other, "STRING"), "none");
    EXPECT_EQ(clipboard.incrTransfers(), 4u);
    EXPECT_EQ(clipboard.incrBytesInFlight(), utf8.size());

    // A reader of the shared form still gets all of it.
    std::string pasted;
    // A fifth reader fits in spite of the bound because it joins the conversion already held, and
    // the four stalled ones do not stop it from getting every piece.
    EXPECT_EQ(runOnDisplay(m_server.name(),
                           {"/usr/bin/timeout", "60", "/usr/bin/xclip", "-o", "-selection", "clipboard", "-t",
                            "UTF8_STRING"},
                           {}, &pasted),
              0);
    EXPECT_EQ(pasted.size(), utf8.size());
    EXPECT_TRUE(pasted == utf8);
    for (xcb_connection_t* reader : stalled)
        xcb_disconnect(reader);
    xcb_disconnect(other);
}

TEST_F(XClipboardTest, TheReaderTakesAnotherOwnersFormatsAndData)
{
    XClipboard clipboard(m_server.name());
    ClipboardListenerThread listener(clipboard);
    ASSERT_TRUE(listener.listening);
    XClipboardReader reader(clipboard, m_server.name(), std::chrono::seconds(30));
    const uint32_t thing = ClipboardFormats::instance().registerFormat(u"application/x-qxread");
    const uint32_t html = ClipboardFormats::instance().registerFormat(u"HTML Format");
    const std::string bmp = *ClipboardDocumentCodec::dibToBmp(smallClipboardDib());
    std::string big;
    for (int line = 0; big.size() < 3 * 1024 * 1024; ++line)
        big += "\xc3\xa9\xf0\x9f\x98\x80 line " + std::to_string(line) + "\r\n";

    // One row is what xclip offers under a target, the formats the reader must list for it in
    // order, the format then asked for, and the bytes expected. An empty expected value means the
    // reader must return nothing.
    struct Case
    {
        const char* target;
        std::string offered;
        std::vector<uint32_t> formats;
        uint32_t format;
        std::optional<std::vector<uint8_t>> expected;
    };
    const std::string text = "h\xc3\xa9llo \xf0\x9f\x98\x80\r\n";
    // A text target is read as formats 13 and 1 whichever encoding it came in. Asked for format 1,
    // the emoji becomes a question mark and a single zero byte ends the text. From STRING, the
    // byte E9 must come out as é in UTF-16.
    const Case cases[] = {
        {"UTF8_STRING", text, {13, 1}, 13, ClipboardTextCodec::utf8ToUnicode(text)},
        {"UTF8_STRING",
         text,
         {13, 1},
         1,
         std::vector<uint8_t>{'h', 0xE9, 'l', 'l', 'o', ' ', '?', '\r', '\n', 0}},
        {"STRING", "caf\xe9", {13, 1}, 13, ClipboardTextCodec::utf8ToUnicode("caf\xc3\xa9")},
        {"application/x-qxread", std::string("a\0b", 3), {thing}, thing, std::vector<uint8_t>{'a', 0, 'b'}},
        {"application/x-qxread", "x", {thing}, 13, std::nullopt},
        {"UTF8_STRING", big, {13, 1}, 13, ClipboardTextCodec::utf8ToUnicode(big)},
        {"text/html", "<b>x</b>", {html}, html, ClipboardDocumentCodec::htmlToHtmlFormat("<b>x</b>")},
        {"image/bmp", bmp, {8}, 8, smallClipboardDib()},
        {"image/png", smallClipboardPng(), {17}, 17, ClipboardPngCodec::pngToDibV5(smallClipboardPng())},
    };
    int changes = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.target) + " for format " + std::to_string(c.format));
        EXPECT_EQ(runOnDisplay(m_server.name(),
                               {"/usr/bin/xclip", "-selection", "clipboard", "-t", c.target, "-i"},
                               c.offered),
                  0);
        // Each xclip takes the selection from the one before it. Reading before this change is
        // noticed could still concern the previous row's owner.
        ASSERT_TRUE(g_clipboardUpdates.waitAtLeast(++changes));
        EXPECT_EQ(reader.formats(), c.formats);
        const auto data = reader.data(c.format);
        // Asserted, not just expected, so that whenever data is present below the expected value
        // can be dereferenced too.
        ASSERT_EQ(data.has_value(), c.expected.has_value());
        if (data) {
            EXPECT_EQ(data->size(), c.expected->size());
            EXPECT_TRUE(*data == *c.expected);
        }
    }
}

TEST_F(XClipboardTest, HtmlAndImagesPasteIntoXProgramsInTheirXForm)
{
    XClipboard clipboard(m_server.name());
    ClipboardListenerThread listener(clipboard);
    ASSERT_TRUE(listener.listening);
    const uint32_t html = ClipboardFormats::instance().registerFormat(u"HTML Format");
    const auto record = ClipboardDocumentCodec::htmlToHtmlFormat("<i>v</i>");
    ASSERT_TRUE(clipboard.open(listener.window));
    ASSERT_TRUE(clipboard.empty());
    ASSERT_TRUE(clipboard.setData(html, record));
    ASSERT_TRUE(clipboard.setData(8, smallClipboardDib()));
    // Formats 8 and 17 hold different pictures, so the cases below show that image/bmp is made
    // from the first and image/png from the second.
    const auto dibV5 = *ClipboardPngCodec::pngToDibV5(smallClipboardPng());
    ASSERT_TRUE(clipboard.setData(17, dibV5));
    ASSERT_TRUE(clipboard.close());

    const struct
    {
        const char* target;
        std::string expected;
    } cases[] = {
        {"text/html", *ClipboardDocumentCodec::htmlFormatToHtml(record)},
        {"image/bmp", *ClipboardDocumentCodec::dibToBmp(smallClipboardDib())},
        {"image/png", *ClipboardPngCodec::dibToPng(dibV5)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        std::string pasted;
        EXPECT_EQ(runOnDisplay(m_server.name(),
                               {"/usr/bin/timeout", "30", "/usr/bin/xclip", "-o", "-selection", "clipboard",
                                "-t", c.target},
                               {}, &pasted),
                  0);
        EXPECT_TRUE(pasted == c.expected);
    }
    // The expected values come from the same codecs the clipboard may use, so these last checks
    // compare with the original input: the fragment must be in the HTML and the PNG must decode to
    // the same pixels.
    EXPECT_NE(cases[0].expected.find("<i>v</i>"), std::string::npos);
    EXPECT_EQ(ClipboardPngCodec::decodePng(cases[2].expected)->bgra,
              ClipboardPngCodec::decodePng(smallClipboardPng())->bgra);
}

TEST_F(XClipboardTest, TheReaderAnswersFromTheStoreWhileThisProcessOwns)
{
    XClipboard clipboard(m_server.name());
    ClipboardListenerThread listener(clipboard);
    ASSERT_TRUE(listener.listening);
    XClipboardReader reader(clipboard, m_server.name(), std::chrono::seconds(30));
    const uint32_t rtf = ClipboardFormats::instance().registerFormat(u"Rich Text Format");
    // The text is followed by a NUL code unit and one odd byte. The reader must return all seven
    // bytes, which shows that the stored data is not converted on the way.
    const std::vector<uint8_t> stored = {'o', 0, 'k', 0, 0, 0, 0};
    ASSERT_TRUE(clipboard.open(listener.window));
    ASSERT_TRUE(clipboard.empty());
    ASSERT_TRUE(clipboard.setData(13, stored));
    ASSERT_TRUE(clipboard.setData(rtf, std::nullopt));
    ASSERT_TRUE(clipboard.close());
    // Only the formats that were set are listed. Text read from another client would also give
    // format 1, so its absence shows that the store was asked and not the X targets.
    EXPECT_EQ(reader.formats(), (std::vector<uint32_t>{13, rtf}));
    EXPECT_EQ(reader.data(13), stored);
    // A format that was promised without bytes reads as nothing.
    EXPECT_FALSE(reader.data(rtf).has_value());
}

TEST_F(XClipboardTest, AnOwnerThatNeverAnswersGivesTheReaderNothingAfterItsBound)
{
    XClipboard clipboard(m_server.name());
    ClipboardListenerThread listener(clipboard);
    ASSERT_TRUE(listener.listening);
    // The short bound keeps the test quick, since the owner below does not answer and a read can
    // end only by running out of time.
    XClipboardReader reader(clipboard, m_server.name(), std::chrono::milliseconds(200));

    // A client that takes CLIPBOARD and then reads nothing.
    int screenNumber = 0;
    xcb_connection_t* silent = xcb_connect(m_server.name().c_str(), &screenNumber);
    ASSERT_EQ(xcb_connection_has_error(silent), 0);
    const xcb_window_t window = xcb_generate_id(silent);
    xcb_create_window(silent, XCB_COPY_FROM_PARENT, window,
                      xcb_setup_roots_iterator(xcb_get_setup(silent)).data->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(silent, xcb_intern_atom(silent, 0, 9, "CLIPBOARD"), nullptr);
    ASSERT_NE(atom, nullptr);
    xcb_set_selection_owner(silent, window, atom->atom, XCB_CURRENT_TIME);
    std::free(atom);
    // xcb buffers requests, so without the flush the ownership change might not reach the server
    // and the wait below would fail.
    xcb_flush(silent);
    ASSERT_TRUE(g_clipboardUpdates.waitAtLeast(1));

    EXPECT_TRUE(reader.formats().empty());
    EXPECT_FALSE(reader.data(13).has_value());

    // Once it has gone, the next owner is read as usual.
    xcb_disconnect(silent);
    // Disconnecting destroys the client's window and leaves CLIPBOARD without an owner. That
    // counts as a change of its own, which makes the following copy the third.
    ASSERT_TRUE(g_clipboardUpdates.waitAtLeast(2));
    copyWithXclip(m_server.name(), "after");
    ASSERT_TRUE(g_clipboardUpdates.waitAtLeast(3));
    EXPECT_EQ(reader.data(13), ClipboardTextCodec::utf8ToUnicode("after"));
}

TEST_F(XClipboardTest, AListenerThreadThatEndedIsReplacedByTheNextOne)
{
    XClipboard clipboard(m_server.name());
    {
        // With leaveAtEnd the thread ends still registered. The end of this scope joins it, so the
        // second listener is added only after the first thread is really gone.
        ClipboardListenerThread first(clipboard, true);
        ASSERT_TRUE(first.listening);
        copyWithXclip(m_server.name(), "seen by the first");
        ASSERT_TRUE(g_clipboardUpdates.waitAtLeast(1));
    }
    ClipboardListenerThread second(clipboard);
    ASSERT_TRUE(second.listening);
    copyWithXclip(m_server.name(), "seen by the second");
    ASSERT_TRUE(g_clipboardUpdates.waitAtLeast(2));
    // One notice went to each window. A total of two shows that the second listener neither missed
    // its change nor had the first one repeated.
    EXPECT_EQ(g_clipboardUpdates.current(), 2);
    EXPECT_EQ(clipboard.sequenceNumber(), 2u);
}

TEST_F(XClipboardTest, AServerThatDiesFailsTheListenersWait)
{
    XClipboard clipboard(m_server.name());
    ClipboardListenerThread listener(clipboard);
    ASSERT_TRUE(listener.listening);
    m_server.kill();
    // The lost server must surface in the listener thread's own message wait, which is otherwise
    // idle, without anybody calling the clipboard.
    ASSERT_TRUE(listener.waitFailed());
    EXPECT_EQ(listener.failure, kErrorBrokenPipe);
}

// Needs neither xclip nor a server, so it does not use the fixture. The open lock works locally
// and succeeds without a display, while empty has to reach the server and fails, leaving the lock
// to be closed as usual.
TEST(XClipboardWithoutServer, NothingConnectsUntilUsedAndAnUnreachableDisplayFailsCleanly)
{
    XClipboard clipboard(":65531");
    EXPECT_EQ(clipboard.selectionWindow(), 0u);
    ASSERT_TRUE(clipboard.open(nullptr));
    EXPECT_FALSE(clipboard.empty());
    EXPECT_EQ(getLastError(), kErrorAccessDenied);
    EXPECT_EQ(clipboard.owner(), nullptr);
    EXPECT_TRUE(clipboard.close());
}

} // namespace

namespace {

// Another X client that owns CLIPBOARD and answers only TARGETS, with the
// targets given, until it is destroyed.
class TargetsOnlyOwner
{
public:
    // The atoms are interned before ownership is taken and before the thread starts, because
    // afterwards serve() is alone in using the connection. Requests arriving before the thread
    // runs wait in the connection.
    TargetsOnlyOwner(const std::string& display, const std::vector<std::string>& targets)
    {
        int screenNumber = 0;
        m_connection = xcb_connect(display.c_str(), &screenNumber);
        if (!xcb_connection_has_error(m_connection)) {
            m_window = xcb_generate_id(m_connection);
            xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window,
                              xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root, 0, 0, 1, 1, 0,
                              XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
            m_targetsAtom = intern("TARGETS");
            for (const auto& target : targets)
                m_targets.push_back(intern(target.c_str()));
            xcb_set_selection_owner(m_connection, m_window, intern("CLIPBOARD"), XCB_CURRENT_TIME);
            xcb_flush(m_connection);
            m_thread = std::thread([this] { serve(); });
        }
    }
    // The thread exists only if the connection succeeded. It is joined before the disconnect,
    // since serve() uses the connection until it returns.
    ~TargetsOnlyOwner()
    {
        if (m_thread.joinable()) {
            m_stop = true;
            m_thread.join();
        }
        xcb_disconnect(m_connection);
    }

private:
    xcb_atom_t intern(const char* name)
    {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, static_cast<uint16_t>(std::strlen(name)), name),
            nullptr);
        const xcb_atom_t atom = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        std::free(reply);
        return atom;
    }
    // Answers each selection request with a SelectionNotify, so a requestor is refused at once
    // instead of waiting for its timeout. The poll of 20 milliseconds limits how long the
    // destructor waits for m_stop to be seen.
    void serve()
    {
        pollfd readable{xcb_get_file_descriptor(m_connection), POLLIN, 0};
        while (!m_stop && !xcb_connection_has_error(m_connection)) {
            xcb_generic_event_t* event = xcb_poll_for_event(m_connection);
            if (!event) {
                ::poll(&readable, 1, 20);
                continue;
            }
            if ((event->response_type & 0x7f) == XCB_SELECTION_REQUEST) {
                auto* request = reinterpret_cast<xcb_selection_request_event_t*>(event);
                xcb_selection_notify_event_t answer;
                // Zeroing leaves property as None, which tells the requestor that the conversion
                // is refused. Only the TARGETS branch below replaces it.
                std::memset(&answer, 0, sizeof answer);
                answer.response_type = XCB_SELECTION_NOTIFY;
                answer.time = request->time;
                answer.requestor = request->requestor;
                answer.selection = request->selection;
                answer.target = request->target;
                if (request->target == m_targetsAtom) {
                    // The property is written before the notify is sent, because the requestor
                    // reads it as soon as that event arrives. With format 32 the length counts
                    // atoms, not bytes.
                    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, request->requestor,
                                        request->property, XCB_ATOM_ATOM, 32,
                                        static_cast<uint32_t>(m_targets.size()), m_targets.data());
                    answer.property = request->property;
                }
                xcb_send_event(m_connection, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT,
                               reinterpret_cast<const char*>(&answer));
                xcb_flush(m_connection);
            }
            std::free(event);
        }
    }

    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_window = 0;
    xcb_atom_t m_targetsAtom = 0;
    std::vector<xcb_atom_t> m_targets;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

TEST_F(XClipboardTest, TheBackendCarriesEachTargetFromXAndBackUnchanged)
{
    XClipboard clipboard(m_server.name());
    ClipboardListenerThread listener(clipboard);
    ASSERT_TRUE(listener.listening);
    XClipboardBackend backend(clipboard, m_server.name(), std::chrono::seconds(30));
    const uint32_t html = ClipboardFormats::instance().registerFormat(u"HTML Format");
    const uint32_t unmapped = ClipboardFormats::instance().registerFormat(u"application/x-qx-unmapped");
    std::string small;
    // The pattern is 9 bytes long, so the text ends at 1026 bytes. Both texts contain characters
    // outside the BMP, which need surrogate pairs in the UTF-16 of format 13.
    while (small.size() < 1024)
        small += "\xf0\x9f\x98\x80 z\xc3\xa9 ";
    std::string large;
    for (int line = 0; large.size() < 3 * 1024 * 1024; ++line)
        large += "\xf0\x90\x8d\x88 " + std::to_string(line) + "\r\n";
    const std::string png = smallClipboardPng();

    struct Case
    {
        const char* target;
        std::string offered;
        uint32_t format;
        // How the paste back is compared: bytes, the fragment found, pixels.
        enum { Exact, Fragment, Pixels } compare;
    };
    const Case cases[] = {
        {"UTF8_STRING", small, 13, Case::Exact},
        {"UTF8_STRING", large, 13, Case::Exact},
        {"STRING", "caf\xe9 cr\xe8me", 1, Case::Exact},
        {"text/html", "<p>a <b>fragment</b></p>", html, Case::Fragment},
        {"image/bmp", *ClipboardDocumentCodec::dibToBmp(smallClipboardDib()), 8, Case::Exact},
        {"image/png", png, 17, Case::Pixels},
        {"application/x-qx-unmapped", std::string("u\0n", 3), unmapped, Case::Exact},
    };
    int changes = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.target) + " of " + std::to_string(c.offered.size()) + " bytes");
        ASSERT_EQ(runOnDisplay(m_server.name(),
                               {"/usr/bin/xclip", "-selection", "clipboard", "-t", c.target, "-i"},
                               c.offered),
                  0);
        ASSERT_TRUE(g_clipboardUpdates.waitAtLeast(++changes));
        const auto formats = backend.formats();
        // Only membership is checked, as a text target yields more than one format and the row
        // names just the one carried back.
        EXPECT_NE(std::find(formats.begin(), formats.end(), c.format), formats.end());
        const auto data = backend.data(c.format);
        ASSERT_TRUE(data.has_value());

        // Back on the clipboard from this process, as a Sender's content.
        ASSERT_TRUE(backend.open(listener.window));
        ASSERT_TRUE(backend.empty());
        // Taking the clipboard is a change like xclip's, so every row adds two. Leaving it out
        // would let the next row's wait be satisfied by this one's notice.
        ++changes;
        ASSERT_TRUE(backend.setData(c.format, *data));
        ASSERT_TRUE(backend.close());
        EXPECT_EQ(backend.owner(), listener.window);
        std::string pasted;
        EXPECT_EQ(runOnDisplay(m_server.name(),
                               {"/usr/bin/timeout", "60", "/usr/bin/xclip", "-o", "-selection", "clipboard",
                                "-t", c.target},
                               {}, &pasted),
                  0);
        // Bytes must survive unchanged except where the format rebuilds them. HTML comes back with
        // the markup its record puts around the fragment, so the fragment is searched for. A PNG
        // is encoded anew from the DIB, so its pixels are compared.
        if (c.compare == Case::Exact) {
            EXPECT_EQ(pasted.size(), c.offered.size());
            EXPECT_TRUE(pasted == c.offered);
        } else if (c.compare == Case::Fragment) {
            EXPECT_NE(pasted.find("<p>a <b>fragment</b></p>"), std::string::npos) << pasted;
        } else {
            const auto image = ClipboardPngCodec::decodePng(pasted);
            ASSERT_TRUE(image.has_value());
            EXPECT_EQ(image->bgra, ClipboardPngCodec::decodePng(c.offered)->bgra);
        }
        ASSERT_TRUE(g_clipboardUpdates.waitAtLeast(changes));
    }
}

TEST_F(XClipboardTest, TheBackendAnnouncesAnotherOwnersFormatsInItsOrder)
{
    XClipboard clipboard(m_server.name());
    ClipboardListenerThread listener(clipboard);
    ASSERT_TRUE(listener.listening);
    XClipboardBackend backend(clipboard, m_server.name(), std::chrono::seconds(30));
    const uint32_t html = ClipboardFormats::instance().registerFormat(u"HTML Format");
    const uint32_t own = ClipboardFormats::instance().registerFormat(u"application/x-qx-order");
    TargetsOnlyOwner owner(m_server.name(),
                           {"TARGETS", "TIMESTAMP", "image/png", "application/x-qx-order", "text/html",
                            "MULTIPLE", "STRING", "UTF8_STRING", "SAVE_TARGETS"});
    ASSERT_TRUE(g_clipboardUpdates.waitAtLeast(1));
    // The protocol targets TARGETS, TIMESTAMP, MULTIPLE and SAVE_TARGETS give no format. STRING
    // and UTF8_STRING together give one pair, 13 and 1, at the place of the first text target.
    EXPECT_EQ(backend.formats(), (std::vector<uint32_t>{17, own, html, 13, 1}));
    EXPECT_EQ(backend.owner(), nullptr);
    // It answers nothing else: the read gives up at once on a refusal.
    EXPECT_FALSE(backend.data(13).has_value());
}

TEST_F(XClipboardTest, AfterTheServerIsKilledEveryBackendCallFailsAtOnce)
{
    XClipboard clipboard(m_server.name(), std::chrono::seconds(30));
    ClipboardListenerThread listener(clipboard);
    ASSERT_TRUE(listener.listening);
    XClipboardBackend backend(clipboard, m_server.name(), std::chrono::seconds(30));
    copyWithXclip(m_server.name(), "before");
    ASSERT_TRUE(g_clipboardUpdates.waitAtLeast(1));
    // A successful read first shows that the backend worked over a live server, so the failures
    // below come from the loss of it.
    ASSERT_EQ(backend.data(13), ClipboardTextCodec::utf8ToUnicode("before"));
    m_server.kill();
    ASSERT_TRUE(listener.waitFailed());

    // Each call gives up on the broken connections at once, long before
    // the bounds would end a wait.
    QxTest::Gate ended;
    // The calls run on a thread of their own so that the gate can time them. Its limit of 20
    // seconds lies below the 30-second bounds, so even one call that waits out its bound is
    // noticed. Opening and closing still succeed because the lock needs no server.
    std::thread calls([&] {
        EXPECT_TRUE(backend.formats().empty());
        EXPECT_FALSE(backend.data(13).has_value());
        EXPECT_TRUE(backend.open(listener.window));
        EXPECT_FALSE(backend.empty());
        EXPECT_EQ(backend.owner(), nullptr);
        EXPECT_TRUE(backend.close());
        ended.open();
    });
    EXPECT_TRUE(ended.wait(std::chrono::seconds(20)));
    calls.join();
}

TEST_F(XClipboardTest, AHungServerFailsEmptyAfterTheBoundWithoutHoldingTheClipboard)
{
    XClipboard clipboard(m_server.name(), std::chrono::milliseconds(300));
    ClipboardListenerThread listener(clipboard);
    ASSERT_TRUE(listener.listening);
    // Opened before the server is frozen, so the test measures empty alone.
    ASSERT_TRUE(clipboard.open(listener.window));
    m_server.freeze(true);
    QxTest::Gate ended;
    bool emptied = true;
    uint32_t failure = 0;
    // Empty is called from another thread than open was. The last error is read there too, since
    // it belongs to the thread whose call failed. The results are looked at only after the join.
    std::thread emptying([&] {
        emptied = clipboard.empty();
        failure = getLastError();
        ended.open();
    });
    EXPECT_TRUE(ended.wait());
    // The other calls were never held up meanwhile.
    EXPECT_EQ(clipboard.owner(), nullptr);
    // Thawed only after owner() has answered, so that answer had to come without help from the
    // server.
    m_server.freeze(false);
    emptying.join();
    EXPECT_FALSE(emptied);
    EXPECT_EQ(failure, kErrorTimeout);

    // Once the server answers again, Empty works.
    EXPECT_TRUE(clipboard.empty());
    // The clipboard stayed open through the failed attempt, so the second one works without
    // another open and gives ownership to the window that opened it.
    EXPECT_EQ(clipboard.owner(), listener.window);
    EXPECT_TRUE(clipboard.close());
}

} // namespace
