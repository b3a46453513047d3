// The hook thread reads keysyms from its own connection's keyboard map: for a
// table of keys under several layouts they equal what Qt reports as a key
// event's native virtual key.
#include "input/keybd/KeybdHookThread.h"
#include "support/EventLoop.h"
#include "support/XWindows.h"

#include <QApplication>
#include <QKeyEvent>
#include <QProcess>
#include <QStandardPaths>
#include <QWidget>
#include <gtest/gtest.h>

#include <map>
#include <mutex>

using namespace Receiver;

namespace {

// Keeps each pressed key's native virtual key by X keycode.
class NativeKeyWindow : public QWidget
{
public:
    NativeKeyWindow()
    {
        setFocusPolicy(Qt::StrongFocus);
        resize(120, 80);
    }
    std::map<uint32_t, uint32_t> keysyms;
    uint32_t lastKeysym = 0;
    size_t presses = 0;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        keysyms[event->nativeScanCode()] = event->nativeVirtualKey();
        lastKeysym = event->nativeVirtualKey();
        ++presses;
    }
};

struct Layout
{
    const char* name;
    // A keysym that sits on another key in the layout before: Qt reports it
    // only once it has the new map.
    const char* probe;
    uint32_t probeKeysym;
    QStringList keys; // xdotool key names present in the layout
};

bool run(const QString& program, const QStringList& arguments)
{
    return QProcess::execute(program, arguments) == 0;
}

} // namespace

TEST(KeybdHookLayoutOnScreenTest, TheHooksKeysymIsQtsNativeVirtualKeyUnderUsFrAndDe)
{
    const std::string missing = QxTest::missingForXWindowTests();
    if (!missing.empty())
        GTEST_SKIP() << missing;
    if (QStandardPaths::findExecutable("setxkbmap").isEmpty())
        GTEST_SKIP() << "needs setxkbmap (x11-xkb-utils)";

    const Layout layouts[] = {
        {"fr",
         "a",
         0x61,
         {"a", "q", "z", "w", "m", "ampersand", "eacute", "shift+a", "comma", "KP_Multiply"}},
        {"de", "y", 0x79, {"y", "z", "odiaeresis", "ssharp", "shift+z", "minus", "KP_Add", "Super_L"}},
        {"us", "z", 0x7a, {"a", "q", "z", "y", "semicolon", "shift+1", "grave", "Alt_L", "KP_Divide"}},
    };
    NativeKeyWindow window;
    window.show();
    window.activateWindow();
    window.setFocus();
    ASSERT_TRUE(QxTest::processEventsUntil([&] { return QApplication::focusWidget() == &window; }));

    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        ASSERT_TRUE(run("setxkbmap", {"-layout", layout.name}));
        // Qt learns of the new map on its own connection: wait until the probe
        // key shows it.
        bool switched = false;
        for (int attempt = 0; attempt < 50 && !switched; ++attempt) {
            window.lastKeysym = 0;
            ASSERT_TRUE(run("xdotool", {"key", layout.probe}));
            QxTest::processEventsUntil([&] { return window.lastKeysym != 0; });
            switched = window.lastKeysym == layout.probeKeysym;
        }
        ASSERT_TRUE(switched);
        window.keysyms.clear();
        window.presses = 0;
        const size_t wanted = static_cast<size_t>(layout.keys.size()) + 1; // shift+x: two presses
        ASSERT_TRUE(run("xdotool", QStringList{"key"} + layout.keys));
        ASSERT_TRUE(QxTest::processEventsUntil([&] { return window.presses >= wanted; }));

        std::mutex mutex;
        std::map<uint32_t, uint32_t> hooked;
        size_t presses = 0;
        KeybdHookThread thread(static_cast<uint32_t>(window.winId()), KeybdHookThread::RetryPolicy(),
                               [&](const KeybdHookRecord& record, bool) {
                                   std::lock_guard<std::mutex> lock(mutex);
                                   if (record.flags & LLKHF_UP)
                                       return;
                                   hooked[record.keycode] = record.keysym;
                                   ++presses;
                               });
        thread.start();
        ASSERT_TRUE(QxTest::processEventsUntil(
            [&] { return thread.state() == KeybdHookThread::GrabState::Grabbed; }));
        ASSERT_TRUE(run("xdotool", QStringList{"key"} + layout.keys));
        ASSERT_TRUE(QxTest::processEventsUntil([&] {
            std::lock_guard<std::mutex> lock(mutex);
            return presses >= wanted;
        }));
        thread.stop();
        // Qt saw every key the hook saw, with the same keysym.
        std::lock_guard<std::mutex> lock(mutex);
        for (const auto& [keycode, keysym] : hooked) {
            SCOPED_TRACE(keycode);
            ASSERT_TRUE(window.keysyms.count(keycode));
            EXPECT_EQ(keysym, window.keysyms[keycode]);
        }
        EXPECT_EQ(hooked.size(), window.keysyms.size());
    }
}
