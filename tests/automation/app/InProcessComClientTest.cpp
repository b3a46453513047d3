// The receiver's start-up with the component server, driven by a client
// thread of the test process as an in-process automation client: the
// application's run waits for Start, the client's control panel reaches the
// director, and the client's Stop ends the run after the client heard
// OnExit. The later subsystems are recording doubles.
#include "AutomationDoubles.h"
#include "LogCapture.h"
#include "SettingsTestSupport.h"
#include "app/AutomationControls.h"
#include "app/IDirectory.h"
#include "app/IStartupSubsystems.h"
#include "app/IUiDirector.h"
#include "app/NullAutomationControls.h"
#include "app/PropertyAccessors.h"
#include "app/ReceiverApplication.h"
#include "app/StartupOptions.h"
#include "automation/CoQxreceiverApp.h"
#include "automation/ComAutomationControls.h"
#include "automation/ComServerLifetime.h"
#include "core/CustomEventObject.h"
#include "platform/ComClassTable.h"
#include "platform/ComPtr.h"
#include "platform/ComRuntime.h"
#include "platform/ComServerProcess.h"
#include "support/Gate.h"
#include "support/Journal.h"

#include <Ice/Ice.h>
#include <QApplication>
#include <QCoreApplication>
#include <QMetaObject>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace {

using QxTest::Journal;

// The director as the application and the automation objects see it.
class RecordingUiDirector : public Receiver::IUiDirector, public QxAutomationTest::RecordingAutomationDirector
{
public:
    explicit RecordingUiDirector(Journal& journal) : m_journal(journal) {}

    void startPluginController() override { m_journal.add("startPluginController"); }
    void setHostnames(const std::vector<std::string>&) override { m_journal.add("setHostnames"); }
    void connectAll() override { m_journal.add("connectAll"); }
    void disconnectAll() override { m_journal.add("disconnectAll"); }
    void showMainWindow() override { m_journal.add("showMainWindow"); }
    void activate() override { m_journal.add("activate"); }
    void deactivate() override { m_journal.add("deactivate"); }

    // As the director does: the request goes to the GUI thread, which shows
    // the main window.
    void showControlPanel() override
    {
        m_journal.add("showControlPanel");
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [this] { showMainWindow(); }, Qt::QueuedConnection);
    }

private:
    Journal& m_journal;
};

class RecordingSubsystems : public Receiver::IStartupSubsystems
{
public:
    explicit RecordingSubsystems(Journal& journal) : m_journal(journal) {}

    void setCommunicator(const Ice::CommunicatorPtr&) override { m_journal.add("setCommunicator"); }
    void createRouterSession(const std::string&, const std::string&) override {}
    std::shared_ptr<Receiver::IDirectory> createDirectory() override { return nullptr; }
    std::shared_ptr<Receiver::IUiDirector> createUiDirector(int, Receiver::IReceiverApplication*,
                                                            bool) override
    {
        m_journal.add("createUiDirector");
        director = std::make_shared<RecordingUiDirector>(m_journal);
        return director;
    }
    void reportError(int errorCode, bool) override
    {
        m_journal.add("reportError " + std::to_string(errorCode));
    }

    std::shared_ptr<RecordingUiDirector> director;

private:
    Journal& m_journal;
};

// Runs in the test's own Qt application.
class TestApplication : public Receiver::ReceiverApplication
{
public:
    using ReceiverApplication::ReceiverApplication;

protected:
    std::unique_ptr<QApplication> createQtApplication(int&, char**) override { return nullptr; }
};

// The component server of the program, telling when clients may come.
class ObservedComServer : public Receiver::ComAutomationControls
{
public:
    ObservedComServer(QxTest::Gate& served, Journal& journal)
        : ComAutomationControls(&CoQxreceiverApp::create, QX_TYPE_LIBRARY_FILE), m_served(served),
          m_journal(journal)
    {
    }
    ~ObservedComServer() override { m_journal.add("server deleted"); }
    void enableReceiverApp(Receiver::IReceiverApplication* application) override
    {
        ComAutomationControls::enableReceiverApp(application);
        m_served.open();
    }
    void waitForStart() override
    {
        m_journal.add("waitForStart");
        ComAutomationControls::waitForStart();
        m_journal.add("started");
    }

private:
    QxTest::Gate& m_served;
    Journal& m_journal;
};

class InProcessComClientTest : public ::testing::Test
{
protected:
    QxAppTest::TempHome home;
    QxAppTest::FreshSingletonStore store;
    QxAppTest::LogCapture log;
    Journal journal;
    RecordingSubsystems subsystems{journal};

    InProcessComClientTest()
    {
        Receiver::StartupOptions& options = Receiver::StartupOptions::instance();
        options.reset();
        options.configFileName = home.path().toStdString() + "/qxreceiverconfig";
        options.argumentCopies = {"qxreceiver", "-Embedding"};
        options.argumentCount = 2;
        options.enterAutomationMode();
        Receiver::setBoolProperty("Log.IsFileLoggerEnabled", false);
        Utilities::CustomEventObject::setShutdownStarted(false);
    }
    ~InProcessComClientTest() override
    {
        Receiver::AutomationControls::setInstance(new Receiver::NullAutomationControls());
        Utilities::CustomEventObject::setShutdownStarted(false);
        Receiver::StartupOptions::instance().reset();
        qInstallMessageHandler(nullptr);
        traceLog.open(nullptr, TraceLog::ModeAppend, 0);
    }

    int runMain(Receiver::ReceiverApplication& application)
    {
        Ice::InitializationData data;
        data.properties = Ice::createProperties();
        data.properties->setProperty("Ice.Default.EncodingVersion", "1.0");
        data.properties->setProperty("Ice.Default.Host", "127.0.0.1");
        char program[] = "qxreceiver";
        char* argv[] = {program, nullptr};
        int argc = 1;
        return application.main(argc, argv, data);
    }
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
    std::thread client([&] {
        if (!served.wait())
            return;
        const bool joined = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
        {
            Platform::ComPtr<ICoQxreceiverApp> app;
            results.created = CoCreateInstance(CLSID_CoQxreceiverApp, nullptr, CLSCTX_LOCAL_SERVER,
                                               IID_ICoQxreceiverApp, app.putVoid());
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
        }
        // A client that failed half-way still ends the run, as the last
        // object's release would.
        if (results.stopped != S_OK)
            Receiver::stopApplication();
        if (joined)
            CoUninitialize();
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
