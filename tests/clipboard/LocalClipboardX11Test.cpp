// The local desktop's end on the X CLIPBOARD selection of a private X server,
// through the real hook library, with xclip as the other program: a copy in
// xclip is announced as text, its text is read for the other end, and a
// paste in xclip gets the other end's answer; an X server that goes away
// stops the listener with its error lines. Each case runs in a fresh process
// of its own, where the X backend is the process's clipboard.
#include "clipboard/LocalEndRecorder.h"
#include "clipboard/WinLocalCpb.h"
#include "core/TraceLog.h"
#include "session/ClipboardSession.h"
#include "support/PrivateXServer.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ClipboardTesting {
namespace {

#ifdef QX_CLIPBOARD_HOOK_DIR
const char* const kLocalX11HookDir = QX_CLIPBOARD_HOOK_DIR;
#else
const char* const kLocalX11HookDir = "";
#endif

// Runs xclip on the display with the arguments and input; its output, or
// none when it did not end well within a bound that guards against a hang.
bool localX11RunXclip(const std::string& display, const QStringList& arguments, const QByteArray& input,
                      QByteArray* output)
{
    QProcess xclip;
    QProcessEnvironment environment;
    environment.insert("DISPLAY", QString::fromStdString(display));
    environment.insert("PATH", "/usr/bin:/bin");
    xclip.setProcessEnvironment(environment);
    if (!output)
        xclip.setStandardOutputFile(QProcess::nullDevice());
    xclip.setStandardErrorFile(QProcess::nullDevice());
    xclip.start("/usr/bin/xclip", QStringList{"-selection", "clipboard"} + arguments);
    if (!xclip.waitForStarted(10000))
        return false;
    xclip.write(input);
    xclip.closeWriteChannel();
    if (!xclip.waitForFinished(20000)) {
        xclip.kill();
        xclip.waitForFinished(5000);
        return false;
    }
    if (output)
        *output = xclip.readAllStandardOutput();
    return xclip.exitStatus() == QProcess::NormalExit && xclip.exitCode() == 0;
}

std::vector<uint8_t> localX11Utf16(const std::string& ascii)
{
    std::vector<uint8_t> bytes;
    for (char c : ascii)
        bytes.insert(bytes.end(), {static_cast<uint8_t>(c), 0});
    bytes.insert(bytes.end(), {0, 0});
    return bytes;
}

// A private X server with the local end on it, after xclip has copied "hello"
// and stays as the owner. Exits the process when there is no X server.
struct LocalX11Copy
{
    QxTest::PrivateXServer server;
    KvrClipboard::WinLocalCpbPtr end;
    std::unique_ptr<LocalEndRecorder> recorder;
    // What the end announced before the copy: at most the empty clipboard
    // it found as it began to watch.
    size_t announcedBefore = 0;
    std::string failure;

