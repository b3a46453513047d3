// The clipboard hook library loaded by path as the watcher loads it, on the
// model clipboard: exactly its sixteen exports, the read thread's life
// (nothing before the start, one thread however often it is started, a stop
// that releases a waiting caller), copies that outlive the clipboard's
// content, and callers that overlap.
#include "clipboard-hook/KvrClipboard.h"
#include "platform/ClipboardBackend.h"
#include "platform/GlobalMemory.h"
#include "platform/ModelClipboard.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace Platform;

namespace {

// The set is compared whole with what nm lists, so an extra export fails the library test as
// surely as a missing one. SetUp also looks up each name. A name added to the library or taken
// from it has to change here too.
const std::set<std::string> kExports = {
    "StartAPCThread",
    "StopAPCThread",
    "QxsGetClipboardData",
    "QxsAddClipboardFormatListener",
    "QxsRemoveClipboardFormatListener",
    "QxsGetClipboardSequenceNumber",
    "QxsChangeClipboardChain",
    "QxsCloseClipboard",
    "QxsEmptyClipboard",
    "QxsEnumClipboardFormats",
    "QxsGetClipboardFormatName",
    "QxsGetClipboardOwner",
    "QxsOpenClipboard",
    "QxsRegisterClipboardFormat",
    "QxsSetClipboardData",
    "QxsSetClipboardViewer",
};

// The library and the calls the tests make, bound by name.
struct Hook
{
    void* library = nullptr;
    // decltype takes the signature from the header without evaluating the function, so naming it
    // here asks nothing of the linker. dlsym checks the name alone, so the types are only as right
    // as the header.
    decltype(&::StartAPCThread) start = nullptr;
    decltype(&::StopAPCThread) stop = nullptr;
    decltype(&::QxsGetClipboardData) getData = nullptr;
    decltype(&::QxsGetClipboardSequenceNumber) sequence = nullptr;
};

// The model every test runs on, installed before the first clipboard call
// of the process.
std::shared_ptr<ModelClipboard> installedModel()
{
    // The static runs the lambda once per process, so the tests share one model and its content
    // carries over from test to test; each test therefore copies its own content first. A refused
    // install is kept as null and fails SetUp each time instead of being tried again.
    static const std::shared_ptr<ModelClipboard> model = [] {
        auto made = std::make_shared<ModelClipboard>();
        return ClipboardBackend::install(made) ? made : nullptr;
    }();
    return model;
}

// Uses the block up: the bytes are copied out while it is still allocated, then it is freed, so
// the handle must not be used afterwards. A lock that gives null yields an empty vector, which
// fails the comparison with the expected bytes.
std::vector<uint8_t> takeBytes(HGLOBAL block)
{
    const auto* bytes = static_cast<const uint8_t*>(GlobalLock(block));
    std::vector<uint8_t> copy = bytes ? std::vector<uint8_t>(bytes, bytes + GlobalSize(block)) : std::vector<uint8_t>();
    EXPECT_EQ(GlobalFree(block), nullptr); // the caller's to free
    return copy;
}

class KvrClipboardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        model = installedModel();
        ASSERT_NE(model, nullptr);
        // RTLD_NOW makes an unresolved symbol fail here instead of at some later call, and
        // RTLD_LOCAL keeps the library's names out of the global scope, so the tests reach them
        // through dlsym.
        hook.library = dlopen(QX_CLIPBOARD_HOOK_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(hook.library, nullptr) << dlerror();
        for (const auto& name : kExports)
            EXPECT_NE(dlsym(hook.library, name.c_str()), nullptr) << name;
        hook.start = reinterpret_cast<decltype(hook.start)>(dlsym(hook.library, "StartAPCThread"));
        hook.stop = reinterpret_cast<decltype(hook.stop)>(dlsym(hook.library, "StopAPCThread"));
        hook.getData = reinterpret_cast<decltype(hook.getData)>(dlsym(hook.library, "QxsGetClipboardData"));
        hook.sequence =
            reinterpret_cast<decltype(hook.sequence)>(dlsym(hook.library, "QxsGetClipboardSequenceNumber"));
        // A fatal failure here skips the test body, so the tests call through these pointers
        // without checking them.
        ASSERT_TRUE(hook.start && hook.stop && hook.getData && hook.sequence);
    }
    // Runs even when SetUp failed part way, hence the check before each step. The stop comes
    // before dlclose because the read thread runs code of the library about to be unloaded.
    void TearDown() override
    {
        if (hook.stop)
            hook.stop();
        // The model outlives the fixture, so a stall left on would reach the next test.
        if (model)
            model->stallReads(false);
        if (hook.library)
            dlclose(hook.library);
    }

    std::shared_ptr<ModelClipboard> model;
    Hook hook;
};

