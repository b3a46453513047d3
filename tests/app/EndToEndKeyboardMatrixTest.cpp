// The keyboard's row of the hold-and-flood matrix, and the keyboard layout
// the program encodes keys with, end to end: the receiver program connected
// to the scripted Sender, its display window focused (its keyboard hook
// holds the keyboard), keys typed through XTest.
//  - the row: keys typed as fast as the X server takes them, up to 2,000 a
//    second, with a pointer move over the window after each and Caps and Num
//    Lock among them, for 5 s: the GUI thread never stalls over the bound
//    (the program's stall watch, QX_GUI_STALL_WATCH), every key and lock
//    state reaches the Sender in order and in time, memory stays bounded,
//    and one SIGTERM ends the program within the bound with status 0
//    (support/ProgramBounds.h). It prints one "matrix-row:" line.
//  - the layout: the key after a switch of the layout group, of the whole
//    keymap (setxkbmap) or of a lock carries the character and the dead keys
//    of the layout now active, and the lock states the Sender gets follow.
// Needs an X display (scripts/test starts Xvfb), xdotool and setxkbmap.
#include "ConnectedProgram.h"
#include "MatrixRows.h"
#include "ResidentMemory.h"
#include "XDisplayTest.h"
#include "support/EventLoop.h"
#include "support/ProgramBounds.h"
#include "support/XLockModifiers.h"
#include "support/xcbgrab/XTestTyper.h"

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

using QxTest::ScriptedSender;
using QxTest::XTestTyper;

// The records of keys and lock states in the Sender's input log (its mouse
// moves left out).
std::vector<std::string> keyRecords(ScriptedSender& sender)
{
    std::vector<std::string> keys;
    for (const std::string& text : sender.inputLog().texts())
        if (text.rfind("key ", 0) == 0 || text.rfind("caps ", 0) == 0 || text.rfind("num ", 0) == 0)
            keys.push_back(text);
    return keys;
}

// What the Sender gets for a key typed (pressed and let go) while Caps and
// Num Lock are as given before it; they toggle with their own keys.
struct LockStates
{
    bool caps = false;
    bool num = false;
};
std::vector<std::string> expectedRecords(const QString& name, LockStates& locks)
{
    // A lock key's press toggles its lock locally; the Sender gets the new
    // state and the release.
    if (name == QLatin1String("Caps_Lock")) {
        locks.caps = !locks.caps;
        return {std::string("caps ") + (locks.caps ? "1" : "0"), "key K15 up"};
    }
    if (name == QLatin1String("Num_Lock")) {
        locks.num = !locks.num;
        return {std::string("num ") + (locks.num ? "1" : "0"), "key K56 up keypad"};
    }
    const std::string code = std::to_string(static_cast<int>(name.at(0).unicode()));
    return {"key U" + code + " down", "key U" + code + " up"};
}

// A program connected to a Sender that logs in the order calls come, its
// display window focused and its keyboard hook holding the keyboard.
class EndToEndKeyboardMatrix : public QxAppTest::XDisplayTest
{
protected:
    void SetUp() override
    {
        QxAppTest::XDisplayTest::SetUp();
        if (IsSkipped())
            return;
        if (QStandardPaths::findExecutable(QStringLiteral("setxkbmap")).isEmpty())
            GTEST_SKIP() << "setxkbmap is missing";
        // Locks and a layout group left on by earlier runs would change the
        // keys sent.
        ASSERT_EQ("", QxTest::switchLocksOff());
        ASSERT_EQ("", QxTest::lockLayoutGroup(0));
    }

    void TearDown() override
    {
        if (m_layoutChanged) {
            EXPECT_TRUE(setLayout(QStringLiteral("us")));
            EXPECT_EQ("", QxTest::lockLayoutGroup(0));
        }
        EXPECT_EQ("", QxTest::switchLocksOff());
    }

    // The X server's keymap becomes that of the layouts ("us,fr"); the
    // tear-down brings back "us", the virtual display's own.
    bool setLayout(const QString& layouts)
    {
        m_layoutChanged = true;
        return QProcess::execute(QStringLiteral("setxkbmap"), {QStringLiteral("-layout"), layouts}) == 0;
    }

