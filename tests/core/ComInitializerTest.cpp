// The component layer's per-thread initialisation, and the scoped
// initialiser that threads hold for their whole run.
#include "core/ComInitializer.h"
#include "core/PluginException.h"
#include "platform/ComRuntime.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace {

using Model = Platform::ComRuntime::Model;

// Runs the body on a thread of its own, so that no thread state leaks
// between cases.
void onFreshThread(const std::function<void()>& body)
{
    std::thread thread(body);
    thread.join();
}

// The message of the PluginException that making a ComInitializer raises.
std::optional<std::string> initializerFailure()
{
    try {
        ComInitializer com;
        return std::nullopt;
    } catch (const KvrPlugin::PluginException& e) {
        return std::string(e.what());
    }
}

TEST(ComRuntimeTest, EachThreadJoinsOneModelAndCountsItsCalls)
{
    struct Case
    {
        const char* name;
        DWORD first;
        DWORD second;
        HRESULT secondResult;
        int countAfterSecond;
    };
    const Case cases[] = {
        {"same model again", COINIT_MULTITHREADED, COINIT_MULTITHREADED, S_FALSE, 2},
        {"apartment, then multithreaded", COINIT_APARTMENTTHREADED, COINIT_MULTITHREADED, RPC_E_CHANGED_MODE,
         1},
        {"multithreaded, then apartment", COINIT_MULTITHREADED,
         COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE, RPC_E_CHANGED_MODE, 1},
        {"unknown flag", COINIT_MULTITHREADED, 0x100, E_INVALIDARG, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        onFreshThread([&] {
            EXPECT_EQ(Model::None, Platform::ComRuntime::threadModel());
            EXPECT_EQ(S_OK, CoInitializeEx(nullptr, c.first));
            const Model joined =
                (c.first & COINIT_APARTMENTTHREADED) ? Model::ApartmentThreaded : Model::Multithreaded;
            EXPECT_EQ(c.secondResult, CoInitializeEx(nullptr, c.second));
            EXPECT_EQ(c.countAfterSecond, Platform::ComRuntime::threadInitializeCount());
            EXPECT_EQ(joined, Platform::ComRuntime::threadModel());
            for (int i = 0; i < c.countAfterSecond; ++i)
                CoUninitialize();
            EXPECT_EQ(Model::None, Platform::ComRuntime::threadModel());
            CoUninitialize(); // one too many does nothing
            EXPECT_EQ(0, Platform::ComRuntime::threadInitializeCount());
            // Having left, the thread may join the other model.
            EXPECT_EQ(S_OK, CoInitializeEx(nullptr, c.first ^ COINIT_APARTMENTTHREADED));
            CoUninitialize();
        });
    }
    int reserved = 0;
    onFreshThread([&] {
        EXPECT_EQ(E_INVALIDARG, CoInitializeEx(&reserved, COINIT_MULTITHREADED));
        EXPECT_EQ(Model::None, Platform::ComRuntime::threadModel());
    });
    // Threads do not see each other's model.
    onFreshThread([] {
        ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
        onFreshThread([] { EXPECT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED)); });
        CoUninitialize();
    });
}

TEST(ComInitializerTest, HoldsTheMultithreadedModelForItsLifetime)
{
    onFreshThread([] {
        {
            ComInitializer outer;
            EXPECT_EQ(Model::Multithreaded, Platform::ComRuntime::threadModel());
            {
                ComInitializer inner; // already joined: counted once more
                EXPECT_EQ(2, Platform::ComRuntime::threadInitializeCount());
            }
            EXPECT_EQ(1, Platform::ComRuntime::threadInitializeCount());
        }
        EXPECT_EQ(Model::None, Platform::ComRuntime::threadModel());
    });
}

TEST(ComInitializerTest, AThreadInTheApartmentModelOrAFailureRaisesPluginException)
{
    const std::string message = "ComInitializer::ComInitializer: unable to initialize COM";
    onFreshThread([&] {
        ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
        EXPECT_EQ(message, initializerFailure());
        // The failed one took nothing: the thread's own initialisation stands.
        EXPECT_EQ(Model::ApartmentThreaded, Platform::ComRuntime::threadModel());
        EXPECT_EQ(1, Platform::ComRuntime::threadInitializeCount());
        CoUninitialize();
    });
    for (HRESULT failure : {E_OUTOFMEMORY, E_FAIL}) {
        Platform::ComRuntime::setInitializeFailure(failure);
        onFreshThread([&] {
            EXPECT_EQ(message, initializerFailure());
            EXPECT_EQ(Model::None, Platform::ComRuntime::threadModel());
        });
        Platform::ComRuntime::setInitializeFailure(S_OK);
    }
    onFreshThread([] { EXPECT_EQ(std::nullopt, initializerFailure()); });
    // A PluginException is the system's own exception.
    const KvrPlugin::PluginException plain;
    EXPECT_STREQ("Utilities::Exception", static_cast<const Utilities::Exception&>(plain).what());
}

} // namespace
