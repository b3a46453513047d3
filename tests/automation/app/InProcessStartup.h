#pragma once
// The receiver's start-up with the component server inside the test process:
// the later subsystems are recording doubles, the director is the test's own
// (a RecordingUiDirector over an automation director double), and the
// component server opens a gate once clients may come. A fixture arms the
// start-up for automation mode in a temporary home.
//
// The test program defines QX_TYPE_LIBRARY_FILE (the type library's text
// file as the build writes it).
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
#include "core/CustomEventObject.h"
#include "platform/ComClassTable.h"
#include "platform/ComPtr.h"
#include "platform/ComRuntime.h"
#include "support/Gate.h"
#include "support/Journal.h"

#include <Ice/Ice.h>
#include <QApplication>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace QxAutomationTest {

// The director as the application sees it, noting its start-up and shutdown
// steps; the automation side is AutomationDirector's.
template <class AutomationDirector>
class RecordingUiDirector : public Receiver::IUiDirector, public AutomationDirector
{
public:
    template <class... Args>
    explicit RecordingUiDirector(QxTest::Journal& journal, Args&&... args)
        : AutomationDirector(std::forward<Args>(args)...), m_journal(journal)
    {
    }

    void startPluginController() override { m_journal.add("startPluginController"); }
    void setHostnames(const std::vector<std::string>&) override { m_journal.add("setHostnames"); }
    void connectAll() override { m_journal.add("connectAll"); }
    void disconnectAll() override { m_journal.add("disconnectAll"); }
    void showMainWindow() override { m_journal.add("showMainWindow"); }
    void activate() override { m_journal.add("activate"); }
    void deactivate() override { m_journal.add("deactivate"); }

protected:
    QxTest::Journal& m_journal;
};

// The later subsystems; makes a Director (constructed with the journal).
template <class Director> class RecordingSubsystems : public Receiver::IStartupSubsystems
{
public:
    explicit RecordingSubsystems(QxTest::Journal& journal) : m_journal(journal) {}

    void setCommunicator(const Ice::CommunicatorPtr&) override { m_journal.add("setCommunicator"); }
    void createRouterSession(const std::string&, const std::string&) override {}
    std::shared_ptr<Receiver::IDirectory> createDirectory() override { return nullptr; }
    std::shared_ptr<Receiver::IUiDirector> createUiDirector(int, Receiver::IReceiverApplication*,
                                                            bool) override
    {
        m_journal.add("createUiDirector");
        director = std::make_shared<Director>(m_journal);
        return director;
    }
    void reportError(int errorCode, bool) override
    {
        m_journal.add("reportError " + std::to_string(errorCode));
    }

    std::shared_ptr<Director> director;

private:
    QxTest::Journal& m_journal;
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
    ObservedComServer(QxTest::Gate& served, QxTest::Journal& journal)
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
    QxTest::Journal& m_journal;
};

// Automation mode ("-Embedding") in a temporary home with a fresh settings
// store; runMain runs the application's main as the program does.
class InProcessStartupTest : public ::testing::Test
{
protected:
    QxAppTest::TempHome home;
    QxAppTest::FreshSingletonStore store;
    QxAppTest::LogCapture log;
    QxTest::Journal journal;

    InProcessStartupTest()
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
    ~InProcessStartupTest() override
    {
        Receiver::AutomationControls::setInstance(new Receiver::NullAutomationControls());
        Utilities::CustomEventObject::setShutdownStarted(false);
        Receiver::StartupOptions::instance().reset();
        qInstallMessageHandler(nullptr);
        traceLog.open(nullptr, TraceLog::ModeAppend, 0);
    }

    // extraProperties join the Ice properties (SSL for a Sender, say).
    int runMain(Receiver::ReceiverApplication& application,
                const std::map<std::string, std::string>& extraProperties = {})
    {
        Ice::InitializationData data;
        data.properties = Ice::createProperties();
        data.properties->setProperty("Ice.Default.EncodingVersion", "1.0");
        data.properties->setProperty("Ice.Default.Host", "127.0.0.1");
        for (const auto& property : extraProperties)
            data.properties->setProperty(property.first, property.second);
        char program[] = "qxreceiver";
        char* argv[] = {program, nullptr};
        int argc = 1;
        return application.main(argc, argv, data);
    }

    // Runs the application's main with the subsystems while the client
    // thread works, then lets the client end (also after a start-up that
    // failed before serving) and joins it; answers main's status.
    int runWithClient(Receiver::IStartupSubsystems& subsystems, QxTest::Gate& served, std::thread& client,
                      const std::map<std::string, std::string>& extraProperties = {})
    {
        int status = -1;
        {
            TestApplication application(subsystems);
            status = runMain(application, extraProperties);
        }
        served.open();
        client.join();
        return status;
    }
};

// A client thread of the component apartment: once the receiver serves the
// class object it joins the apartment, makes the application object into
// created and hands it to body (which may let go of it), then leaves.
template <class Body> std::thread startComClient(QxTest::Gate& served, HRESULT& created, Body body)
{
    return std::thread([&served, &created, body]() mutable {
        if (!served.wait()) {
            ADD_FAILURE() << "the receiver never served the class object";
            return;
        }
        const bool joined = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
        {
            Platform::ComPtr<ICoQxreceiverApp> app;
            created = CoCreateInstance(CLSID_CoQxreceiverApp, nullptr, CLSCTX_LOCAL_SERVER,
                                       IID_ICoQxreceiverApp, app.putVoid());
            body(app);
        }
        if (joined)
            CoUninitialize();
    });
}

} // namespace QxAutomationTest
