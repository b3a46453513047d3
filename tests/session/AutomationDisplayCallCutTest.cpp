// The automation clients' virtual display (the Ice object through the
// loopback, the component object on a client thread of its own) reads and
// changes the Sender's display through the session on the caller's thread.
// Against a Sender that holds that call, the session's one cut (a
// disconnect, or the retirement that comes before a session is deleted)
// ends it at once with a general failure, never with a made-up success,
// and the session then goes at once.
#include "ConnectTestSupport.h"

#include "automation/CoQxreceiverVirtualDisplay.h"
#include "automation/IceQxreceiverVirtualDisplay.h"
#include "core/WindowsDisplaysInfo.h"
#include "platform/ComResult.h"
#include "platform/DisplayProvider.h"
#include "support/Gate.h"
#include "support/IceTestSupport.h"

#include <KvrQxreceiver/IIceVirtualDisplay.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace QxSessionTest {
namespace {

using namespace std::chrono_literals;
using QxTest::OperationScript;
using QxTest::ScriptedSender;

std::chrono::milliseconds displayCallMsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

// How an automation call ended, as its client sees it.
struct DisplayCallOutcome
{
    std::string result; // "ok WxH", "failed", "not authorized", "pending"
    std::chrono::steady_clock::time_point end;
};

// One road of the virtual display: the Ice object on a loopback adapter of
// its own, called through a client communicator, or the component object
// called directly on the client's thread.
class DisplayRoad
{
public:
    virtual ~DisplayRoad() = default;
    virtual DisplayCallOutcome get() = 0;
    virtual DisplayCallOutcome set(int width, int height) = 0;
};

class IceDisplayRoad : public DisplayRoad
{
public:
    explicit IceDisplayRoad(const std::shared_ptr<Receiver::IReceiverSession>& session)
        : m_display(m_ice.addAs<KvrQxreceiver::IIceVirtualDisplayPrx>(
              new KvrQxreceiver::IceQxreceiverVirtualDisplay(session, std::make_shared<std::atomic<bool>>(false))))
    {
    }
    DisplayCallOutcome get() override
    {
        return timed([&] {
            Ice::Int width = 0;
            Ice::Int height = 0;
            m_display->GetResolution(width, height);
            return "ok " + std::to_string(width) + "x" + std::to_string(height);
        });
    }
    DisplayCallOutcome set(int width, int height) override
    {
        return timed([&] {
            m_display->SetResolution(width, height);
            return std::string("ok");
        });
    }

private:
    static DisplayCallOutcome timed(const std::function<std::string()>& call)
    {
        DisplayCallOutcome outcome;
        try {
            outcome.result = call();
        } catch (const KvrQxreceiver::IIceFailedException&) {
            outcome.result = "failed";
        } catch (const KvrQxreceiver::IIceNotAuthorizedException&) {
            outcome.result = "not authorized";
        } catch (const KvrQxreceiver::IIcePendingException&) {
            outcome.result = "pending";
        } catch (const Ice::Exception& e) {
            outcome.result = std::string("Ice: ") + e.ice_id();
        }
        outcome.end = std::chrono::steady_clock::now();
        return outcome;
    }

    QxTest::IceTestPair m_ice;
    const KvrQxreceiver::IIceVirtualDisplayPrx m_display;
};

class ComDisplayRoad : public DisplayRoad
{
public:
    explicit ComDisplayRoad(const std::shared_ptr<Receiver::IReceiverSession>& session)
        : m_display(new Receiver::CoQxreceiverVirtualDisplay(session, std::make_shared<std::atomic<bool>>(false)))
    {
        m_display->AddRef();
    }
    ~ComDisplayRoad() override { m_display->Release(); }
    DisplayCallOutcome get() override
    {
        LONG width = 0;
        LONG height = 0;
        const HRESULT result = m_display->GetResolution(&width, &height);
        return {textOf(result, std::to_string(width) + "x" + std::to_string(height)),
                std::chrono::steady_clock::now()};
    }
    DisplayCallOutcome set(int width, int height) override
    {
        const HRESULT result = m_display->SetResolution(width, height);
        return {textOf(result, ""), std::chrono::steady_clock::now()};
    }

private:
    static std::string textOf(HRESULT result, const std::string& size)
    {
        if (result == S_OK)
            return size.empty() ? "ok" : "ok " + size;
        if (result == E_FAIL)
            return "failed";
        if (result == E_ACCESSDENIED)
            return "not authorized";
        if (result == E_PENDING)
            return "pending";
        return "HRESULT " + std::to_string(static_cast<unsigned long>(result));
    }