    // Starts the program, connected and its display window focused with the
    // keyboard grabbed; its window, 0 on failure (reported).
    WId startFocused()
    {
        QxTest::IceProperties properties = QxAppTest::sslProperties();
        properties["Ice.ThreadPool.Server.Serialize"] = "1"; // the log keeps the connection's order
        sender = std::make_unique<ScriptedSender>(properties);
        QxAppTest::ConnectedProgram::acceptAnonymously(*sender);
        connected.program.setEnvironmentValue(QStringLiteral("QX_GUI_STALL_WATCH"), QStringLiteral("1"));
        const WId window = connected.startConnectedTo(*sender);
        if (window == 0 || !connected.waitForKeyboardAndMouse(*sender))
            return 0;
        if (QProcess::execute(QStringLiteral("xdotool"),
                              {QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(window)}) !=
            0) {
            ADD_FAILURE() << "the display window did not take the focus\n" << connected.mapped();
            return 0;
        }
        if (!QxAppTest::ConnectedProgram::waitForKeyboardGrab(true)) {
            ADD_FAILURE() << "the display view did not grab the keyboard\n" << connected.mapped();
            return 0;
        }
        return window;
    }

    // Types the keys (X keysym names, each pressed and let go) and waits for
    // what the Sender gets for them; those records.
    std::vector<std::string> typed(const QStringList& names, size_t records)
    {
        sender->inputLog().clear();
        if (!XTestTyper::type(QStringList{QStringLiteral("key")} + names)) {
            ADD_FAILURE() << "XTest did not type " << names.join(QLatin1Char(' ')).toStdString();
            return {};
        }
        std::vector<std::string> got;
        QxTest::processEventsUntil(
            [&] {
                got = keyRecords(*sender);
                return got.size() >= records;
            },
            30000);
        return got;
    }

    // One SIGTERM: the time to the end, which is to be clean (status 0, no
    // sanitizer report) and within the bound.
    long terminate() { return QxMatrixRows::terminateChecked(connected, 60000); }

    std::unique_ptr<ScriptedSender> sender;
    QxAppTest::ConnectedProgram connected;

private:
    bool m_layoutChanged = false;
};

TEST_F(EndToEndKeyboardMatrix, FastTypingWithPointerMovesAndLockKeysKeepsTheGuiThreadTurning)
{
    const WId window = startFocused();
    ASSERT_NE(window, WId(0));
    QxTest::ProgramProcess& program = connected.program;

    // The letters in turn, Caps Lock and Num Lock once each among every
    // 1,000 keys. A lock's state goes to the Sender as the program has it
    // when it handles the lock key's release: the locks change half a second
    // apart, longer than a GUI thread within the bound lags behind.
    XTestTyper::Flood flood;
    for (int i = 0; i < 1000; ++i)
        flood.cycle << (i == 0     ? QStringLiteral("Caps_Lock")
                        : i == 500 ? QStringLiteral("Num_Lock")
                                   : QString(QChar(u'a' + i % 26)));
    flood.keysPerSecond = 2000;
    flood.durationMs = 5000;
    flood.window = static_cast<uint32_t>(window);

    sender->inputLog().clear();
    const size_t from = program.log().size();
    const long before = QxAppTest::residentKb(program.pid());
    const XTestTyper::Flooded flooded = XTestTyper::flood(flood);
    ASSERT_TRUE(flooded.ok) << "XTest did not type the keys";
    const auto floodEnd = std::chrono::steady_clock::now();

    // Every key and lock state reaches the Sender, in the order typed.
    std::vector<std::string> expected;
    LockStates locks;
    for (long i = 0; i < flooded.keys; ++i)
        for (std::string& record : expectedRecords(flood.cycle[static_cast<int>(i % flood.cycle.size())], locks))
            expected.push_back(std::move(record));
    std::vector<std::string> got;
    const bool arrived = QxTest::processEventsUntil(
        [&] {
            got = keyRecords(*sender);
            return got.size() >= expected.size();
        },
        60000);
    const long backlogMs = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - floodEnd).count());
    EXPECT_TRUE(arrived) << got.size() << " of " << expected.size() << " key records within 60 s";
    EXPECT_LE(backlogMs, QxTest::backlogBoundMs()) << "ms after the keys until the Sender had them all";
    if (QxTest::programIsSanitized()) {
        // The sanitized program lags behind a flood by seconds (its bounds
        // are relaxed accordingly), longer than the locks' half second
        // apart, so the lock state it reads at a lock key's release may be
        // the next toggle's. Its records are compared without the lock
        // states; the unsanitized program's, held to the rule's own bounds,
        // with them.
        auto withoutLockStates = [](std::vector<std::string>& records) {
            records.erase(std::remove_if(records.begin(), records.end(),
                                         [](const std::string& record) {
                                             return record.rfind("caps ", 0) == 0 || record.rfind("num ", 0) == 0;
                                         }),
                          records.end());
        };
        withoutLockStates(expected);
        withoutLockStates(got);
    }
    const auto differs = std::mismatch(expected.begin(), expected.end(), got.begin(), got.end());
    EXPECT_TRUE(differs.first == expected.end() && differs.second == got.end())
        << "the Sender's key records differ from the keys typed at record "
        << (differs.first - expected.begin()) << ": expected "
        << (differs.first == expected.end() ? std::string("none") : *differs.first) << ", got "
        << (differs.second == got.end() ? std::string("none") : *differs.second) << "; the Sender's from there: "
        << ::testing::PrintToString(std::vector<std::string>(
               differs.second, differs.second + std::min<std::ptrdiff_t>(12, got.end() - differs.second)));
    const size_t moves = sender->inputLog().texts().size() - got.size();
    EXPECT_GT(moves, 0u) << "no pointer move reached the Sender";

    const long growthKb = QxAppTest::residentKb(program.pid()) - before;
    EXPECT_LE(growthKb, QxTest::rssGrowthBoundKb()) << "kB more resident memory after the keys";
    QxMatrixRows::RowFigures figures;
    figures.rssGrowthKb = growthKb;
    figures.backlogMs = backlogMs;
    figures.longestStallMs = QxMatrixRows::longestStallSince(connected, from);
    figures.exitMs = terminate();
    QxMatrixRows::printRow("keyboard",
                           std::to_string(flooded.keys) + " keys through XTest in " +
                               std::to_string(flooded.elapsedMs) + " ms (" +
                               std::to_string(flooded.keys * 1000 / std::max(1L, flooded.elapsedMs)) +
                               " a second), " + std::to_string(flooded.moves) + " pointer moves beside them (" +
                               std::to_string(moves) + " reached the Sender), Caps and Num Lock among them",
                           figures);
}