TEST(KvrClipboardLibrary, ExportsTheSixteenNamesAndNoOther)
{
    // -D reads the dynamic symbol table and --defined-only leaves out what the library imports, so
    // what remains is what it exports.
    const std::string command = std::string(QX_NM_PROGRAM) + " -D --defined-only " + QX_CLIPBOARD_HOOK_LIBRARY;
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> names;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        // Each width is one less than its buffer, leaving room for the closing zero: 127
        // characters for 128 bytes. A line without all three fields is skipped.
        char address[128], type[8], name[256];
        if (std::sscanf(line, "%127s %7s %255s", address, type, name) == 3)
            names.insert(name);
    }
    EXPECT_EQ(::pclose(pipe), 0);
    EXPECT_EQ(names, kExports);
}

TEST_F(KvrClipboardTest, ReadsNeedTheThreadWhichStartsOnceAndStops)
{
    ASSERT_TRUE(model->copyByOtherProgram({{13, {'a', 0, 0, 0}}}));
    // Before the start: null at once.
    EXPECT_EQ(hook.getData(13), nullptr);
    EXPECT_EQ(hook.stop(), 0);

    const uintptr_t handle = hook.start();
    ASSERT_NE(handle, 0u);
    // Starting again while the thread runs gives back the same handle, which is how the test sees
    // that no second thread was made.
    EXPECT_EQ(hook.start(), handle);
    EXPECT_EQ(takeBytes(hook.getData(13)), (std::vector<uint8_t>{'a', 0, 0, 0}));
    // Format 8 is not on the clipboard, so a running thread also answers null.
    EXPECT_EQ(hook.getData(8), nullptr);
    // Nonzero says that this stop ended a thread; the next one finds none and returns 0.
    EXPECT_NE(hook.stop(), 0);
    EXPECT_EQ(hook.stop(), 0);
    EXPECT_EQ(hook.getData(13), nullptr);

    // A new start makes a new thread.
    const uintptr_t again = hook.start();
    EXPECT_NE(again, 0u);
    EXPECT_NE(again, handle);
    EXPECT_EQ(takeBytes(hook.getData(13)), (std::vector<uint8_t>{'a', 0, 0, 0}));
}

TEST_F(KvrClipboardTest, TheCopyOutlivesAnotherOwnerTakingTheClipboard)
{
    // 70000 is more than 65536, so a size cut to 16 bits would show up as 4464.
    const std::vector<uint8_t> first(70000, 0x5A);
    ASSERT_TRUE(model->copyByOtherProgram({{8, first}}));
    ASSERT_NE(hook.start(), 0u);
    HGLOBAL copy = hook.getData(8);
    ASSERT_NE(copy, nullptr);
    ASSERT_TRUE(model->copyByOtherProgram({{8, {1, 2, 3}}}));
    EXPECT_EQ(GlobalSize(copy), first.size());
    EXPECT_TRUE(takeBytes(copy) == first);
    EXPECT_EQ(takeBytes(hook.getData(8)), (std::vector<uint8_t>{1, 2, 3}));

    // A clipboard held open elsewhere gives nothing.
    model->holdOpenByOtherProgram(true);
    EXPECT_EQ(hook.getData(8), nullptr);
    model->holdOpenByOtherProgram(false);
}

TEST_F(KvrClipboardTest, StopReleasesAWaitingCallerWithNull)
{
    ASSERT_TRUE(model->copyByOtherProgram({{13, {'s', 0, 0, 0}}}));
    ASSERT_NE(hook.start(), 0u);
    model->stallReads(true);
    // Starts as a non-null value, so the null checked below can only have come from the call.
    HGLOBAL got = reinterpret_cast<HGLOBAL>(1);
    std::thread caller([&] { got = hook.getData(13); });
    // The stop has to come after the read has stalled. Earlier, the caller might find no thread
    // and get null at once, without ever having waited.
    ASSERT_TRUE(model->waitForStalledReads(1));
    int32_t stopped = 0;
    // The stop waits for the stalled read to end; the caller does not.
    std::thread stopper([&] { stopped = hook.stop(); });
    // Joined while the stall is still on, so it can return only if the stop released the caller.
    caller.join();
    EXPECT_EQ(got, nullptr);
    model->stallReads(false);
    stopper.join();
    EXPECT_NE(stopped, 0);
}

TEST_F(KvrClipboardTest, OverlappingCallersTakeTurnsAndEachGetsItsOwnCopy)
{
    ASSERT_TRUE(model->copyByOtherProgram({{1, {'o', 'n', 'e', 0}}, {13, {'t', 0, 0, 0}}}));
    ASSERT_NE(hook.start(), 0u);
    model->stallReads(true);
    HGLOBAL first = nullptr;
    HGLOBAL second = nullptr;
    std::thread one([&] { first = hook.getData(1); });
    // The first caller is inside its read before the second starts, so the two calls overlap.
    // Whether the second is already waiting when the stall is lifted is left open; the results
    // must be the same either way.
    ASSERT_TRUE(model->waitForStalledReads(1));
    std::thread two([&] { second = hook.getData(13); });
    model->stallReads(false);
    one.join();
    two.join();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(takeBytes(first), (std::vector<uint8_t>{'o', 'n', 'e', 0}));
    EXPECT_EQ(takeBytes(second), (std::vector<uint8_t>{'t', 0, 0, 0}));
}

} // namespace
