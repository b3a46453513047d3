// The local desktop's end without a usable clipboard hook library: no file,
// or a file that lacks an export. The end stays inert: no thread, no window
// (its class is never registered), no clipboard backend (so no X
// connection), and its operations do nothing. Each case runs in a fresh
// process of its own, where nothing else has touched the clipboard.
#include "clipboard/WinLocalCpb.h"
#include "core/LogCapture.h"
#include "platform/ModelClipboard.h"
#include "platform/WinWindowApi.h"
#include "session/ClipboardSession.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace ClipboardTesting {
namespace {

size_t processThreads()
{
    size_t count = 0;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(tasks)) {
            if (entry->d_name[0] != '.')
                ++count;
        }
        closedir(tasks);
    }
    return count;
}

// Builds an end from the folder, uses it, and reports on standard error
// what is wrong; exits 0 when it stayed inert throughout.
[[noreturn]] void runInertEnd(const std::string& folder, const std::string& expectedLogLine)
{
    QxTest::LogCapture log;
    Receiver::ClipboardSession::setLibraryFolder(folder);
    const size_t threadsBefore = processThreads();
    std::string failure;
    {
        KvrClipboard::WinLocalCpbPtr end = new KvrClipboard::WinLocalCpb();
        if (end->isActive())
            failure += "the end is active; ";
        end->setFilter("|13|");
        end->update({"13"});
        end->render("13");
        KvrClipboard::ClipboardData piece;
        piece.size = 1;
        piece.data = {1};
        end->setData(piece);
        if (end->getName() != "Local clipboard" || !end->isEnabled() || !end->getProxyString().empty() ||
            end->getFilter() != "|13|")
            failure += "the end does not answer as an inert end; ";
        if (processThreads() != threadsBefore)
            failure += "a thread was started; ";
        end->stop();
    }
    if (!expectedLogLine.empty() && log.count(expectedLogLine) != 1)
        failure += "no log line '" + expectedLogLine + "'; ";
    if (log.count("ERROR") != (expectedLogLine.find("ERROR") == 0 ? 1u : 0u))
        failure += "unexpected ERROR lines; ";
    // Nothing asked for the process's clipboard, so another can still be
    // chosen, and the listener's window class was never registered.
    if (!Platform::ClipboardBackend::install(std::make_shared<Platform::ModelClipboard>()))
        failure += "a clipboard backend was made; ";
    WNDCLASSW windowClass;
    windowClass.lpfnWndProc = &Platform::DefWindowProcW;
    windowClass.lpszClassName = u"QXSClipboardViewer";
    if (Platform::RegisterClassW(&windowClass) == 0)
        failure += "the listener's window class exists; ";
    const std::string library = folder + "/libkvrclipboard.so";
    if (void* loaded = dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
        dlclose(loaded);
        failure += "the library stayed loaded; ";
    }
    std::fprintf(stderr, "%s\n", failure.empty() ? "inert" : failure.c_str());
    std::_Exit(failure.empty() ? 0 : 1);
}

class LocalClipboardLibraryTest : public ::testing::Test
{
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(LocalClipboardLibraryTest, WithoutTheLibraryTheEndIsInert)
{
    char folder[] = "/tmp/qx-no-clipboard-hook-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(folder));
    EXPECT_EXIT(runInertEnd(folder, "DEBUG - WinLocalCpb: clipboard DLL not found or unavailable"),
                ::testing::ExitedWithCode(0), "inert");
    rmdir(folder);
}

TEST_F(LocalClipboardLibraryTest, ALibraryWithoutAnExportIsLeftAndTheEndIsInert)
{
    EXPECT_EXIT(runInertEnd(QX_PARTIAL_CLIPBOARD_HOOK_DIR,
                            "ERROR - WinLocalCpb: Error loading clipboard DLL, lastError = 127 "
                            "(QxsGetClipboardSequenceNumber)"),
                ::testing::ExitedWithCode(0), "inert");
}

} // namespace
} // namespace ClipboardTesting