    LocalX11Copy()
    {
        if (!server.running()) {
            std::fprintf(stderr, "no private X server: %s\n", server.failure().c_str());
            std::_Exit(1);
        }
        ::setenv("DISPLAY", server.name().c_str(), 1);
        Receiver::ClipboardSession::setLibraryFolder(kLocalX11HookDir);
        end = new KvrClipboard::WinLocalCpb();
        recorder.reset(new LocalEndRecorder(end.get()));
        if (!end->isActive())
            failure += "the end is inert; ";
        // Once the end has offered nothing (it waits for its listener),
        // xclip's copy is announced.
        end->update({});
        announcedBefore = recorder->updates().size();
        if (announcedBefore > 1 || (announcedBefore == 1 && !recorder->updates().front().empty()))
            failure += "the end announced more than the empty clipboard as it began; ";
        if (!localX11RunXclip(server.name(), {"-i"}, "hello", nullptr) ||
            !recorder->waitForUpdates(announcedBefore + 1))
            failure += "the copy was not announced; ";
    }
};

[[noreturn]] void localX11RunWithXclip()
{
    std::string failure;
    {
        LocalX11Copy copy;
        failure = copy.failure;
        const KvrClipboard::WinLocalCpbPtr& end = copy.end;
        LocalEndRecorder& recorder = *copy.recorder;
        if (recorder.updates().size() <= copy.announcedBefore ||
            recorder.updates()[copy.announcedBefore] != std::vector<std::string>{"13", "1"})
            failure += "the copy was not announced as 13 and 1; ";

        // The other end asks for it: UTF-16LE with one NUL.
        end->render("13");
        if (!recorder.waitForRecords(1) || recorder.records().front().data != localX11Utf16("hello"))
            failure += "the text read for the other end differs; ";

        // The other end's text pastes in xclip; a second paste asks nothing.
        recorder.onRender([&](const std::string&) {
            KvrClipboard::ClipboardData answer;
            answer.data = localX11Utf16("world");
            answer.size = static_cast<int>(answer.data.size());
            answer.remaining = 0;
            end->setData(answer);
        });
        end->update({"13"});
        for (int paste = 0; paste < 2; ++paste) {
            QByteArray pasted;
            if (!localX11RunXclip(copy.server.name(), {"-o"}, QByteArray(), &pasted) || pasted != "world")
                failure += "xclip -o pasted '" + pasted.toStdString() + "'; ";
        }
        if (recorder.renders() != std::vector<std::string>{"13"})
            failure += "the other end was not asked exactly once; ";
        if (recorder.updates().size() != copy.announcedBefore + 1)
            failure += "the end's own offer was announced; ";
        end->stop();
    }
    std::fprintf(stderr, "%s\n", failure.empty() ? "pasted" : failure.c_str());
    std::_Exit(failure.empty() ? 0 : 1);
}

// The trace log's entries, with a wait for one that contains a text.
struct LocalX11Log
{
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
    static std::condition_variable& changed()
    {
        static std::condition_variable c;
        return c;
    }
    static std::vector<std::string>& lines()
    {
        static std::vector<std::string> l;
        return l;
    }
    static void collect(TraceLog& log)
    {
        std::lock_guard<std::mutex> lock(mutex());
        lines().emplace_back(log.getEntry());
        changed().notify_all();
    }
    static bool waitFor(const std::string& text)
    {
        std::unique_lock<std::mutex> lock(mutex());
        return changed().wait_for(lock, std::chrono::seconds(20), [&] {
            for (const std::string& line : lines())
                if (line.find(text) != std::string::npos)
                    return true;
            return false;
        });
    }
};

[[noreturn]] void localX11LoseTheServer()
{
    std::string failure;
    {
        traceLog.setLevel(TRACE_DEBUG);
        traceLog.setCallback(&LocalX11Log::collect);
        LocalX11Copy copy;
        failure = copy.failure;
        copy.server.kill();
        if (!LocalX11Log::waitFor(
                "ERROR - WinLocalCpb:LocalCpbThread::run - WaitForMultipleObjects failed with "
                "error "))
            failure += "no ERROR line for the failed wait; ";
        if (!LocalX11Log::waitFor(
                "FATAL - WinLocalCpb:LocalCpbThread::run - failure encountered, Stopping the clipboard"))
            failure += "no FATAL line; ";
        if (!LocalX11Log::waitFor("DEBUG - WinLocalCpb: listener thread stopped"))
            failure += "the listener did not stop; ";
        // Releasing the end joins the stopped listener.
        copy.recorder.reset();
        copy.end = nullptr;
        traceLog.setCallback(nullptr);
    }
    std::fprintf(stderr, "%s\n", failure.empty() ? "stopped" : failure.c_str());
    std::_Exit(failure.empty() ? 0 : 1);
}

class LocalClipboardX11Test : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (std::string(kLocalX11HookDir).empty())
            GTEST_SKIP() << "the clipboard hook library is not part of this build";
        if (::access("/usr/bin/xclip", X_OK) != 0 || ::access("/usr/bin/Xvfb", X_OK) != 0)
            GTEST_SKIP() << "xclip or Xvfb is not installed";
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
};

TEST_F(LocalClipboardX11Test, CopyAndPasteWithXclip)
{
    EXPECT_EXIT(localX11RunWithXclip(), ::testing::ExitedWithCode(0), "pasted");
}

TEST_F(LocalClipboardX11Test, AnXServerThatGoesAwayStopsTheListener)
{
    EXPECT_EXIT(localX11LoseTheServer(), ::testing::ExitedWithCode(0), "stopped");
}

} // namespace
} // namespace ClipboardTesting