    Receiver::CoQxreceiverVirtualDisplay* const m_display;
};

// One local 1920 x 1080 display at the desktop's origin.
class OneLocalDisplay : public Platform::DisplayProvider
{
public:
    bool enumDisplayDevice(uint32_t index, Platform::DisplayDevice& device) override
    {
        if (index > 0)
            return false;
        device.deviceName = "out0";
        device.attachedToDesktop = true;
        return true;
    }
    bool currentSettings(const std::string&, Platform::DisplaySettings& settings) override
    {
        settings = {0, 0, 1920, 1080, 0};
        return true;
    }
    Platform::VirtualScreen virtualScreen() override { return {}; }
    Platform::GammaResult setGammaRamp(const std::string&, const Platform::GammaRamp&) override
    {
        return Platform::GammaResult::Failed;
    }
};

class AutomationDisplayCallCutTest : public ConnectFixture
{
protected:
    // The session as the automation objects share it; the fixture owns it.
    static std::shared_ptr<Receiver::IReceiverSession> shared(Receiver::ReceiverSession& session)
    {
        return std::shared_ptr<Receiver::IReceiverSession>(&session, [](Receiver::IReceiverSession*) {});
    }
};

TEST_F(AutomationDisplayCallCutTest, TheSessionsCutEndsAHeldDisplayCallOfEitherRoadAtOnceWithAFailure)
{
    enum class Cut
    {
        Disconnect,
        Retire, // what the director does before the session is deleted
    };
    struct Row
    {
        const char* road;
        const char* operation; // the Sender's, held
        Cut cut;
    };
    // setDisplays: matching of physical displays is on, and the size asked
    // for is the local display's.
    const Row rows[] = {
        {"ice", "getDisplayProperties", Cut::Disconnect}, {"ice", "getDisplayProperties", Cut::Retire},
        {"ice", "setDisplayProperties", Cut::Disconnect}, {"ice", "setDisplayProperties", Cut::Retire},
        {"ice", "setDisplays", Cut::Disconnect},          {"ice", "setDisplays", Cut::Retire},
        {"com", "getDisplayProperties", Cut::Disconnect}, {"com", "getDisplayProperties", Cut::Retire},
        {"com", "setDisplayProperties", Cut::Disconnect}, {"com", "setDisplayProperties", Cut::Retire},
        {"com", "setDisplays", Cut::Disconnect},          {"com", "setDisplays", Cut::Retire},
    };
    for (const Row& row : rows) {
        const bool getting = std::string(row.operation) == "getDisplayProperties";
        const bool matching = std::string(row.operation) == "setDisplays";
        SCOPED_TRACE(std::string(row.road) + " " + row.operation +
                     (row.cut == Cut::Disconnect ? ", disconnect" : ", retire"));
        Receiver::ReceiverSession& session = connectedSession();
        ASSERT_TRUE(session.isConnected());
        if (matching) {
            session.setDisplaysInfo(
                std::make_shared<KvrDisplayInt::WindowsDisplaysInfo>(std::make_shared<OneLocalDisplay>()));
            session.enableMatchReceiverPhysicalDisplays();
        }
        std::unique_ptr<DisplayRoad> road;
        if (std::string(row.road) == "ice")
            road = std::make_unique<IceDisplayRoad>(shared(session));
        else
            road = std::make_unique<ComDisplayRoad>(shared(session));
        // Unheld, the call reaches the Sender and answers its size.
        EXPECT_EQ(getting ? "ok 1024x768" : "ok", (getting ? road->get() : road->set(1280, 720)).result);

        // The Sender holds the call until the row ends (at most 20 s, so that
        // a call the cut misses fails the row instead of hanging it).
        auto gate = std::make_shared<QxTest::Gate>();
        auto arrived = std::make_shared<QxTest::Gate>();
        sender->script(ScriptedSender::displayName, row.operation,
                       OperationScript().onCall([gate, arrived](const Ice::Current&) {
                           arrived->open();
                           gate->wait(20s);
                       }));
        const size_t sizesBefore = sender->log().count(ScriptedSender::displayName, "setDisplayProperties");
        auto call = std::async(std::launch::async, [&] {
            return getting ? road->get() : matching ? road->set(1920, 1080) : road->set(1600, 900);
        });
        ASSERT_TRUE(arrived->wait(30s));

        const auto start = std::chrono::steady_clock::now();
        if (row.cut == Cut::Disconnect)
            session.disconnect(Receiver::DisconnectLocal);
        else
            session.retire();
        const auto cut = displayCallMsSince(start);
        const bool ended = call.wait_for(10s) == std::future_status::ready;
        gate->open();
        const DisplayCallOutcome outcome = call.get();
        const auto callEnded = std::chrono::duration_cast<std::chrono::milliseconds>(outcome.end - start);
        EXPECT_TRUE(ended) << "the held call outlived the cut by 10 s; it ended " << callEnded.count()
                           << " ms after the cut began";
        EXPECT_EQ("failed", outcome.result);
        if (matching) { // a cut layout falls back to no single size
            EXPECT_EQ(sizesBefore, sender->log().count(ScriptedSender::displayName, "setDisplayProperties"));
        }
        EXPECT_LT(cut.count(), 5000) << "ms to cut";

        road.reset();
        const auto deleting = std::chrono::steady_clock::now();
        destroy(session);
        const auto deleted = displayCallMsSince(deleting);
        EXPECT_LT(deleted.count(), 5000) << "ms to delete the session";
        std::cout << "[ measured ] " << row.road << " " << row.operation << ": cut in " << cut.count()
                  << " ms, the call ended " << callEnded.count()
                  << " ms after the cut began, deleted in " << deleted.count() << " ms" << std::endl;
        sender->script(ScriptedSender::displayName, row.operation, OperationScript());
    }
}

} // namespace
} // namespace QxSessionTest
