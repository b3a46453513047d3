// The receiver's start-up with the component server, driven by a client
// thread of the test process as an in-process automation client: the
// application's run waits for Start, the client's control panel reaches the
// director, and the client's Stop ends the run after the client heard
// OnExit. The later subsystems are recording doubles.
#include "AutomationDoubles.h"
#include "InProcessStartup.h"
#include "app/AutomationControls.h"
#include "automation/ComServerLifetime.h"
#include "platform/ComClassTable.h"
#include "platform/ComPtr.h"
#include "platform/ComRuntime.h"
#include "platform/ComServerProcess.h"
#include "support/Gate.h"
#include "support/Journal.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>

namespace {

using QxTest::Journal;

// As the director does: a request to show the control panel goes to the GUI
// thread, which shows the main window.
class RecordingUiDirector
    : public QxAutomationTest::RecordingUiDirector<QxAutomationTest::RecordingAutomationDirector>
{
public:
    using QxAutomationTest::RecordingUiDirector<
        QxAutomationTest::RecordingAutomationDirector>::RecordingUiDirector;

    void showControlPanel() override
    {
        m_journal.add("showControlPanel");
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [this] { showMainWindow(); }, Qt::QueuedConnection);
    }
};

using QxAutomationTest::ObservedComServer;
using QxAutomationTest::TestApplication;

class InProcessComClientTest : public QxAutomationTest::InProcessStartupTest
{
protected:
    QxAutomationTest::RecordingSubsystems<RecordingUiDirector> subsystems{journal};
};

} // namespace

TEST_F(InProcessComClientTest, ClientStartsShowsThePanelAndStopsTheReceiver)
{
    QxTest::Gate served;
    QxTest::Gate runEnded;
    Receiver::AutomationControls::setInstance(new ObservedComServer(served, journal));
    QxAutomationTest::RecordingAppEvents events;
    std::atomic<bool> stopReturned{false};
    std::atomic<bool> heardBeforeStopReturned{false};
    events.during = [&] { heardBeforeStopReturned.store(!stopReturned.load()); };

    struct Results
    {
        HRESULT created = E_UNEXPECTED, handler = E_UNEXPECTED, started = E_UNEXPECTED, panel = E_UNEXPECTED,
                shown = E_UNEXPECTED, stopped = E_UNEXPECTED;
    } results;
    std::thread client = QxAutomationTest::startComClient(
        served, results.created, [&](Platform::ComPtr<ICoQxreceiverApp>& app) {
            {
                if (app) {
                    results.handler = app->AddEventHandler(&events);
                    journal.add("client: Start");
                    results.started = app->Start();
                    Platform::ComPtr<ICoQxreceiverControlPanel> panel;
                    results.panel = app->CreateControlPanel(panel.put());
                    if (panel)
                        results.shown = panel->Show();
                    panel.reset();
                    results.stopped = app->Stop();
                    stopReturned.store(true);
                }
                // Held until the run has ended: the objects outlive the server.
                runEnded.wait();
                app.reset();
            }
            // A client that failed half-way still ends the run, as the last
            // object's release would.
            if (results.stopped != S_OK)
                Receiver::stopApplication();
        });
    int status = -1;
    {
        TestApplication application(subsystems);
        status = runMain(application);
    }
    served.open(); // a start-up that failed early lets the client end
    runEnded.open();
    client.join();

    EXPECT_EQ(status, 0);
    EXPECT_EQ(results.created, S_OK);
    EXPECT_EQ(results.handler, S_OK);
    EXPECT_EQ(results.started, S_OK);
    EXPECT_EQ(results.panel, S_OK);
    EXPECT_EQ(results.shown, S_OK);
    EXPECT_EQ(results.stopped, S_OK);
    EXPECT_EQ(events.exitCalls.load(), 1);
    EXPECT_TRUE(heardBeforeStopReturned.load());
    EXPECT_EQ(events.references.load(), 0) << "the call-back was not let go";
    EXPECT_EQ(Platform::ComServerProcess::count(), 0u);
    EXPECT_EQ(Receiver::AutomationControls::instance(), nullptr);

    // Start-up waits for the client's Start; the panel's Show reaches the
    // director, whose GUI thread shows the main window; the stop runs its
    // stages and withdraws the server.
    const std::vector<std::string> entries = journal.entries();
    auto at = [&](const std::string& entry) {
        return std::find(entries.begin(), entries.end(), entry) - entries.begin();
    };
    for (const char* entry :
         {"waitForStart", "client: Start", "started", "startPluginController", "activate", "showControlPanel",
          "showMainWindow", "disconnectAll", "deactivate", "server deleted"})
        EXPECT_LT(at(entry), static_cast<long>(entries.size())) << entry << " missing";
    EXPECT_LT(at("waitForStart"), at("started"));
    EXPECT_LT(at("client: Start"), at("started"));
    EXPECT_LT(at("started"), at("startPluginController"));
    EXPECT_LT(at("showControlPanel"), at("showMainWindow"));
    EXPECT_LT(at("showMainWindow"), at("server deleted"));
    EXPECT_EQ(std::count(entries.begin(), entries.end(), std::string("showMainWindow")), 1)
        << "the control panel is not shown at start-up in automation mode";
}