TEST_F(EndToEndKeyboardMatrix, TheKeyAfterALayoutOrLockSwitchFollowsTheLayoutNowActive)
{
    ASSERT_TRUE(setLayout(QStringLiteral("us,fr")));
    ASSERT_NE(startFocused(), WId(0));

    // The first group, US: Q's key gives "q", the left bracket's "[".
    EXPECT_EQ((std::vector<std::string>{"key U113 down", "key U113 up", "key U91 down", "key U91 up"}),
              typed({QStringLiteral("q"), QStringLiteral("bracketleft")}, 4));
    // The second group locked, French: the same keys give "a" and the dead
    // circumflex, which a French layout sends as its key code.
    ASSERT_EQ("", QxTest::lockLayoutGroup(1));
    EXPECT_EQ((std::vector<std::string>{"key U97 down", "key U97 up", "key K78 down", "key K78 up"}),
              typed({QStringLiteral("q"), QStringLiteral("bracketleft")}, 4));
    ASSERT_EQ("", QxTest::lockLayoutGroup(0));
    EXPECT_EQ((std::vector<std::string>{"key U113 down", "key U113 up"}), typed({QStringLiteral("q")}, 2));

    // A keymap of French alone: the keys of "a" and "dead_circumflex" give
    // them; US alone again: the key of "q" gives "q".
    ASSERT_TRUE(setLayout(QStringLiteral("fr")));
    EXPECT_EQ((std::vector<std::string>{"key U97 down", "key U97 up", "key K78 down", "key K78 up"}),
              typed({QStringLiteral("a"), QStringLiteral("dead_circumflex")}, 4));
    ASSERT_TRUE(setLayout(QStringLiteral("us")));
    EXPECT_EQ((std::vector<std::string>{"key U113 down", "key U113 up", "key U91 down", "key U91 up"}),
              typed({QStringLiteral("q"), QStringLiteral("bracketleft")}, 4));

    // The lock keys: the Sender gets each lock's new state with the key's
    // release; a letter under Caps Lock still gives its own character (the
    // Sender applies the lock).
    EXPECT_EQ((std::vector<std::string>{"caps 1", "key K15 up", "key U97 down", "key U97 up", "num 1",
                                        "key K56 up keypad"}),
              typed({QStringLiteral("Caps_Lock"), QStringLiteral("a"), QStringLiteral("Num_Lock")}, 6));
    EXPECT_EQ((std::vector<std::string>{"caps 0", "key K15 up", "num 0", "key K56 up keypad"}),
              typed({QStringLiteral("Caps_Lock"), QStringLiteral("Num_Lock")}, 4));
    terminate();
}

} // namespace
