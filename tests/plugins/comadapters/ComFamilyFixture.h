#pragma once
// One plug-in's object family over the fakes: the session-manager object
// the interface factory would hand out, and ways to reach session 1, a new
// channel on it and its window through the COM objects. The fakes are held
// weakly by the test, as the receiver's objects are held only by their
// adapters, so that releasing the COM objects ends them. Every test ends
// with the live-object counts of the four adapter classes and the count of
// family command threads back at their start values.
#include "ComAdapterDoubles.h"

#include "core/LogCapture.h"
#include "platform/ComPtr.h"
#include "plugins/ComFamilyCommandThread.h"
#include "plugins/ComToReceiverSessionManagerAdapter.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <array>

namespace QxComAdapterTest {

using Platform::ComPtr;

inline std::array<int, 5> liveCounts()
{
    return {KvrPlugin::IUnknownImpl<ICoReceiverSessionManager>::liveObjects(),
            KvrPlugin::IUnknownImpl<ICoReceiverSession>::liveObjects(),
            KvrPlugin::IUnknownImpl<ICoVirtualChannel>::liveObjects(),
            KvrPlugin::IUnknownImpl<ICoDisplayWindow>::liveObjects(),
            KvrPlugin::ComFamilyCommandThread::liveThreads()};
}

class ComFamilyFixture : public ::testing::Test
{
protected:
    ComFamilyFixture()
    {
        auto fake = boost::make_shared<FakeSessionManager>();
        fakeManager = fake;
        auto* adapter = new KvrPlugin::ComToReceiverSessionManagerAdapter(fake);
        adapter->AddRef();
        manager = ComPtr<ICoReceiverSessionManager>::adopt(adapter);
    }

    void TearDown() override
    {
        releaseAll();
        const bool back = QxTest::waitUntil([&] { return liveCounts() == m_atStart; }, std::chrono::seconds(30));
        EXPECT_TRUE(back) << "COM objects or family command threads left behind";
        EXPECT_TRUE(fakeManager.expired()) << "the in-process objects outlived their adapters";
        EXPECT_EQ(listener.refs(), 1) << "references on the plug-in's listener left behind";
    }

    // What the plug-in holds; TearDown releases it, a test may do so sooner.
    void releaseAll()
    {
        window.reset();
        channel.reset();
        session.reset();
        manager.reset();
    }

    ComPtr<ICoReceiverSession> getSession(const char* id)
    {
        ComPtr<ICoReceiverSession> result;
        BSTR text = KvrPlugin::stringToBstr(id);
        EXPECT_EQ(manager->getSession(text, result.put()), S_OK);
        SysFreeString(text);
        return result;
    }
    // session = session 1, channel = a new "type" channel on it, window = its window.
    void openAll()
    {
        session = getSession("1");
        BSTR type = KvrPlugin::stringToBstr("type");
        ASSERT_EQ(session->createVirtualChannel(type, channel.put()), S_OK);
        SysFreeString(type);
        ASSERT_EQ(session->getDisplayWindow(window.put()), S_OK);
    }

    boost::shared_ptr<FakeSession> fakeSession() const { return fakeManager.lock()->sessionOne; }
    boost::shared_ptr<FakeChannel> fakeChannel() const { return fakeSession()->channel("1-ch-1"); }
    boost::shared_ptr<FakeWindow> fakeWindow(size_t index = 0) const { return fakeSession()->windows().at(index); }

    const std::array<int, 5> m_atStart = liveCounts();
    // Declared before the objects so that it outlives every reference on it.
    ComListenerDouble listener;
    boost::weak_ptr<FakeSessionManager> fakeManager;
    ComPtr<ICoReceiverSessionManager> manager;
    ComPtr<ICoReceiverSession> session;
    ComPtr<ICoVirtualChannel> channel;
    ComPtr<ICoDisplayWindow> window;
    QxTest::LogCapture log;
};

} // namespace QxComAdapterTest
